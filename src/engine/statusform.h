#pragma once
// The window of one run: progress, the five result lists (files changed, files not changed,
// link report, errors, information), the watchdog that notices a stalled application, Cancel,
// the backups made during the run, opening result files, the clipboard and the reports.
//
// Everything here runs on the GUI thread. The run thread reaches the window only through
// steps of the GUI bridge, and otherwise shares the plain values terminated, openingDoc,
// scans, messageShown and startTime with it.
//
// The window frees itself when it is closed (WA_DeleteOnClose); keep a QPointer to it.

#include "engine/RunOutput.h"
#include "engine/statusform_model.h"
#include "foundation/gui/FBaseForm.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeView;
class StatusPaintThrottle;
class TOfficeThread;
class TQueryReplace;
class TcheckOffice;

// Which text GetTabResults gives: the file names of the top-level rows, or every row.
enum TTabResultType { trtFiles, trtLog };

class TTstatusForm : public TBaseForm, public IStatusWindow
{
    Q_OBJECT
public:
    // The lists are TResultListKind; their pages follow the Progress page in that order.
    static constexpr int rlCount = rlInfos + 1;

    // The report formats of formattedResult (TRunReport's).
    enum { rfHTML = 1, rfCSV = 2, rfTAB = 3, rfXML = 4 };

    explicit TTstatusForm(QWidget *AOwner = nullptr);
    ~TTstatusForm() override;

    QString vclClassName() const override { return QStringLiteral("TTstatusForm"); }

    // --- IStatusWindow: what the run thread calls through the GUI bridge ---
    TOfficeThread *thread() const override { return FThread; }
    void setThread(TOfficeThread *thread) override { FThread = thread; }

    void setStatus(const QString &s) override;
    void setTaskProgressPercentage(int percent) override;
    void setChangesMade(const QString &text) override;
    void setJobType(bool justFind, bool backupMode) override;

    void addChangedFile(int filenumber, const QString &filename, const QString &errortext, int count,
                        const QString &filedisplayname) override;
    void addNotChangedFile(int filenumber, const QString &filename, const QString &filedisplayname) override;
    void addErrorFile(int filenumber, const QString &filename, const QString &errortext,
                      const QString &filedisplayname) override;
    void addInfoFile(int filenumber, const QString &filename, const QString &infotext,
                     const QString &filedisplayname) override;
    void addLinkReport(int fileNumber, const QString &filename, const QString &errortext,
                       const QString &filedisplayname) override;
    void addChildRows(TResultListKind list, const QList<TResultChildRow> &rows) override;

    void setProgressTimerEnabled(bool enabled) override;
    bool progressTimerEnabled() const override;
    void setTimeoutTimerEnabled(bool enabled) override;
    bool timeoutTimerEnabled() const override;

    void setCheckOfficeApplication(const QString &msapp, const QString &processName) override;
    void setCheckOfficeAutoKillSeconds(int seconds) override;
    void setCheckOfficeThread(TOfficeThread *thread) override;
    void hideCheckOffice() override;

    // Shows the window; in an unattended run it stays hidden (and counts as shown).
    void showStatusWindow() override;
    bool statusWindowVisible() const override;
    // The end of the run: detach, timers off, OK button, backup buttons, troubleshooting row.
    void complete() override;
    void releaseStatusWindow() override;

    // The report text (format rfHTML..rfXML); when filename is not empty it is also written
    // there, replacing the file. Raises Exception "Invalid format N" for another format and
    // EFCreateError when the file cannot be written.
    QString formattedResult(int format, const QString &filename) override;

    // The prompt for one occurrence, through the window's prompt dialog (made on first use).
    int askReplace(TReplaceQuestion &question) override;

    // The run's backups (shared with the run thread; RunBackups.h). backupFile makes one as the
    // run does; empty when it failed.
    RunBackups &backups() const { return shared()->backups; }
    QString backupFile(const QString &filename, const QString &SharePointURL);

    void SPStartWork(QObject *Sender, const QString &AMessage) override;
    void SPProgressWork(QObject *Sender, const QString &AMessage) override;
    void SPFinishWork(QObject *Sender) override;

    // --- Texts of the lists ---
    QString GetTabResults(TTabResultType TextType, int index, bool IncludeCaption) const;
    QString getResults(int index) const;
    QString LogTypeResult(int style) const;
    // A page's caption without its accelerator: everything up to and including the character
    // after the first "&" goes, and the rest is trimmed.
    QString pageCaption(int index) const;

    // --- State (the values shared with the run thread are in shared()) ---
    // The unresponsive-application dialog, owned; gone after complete().
    QPointer<TcheckOffice> checkOffice;
    int previousScans = 0;
    quint64 previousPersonWaits = 0; // TPersonWait::generation() at the last tick
    int changedCount = 0;
    int linkReportRows = 0;
    QString globalFilename;

