#pragma once
// The main window shared by the maker's Office tools: the pages on which the user says which
// files to process, which search lines to apply and how, the copying of every option between
// the controls and a settings object, the three ways of naming files, the start of a run, the
// run buttons that a running worker locks, the watch for a still-running Office application,
// dropped files and folders, and the installed sample files.
//
// Controls carry the component names that language files and the settings speak of
// (objectName). The "Step 2" page (search-line grid, list source and option panel) is a
// TSearchLinesPage whose host this window is.

#include "engine/officeThread.h"
#include "ui/defaultmain.h"
#include "ui/searchLineFiles.h"
#include "ui/searchLinesPage.h"

#include <QHash>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class TSettingsBaseWithList;
class TStringList;

namespace widgets {
class TCheckedDateTimeEdit;
class TDirectoryEdit;
class TFilenameEdit;
} // namespace widgets

// The office window's per-user data in the file registry.
class TDefaultOfficeFormData : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(QString BlockID MEMBER BlockID)

public:
    Q_INVOKABLE explicit TDefaultOfficeFormData(QObject *AOwner = nullptr);
    int GetVersion() const override { return 1; }
    QString BlockID;
};

// Makes a run thread of the product's run class (not yet started).
using TOfficeThreadClass = TOfficeThread *(*)();

class TdefaultOfficeForm : public TdefaultForm, public TSearchLinesHost, public IOfficeThreadOwner
{
    Q_OBJECT
public:
    explicit TdefaultOfficeForm(QWidget *AOwner = nullptr);
    ~TdefaultOfficeForm() override;

    // The window's settings object, typed.
    TSettingsBaseWithList *settings() const;

    // --- the actions page's host ---------------------------------------------------------
    bool isSuppressed() const override { return suppressed; }
    void setSuppressed(bool value) override { suppressed = value; }
    using TdefaultForm::changeOccured;
    void changeOccured() override { TdefaultForm::changeOccured(this); }
    TSettingsBaseWithList *windowSettings() const override { return settings(); }
    TSearchLineBaseClass searchLineClass() const override { return FSearchLineClass; }
    QString blockId() const;
    void setBlockId(const QString &value);

    // --- settings and controls ---------------------------------------------------------
    void loadSettings() override;
    void saveSettings(TSettingsBase *asettings) override;
    int getFileMode() const;
    void setFileMode(int mode);
    // Bit i for every ticked look-in item i.
    int getRanges() const;
    void updateLookInCount();
    // The list source: the file (true) or the grid.
    void checkFromFileChange(bool useFile);

    // --- files -------------------------------------------------------------------------
    void openFile(const QString &f) override;
    void handleDroppedFiles(const QStringList &names) override;
    void copyInstallFiles(TCopyInstallFileMode ACopyMode) override;
    void eachCommandLineParam(const QString &parameter) override;
    // "/REPORT=" wherever it stands: a start that fails at an earlier parameter writes the report.
    void prescanCommandLineParam(const QString &parameter) override;
    // Why a "/REPORT=" name cannot take the report (its folder is missing or takes no new
    // files, the name is a folder); empty when it can.
    static QString reportFileProblem(const QString &name);
    // The report file the parameters name, as start-up takes it, for a start that ends before
    // its window handles them; empty when none.
    static QString reportFileOf(const QStringList &parameters);
    void addStringsToTree(const QString &filename);
    void addStringsToList(const QString &filename, TStringList *list);
    // "Import" and "Export" under the grid.
    void importButtonClick();
    void exportButtonClick();

    // --- runs --------------------------------------------------------------------------
    // A fresh settings object of the registered class with the controls, copies of the
    // search lines and the report file name. The caller owns it.
    RunJob prepareToRun();
    // "Start searching" (search only) and "Start replacing".
    void buttonReplaceClick(QObject *Sender);
    void increaseThreadCount() override;
    void reduceThreadCount() override;
    void officeThreadDestroyed(TOfficeThread *thread) override;
    // The run started from this window (its commands or "/G"), null when none.
    TOfficeThread *officeThread() const { return FOfficeThread; }
    void setRunButtonsEnabled(bool e);
    bool monitorActive() const;
    void PageControlChange();

