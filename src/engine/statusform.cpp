/*
 * Runs the window that follows a document run: a Progress page with status text, a percentage bar,
 * elapsed time and backup buttons, plus five result lists (changed, not changed, link report,
 * errors, info). Each list is a TResultListModel kept in FModels and shown by a QTreeView. Callers
 * report through the set and add methods, which update widgets and tell the StatusPaintThrottle
 * FPaint that something changed; the counters and flags shared with the run (scans, start time,
 * opening and terminated) sit behind shared(). A 1-second timer refreshes the elapsed-time label,
 * and a 10-second timer brings up the unresponsive-application dialog when the scan count stops
 * moving. complete() ends a normal run and confirmCancel() a cancelled one; both detach FThread,
 * after which backups can be removed or restored and result rows opened.
 */
#include "engine/statusform.h"

#include "engine/checkOfficeApp.h"
#include "engine/statusform_paint.h"
#include "engine/RunReport.h"
#include "engine/RunSharePoint.h"
#include "engine/officeReplace.h"
#include "engine/officeThread.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/PersonWait.h"
#include "foundation/gui/HelpKey.h"
#include "foundation/gui/ShellExc.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "sharepoint/SharePointUri.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Added by addErrorFile as a second Errors row, under the file whose error text carries the code
// checked there.
const char kCorruptHint[] = "May be corrupted - try opening manually. Ensure Microsoft is closed before start";

} // namespace

// ---- Creation -------------------------------------------------------------------------------

