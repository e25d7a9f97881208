// Settings files in the encodings their XML declaration or byte-order mark names: the texts
// load exactly; an encoding we cannot read is a load error, never replacement characters.

#include "tst_settings_support.h"

#include "platform/CodePages.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class SettingsEncodings : public ::testing::Test
{
protected:
    void SetUp() override { registerOnce(); }
};

// The current layout as UTF-8 text, holding `text` as a line and as the password.
QString writtenWith(const QString &text)
{
    Owned s;
    s->Password = text;
    s->addLine(line(text, text + QStringLiteral("!"), 0, 1));
    const QString path = testenv::makeTempDir() + QStringLiteral("/utf8.zdx");
    s->saveToFile(path);
    return QString::fromUtf8(testenv::readFile(path));
}

QString declaring(QString xml, const char *encoding)
{
    return xml.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"%1\"").arg(QLatin1String(encoding)));
}

} // namespace

TEST_F(SettingsEncodings, DeclaredEncodingsLoadExactly)
{
    const QString latin = QStringLiteral("für Grüße, naïve");          // in ISO-8859-1
    const QString windows = QStringLiteral("€uro für „Zitate“ – ok");  // needs Windows-1252
    struct Row
    {
        const char *name;
        QString text;
        QByteArray bytes;
    };
    const QString latinXml = writtenWith(latin);
    const QString windowsXml = writtenWith(windows);
    const Row rows[] = {
        {"UTF-8", windows, windowsXml.toUtf8()},
        {"UTF-8 with BOM", windows, "\xEF\xBB\xBF" + windowsXml.toUtf8()},
        {"UTF-16 with BOM", windows,
         platform::TextEncoding::utf16LE().encode(QStringLiteral("\uFEFF") + declaring(windowsXml, "UTF-16"))},
        {"ISO-8859-1", latin, declaring(latinXml, "ISO-8859-1").toLatin1()},
        {"Windows-1252", windows,
         platform::TextEncoding::fromCodePage(1252).encode(declaring(windowsXml, "windows-1252"))},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/s.zdx"), r.bytes);
        Owned s;
        ASSERT_NO_THROW(s->loadFromFile(path));
        EXPECT_EQ(s->Password, r.text);
        ASSERT_EQ(s->lineCount(), 1);
        EXPECT_EQ(s->line(0)->Search_Box, r.text);
        EXPECT_EQ(s->line(0)->Replace_Box, r.text + QStringLiteral("!"));
    }
}

TEST_F(SettingsEncodings, WhatCannotBeReadIsALoadError)
{
    const QString xml = writtenWith(QStringLiteral("für"));
    const QByteArray rows[] = {
        declaring(xml, "EBCDIC-XY").toUtf8(),             // an encoding we do not know
        declaring(xml, "UTF-16").toUtf8(),                // UTF-16 without its mark
        QString(xml).toLatin1(),                          // ISO-8859-1 bytes that claim to be UTF-8
    };
    for (const QByteArray &bytes : rows) {
        const QString path = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/s.zdx"), bytes);
        Owned s;
        EXPECT_ANY_THROW(s->loadFromFile(path)) << bytes.left(120).toStdString();
        EXPECT_EQ(s->Password, QString());
    }
}