    // --- persisted data ----------------------------------------------------------------
    void loadRegistry() override;
    void saveRegistry() override;

    QString reportFilename; // set by "/REPORT="

protected:
    void formCreate() override;
    void formClose() override;
    void AfterLanguageLoaded() override;
    void prepareEmailAttachments(TEmailAttachments &attachments, QString &appName, QString &appVersion) override;

    // The product's run class.
    virtual TOfficeThreadClass threadClass() const = 0;
    // The look-in bits for settings that have none.
    virtual int defaultRanges() const = 0;
    // Import and export of search lines (the product's formats).
    virtual void addStrings(const QString &filename, TStringList *list) = 0;
    virtual void saveStrings(TStringList *list, const QString &filename) = 0;
    virtual void doLoadStrings();

    // Lines between the grid and a settings list (the grid owns the lines it shows).
    void copyListToTree(TStringList *list);
    void copyTreeToList(TStringList *list);

    // Starts a worker of threadClass with the run's settings (taken over, also when the start
    // fails) and a new status window, and keeps it in FOfficeThread. Interactive runs ask
    // their questions; a command-line run does not.
    virtual void startRun(RunJob job, bool justFind, bool interactive);
    // Asks the run of this window to stop (the status window's question) and waits for it,
    // serving its requests to the GUI meanwhile.
    virtual void cancelRunAndWait();
    // Whether the Office application runs (the monitor's question).
    virtual bool isOfficeApplicationRunning();
    virtual void closeOfficeApplication();
    virtual void terminateOfficeApplication();
    virtual void importOpenFiles();
    virtual void selectSharePointUrl(bool asStartFolder);
    // The start folder with the shell; a SharePoint address is signed in to first.
    void openStartFolder();
    // The worker class's application name and default ProgID.
    virtual QString officeApplicationName() const;
    virtual QString officeProgId() const;

    bool eventFilter(QObject *watched, QEvent *event) override;
    // A tick of the Office-application monitor: the warning panel shows exactly while the
    // application runs.
    void MonitorOfficeTimer();

    TSerializableObjectClass FSearchLineClass;
    TOfficeThread *FOfficeThread = nullptr; // cleared by the worker's destruction
    // The state of the comma- and tab-separated line reader (a field may span lines).
    TCsvLineReader lineReader;
    TDefaultOfficeFormData *DefaultOfficeFormData = nullptr; // owned by the file registry

    // Controls (the component names of the window).
    QTabWidget *PageControl = nullptr;
    QWidget *sheetFiles = nullptr;
    QWidget *sheetReplacements = nullptr;
    QWidget *optionsSheet = nullptr;
    QWidget *tabRestartControl = nullptr;
    QWidget *goSheet = nullptr;

    QRadioButton *scanForFiles = nullptr;
    QRadioButton *useTextFile = nullptr;
    QRadioButton *useListOfFiles = nullptr;
    QLabel *lblStartFolder = nullptr;
    widgets::TDirectoryEdit *startFolder = nullptr;
    QCheckBox *search_subdir = nullptr;
    QPushButton *btnSelectSharepointURL = nullptr;
    QLabel *lblFileType = nullptr;
    QComboBox *fileType = nullptr;
    QLabel *lblStartDate = nullptr;
    QLabel *lblEndDate = nullptr;
    widgets::TCheckedDateTimeEdit *dtStartDate = nullptr;
    widgets::TCheckedDateTimeEdit *dtStartTime = nullptr;
    widgets::TCheckedDateTimeEdit *dtEndDate = nullptr;
    widgets::TCheckedDateTimeEdit *dtEndTime = nullptr;
    widgets::TFilenameEdit *listFilename = nullptr;
    QPlainTextEdit *ListOfFiles = nullptr;
    QPushButton *btnImportOpenFiles = nullptr;
    QPushButton *btnAddSharepointURL = nullptr;
    QLabel *lblSharePoint = nullptr;
    QLabel *lblImportFormat = nullptr;
    QLabel *lblLoadingSharepointLocation = nullptr;