TTstatusForm::TTstatusForm(QWidget *AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("statusForm"));
    setWindowTitle(QStringLiteral("Processing documents..."));
    // Closing frees the window, except when FormClose turns this off because a run is still
    // writing to it.
    setAttribute(Qt::WA_DeleteOnClose);
    SetHelpContext(this, 1130);
    setSizeGripEnabled(true);
    resize(603, 276);
    // The smallest window is 635 x 293 with its frame; this is its client area.
    setMinimumSize(619, 255);
    SetPosition(poScreenCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    // GetTabResults reads tab i as FModels[i - 1], so the five result pages must follow Progress
    // in the same order as their list kinds.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);

    auto makePage = [this](const char *name, const QString &caption) {
        auto *page = new QWidget;
        page->setObjectName(QLatin1String(name));
        PageControl1->addTab(page, caption);
        return page;
    };
    TabSheet1 = makePage("TabSheet1", QStringLiteral("Progress"));
    TabSheet2 = makePage("TabSheet2", QStringLiteral("Files changed"));
    TabSheet3 = makePage("TabSheet3", QStringLiteral("Files not changed"));
    linkReportSheet = makePage("linkReportSheet", QStringLiteral("Link Report"));
    errorsSheet = makePage("errorsSheet", QStringLiteral("Errors"));
    infosSheet = makePage("infosSheet", QStringLiteral("Info"));

    changed = makeList(TabSheet2, "changed", rlChanged);
    notChanged = makeList(TabSheet3, "notChanged", rlNotChanged);
    links = makeList(linkReportSheet, "links", rlLinks);
    errors = makeList(errorsSheet, "errors", rlErrors);
    infos = makeList(infosSheet, "infos", rlInfos);
    changed->setMouseTracking(true);

    // Progress page.
    auto *progress = new QVBoxLayout(TabSheet1);
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, TabSheet1);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    statusText = label("statusText", QStringLiteral("Processing document 0 of 0"));
    progress->addWidget(statusText);
    taskProgress = new QProgressBar(TabSheet1);
    taskProgress->setObjectName(QStringLiteral("taskProgress"));
    // Holds a percentage, set by setTaskProgressPercentage.
    taskProgress->setRange(0, 100);
    taskProgress->setValue(0);
    progress->addWidget(taskProgress);
    ChangesMade = label("ChangesMade", QString());
    progress->addWidget(ChangesMade);
    lblSharePointStatus = label("lblSharePointStatus", QString());
    progress->addWidget(lblSharePointStatus);
    TimeLabel = label("TimeLabel", QStringLiteral("Scans"));
    progress->addWidget(TimeLabel);
    progress->addStretch(1);

    auto *bottomRow = new QHBoxLayout;
    version = label("version", QString());
    bottomRow->addWidget(version);
    bottomRow->addStretch(1);
    // Acts as a link: eventFilter opens the troubleshooting page on a left-button release.
    Label1 = label("Label1", QStringLiteral("Troubleshooting..."));
    QFont linkFont = Label1->font();
    linkFont.setUnderline(true);
    Label1->setFont(linkFont);
    Label1->setStyleSheet(QStringLiteral("color: blue"));
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->installEventFilter(this);
    bottomRow->addWidget(Label1);
    progress->addLayout(bottomRow);

    auto *backupRow = new QHBoxLayout;
    removeBakButton = new QPushButton(QStringLiteral("Remove Backup Files"), TabSheet1);
    removeBakButton->setObjectName(QStringLiteral("removeBakButton"));
    // Both buttons stay disabled until backups exist; formCreate's handler, complete,
    // confirmCancel and dealWithBackups switch them.
    removeBakButton->setEnabled(false);
    restoreBakButton = new QPushButton(QStringLiteral("Restore Backup Files"), TabSheet1);
    restoreBakButton->setObjectName(QStringLiteral("restoreBakButton"));
    restoreBakButton->setEnabled(false);
    // Visible only while restoreBakButtonClick is working through the backups.
    lblRestoreProgress = label("lblRestoreProgress", QStringLiteral("Restore in progress..."));
    lblRestoreProgress->hide();
    backupRow->addWidget(removeBakButton);
    backupRow->addWidget(restoreBakButton);
    backupRow->addWidget(lblRestoreProgress, 1);
    progress->addLayout(backupRow);

    // Bottom bar.
    auto *bar = new QHBoxLayout;
    auto button = [this, bar](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Keeps the bar's buttons from becoming the dialog default when focused, so Enter does not
        // press whichever one has focus.
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    // The caption changes with setCancelKind: Cancel during the run, then Close or OK.
    cancelButton = button("cancelButton", StandardButtonCaption(QDialogButtonBox::Cancel));
    bar->addStretch(1);
    copyToClipboard = button("copyToClipboard", QStringLiteral("Copy log to clipboard"));
    copyFilenames = button("copyFilenames", QStringLiteral("Copy filenames to clipboard"));
    saveButton = button("saveButton", QString());
    saveButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    saveButton->setToolTip(QStringLiteral("Save report to web page, CSV or Tab format"));
    layout->addLayout(bar);

    FPaint = new StatusPaintThrottle(this);

    TimeoutTimer = new QTimer(this);
    TimeoutTimer->setObjectName(QStringLiteral("TimeoutTimer"));
    // The unresponsive check compares scan counts 10 seconds apart.
    TimeoutTimer->setInterval(10000);
    progressTimer = new QTimer(this);
    progressTimer->setObjectName(QStringLiteral("progressTimer"));
    // The elapsed-time label is redrawn once a second.
    progressTimer->setInterval(1000);

    SaveDialog = new QFileDialog(this, QStringLiteral("Save report to file"));
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    // The suffix matches the first filter, so a name typed without an extension is saved as a web
    // page.
    SaveDialog->setDefaultSuffix(QStringLiteral("htm"));
    SaveDialog->setNameFilters({QStringLiteral("Web page (*.htm)"), QStringLiteral("CSV (*.csv)"),
                                QStringLiteral("Tab-delimited (*.tab)"), QStringLiteral("XML (*.xml)")});

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    mnuOpenfile = PopupMenu->addAction(QStringLiteral("Open file"));
    mnuOpenfile->setObjectName(QStringLiteral("mnuOpenfile"));
    mnuOpencontainingfolder = PopupMenu->addAction(QStringLiteral("Open containing folder"));
    mnuOpencontainingfolder->setObjectName(QStringLiteral("mnuOpencontainingfolder"));

    // Placement is loaded explicitly in formCreate and saved once, either in FormClose or in the
    // destructor.
    FormInfo1 = new TFormInfo(this);
    FormInfo1->setObjectName(QStringLiteral("FormInfo1"));
    FormInfo1->AutoLoad = false;
    FormInfo1->FormName = QStringLiteral("TstatusForm");
    FormInfo1->DefaultPositionSizeAndNotPos = poScreenCenter;

    connect(cancelButton, &QPushButton::clicked, this, &TTstatusForm::cancelButtonClick);
    connect(copyToClipboard, &QPushButton::clicked, this, &TTstatusForm::copyToClipboardClick);
    connect(copyFilenames, &QPushButton::clicked, this, &TTstatusForm::copyFilenamesClick);
    connect(saveButton, &QPushButton::clicked, this, &TTstatusForm::saveButtonClick);
    connect(removeBakButton, &QPushButton::clicked, this, &TTstatusForm::removeBakButtonClick);
    connect(restoreBakButton, &QPushButton::clicked, this, &TTstatusForm::restoreBakButtonClick);
    connect(mnuOpenfile, &QAction::triggered, this, &TTstatusForm::mnuOpenfileClick);
    connect(mnuOpencontainingfolder, &QAction::triggered, this, &TTstatusForm::mnuOpencontainingfolderClick);
    connect(TimeoutTimer, &QTimer::timeout, this, &TTstatusForm::TimeoutTimerTimer);
    connect(progressTimer, &QTimer::timeout, this, &TTstatusForm::progressTimerTimer);
}

// Builds the tree view and model for one result kind, stores the model in FModels[list] and fills
// the page's layout edge to edge. Rows are read-only and allow several to be selected; the hidden
// header makes each list a single column of text.
QTreeView *TTstatusForm::makeList(QWidget *page, const char *name, TResultListKind list)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new QTreeView(page);
    view->setObjectName(QLatin1String(name));
    view->setHeaderHidden(true);
    view->setRootIsDecorated(true);
    view->setUniformRowHeights(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FModels[list] = new TResultListModel(this);
    view->setModel(FModels[list]);
    layout->addWidget(view);
    // A double-click on any list opens the file of the selected row, through notChangedClick.
    connect(view, &QTreeView::doubleClicked, this, [this, view] { notChangedClick(view); });
    // Only the two file lists offer the Open file / Open folder menu; the link, error and info
    // lists do not.
    if (list == rlChanged || list == rlNotChanged) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QTreeView::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { showContextMenu(view, pos); });
    }
    return view;
}

