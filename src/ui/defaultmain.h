#pragma once
// The base of the main window of the maker's tools. It treats the settings object as the
// window's document (owns it, loads and saves it, shows its name and modified state in the
// caption), keeps the recent-files list and the per-user data of the file registry, counts
// the workers that run, offers the edit, help, language, tips, update, about and e-mail
// commands, opens settings files handed over by another program (DdeServer) or dropped on the
// window, and limits the window's size.
//
// Creation runs in two phases (CreateForm<T>()): the constructors build the widgets, then the
// formCreate() chain runs each class's creation steps around its base's, and a queued call
// runs afterCreate() once the event loop delivers it (so after the language has been loaded
// and the window has been shown).

#include "foundation/gui/FBaseForm.h"
#include "foundation/core/Serializable.h"
#include "foundation/core/StdRegistry.h"
#include "ui/EmailUtils.h"

#include <QList>
#include <QPair>
#include <QStringList>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class QStatusBar;
class QVBoxLayout;
class TSettingsBase;
class TfTipOfTheDay;
class ThelpPanelForm;
namespace platform {
class DdeServer;
}

// The per-user data of the main window, kept in the application's file registry.
class TDefaultFormData : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(QString RecentFiles MEMBER RecentFiles)
    Q_PROPERTY(QString Language MEMBER Language)
    Q_PROPERTY(bool ShowTips MEMBER ShowTips)
    Q_PROPERTY(int CurrentTip MEMBER CurrentTip)

public:
    Q_INVOKABLE explicit TDefaultFormData(QObject *AOwner = nullptr);
    int GetVersion() const override { return 1; }

    QString RecentFiles; // one file per line, most recent first
    QString Language;
    bool ShowTips = true;
    int CurrentTip = 0; // index of the next tip
};

// A main window that shows a ribbon with its own recent items.
class IRibbonAware
{
public:
    virtual ~IRibbonAware();
    virtual void RecentFileAdded(const QString &fileName) = 0;
};

class TdefaultForm : public TBaseForm
{
    Q_OBJECT
public:
    // The capacity of the recent-files list.
    static constexpr int maxRecentFiles = 10;

    explicit TdefaultForm(QWidget *AOwner = nullptr);
    ~TdefaultForm() override;

    // --- the document ------------------------------------------------------------------
    TSettingsBase *settings() const { return FSettings; }
    bool hasChanged() const { return fhasChanged; }
    virtual void SetHasChanged(bool value);
    // The option controls call it: the document is modified.
    void changeOccured(QObject *Sender = nullptr);
    // The settings-file extension, upper case with its dot (".ZDX").
    QString defaultExt() const;

    virtual void setTitle();
    // Asks to save a modified document first, then loads the settings file into the window.
    // Loading errors pass to the caller; a cancelled question or save leaves all unchanged.
    virtual void openFile(const QString &filename);
    void SaveFile(const QString &filename);
    // Copies the document into the controls; the base clears the modified flag.
    virtual void loadSettings();
    // Copies the controls into a settings object.
    virtual void saveSettings(TSettingsBase *asettings) = 0;

    // --- commands ----------------------------------------------------------------------
    void Open1Click();
    void Save1Click();
    void Saveas1Click();
    void Sendto1Click();
    void Exit1Click();
    virtual void Usermanual1Click(QObject *Sender);
    // The about box's buttons: 3 is the maker's web site (tag 7), 4 other products (tag 4).
    void onAboutButton(QObject *Sender, int which);
    void Changelanguage1Click();
    void Setapplicaitonloglevel1Click();
    void Checkwebforupdates1Click();
    void About1Click();
    void ShowTipoftheDay1Click(QObject *Sender);
    void sendEmail(bool toSupport);
    // A macro from another program: "[FileOpen(" and a double quote open the file named up
    // to the next double quote; anything else is reported.
    void AppDDEExecuteMacro(const QString &macro);

    // --- recent files ------------------------------------------------------------------
    void AddToRecent(const QString &name);
    // Opens a recent file; one that fails to open leaves the list.
    void recentFilesClick(const QString &name);
    void openRecentFile(QObject *Sender, const QString &name);
    QStringList recentFileList() const { return FRecentFiles; }
    QString fRecentFiles() const;
    void setfRecentFiles(const QString &text);

    // --- persisted data ----------------------------------------------------------------
    virtual void loadRegistry();
    virtual void saveRegistry();
    virtual TSerializableObjectClass formDataClass() const;
    TDefaultFormData *formData() const { return defaultFormData; }
    bool showTips() const;
    void setShowTips(bool value);
    int currentTip() const;
    void setCurrentTip(int value);
    QString GetLanguage() const override;
    void SetLanguage(const QString &Value) override;

