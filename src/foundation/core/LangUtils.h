#pragma once
// The table of cultures the program knows language files for, and the lookups between a
// language name ("German - Austria"), a culture code ("de-AT") and a language file's name
// ("German.ini", "de.ini", "de-AT.ini").

#include <QString>

#include <vector>

struct TLanguage
{
    QString Code;    // culture code: "en-US"
    QString Name;    // language, " - ", country, in English: "English - United States"
    QString Culture; // locale identifier: "0x0409"
    QString ISO639x; // three-letter abbreviation ("ENU"), or empty

    // The part of Name before its last "-", trimmed ("English"); empty when Name has no "-".
    QString LanguageName() const;
    // The part of Name after its last "-", trimmed; the whole trimmed Name without a "-".
    QString CountryName() const;
    // The part of Code before its last "-" ("en"; "Cy-az" for "Cy-az-AZ").
    QString LanguageCode() const;
    // The part of Code after its last "-" ("US").
    QString CountryCode() const;
    bool IsNull() const;

    // Code and Name without regard to case; the other fields are not compared.
    bool operator==(const TLanguage &other) const;
    bool operator!=(const TLanguage &other) const { return !(*this == other); }
};

// Four empty texts: what lookups answer when they find nothing.
extern const TLanguage NullLanguage;

// The table in its fixed order, and the row used when nothing else fits (en-US).
const std::vector<TLanguage> &LanguageTable();
const TLanguage &DefaultLanguage();

// The first row, in the case-insensitive order of names, whose name contains text (any
// case): "English" gives English - Australia. NullLanguage when none does.
TLanguage LanguageByName(const QString &text);
// The row of that code (any case). Raises Exception "Cannot find language by code %s".
TLanguage LanguageByCode(const QString &code);

// The English name of the user's language ("German"): the language of the default QLocale,
// which is the system's unless the program set another.
QString LocalLanguageName();
// LanguageByName(LocalLanguageName()), or the default row when no name contains it.
TLanguage LocalLanguage();
QString LocalLanguageCode();

// The culture code a language file's name stands for ("German.ini" gives "de-AT", "de.ini"
// "de-AT", "de-DE.ini" "de-DE", "schinese.ini" "zh-CHS"). When the name fits no row, mode
// decides: 0 the empty text, 1 "en-US", 2 LocalLanguageCode(); another mode raises
// "Not implemented: ".
QString CodeForFileName(const QString &fileName, int mode);

// The folder of the user's language files, with a trailing "/". Default: the per-user
// program folder in Documents (company name, application name) + "Languages/". The
// application information holder replaces it at start-up.
using TLanguageFolderFunc = QString (*)();
extern TLanguageFolderFunc UserLanguageFolderHook;

// Called before the language folder is searched, so that the installed language files can
// be copied into it; folderExisted says whether the folder was there before (an upgrade may
// then replace older copies; otherwise it is a first run). Default: none.
using TCopyLanguageFilesFunc = void (*)(const QString &folder, bool folderExisted);
extern TCopyLanguageFilesFunc CopyLanguageFilesHook;

// The full path of the language file for a language name, or empty. Tries, in the user's
// language folder, the code files of the named language and of the local language
// ("en-US.ini", "en.ini", "US.ini"), then files named after the language. actualName becomes
// the table name of the language whose file was found (it is left alone when none is).
// With raiseWhenMissing, nothing found raises
// "Cannot find language file matching "N" (neither actual X nor local Y) in "F"".
QString LanguageNameToFile(const QString &languageName, QString &actualName, bool raiseWhenMissing);