// Returns nullptr for a value outside the five list kinds.
QTreeView *TTstatusForm::view(TResultListKind list) const
{
    switch (list) {
    case rlChanged:
        return changed;
    case rlNotChanged:
        return notChanged;
    case rlLinks:
        return links;
    case rlErrors:
        return errors;
    case rlInfos:
        return infos;
    }
    return nullptr;
}

// Resets the state shared with a new run and loads the saved placement. The tabs that only matter
// once something is reported (errors, info, link report) start hidden and are revealed by the add
// methods.
void TTstatusForm::formCreate()
{
    TBaseForm::formCreate();
    LoadFormPlacement(FormInfo1);
    shared()->terminated = false;
    shared()->openingDoc = true;
    changedCount = 0;
    PageControl1->setCurrentIndex(0);
    showTab(errorsSheet, false);
    showTab(infosSheet, false);
    showTab(linkReportSheet, false);
    linkReportRows = 0;
    // Cleared before the handler below is connected, so the list starts empty for this run.
    backups().clear();
    // A backup listed after the run was let go (Cancel) is restorable at once, as the ones
    // before it are.
    connect(&backups(), &RunBackups::added, this, [this] {
        // The queued connection runs this in the window's own thread when the signal is emitted
        // elsewhere; once a cancel has been confirmed, confirmCancel and dealWithBackups decide
        // the buttons instead.
        if (FCancelKind != ckCancel)
            setBackupButtonsEnabled(true);
    }, Qt::QueuedConnection);
    // The dialog is made once per window and moved 100 pixels down from where it starts.
    if (!checkOffice) {
        checkOffice = CreateForm<TcheckOffice>(this, this);
        checkOffice->move(checkOffice->x(), checkOffice->y() + 100);
    }
    // Both counters start at zero, so the first timeout tick compares a fresh count.
    shared()->scans = 0;
    previousScans = 0;
    shared()->messageShown = false;
    version->setText(GetVersionCaption());
}

TTstatusForm::~TTstatusForm()
{
    // A window freed without closing must not stay reachable from its run.
    unlinkThread();
    TimeoutTimer->stop();
    progressTimer->stop();
    releaseCheckOffice();
    // FQueryReplace is created without a parent, so nothing else frees it.
    delete FQueryReplace;
    // FormClose has already saved placement when FClosing is set, and a window never shown has no
    // placement worth keeping.
    if (!FClosing && FWasShown) {
        try {
            FormInfo1->Save();
        } catch (...) {
        }
    }
}

// ---- Progress -------------------------------------------------------------------------------

void TTstatusForm::setStatus(const QString &s)
{
    // Credentials are stripped from any address before the text is shown or logged.
    statusText->setText(RemoveUrlCredentials(s));
    // After a cancel the run's end (in which its counts are final) is the title as well.
    if (FInterruptedProcessed >= 0)
        setWindowTitle(statusText->text());
    // Repainting is left to the throttle rather than done per call.
    FPaint->changed();
    LogInfo(statusText->text());
}

void TTstatusForm::setTaskProgressPercentage(int percent)
{
    taskProgress->setValue(percent);
    FPaint->changed();
}

void TTstatusForm::setChangesMade(const QString &text)
{
    ChangesMade->setText(text);
    FPaint->changed();
}

void TTstatusForm::setJobType(bool justFind, bool backupMode)
{
    // Find mode renames the two file tabs and hides both backup buttons; replace mode shows them
    // only when backups are made.
    FJustFind = justFind;
    if (justFind) {
        PageControl1->setTabText(PageControl1->indexOf(TabSheet2),
                                 TranslateStr(5200, QStringLiteral("&2 Files with search text")));
        PageControl1->setTabText(PageControl1->indexOf(TabSheet3),
                                 TranslateStr(5210, QStringLiteral("&3 Files without search text")));
        removeBakButton->setVisible(false);
        restoreBakButton->setVisible(false);
    } else {
        removeBakButton->setVisible(backupMode);
        restoreBakButton->setVisible(backupMode);
    }
}

void TTstatusForm::SPStartWork(QObject *, const QString &AMessage)
{
    lblSharePointStatus->setText(QStringLiteral("SharePoint: ") + AMessage);
    FPaint->changed();
}

void TTstatusForm::SPProgressWork(QObject *Sender, const QString &AMessage)
{
    // Progress messages replace the label text exactly as a start message does.
    SPStartWork(Sender, AMessage);
}

void TTstatusForm::SPFinishWork(QObject *)
{
    lblSharePointStatus->clear();
}

// ---- Result rows ----------------------------------------------------------------------------

QModelIndex TTstatusForm::addRow(TResultListKind list, int number, const QString &filename, const QString &text,
                                 int count, const QString &displayname)
{
    // The row is built by TRunReport::makeRow; the returned index lets callers find the row again.
    const TResultRow row = TRunReport::makeRow(number, filename, text, count, displayname);
    const QModelIndex index = FModels[list]->addRow(row);
    FPaint->changed();
    return index;
}

void TTstatusForm::addChangedFile(int filenumber, const QString &filename, const QString &errortext, int count,
                                  const QString &filedisplayname)
{
    // changedCount feeds the interrupted message and complete's check for a run that changed
    // nothing.
    ++changedCount;
    addRow(rlChanged, filenumber, filename, errortext, count, filedisplayname);
    // After a confirmed cancel, a row that still arrives (a save under way) updates the
    // interrupted counts at once.
    if (FInterruptedProcessed >= 0)
        showInterrupted();
}