    // --- workers -----------------------------------------------------------------------
    virtual void increaseThreadCount();
    // The last counted worker ending ends a program that ends by itself: unattended, or
    // told so with "/Q".
    virtual void reduceThreadCount();
    // How a run ended (0 clean, 1 files with errors, 2 not started or no file reached, 3
    // cancelled). A start that runs a command-line run ("/G"), or that ends by itself ("/Q",
    // unattended), ends with the code of its last run; unattended it says why on standard
    // error. A window started without a run ends with 0 whatever its runs did.
    void recordRunOutcome(int code, const QString &reason);
    // The program ends with at least this code, whatever the runs going now end with (an end
    // signal cancels them).
    void raiseExitCode(int code);
    // The program was asked to end (an end signal) before its command line could start a run,
    // or while it was being handled: no parameter acts any more and no run starts. The start
    // ends with `code`, its report giving `reason`; while the command line is being handled,
    // once its handling has stopped.
    void endStartUp(int code, const QString &reason);
    bool endRequested() const { return !FEndReason.isEmpty(); }
    // The command line has been handled (with or without failure); before that an end signal
    // has no run to cancel.
    bool commandLineHandled() const { return FCommandLineStage == CommandLineHandled; }

    // --- files from outside and the command line ---------------------------------------
    // Dropped names (each made a full path).
    virtual void handleDroppedFiles(const QStringList &names);
    virtual void copyInstallFiles(TCopyInstallFileMode ACopyMode);
    virtual void eachCommandLineParam(const QString &parameter);
    // Runs over every parameter (the lines of "/Z=" files included) before any of them is
    // handled, for what must hold whatever their order. Nothing here; the office window takes
    // the report file, which a start that fails at an earlier parameter still writes.
    virtual void prescanCommandLineParam(const QString &parameter) { Q_UNUSED(parameter); }
    virtual void processCommandLine();
    // The parameters with the non-empty lines of each "/Z=" file that can be read in its place.
    static QStringList expandedParameters(const QStringList &parameters);
    // The program's parameters (without its name); tests set their own before creation.
    QStringList commandLine() const { return FCommandLine; }
    void setCommandLine(const QStringList &parameters) { FCommandLine = parameters; }
    // A path given on the command line: a relative one is taken from the folder the program
    // was started in (the current folder changes during start-up); addresses stay as given.
    static QString commandLinePath(const QString &path);
    // Records the current folder as the start folder; main() does it before anything can
    // change it. Without it the current folder at the first use stands in.
    static void recordStartFolder();

    bool UseRibbonUI() const { return FUseRibbonUI; }
    void SetUseRibbonUI(bool value) { FUseRibbonUI = value; }
    bool IsRibbonAware() const { return RibbonAware() != nullptr; }
    IRibbonAware *RibbonAware() const;
    bool applicationTerminated() const { return FTerminated; }
    // The program's exit code when terminateApplication ends it (0 unless a failure sets it).
    int exitCode() const { return FExitCode; }
    void setExitCode(int code) { FExitCode = code; }
    platform::DdeServer *appDDE() const { return AppDDE; }
    ThelpPanelForm *helpPanel() const { return FHelpPanel; }

    bool suppressed = false;            // controls are being filled: their events do not write back
    bool warnForMultipleCopies = false; // warn at start-up when another copy runs
    bool exitOnCompletion = false;      // end the program when the last counted worker ends
    int threadCount = 0;                // running workers started from this process

protected:
    void formCreate() override;
    // The caption again, now in the window's language.
    void AfterLanguageLoaded() override;
    // The window closes (the close was accepted): the controls go to the default settings
    // file and the placement is stored.
    virtual void formClose();
    // Runs once from the event loop after creation: the document into the controls, the
    // welcome text, the command line, tips, and the acceptance of dropped files.
    virtual void afterCreate();
    // After the command line: a start that has nobody to start a run later (unattended),
    // or whose "/Q" waits for a run that the failed command line never started, ends at once
    // with exit code 2 when nothing runs, its reason logged.
    void endWhenNothingRuns(bool commandLineFailed, const QString &failure = QString());
    // The report file the command line named, for a start that ends without a run: it says
    // why. Nothing here; the office window writes it.
    virtual void reportNotStarted(const QString &reason) { Q_UNUSED(reason); }
    // The command line asks for a run ("/G"): the start ends with that run's code, also when
    // the command line fails before it.
    void markCommandLineRun() { FCommandLineRun = true; }
    // Creates the application information (and the instance lock); the product does it.
    virtual void createAppInfo() = 0;
    // The attachments of an e-mail and the Office application's name and version.
    virtual void prepareEmailAttachments(TEmailAttachments &attachments, QString &appName, QString &appVersion) = 0;

