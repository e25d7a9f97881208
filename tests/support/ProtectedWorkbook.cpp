/*
 * Runs Python helpers for the protection tests. runPython starts the interpreter, waits up to a
 * minute, and records a test failure, with the helper's stderr, on a timeout or a nonzero exit. It
 * returns stdout either way. putElement writes an element with protect_workbook.py, and
 * workbookXml reads the raw part through zipfile. elementOf and attributesOf then take one element
 * out of that text and split out its attributes.
 */
#include "ProtectedWorkbook.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace protectedbook {

namespace {

// The system interpreter: a user's own python may lack the distribution's modules.
QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

QString runPython(const QStringList &args)
{
    QProcess p;
    p.start(python(), args);
    // EXPECT rather than ASSERT: a failure is recorded, and whatever output there was is still
    // returned to the caller.
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

QString putElement(const QString &book, const QString &element)
{
    // trimmed() drops the newline the script prints after the element.
    return runPython({QStringLiteral(ZANDREL_SUPPORT_DIR "/protect_workbook.py"), book, element}).trimmed();
}

QString workbookXml(const QString &book)
{
    return runPython({QStringLiteral("-c"),
                      QStringLiteral("import sys, zipfile\n"
                                     "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('xl/workbook.xml').decode('utf-8'))\n"),
                      book});
}

QString elementOf(const QString &xml, const QString &name)
{
    // Only self-closing elements match. The \b stops a name from matching a longer one, so
    // "workbook" does not match "<workbookPr .../>". No match gives an empty string.
    const QRegularExpression element(QStringLiteral("<%1\\b[^>]*/>").arg(name));
    return element.match(xml).captured();
}

QMap<QString, QString> attributesOf(const QString &element)
{
    QMap<QString, QString> attributes;
    QXmlStreamReader reader(element);
    // The reader is advanced to the first start element. With none, attributes() is empty and so
    // is the map. Prefixed attribute names keep their prefix, since the key is the qualified name.
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    for (const QXmlStreamAttribute &a : reader.attributes())
        attributes.insert(a.qualifiedName().toString(), a.value().toString());
    return attributes;
}

} // namespace protectedbook