void TTstatusForm::addNotChangedFile(int filenumber, const QString &filename, const QString &filedisplayname)
{
    // A count of -1 is passed for rows that carry no count.
    addRow(rlNotChanged, filenumber, filename, QString(), -1, filedisplayname);
}

void TTstatusForm::addErrorFile(int filenumber, const QString &filename, const QString &errortext,
                                const QString &filedisplayname)
{
    // Logged at error level, with credentials removed from the name and the message.
    LogFmt(QStringLiteral("TTstatusForm.addErrorFile: %d %s - %s"),
           {filenumber, RemoveUrlCredentials(filename), RemoveUrlCredentials(errortext)}, lvError);
    addRow(rlErrors, filenumber, filename, errortext, -1, filedisplayname);
    // The application's general failure code: the workbook itself is often damaged.
    if (errortext.contains(QLatin1String("800A03EC")))
        addRow(rlErrors, filenumber, filename, TranslateStr(61017, QLatin1String(kCorruptHint)), -1, filedisplayname);
    // The Errors tab, hidden by formCreate, appears with the first error.
    showTab(errorsSheet, true);
}

void TTstatusForm::addInfoFile(int filenumber, const QString &filename, const QString &infotext,
                               const QString &filedisplayname)
{
    LogFmt(QStringLiteral("TTstatusForm.addInfoFile: %d %s - %s"),
           {filenumber, RemoveUrlCredentials(filename), RemoveUrlCredentials(infotext)}, lvInfo);
    addRow(rlInfos, filenumber, filename, infotext, -1, filedisplayname);
    showTab(infosSheet, true);
}

void TTstatusForm::addLinkReport(int fileNumber, const QString &filename, const QString &errortext,
                                 const QString &filedisplayname)
{
    showTab(linkReportSheet, true);
    ++linkReportRows;
    // The shown text joins name and message, e.g. "report.xlsx" and "source not found" give
    // "report.xlsx:source not found".
    addRow(rlLinks, fileNumber, filename, filename + QLatin1Char(':') + errortext, -1,
           filedisplayname);
}

void TTstatusForm::addChildRows(TResultListKind list, const QList<TResultChildRow> &rows)
{
    TResultListModel *m = FModels[list];
    // Child rows always hang under the list's last top-level row; with no top-level row yet, or no
    // rows given, nothing is added.
    const QModelIndex parent = m->lastTopLevel();
    if (!parent.isValid() || rows.isEmpty())
        return;
    for (const TResultChildRow &child : rows)
        m->addChildRow(parent, TRunReport::makeChildRow(child));
    FPaint->changed();
}

void TTstatusForm::showTab(QWidget *page, bool visible)
{
    PageControl1->setTabVisible(PageControl1->indexOf(page), visible);
}

bool TTstatusForm::tabVisible(QWidget *page) const
{
    return PageControl1->isTabVisible(PageControl1->indexOf(page));
}

// ---- Texts of the lists ---------------------------------------------------------------------

QString TTstatusForm::pageCaption(int index) const
{
    // Drops the ampersand and the one character after it, then trims: "&2 Files with search text"
    // gives "Files with search text", and "Progress" is returned unchanged.
    const QString caption = PageControl1->tabText(index);
    const qsizetype amp = caption.indexOf(QLatin1Char('&'));
    return (amp < 0 ? caption : caption.mid(amp + 2)).trimmed();
}

QString TTstatusForm::GetTabResults(TTabResultType TextType, int index, bool IncludeCaption) const
{
    // Tab 0 is Progress and has no list, so only 1 through rlCount map to a model.
    if (index < 1 || index > rlCount)
        return {};
    const QString crlf = QStringLiteral("\r\n");
    QString result;
    if (IncludeCaption)
        result = pageCaption(index) + crlf;
    const TResultListModel *m = FModels[index - 1];
    for (int i = 0; i < m->topLevelCount(); ++i) {
        const TResultRow &row = m->topLevelRow(i);
        // For trtFiles each top-level row gives just its file name and child rows are skipped; for
        // trtLog each row's shown text is followed by its children, indented by two spaces.
        if (TextType == trtFiles) {
            result += row.filename + crlf;
            continue;
        }
        result += row.shownText() + crlf;
        for (const TResultRow &child : m->childRows(i))
            result += QStringLiteral("  ") + child.shownText() + crlf;
    }
    return result;
}

QString TTstatusForm::getResults(int index) const
{
    // Index 0 (the Progress tab) collects every result page, hidden tabs included, each headed by
    // its caption and separated by a blank line.
    if (index == 0) {
        QStringList pages;
        for (int i = 1; i < PageControl1->count(); ++i)
            pages << GetTabResults(trtFiles, i, true);
        return pages.join(QStringLiteral("\r\n\r\n"));
    }
    // A single result page gives bare file names with no caption line.
    if (index >= 1 && index < PageControl1->count())
        return GetTabResults(trtFiles, index, false);
    return {};
}