    // Entry points of the windows and operations of the help, tips, about, update and e-mail
    // modules.
    virtual void doTagAction(QObject *Sender);
    virtual void showUpdateForm();
    virtual void showAboutBox();
    virtual void showTipOfTheDay(bool fromMenu);
    virtual void hideTipOfTheDay();
    virtual void sendOutlookEmail(bool toSupport);
    // Whenever the application becomes active (not in unattended mode).
    virtual void checkForUpdatesWhenDue();
    // The application is told to end: its event loop stops.
    virtual void terminateApplication();
    // "Save current settings?" (the text of that number): Yes, No or Cancel. Unattended,
    // nobody is there to answer: No, and nothing is shown or printed.
    int askToSaveSettings(int textNumber);

    // A parameter that is a switch: "/F=", "/I=", "/REPORT=" and "/Z=" always, any other
    // "/..." unless it names a path ("/home/u/a.xlsx" is a file to process).
    static bool isSwitchParameter(const QString &parameter);
    // True when the parameter is the switch `name` ("/F=", any case) with a value of at most
    // 255 characters, which goes to `value` as a path (commandLinePath). A longer value is
    // refused, never cut.
    static bool switchValue(const QString &parameter, const char *name, QString &value);
    // The help and web commands' way of opening a link: the desktop opens it (the caption is
    // not used).
    void spawnApp(const QString &caption, const QString &link);

    // The panel the derived windows fill; it never becomes smaller than 800 x 600.
    QWidget *mainPanel() const { return FMainPanel; }
    QStatusBar *statusBar() const { return StatusBar1; }
    QMenuBar *menuBar() const { return MainMenu1; }
    QAction *actionNamed(const QString &name) const;
    // The tag of a command (its "tag" property; 0 when it has none).
    static int tagOf(const QObject *object);

    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;
    // The size the window never gets smaller than, whatever its layout needs less.
    void setLeastSize(const QSize &size);

    TSerializableObjectClass FSettingsClass;
    bool FUseRibbonUI = false;
    bool FUserManualClick = false;
    TDefaultFormData *defaultFormData = nullptr; // owned by the file registry
    TSettingsBase *FSettings = nullptr;
    bool fhasChanged = false;
    int FTag = -1; // 0 once start-up has finished

private:
    // Saves the document ("&Save"); false when the save dialog was cancelled.
    bool saveDocument();
    bool saveDocumentAs();
    void buildMenus();
    void rebuildRecentMenu();
    // Sends an edit request to the widget that has the keyboard focus.
    void editFocused(const char *member, bool queued);
    void enableDropTargets();
    bool closeQuery();
    QSize firstStartSize();
    void fitFirstStart();
    // The end asked for by endStartUp, once nothing of the command line acts any more.
    void endAskedStartUp();
    void growToLayout();
    // The largest window the screen's available area holds with the window's frame.
    QSize screenRoom() const;
    void fitMinimumSize();

    QStringList FCommandLine;
    QStringList FRecentFiles;
    bool FTerminated = false;
    int FExitCode = 0;
    int FLeastExitCode = 0; // raiseExitCode
    enum { CommandLineWaiting, CommandLineHandling, CommandLineHandled } FCommandLineStage = CommandLineWaiting;
    bool FCommandLineRun = false; // markCommandLineRun
    bool FRunStarted = false;     // a worker was counted
    QString FEndReason;           // endStartUp
    int FEndCode = 0;
    bool FStartMinimized = false;
    bool FStartUpPending = false; // afterCreate is posted when the language has been loaded
    bool FFitFirstStart = false; // opens at its first-start size: no placement was kept
    bool FFitWhenShown = false;
    QSize FLeastSize;

    QVBoxLayout *FLayout = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    QMenu *Recentfiles1 = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    QWidget *FMainPanel = nullptr;
    QWidget *pnlBottom = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    TFormInfo *FormInfo1 = nullptr;
    platform::DdeServer *AppDDE = nullptr;
    TfTipOfTheDay *fTipOfTheDay = nullptr; // made on first use, in the bottom panel
    ThelpPanelForm *FHelpPanel = nullptr;  // docked at the right by afterCreate
};
