#pragma once
// The options that the maker's office tools share: which files to process, how each workbook
// and the spreadsheet application are treated, the date filter and the window's line options.
// Declaration order is the order of the elements in a saved file.

#include "settings/settings_base.h"

class TOfficeBase : public TSettingsBase
{
    Q_OBJECT
    Q_PROPERTY(bool AllowAlerts MEMBER AllowAlerts)
    Q_PROPERTY(QString StartFolder READ getStartFolder WRITE setStartFolder)
    Q_PROPERTY(QString DefaultFileType READ getDefaultFileType WRITE setDefaultFileType)
    Q_PROPERTY(QString FileType MEMBER FileType)
    Q_PROPERTY(bool Search_Subdir MEMBER Search_Subdir)
    Q_PROPERTY(bool RetainFileDates MEMBER RetainFileDates)
    Q_PROPERTY(bool PasswordEncrypted MEMBER PasswordEncrypted)
    Q_PROPERTY(QString Password MEMBER Password)
    Q_PROPERTY(QString UnprotectPassword MEMBER UnprotectPassword)
    Q_PROPERTY(bool CheckFromFile MEMBER CheckFromFile)
    Q_PROPERTY(QString EditFromFileName MEMBER EditFromFileName)
    Q_PROPERTY(QString ListFileName MEMBER ListFileName)
    Q_PROPERTY(bool ScanForFiles READ getScanForFiles WRITE setScanForFiles)
    Q_PROPERTY(bool Backup MEMBER Backup)
    Q_PROPERTY(QString ISOName MEMBER ISOName)
    Q_PROPERTY(QString ISOIncrement MEMBER ISOIncrement)
    Q_PROPERTY(int RestartDocCount MEMBER RestartDocCount)
    Q_PROPERTY(int AppVersion MEMBER AppVersion)
    Q_PROPERTY(int AutoKillSeconds MEMBER AutoKillSeconds)
    Q_PROPERTY(QString ExeLocation MEMBER ExeLocation)
    Q_PROPERTY(QString ListOfFiles MEMBER ListOfFiles)
    Q_PROPERTY(int FileMode MEMBER FileMode)
    Q_PROPERTY(int Ranges MEMBER Ranges)
    Q_PROPERTY(bool Match_Case MEMBER Match_Case)
    Q_PROPERTY(bool Whole_Word MEMBER Whole_Word)
    Q_PROPERTY(bool LongestFirst MEMBER LongestFirst)
    Q_PROPERTY(bool Prompt MEMBER Prompt)
    Q_PROPERTY(bool MatchByte MEMBER MatchByte)
    Q_PROPERTY(bool ReadOnly MEMBER ReadOnly)
    Q_PROPERTY(double StartDate MEMBER StartDate)
    Q_PROPERTY(double EndDate MEMBER EndDate)
    Q_PROPERTY(double StartTime MEMBER StartTime)
    Q_PROPERTY(double EndTime MEMBER EndTime)
    Q_PROPERTY(bool HasStartDate MEMBER HasStartDate)
    Q_PROPERTY(bool HasEndDate MEMBER HasEndDate)
    Q_PROPERTY(bool HasStartTime MEMBER HasStartTime)
    Q_PROPERTY(bool HasEndTime MEMBER HasEndTime)
    Q_PROPERTY(bool LinkReport MEMBER LinkReport)
    Q_PROPERTY(int SearchType MEMBER SearchType)
    Q_PROPERTY(int Highlight MEMBER Highlight)
    Q_PROPERTY(bool KeepVisible MEMBER KeepVisible)
    Q_PROPERTY(bool SkipIfIdentical MEMBER SkipIfIdentical)
    Q_PROPERTY(bool AcceptRevisions MEMBER AcceptRevisions)
    Q_PROPERTY(QString RestartFileName READ getRestartFileName WRITE setRestartFileName)
    Q_PROPERTY(bool DisableAddins MEMBER DisableAddins)
    Q_PROPERTY(bool PreventOverlap MEMBER PreventOverlap)
    Q_PROPERTY(int ReplaceHighlightColor MEMBER ReplaceHighlightColor)
    Q_PROPERTY(bool RetainLastAccess MEMBER RetainLastAccess)

public:
    explicit TOfficeBase(const QString &defaultExtension = QString());
    ~TOfficeBase() override;

    void afterConstruction() override;

    bool AllowAlerts = false;
    QString FileType;
    bool Search_Subdir = true;
    bool RetainFileDates = false;
    bool PasswordEncrypted = false;
    QString Password;
    QString UnprotectPassword;
    bool CheckFromFile = false;
    QString EditFromFileName;
    QString ListFileName;
    bool Backup = true;
    QString ISOName;
    QString ISOIncrement;
    int RestartDocCount = 100;
    int AppVersion = 0;
    int AutoKillSeconds = 0;
    QString ExeLocation;
    QString ListOfFiles;
    int FileMode = 0; // 0 scan StartFolder, 1 the list file, 2 the typed list
    int Ranges = 0;
    bool Match_Case = false;
    bool Whole_Word = false;
    bool LongestFirst = false;
    bool Prompt = false;
    bool MatchByte = false;
    bool ReadOnly = false;
    double StartDate = 0; // days since 1899-12-30
    double EndDate = 0;
    double StartTime = 0; // fraction of a day
    double EndTime = 0;
    bool HasStartDate = false;
    bool HasEndDate = false;
    bool HasStartTime = false;
    bool HasEndTime = false;
    bool LinkReport = false;
    int SearchType = 0;
    int Highlight = 0;
    bool KeepVisible = false;
    bool SkipIfIdentical = true;
    bool AcceptRevisions = false;
    bool DisableAddins = true;
    bool PreventOverlap = false;
    int ReplaceHighlightColor = 65535;
    bool RetainLastAccess = false;

    // True for a search-only run (not persistent).
    bool justfind = false;

    // The folder as set: a folder that does not exist is kept, and validation reports it.
    QString getStartFolder() const { return FStartFolder; }
    void setStartFolder(const QString &value) { FStartFolder = value; }
    QString getDefaultFileType() const { return FDefaultFileType; }
    // An empty value becomes "*.*"; the value becomes the default of FileType.
    void setDefaultFileType(const QString &value);
    bool getScanForFiles() const { return FileMode == 0; }
    void setScanForFiles(bool value) { FileMode = value ? 0 : 1; }
    QString getRestartFileName() const { return FRestartFileName; }
    void setRestartFileName(const QString &value) { FRestartFileName = value.trimmed(); }

    // The folder to scan: for a SharePoint address the folder its client gives.
    QString ActualStartFolder();

    QString str(int number) const override { return officeStr(number); }
    static QString officeStr(int number);
    void loadXMLHeader(xml::Element *root) override;
    void validate(bool interactive) override;
    virtual bool forceSaveChecked() const { return false; }

    // The 255-character form of a search text of 256 or more characters: its beginning, "*"
    // and its last word (or last ten characters) with any trailing spaces.
    static QString make_wildcard(const QString &s);

private:
    QString FStartFolder;
    QString FDefaultFileType;
    QString FRestartFileName;
};