QString TTstatusForm::LogTypeResult(int style) const
{
    // Same choice as getResults, but it yields the shown texts, and a single page keeps its
    // caption.
    if (style == 0) {
        QStringList pages;
        for (int i = 1; i < PageControl1->count(); ++i)
            pages << GetTabResults(trtLog, i, true);
        return pages.join(QStringLiteral("\r\n\r\n"));
    }
    if (style >= 1 && style < PageControl1->count())
        return GetTabResults(trtLog, style, true);
    return {};
}

void TTstatusForm::copyToClipboardClick()
{
    // What is copied depends on the tab on screen: the Progress tab copies all the lists.
    QGuiApplication::clipboard()->setText(LogTypeResult(PageControl1->currentIndex()));
}

void TTstatusForm::copyFilenamesClick()
{
    QGuiApplication::clipboard()->setText(getResults(PageControl1->currentIndex()));
}

// ---- Timers ---------------------------------------------------------------------------------

void TTstatusForm::setProgressTimerEnabled(bool enabled)
{
    if (enabled)
        progressTimer->start();
    else
        progressTimer->stop();
}

bool TTstatusForm::progressTimerEnabled() const
{
    return progressTimer->isActive();
}

void TTstatusForm::setTimeoutTimerEnabled(bool enabled)
{
    if (enabled)
        TimeoutTimer->start();
    else
        TimeoutTimer->stop();
}

bool TTstatusForm::timeoutTimerEnabled() const
{
    return TimeoutTimer->isActive();
}

void TTstatusForm::stopTimers()
{
    TimeoutTimer->stop();
    progressTimer->stop();
}

void TTstatusForm::startTimers()
{
    TimeoutTimer->start();
    progressTimer->start();
}

// Called every 10 seconds. It stops the timer and, while a run is attached and no dialog has yet
// been raised, opens the unresponsive dialog when the scan count has not moved. Example: scans
// reading 42 at two ticks in a row, with nobody asked anything in between, raise the dialog.
void TTstatusForm::TimeoutTimerTimer()
{
    TStatusShared &s = *shared();
    const int now = s.scans.load();
    // A person's time with a dialog is not the server's: an interval in which somebody was
    // asked something does not count.
    const quint64 personWaits = TPersonWait::generation();
    // generation() changes whenever a wait for a person starts; comparing it with the last tick
    // catches a question that opened and closed between ticks.
    const bool personAsked = TPersonWait::count() > 0 || personWaits != previousPersonWaits;
    previousPersonWaits = personWaits;
    // No progress since the last tick: the application may be waiting for a person.
    if (!personAsked && !s.messageShown && now == previousScans) {
        // Stopping prevents the dialog from being raised again; startTimers restarts it after a
        // declined cancel.
        TimeoutTimer->stop();
        // Once complete or a cancel has cleared FThread, a stalled count no longer raises the
        // dialog.
        if (FThread) {
            s.messageShown = true;
            if (checkOffice)
                checkOffice->startDisplay();
        }
    }
    // Updated on every tick, so the comparison always covers the latest interval.
    previousScans = now;
}

void TTstatusForm::progressTimerTimer()
{
    updateProgressText();
}

void TTstatusForm::updateProgressText()
{
    const TStatusShared &s = *shared();
    // The time difference is in days, so 86400000 turns it into milliseconds; a negative result is
    // clamped to zero.
    qint64 ms = qRound64((Now() - s.startTime.load()) * 86400000.0);
    if (ms < 0)
        ms = 0;
    // Example: 3723456 ms gives 1 hour, 2 minutes, 3 seconds and 4 tenths, shown as 1:02:03.4.
    const int hours = int(ms / 3600000);
    const int minutes = int(ms / 60000 % 60);
    const int seconds = int(ms / 1000 % 60);
    const int tenths = int(ms % 1000 / 100);
    // While a document opens, the label shows only the time; afterwards it also shows the scan
    // count.
    if (s.openingDoc)
        TimeLabel->setText(TranslateFmt(61011, QStringLiteral("Opening document... %d:%.02d:%.02d.%d seconds"),
                                        {hours, minutes, seconds, tenths}));
    else
        TimeLabel->setText(TranslateFmt(61012, QStringLiteral("Scanning %d, %d:%.02d:%.02d.%d seconds"),
                                        {int(s.scans.load()), hours, minutes, seconds, tenths}));
}

// ---- The unresponsive-application dialog ----------------------------------------------------

void TTstatusForm::setCheckOfficeApplication(const QString &msapp, const QString &processName)
{
    // Each setter does nothing once releaseCheckOffice has freed the dialog.
    if (checkOffice) {
        checkOffice->msapp = msapp;
        checkOffice->processName = processName;
    }
}

void TTstatusForm::setCheckOfficeAutoKillSeconds(int seconds)
{
    if (checkOffice)
        checkOffice->AutoKillSeconds = seconds;
}

void TTstatusForm::setCheckOfficeThread(TOfficeThread *thread)
{
    if (checkOffice)
        checkOffice->thread = thread;
}

void TTstatusForm::hideCheckOffice()
{
    if (checkOffice)
        checkOffice->hideForm();
}

void TTstatusForm::releaseCheckOffice()
{
    if (!checkOffice)
        return;
    // The auto-kill timer is stopped first so that it cannot fire while the dialog is being freed.
    checkOffice->autoKillTimer->stop();
    delete checkOffice.data();
}

// ---- Showing, completing, closing -----------------------------------------------------------

