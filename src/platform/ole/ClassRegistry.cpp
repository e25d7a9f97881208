/*
 * Looks up which server answers a ProgID. findClass hands each INI file in turn to readSection,
 * which returns the matching section's key/value pairs, or nothing when the file cannot be opened
 * or does not name the ProgID. entryFrom turns the first section found into a ClassEntry, and the
 * built-in entries are used only when neither file names the ProgID.
 */
#include "platform/ole/ClassRegistry.h"

#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

namespace ole {

namespace {

// The section of an INI file named like the ProgID, as key -> value (keys lower-cased).
std::optional<QHash<QString, QString>> readSection(const QString &fileName, const QString &progId)
{
    QFile file(fileName);
    // An unset ZANDREL_AUTOMATION_CLASSES gives an empty name here, so that file is skipped and
    // the next one is tried.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QHash<QString, QString>> section;
    bool inside = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The first matching section ends at the next header, so a ProgID named twice in one
            // file uses only its first section.
            if (section)
                break;
            inside = line.mid(1, line.size() - 2).trimmed().compare(progId, Qt::CaseInsensitive) == 0;
            if (inside)
                section.emplace();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line outside the section, or one starting with '=' (eq == 0), is ignored.
        if (inside && eq > 0)
            section->insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    // A matching header with no keys still returns an empty map, which counts as naming the
    // ProgID: class defaults to the ProgID and server stays empty.
    return section;
}

ClassEntry entryFrom(const QString &progId, const QHash<QString, QString> &values)
{
    ClassEntry entry;
    entry.progId = progId;
    entry.className = values.value(QStringLiteral("class"), progId);
    entry.server = values.value(QStringLiteral("server"));
    entry.args = QProcess::splitCommand(values.value(QStringLiteral("args")));
    // Tests shorten the wait for a server that never answers; a value that is no whole number
    // of seconds above 0 keeps the default.
    bool ok = false;
    const int seconds = values.value(QStringLiteral("timeout")).toInt(&ok);
    // The 24-hour cap keeps the product within int: 86400 s gives 86,400,000 ms.
    if (ok && seconds > 0 && seconds <= 24 * 3600)
        entry.answerTimeoutMs = seconds * 1000;
    return entry;
}

QString userFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/zandrel/automation.ini");
}

} // namespace

std::optional<ClassEntry> findClass(const QString &progId)
{
    if (progId.trimmed().isEmpty())
        return std::nullopt;
    for (const QString &file : {qEnvironmentVariable("ZANDREL_AUTOMATION_CLASSES"), userFile()}) {
        if (auto section = readSection(file, progId))
            return entryFrom(progId, *section);
    }
    for (const char *builtIn : {"Excel.Application", "Excel.Application.8"}) {
        if (progId.compare(QLatin1String(builtIn), Qt::CaseInsensitive) == 0) {
            // The trailing fields take their defaults, so answerTimeoutMs is
            // DefaultAnswerTimeoutMs.
            return ClassEntry{progId, QStringLiteral("Excel.Application.16"),
                              platform::executableDir() + QStringLiteral("/sheetserver"), {}};
        }
    }
    return std::nullopt;
}

} // namespace ole