    // The actions page and the controls of it that the window's settings bind.
    TSearchLinesPage *actionsPage = nullptr;
    QRadioButton *checkFromFile = nullptr;
    QLineEdit *editFromFilename = nullptr;
    QComboBox *searchType = nullptr;
    QListWidget *lookInType = nullptr;
    QCheckBox *match_case = nullptr;
    QCheckBox *whole_word = nullptr;
    QCheckBox *matchByte = nullptr;
    QComboBox *highlight = nullptr;
    TColourPanel *replaceHighlightColor = nullptr;

    QCheckBox *backupMode = nullptr;
    QCheckBox *retainFileDates = nullptr;
    QCheckBox *retainLastAccess = nullptr;
    QCheckBox *LongestFirst = nullptr;
    QCheckBox *allowAlerts = nullptr;
    QCheckBox *readOnly = nullptr;
    QCheckBox *keepVisible = nullptr;
    QCheckBox *acceptRevisions = nullptr;
    QCheckBox *disableAddins = nullptr;
    QCheckBox *preventOverlap = nullptr;
    QLineEdit *password = nullptr;
    QLineEdit *unprotectPassword = nullptr;
    QLineEdit *isoName = nullptr;
    QComboBox *isoIncrement = nullptr;

    widgets::TFilenameEdit *restartFilename = nullptr;
    QComboBox *appVersion = nullptr;
    QSpinBox *RestartDocCount = nullptr;
    QSpinBox *autoKillSeconds = nullptr;
    widgets::TFilenameEdit *ExeLocation = nullptr;

    QWidget *pnlOfficeRunning = nullptr;
    QPushButton *closeOfficeApp = nullptr;
    QPushButton *btnTerminate = nullptr;
    QPushButton *btnSearch = nullptr;
    QPushButton *btnReplace = nullptr;
    QCheckBox *linkReport = nullptr;
    QTimer *MonitorOffice = nullptr;

private:
    // "/REPORT=": the report file, which must be a name that can take a file. False for any
    // other parameter.
    bool takeReportParameter(const QString &parameter);
    // Hands the translated search-type and look-in item texts to the search-line model, whose
    // messages name them (when made and after each language change).
    void handOverItemNames();
    QStringList FSearchTypeNames;
    QStringList FLookInNames;

    QWidget *buildFilesPage();
    QWidget *buildOptionsPage();
    QWidget *buildRestartPage();
    QWidget *buildGoPage();
    void buildActionsPage();
    void connectChangeEvents();
    void appendToListOfFiles(const QString &path);
    void showFilesPage();
    void unquoteFileEdit(QLineEdit *edit);

    // The start-folder box and the list of files never show a password: a library address
    // that carries user name and password is shown without them, and the whole address is
    // kept in memory for as long as the box or a line of the list shows that text.
    // startFolderAddress and listOfFilesText give the texts back with the addresses whole (a
    // line the user changed is taken as it now reads).
    class THiddenCredentials
    {
    public:
        // The text to show (each line an address as the credential remover writes it); the
        // addresses whole are remembered beside what was remembered before.
        QString hide(const QString &text);
        QString reveal(const QString &text) const;
        void clear() { FAddresses.clear(); }

    private:
        QHash<QString, QString> FAddresses; // shown line -> address with credentials
    };
    void showStartFolder(const QString &address);
    QString startFolderAddress() const;
    QString listOfFilesText() const;
    THiddenCredentials FStartFolderCredentials;
    THiddenCredentials FListCredentials;
};