void TTstatusForm::showStatusWindow()
{
    // Nobody looks at the window of an unattended run: it stays hidden, so none of it is
    // painted or laid out (on the offscreen platform that would cost as much as on a real
    // display, and more than the run's own work on small files). For the run it counts as
    // shown, so that it ends and reports like any other.
    if (IsServiceMode()) {
        FShownUnattended = true;
        FPaint->stopPainting();
        return;
    }
    show();
}

bool TTstatusForm::statusWindowVisible() const
{
    // An unattended run counts as shown even though the window stays hidden.
    return isVisible() || FShownUnattended;
}

void TTstatusForm::releaseStatusWindow()
{
    // The run lets go of a window that was never shown; the run itself goes on to its end.
    FClosing = true;
    unlinkThread();
    deleteLater();
}

// The one button serves all three roles; cancelButtonClick and closing read FCancelKind to tell
// them apart.
void TTstatusForm::setCancelKind(TCancelKind kind)
{
    FCancelKind = kind;
    switch (kind) {
    case ckCancel:
        cancelButton->setText(StandardButtonCaption(QDialogButtonBox::Cancel));
        break;
    case ckClose:
        cancelButton->setText(StandardButtonCaption(QDialogButtonBox::Close));
        break;
    case ckOK:
        cancelButton->setText(TranslateStr(4000, QStringLiteral("&OK")));
        break;
    }
}

void TTstatusForm::setBackupButtonsEnabled(bool on)
{
    removeBakButton->setEnabled(on);
    restoreBakButton->setEnabled(on);
}

void TTstatusForm::complete()
{
    // Clearing the thread first keeps the timeout tick from raising the dialog while the run is
    // wound up.
    FThread = nullptr;
    stopTimers();
    FPaint->release();
    updateProgressText();
    QApplication::beep();
    // Backups become restorable only once the run has finished with them.
    if (!backups().isEmpty())
        setBackupButtonsEnabled(true);
    // The changed-files list comes forward when the run ends.
    PageControl1->setCurrentWidget(TabSheet2);
    setCancelKind(ckOK);
    setWindowTitle(statusText->text());
    releaseCheckOffice();
    // When nothing changed, the list gets one row whose file name is the guide's page address, so
    // double-clicking it opens the guide through openResolved; without app info the address is
    // empty and the click does nothing.
    if (changedCount == 0) {
        const QString page = AppInfoExists() ? AppInfoExists()->troubleshootingPage(QStringLiteral("nochanges"))
                                             : QString();
        addRow(rlChanged, 0, page, TranslateStr(61016, QStringLiteral("** Click here for our Troubleshooting Guide...")),
               0, QString());
    }
}

void TTstatusForm::unlinkThread()
{
    TOfficeThread *t = FThread;
    FThread = nullptr;
    if (!t)
        return;
    IStatusWindow *self = this;
    // The thread's pointer is cleared only if it still names this window, so a different window
    // attached to the same thread keeps its link.
    t->statusForm.compare_exchange_strong(self, nullptr);
}

void TTstatusForm::stopThread()
{
    if (TOfficeThread *t = FThread) {
        // Both the run and its file thread are told to stop before the link is dropped.
        t->Terminate();
        t->TerminateFilesThread();
    }
    unlinkThread();
}

void TTstatusForm::cancelButtonClick()
{
    // After the run, Close or OK simply closes, and FormCloseQuery asks about backups left.
    if (FCancelKind != ckCancel) {
        close();
        return;
    }
    // No run attached: there is nothing to confirm, so the window closes.
    if (!FThread) {
        stopTimers();
        close();
        return;
    }
    // The run is held while the question is up, so it reports nothing more until the answer.
    FThread->Suspend();
    stopTimers();
    LogMsg(QStringLiteral("displaying message box to confirm cancelling job."), lvDebug);
    const int answer = AppMessageBox(TranslateStr(10400, QStringLiteral("Cancel job - are you sure?")),
                                     msgbox::MB_YESNOCANCEL);
    // The run may have ended while the question was up; it then detached itself.
    TOfficeThread *t = FThread;
    if (answer == msgbox::IDYES) {
        LogMsg(QStringLiteral("  dialog confirmed yes"), lvDebug);
        confirmCancel();
        return;
    }
    LogMsg(QStringLiteral("  dialog confirmed no/cancle"), lvDebug);
    // A run that ended during the question is not resumed, and its timers stay stopped.
    if (t) {
        startTimers();
        t->Resume();
    }
}

void TTstatusForm::confirmCancel()
{
    // FThread is read before stopThread clears it, so the count and the resume below still reach
    // the run.
    TOfficeThread *t = FThread;
    // A second confirmation, after the button has already become Close or OK, does nothing.
    if (FCancelKind != ckCancel)
        return;
    stopTimers();
    shared()->terminated = true;
    FPaint->release();
    // The run says nothing more to this window, except the row of a workbook whose save was
    // under way and the run's end: the window says itself at once that the run was cancelled,
    // and how far it got.
    FInterruptedProcessed = t ? t->documentsProcessed.load() : 0;
    showInterrupted();
    // The run is told to stop before it is resumed below, so the resumed thread sees the stop
    // request.
    stopThread();
    // From here on, the button closes the window instead of asking again.
    setCancelKind(ckClose);
    // What the run backed up so far can be put back right away.
    setBackupButtonsEnabled(!backups().isEmpty());
    // Also when it was held for a question that is still on screen: that question's answer
    // no longer matters.
    if (t)
        t->Resume();
}

