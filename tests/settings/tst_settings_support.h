#pragma once
// Shared pieces of the settings tests: objects made the way the program makes them, and the
// golden files of tests/settings/data.

#include "foundation/core/Serializable.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include "../support/ScopedLogLevel.h"
#include "../support/TestEnv.h"
#include "PrintQString.h"

#include <QPointer>

#include <memory>

namespace settingstest {

// Owns a settings object and the lines it refers to (the list itself never frees them).
struct Owned
{
    std::unique_ptr<TSettings> settings;
    Owned() : settings(create<TSettings>()) {}
    explicit Owned(TSettings *s) : settings(s) {}
    ~Owned()
    {
        if (settings)
            settings->DestroySearchLines();
    }
    TSettings *operator->() const { return settings.get(); }
    TSettings *get() const { return settings.get(); }
};

inline void registerOnce()
{
    static bool done = false;
    if (!done) {
        registerSettingsClasses();
        done = true;
    }
}

inline QString dataFile(const QString &name)
{
    return testenv::dataPath(ZANDREL_TEST_DATA, name);
}

// The settings file's bytes without its comment line, which names the program's version.
inline QByteArray withoutComment(QByteArray bytes)
{
    const qsizetype start = bytes.indexOf("<!--");
    if (start >= 0)
        bytes.remove(start, bytes.indexOf("-->", start) + 3 - start);
    return bytes;
}

inline TSearchLine *line(const QString &search, const QString &replace, int type, int ranges, bool matchCase = false)
{
    return TSearchLine::create2(search, replace, type, ranges, matchCase, false, false, 0, 65535, false, true);
}

// Every property away from its default; three lines of the three search types.
inline void fillEverything(TSettings *s)
{
    s->AllowAlerts = true;
    s->setStartFolder(QStringLiteral("/data/books & <sums>"));
    s->setDefaultFileType(QStringLiteral("*.xlsx;*.xlsm"));
    s->FileType = QStringLiteral("*.xlsm");
    s->Search_Subdir = false;
    s->RetainFileDates = true;
    s->PasswordEncrypted = false;
    s->Password = QStringLiteral("open \"sesame\" é");
    s->UnprotectPassword = QStringLiteral("p<r>o&t");
    s->CheckFromFile = true;
    s->EditFromFileName = QStringLiteral("/data/lines.csv");
    s->ListFileName = QStringLiteral("/data/list.txt");
    s->Backup = false;
    s->ISOName = QStringLiteral("Revision");
    s->ISOIncrement = QStringLiteral("1");
    s->RestartDocCount = 7;
    s->AppVersion = 16;
    s->AutoKillSeconds = 30;
    s->ExeLocation = QStringLiteral("/opt/sheets/sheetserver");
    s->ListOfFiles = QStringLiteral("/data/a.xlsx\r\n/data/b.xlsx");
    s->FileMode = 2;
    s->Ranges = 0x1 | 0x800;
    s->Match_Case = true;
    s->Whole_Word = true;
    s->LongestFirst = true;
    s->Prompt = true;
    s->MatchByte = true;
    s->ReadOnly = true;
    s->StartDate = 45000;
    s->EndDate = 45100.5;
    s->StartTime = 0.25;
    s->EndTime = 0.75;
    s->HasStartDate = true;
    s->HasEndDate = true;
    s->HasStartTime = true;
    s->HasEndTime = true;
    s->LinkReport = true;
    s->SearchType = 2;
    s->Highlight = 1;
    s->KeepVisible = true;
    s->SkipIfIdentical = false;
    s->AcceptRevisions = true;
    s->setRestartFileName(QStringLiteral("/data/half way.xlsx"));
    s->DisableAddins = false;
    s->PreventOverlap = true;
    s->ReplaceHighlightColor = 255;
    s->RetainLastAccess = true;
    s->ProcessHidden = true;
    s->Version = 11;
    s->addLine(line(QStringLiteral("[Sheet1]a<b>&\"c\""), QStringLiteral("x\ry"), searchNormal, 0x1));
    s->addLine(line(QStringLiteral("colo{u}r"), QStringLiteral("color é 日"), searchTressel, 0x8 | 0x10, true));
    s->addLine(line(QStringLiteral("(\\d+)\\s*€"), QStringLiteral("EUR $1"), searchPerl, 0x200));
}

} // namespace settingstest