    // --- Components ---
    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QWidget *TabSheet3;
    QWidget *linkReportSheet;
    QWidget *errorsSheet;
    QWidget *infosSheet;
    QTreeView *changed;
    QTreeView *notChanged;
    QTreeView *links;
    QTreeView *errors;
    QTreeView *infos;
    QLabel *statusText;
    QProgressBar *taskProgress;
    QLabel *ChangesMade;
    QLabel *lblSharePointStatus;
    QLabel *TimeLabel;
    QLabel *version;
    QLabel *Label1;
    QPushButton *removeBakButton;
    QPushButton *restoreBakButton;
    QLabel *lblRestoreProgress;
    QPushButton *cancelButton;
    QPushButton *copyToClipboard;
    QPushButton *copyFilenames;
    QPushButton *saveButton;
    QTimer *TimeoutTimer;
    QTimer *progressTimer;
    QFileDialog *SaveDialog;
    QMenu *PopupMenu;
    QAction *mnuOpenfile;
    QAction *mnuOpencontainingfolder;
    TFormInfo *FormInfo1;

    TResultListModel *model(TResultListKind list) const { return FModels[list]; }
    // What holds back the painting of the progress texts and lists during a run.
    StatusPaintThrottle *paintThrottle() const { return FPaint; }
    QTreeView *view(TResultListKind list) const;

    // --- Handlers (public so that tests and the bridge can drive them) ---
    void cancelButtonClick();
    // Cancel as confirmed, without asking: the run is told to stop and let go (its rows that
    // follow and its end still arrive). Nothing once the run has completed.
    void confirmCancel();
    void removeBakButtonClick();
    void restoreBakButtonClick();
    void saveButtonClick();
    void copyToClipboardClick();
    void copyFilenamesClick();
    // A double click on a list.
    void notChangedClick(QTreeView *list);
    void mnuOpenfileClick();
    void mnuOpencontainingfolderClick();
    void Label1Click();
    void TimeoutTimerTimer();
    void progressTimerTimer();

    // What the bottom-left button does now.
    enum TCancelKind { ckCancel, ckClose, ckOK };
    TCancelKind cancelKind() const { return FCancelKind; }

protected:
    void formCreate() override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *e) override;

    // A SharePoint name opened from a list becomes a path the desktop can open; other names
    // stay as they are. The SharePoint client adds its UNC form here.
    virtual QString resolveSharePointPath(const QString &name);
    // Puts a SharePoint backup back on its library; false with the reason when it could not.
    // Without a SharePoint client every such entry fails and stays listed.
    virtual bool restoreSharePointBackup(const TBackupEntry &entry, QString &error);

private:
    // How a failure names a backup entry: by the file it backs up, or by the backup itself.
    enum class BackupsNamed { ByFile, ByBackup };
    // Does step to every backup; the entries it fails for stay listed (and the buttons on for
    // them), and one message under failedHeading names each with its reason.
    void dealWithBackups(const std::function<bool(const TBackupEntry &, QString &error)> &step, BackupsNamed named,
                         const QString &failedHeading);
    QTreeView *makeList(QWidget *page, const char *name, TResultListKind list);
    QModelIndex addRow(TResultListKind list, int number, const QString &filename, const QString &text, int count,
                       const QString &displayname);
    void showTab(QWidget *page, bool visible);
    bool tabVisible(QWidget *page) const;
    void setCancelKind(TCancelKind kind);
    void stopTimers();
    void startTimers();
    // Both links between this window and its run thread go.
    void unlinkThread();
    // The run thread is asked to stop (with its file thread), then unlinked.
    void stopThread();
    void updateProgressText();
    // The status text and title of a cancelled run: the files changed so far of those it took up.
    void showInterrupted();
    void setBackupButtonsEnabled(bool on);
    void showContextMenu(QTreeView *list, const QPoint &pos);
    void openResolved(const QString &name, bool folder);
    void releaseCheckOffice();
    bool FormCloseQuery();
    void FormClose();

    TResultListModel *FModels[rlCount];
    StatusPaintThrottle *FPaint; // owned (child object)
    // The prompt dialog of askReplace, owned; made on first use.
    TQueryReplace *FQueryReplace = nullptr;
    TOfficeThread *FThread = nullptr;
    TCancelKind FCancelKind = ckCancel;
    bool FClosing = false;  // the close has been decided (placement saved, thread detached)
    bool FWasShown = false;
    bool FShownUnattended = false; // shown for an unattended run, which keeps it hidden
    bool FJustFind = false;
    // The files the run had taken up when Cancel was confirmed; -1 while it was not.
    int FInterruptedProcessed = -1;
};