void TTstatusForm::showInterrupted()
{
    // Also called for each changed row arriving after the cancel, so the first count follows
    // changedCount.
    const std::initializer_list<FormatArg> counts{changedCount, FInterruptedProcessed};
    const QString cancelled =
        FJustFind ? TranslateFmt(5230, QStringLiteral("Interrupted by user. %d documents contained the search text (%d processed)"),
                                 counts)
                  : TranslateFmt(5120, QStringLiteral("Interrupted by user. %d documents changed (%d processed)"), counts);
    statusText->setText(cancelled);
    setWindowTitle(cancelled);
}

void TTstatusForm::showEvent(QShowEvent *event)
{
    // Records that the window has been shown, which the destructor checks before saving placement.
    FWasShown = true;
    TBaseForm::showEvent(event);
}

void TTstatusForm::reject()
{
    // Escape is the key of the Cancel button, whatever that button is now: during the run it
    // asks before anything stops; afterwards it closes as OK does, asking about backups left.
    cancelButtonClick();
}

bool TTstatusForm::FormCloseQuery()
{
    // Asks only when the remove button belongs to this run (replace mode with backups), is enabled
    // and backups remain; the Progress tab comes forward so the buttons can be seen.
    if (removeBakButton->isVisibleTo(TabSheet1) && removeBakButton->isEnabled() && !backups().isEmpty()) {
        PageControl1->setCurrentIndex(0);
        return MessageDlg(TranslateStr(10410, QStringLiteral("Backup files have not been dealt with - close anyway?")),
                          mtConfirmation, mbOK | mbCancel)
            == mrOk;
    }
    return true;
}

void TTstatusForm::FormClose()
{
    stopTimers();
    // terminated tells the run to stop even when no thread is attached any more.
    shared()->terminated = true;
    // A run still going writes its rows and report through this window: it goes, hidden,
    // once the run has ended.
    if (TOfficeThread *t = FThread; t && t->isRunning()) {
        // The window now outlives its close until the run's thread finishes, then frees itself.
        setAttribute(Qt::WA_DeleteOnClose, false);
        connect(t, &QThread::finished, this, &QObject::deleteLater);
    }
    stopThread();
    try {
        FormInfo1->Save();
    } catch (...) {
    }
    // Set last, so the destructor and any later closeEvent skip the question and this shutdown.
    FClosing = true;
}

void TTstatusForm::closeEvent(QCloseEvent *event)
{
    // A window already closed through FormClose closes again without asking.
    if (!FClosing && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    if (!FClosing)
        FormClose();
    event->accept();
}

// ---- Backups --------------------------------------------------------------------------------

QString TTstatusForm::backupFile(const QString &filename, const QString &SharePointURL)
{
    // Entries gathered here are what the remove and restore buttons work through.
    return backups().backupFile(filename, SharePointURL);
}

void TTstatusForm::removeBakButtonClick()
{
    dealWithBackups(
        [](const TBackupEntry &entry, QString &error) {
            // A library entry is removed through the SharePoint helper; a local file counts as
            // removed when the delete succeeds or the file is already gone.
            if (!entry.sharePointUrl.isEmpty())
                return runsharepoint::removeBackup(entry.sharePointUrl, entry.backupName, error);
            QFile bak(entry.backupName);
            // A backup that is gone already is not still there.
            if (bak.remove() || !bak.exists())
                return true;
            error = bak.errorString();
            return false;
        },
        BackupsNamed::ByBackup,
        TranslateStr(61042, QStringLiteral("These backup files could not be removed and are still there:")));
}

bool TTstatusForm::restoreSharePointBackup(const TBackupEntry &entry, QString &error)
{
    return runsharepoint::restoreBackup(entry.sharePointUrl, entry.backupName, error, [this](const QString &step) {
        lblRestoreProgress->setText(
            TranslateFmt(61040, QStringLiteral("SharePoint restore in progress with: %s. Please wait..."), {step}));
        // The repaint shows the step at once, while the restore is still blocking the event loop.
        lblRestoreProgress->repaint();
    });
}

void TTstatusForm::restoreBakButtonClick()
{
    // A library entry names its step in the label; every other entry, and the next restore,
    // shows the label's own caption again.
    const QString caption = lblRestoreProgress->text();
    lblRestoreProgress->show();
    // Painted right away, since the restore loop does not return to the event loop.
    lblRestoreProgress->repaint();
    dealWithBackups(
        [this, &caption](const TBackupEntry &entry, QString &error) {
            if (!entry.sharePointUrl.isEmpty())
                return restoreSharePointBackup(entry, error);
            lblRestoreProgress->setText(caption);
            return RunBackups::restoreLocalBackup(entry, error);
        },
        BackupsNamed::ByFile,
        TranslateStr(61018, QStringLiteral("These backup files could not be restored and are kept:")));
    lblRestoreProgress->hide();
    lblRestoreProgress->setText(caption);
}

// Applies step to every backup entry and keeps only the entries that failed, so a second click
// retries just those. The buttons stay enabled only while failures remain, and all failures are
// reported together in one message under failedHeading.
void TTstatusForm::dealWithBackups(const std::function<bool(const TBackupEntry &, QString &error)> &step,
                                   BackupsNamed named, const QString &failedHeading)
{
    QList<TBackupEntry> failed;
    QStringList reasons;
    const QList<TBackupEntry> entries = backups().entries();
    for (const TBackupEntry &entry : entries) {
        QString error;
        if (step(entry, error))
            continue;
        // Restores name the document; removals name the backup itself, with a library address
        // shown in display form.
        const QString name = named == BackupsNamed::ByFile ? entry.text()
                             : entry.sharePointUrl.isEmpty() ? entry.backupName
                                                             : sharepoint::displayAddress(entry.backupName);
        LogMsg(QStringLiteral("backup kept: ") + name + QStringLiteral(": ") + error, lvError);
        failed.append(entry);
        reasons << name + QStringLiteral(": ") + error;
    }
    backups().setEntries(failed);
    setBackupButtonsEnabled(!failed.isEmpty());
    if (!reasons.isEmpty())
        ShowErrorMessage(failedHeading + QStringLiteral("\r\n") + reasons.join(QStringLiteral("\r\n")), false);
}

// Releases whatever widget currently holds the mouse grab; without a grab it does nothing.
void releaseMouseGrab()
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

// ---- Prompts --------------------------------------------------------------------------------

int TTstatusForm::askReplace(TReplaceQuestion &q)
{
    // The prompt window is made on the first question and reused for the rest of the run.
    if (!FQueryReplace)
        FQueryReplace = CreateForm<TQueryReplace>(nullptr);
    // When the person answers by looking at the workbook itself, the program's own windows
    // step aside meanwhile.
    QList<QWidget *> hidden;
    if (q.showDocument) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && (w == this || dynamic_cast<IOfficeThreadOwner *>(w))) {
                w->hide();
                hidden.append(w);
            }
    }
    const int answer = FQueryReplace->showReplaceWindow(q.prelim, q.found, q.postlim, q.replacement, q.lastResponse,
                                                        q.extra, q.filename);
    // The run's window comes back last, so that it is again in front of the main window.
    for (QWidget *w : std::as_const(hidden))
        if (w != this)
            w->show();
    if (hidden.contains(this)) {
        show();
        raise();
        activateWindow();
    }
    return answer;
}

// ---- Opening files --------------------------------------------------------------------------

QString TTstatusForm::resolveSharePointPath(const QString &name)
{
    // A SharePoint document opens in a local copy fetched for the purpose.
    return runsharepoint::isAddress(name) ? runsharepoint::openableCopy(name) : name;
}

void TTstatusForm::openResolved(const QString &name, bool folder)
{
    try {
        QString target = resolveSharePointPath(name);
        // An empty result (no local copy could be made) opens nothing.
        if (target.isEmpty())
            return;
        if (folder)
            target = QFileInfo(target).path();
        ShellOpen(target);
    } catch (const std::exception &e) {
        HandleApplicationException(e);
    }
}

void TTstatusForm::notChangedClick(QTreeView *list)
{
    // Files open only once complete has set the button to OK, since while a run is going its
    // documents may still be in use.
    if (FCancelKind != ckOK) {
        ShowInfoMessage(TranslateFmt(7001,
                                     QStringLiteral("Please wait until %s has finished processing before opening "
                                                    "these files."),
                                     {GetProgramName()}));
        return;
    }
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    // The first selected row wins; with nothing selected, the current row is used.
    const QModelIndex index = selected.isEmpty() ? list->currentIndex() : selected.first();
    if (!index.isValid())
        return;
    const auto *m = static_cast<const TResultListModel *>(list->model());
    const QString name = m->fileNameAt(index);
    // Rows without a file name, such as the guide row when no page is known, open nothing.
    if (!name.isEmpty())
        openResolved(name, false);
}

void TTstatusForm::showContextMenu(QTreeView *list, const QPoint &pos)
{
    const QModelIndex index = list->indexAt(pos);
    // The clicked row's file is kept for the menu actions; a click off any row leaves it empty,
    // and both actions then do nothing.
    globalFilename = index.isValid() ? static_cast<const TResultListModel *>(list->model())->fileNameAt(index)
                                     : QString();
    PopupMenu->popup(list->viewport()->mapToGlobal(pos));
}

void TTstatusForm::mnuOpenfileClick()
{
    if (!globalFilename.isEmpty())
        openResolved(globalFilename, false);
}

void TTstatusForm::mnuOpencontainingfolderClick()
{
    if (!globalFilename.isEmpty())
        openResolved(globalFilename, true);
}

void TTstatusForm::Label1Click()
{
    try {
        // Exceptions, including any from GetAppInfo, are passed to the application handler instead
        // of leaving the slot.
        ShellOpen(GetAppInfo()->troubleshootingPage(QStringLiteral("Label1")));
    } catch (const std::exception &e) {
        HandleApplicationException(e);
    }
}

bool TTstatusForm::eventFilter(QObject *watched, QEvent *e)
{
    // A release rather than a press counts as the click, as with a button.
    if (watched == Label1 && e->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton)
        Label1Click();
    // The event always goes on to the base filter, so the label still gets its own handling.
    return TBaseForm::eventFilter(watched, e);
}
