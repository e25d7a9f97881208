/*
 * Builds the main window of the Office tools: five step pages whose controls mirror a
 * TSettingsBaseWithList document. loadSettings fills the controls from the document while the
 * suppressed flag is set, and saveSettings copies them back. prepareToRun makes a fresh settings
 * object from the controls with its own copies of the search lines, and startRun hands it to a
 * worker from threadClass() together with a status window. Library addresses that carry
 * credentials are shown without them: THiddenCredentials maps each shown line to its full address,
 * and reveal restores it whenever a field is read. formCreate must add the actions page, item
 * names and change connections before the base's creation runs, and formClose and the destructor
 * stop a running worker.
 */
#include "ui/defaultofficemain.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/SerializableLists.h"
#include "foundation/core/SerializableLog.h"
#include "foundation/gui/HelpKey.h"
#include "foundation/gui/ShellExc.h"
#include "foundation/gui/TranslationAdapters.h"
#include "engine/statusform.h"
#include "platform/LegacyRegistry.h"
#include "platform/Paths.h"
#include "platform/ole/Automation.h"
#include "platform/ole/Dispatch.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/FileRegistry.h"
#include "settings/SettingsSharePoint.h"
#include "sharepoint/SharePointAuthForm.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"
#include "ui/widgets/CheckedDateTimeEdit.h"
#include "ui/searchLinesModel.h"
#include "ui/widgets/FileDialogs.h"
#include "ui/widgets/PathEdits.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// The settings extensions of the maker's three Office tools.
bool isSettingsFile(const QString &fileName)
{
    // The comparison ignores case, so "Job.zdx" and "JOB.ZDX" both match, and any other extension
    // is not a settings file.
    const QString ext = ExtractFileExt(fileName).toUpper();
    return ext == QLatin1String(".LNQ") || ext == QLatin1String(".ZDX") || ext == QLatin1String(".TMQ");
}

// Sets the object name that language files and actionNamed look the widget up by. It returns the
// widget with its own type, so a widget can be created and named in one expression.
template <class W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QCheckBox *checkBox(const char *name, const QString &caption)
{
    // The caller still has to put the box into a layout and connect it; connectChangeEvents does
    // the connecting for every box that the document stores.
    return named(new QCheckBox(caption), name);
}

// The read-only, centred text on a sky-blue ground at the top of each page.
QLabel *pageIntro(const char *name, const QStringList &lines)
{
    // The lines are joined with a line break between each, so three lines give one text of three
    // rows.
    auto *label = named(new QLabel(lines.join(QLatin1Char('\n'))), name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAutoFillBackground(true);
    label->setStyleSheet(QStringLiteral("background-color: #A6CAF0; padding: 6px;"));
    // The text can be selected and copied with the mouse, but it cannot be edited or reached with
    // the keyboard.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// ---- TDefaultOfficeFormData

TDefaultOfficeFormData::TDefaultOfficeFormData(QObject *AOwner)
    : TSerializableObject(AOwner)
{
}

// ---- construction

TdefaultOfficeForm::TdefaultOfficeForm(QWidget *AOwner)
    : TdefaultForm(AOwner)
{
    setObjectName(QStringLiteral("defaultOfficeForm"));
    // The window never gets smaller than 750 x 700, even when the pages' layouts would allow less.
    setLeastSize(QSize(750, 700));
    // With TDefaultOfficeFormData registered, the file registry can create and load this window's
    // per-user data by class, as loadRegistry asks it to.
    RegisterSerializableClass<TDefaultOfficeFormData>();

    // The pages live in the base's main panel with a 4-pixel margin. The tab widget gets stretch
    // factor 1, so it takes all the height the panel has.
    auto *panelLayout = new QVBoxLayout(mainPanel());
    panelLayout->setContentsMargins(4, 4, 4, 4);
    PageControl = named(new QTabWidget, "PageControl");
    // Every step's tab shows its whole caption: the pages are never narrower than their tabs.
    PageControl->setUsesScrollButtons(false);
    PageControl->setElideMode(Qt::ElideNone);
    panelLayout->addWidget(PageControl, 1);

    sheetFiles = buildFilesPage();
    // The actions page is an empty widget for now; buildActionsPage fills it in formCreate, once
    // the search-line class is known to be registered.
    sheetReplacements = named(new QWidget, "sheetReplacements");
    optionsSheet = buildOptionsPage();
    tabRestartControl = buildRestartPage();
    goSheet = buildGoPage();
    // The pages' layouts give each row of buttons the room its captions need in the window's
    // language; a fixed minimum width here would win over them and squeeze the buttons.
    PageControl->addTab(sheetFiles, QStringLiteral("Step &1. Files to process"));
    PageControl->addTab(sheetReplacements, QStringLiteral("Step &2. Actions"));
    PageControl->addTab(optionsSheet, QStringLiteral("Step &3. Options"));
    PageControl->addTab(tabRestartControl, QStringLiteral("Step &4. Restart Control"));
    PageControl->addTab(goSheet, QStringLiteral("&Go!"));
    // The restart page's number is not 300: that one is the Tressel wildcards' help page.
    const int helpContexts[] = {260, 210, 250, 301, 340};
    for (int i = 0; i < PageControl->count(); ++i)
        SetHelpContext(PageControl->widget(i), helpContexts[i]);
    // Each change of tab shows the new page's status tip and starts or stops the office monitor
    // (PageControlChange).
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { PageControlChange(); });

    MonitorOffice = named(new QTimer(this), "MonitorOffice");
    // While the monitor runs, it checks every 5000 ms (5 seconds) whether the office application
    // is running, and shows or hides the warning panel on the Go page.
    MonitorOffice->setInterval(5000);
    connect(MonitorOffice, &QTimer::timeout, this, [this] { MonitorOfficeTimer(); });

    // Search (F5) and Replace (F9) start runs from anywhere in the window.
    for (const auto &[name, keys] : {std::pair{"Search", "F5"}, std::pair{"Replace", "F9"}}) {
        // Both actions call buttonReplaceClick with the action itself as the sender. Only the one
        // named "Search" makes the run search-only.
        auto *action = named(new QAction(QString::fromLatin1(name), this), name);
        action->setShortcut(QKeySequence(QLatin1String(keys)));
        addAction(action);
        connect(action, &QAction::triggered, this, [this, action] {
            try {
                buttonReplaceClick(action);
            } catch (const std::exception &e) {
                // A run that fails in preparation or in starting is reported here, so no exception
                // escapes the Qt slot.
                HandleApplicationException(e);
            }
        });
    }
    // The block-settings action gets no handler; formCreate hides it.
    auto *blockSettings = named(new QAction(QStringLiteral("Document block settings..."), this), "Documentblocksettings1");
    addAction(blockSettings);
    auto *clipboard = named(new QAction(QStringLiteral("Show clipboard contents"), this), "Showclipboardcontents1");
    addAction(clipboard);
    // The action only shows a message; formCreate hides it, so it is reached only if it is made
    // visible again.
    connect(clipboard, &QAction::triggered, this, [] {
        try {
            ShowErrorMessage(QStringLiteral("Clipboard viewing is not supported in Windows Vista+."), true);
        } catch (const std::exception &e) {
            HandleApplicationException(e);
        }
    });
}

TdefaultOfficeForm::~TdefaultOfficeForm()
{
    // The search-line model borrowed the item names: it goes back to its own.
    setSearchTypeNames(nullptr);
    setLookInNames(nullptr);
    // The grid may still hold an open cell editor, which commits its text when the widgets go:
    // by then this window, the page's host, is gone.
    if (actionsPage)
        actionsPage->setHost(nullptr);
    // A window destroyed without being closed (the program is told to end) asks nobody: its
    // run is told to stop and waited for; it frees itself when it ends.
    QPointer<TOfficeThread> thread(FOfficeThread);
    // The member is cleared before the wait, so officeThreadDestroyed, if the worker reports its
    // end meanwhile, finds nothing of its own to reset.
    FOfficeThread = nullptr;
    if (thread) {
        // The shared flag is set before Terminate, and Resume wakes a suspended worker, so the
        // worker can run on to the point where it sees that it must stop.
        thread->statusShared->terminated = true;
        thread->Terminate();
        thread->Resume();
        // Waits up to 30000 ms (30 seconds) while serving events, so the worker's synchronised
        // calls into the GUI still run. After that the destructor goes on whether or not the
        // worker has ended.
        TGUISynchronizableThread::WaitForWithEvents(thread.data(), 30000);
    }
}

namespace {
// A form row whose label language files know as "lbl" + the field's name.
void addLabelledRow(QFormLayout *form, const QString &caption, QWidget *field)
{
    // The label's name is "lbl" plus the field's name, so "password" gets "lblpassword".
    auto *label = new QLabel(caption);
    label->setObjectName(QStringLiteral("lbl") + field->objectName());
    // With the buddy set, a mnemonic in a translated caption moves the focus to the field.
    label->setBuddy(field);
    form->addRow(label, field);
}
} // namespace

QWidget *TdefaultOfficeForm::buildFilesPage()
{
    auto *page = named(new QWidget, "sheetFiles");
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(pageIntro("memoFiles",
                                {QStringLiteral("This is where you specify which files you want to process."),
                                 QStringLiteral("Drag & drop files or folders, or specify a starting folder. You can also "
                                                "connect to a SharePoint site."),
                                 QStringLiteral("Remember you can press [F1] for help at any time!")}));

    // The three mode radios share the page as their parent, so Qt keeps only one of them checked.
    // setFileMode additionally enables just the chosen mode's controls.
    scanForFiles = named(new QRadioButton(QStringLiteral("Scan for files")), "scanForFiles");
    layout->addWidget(scanForFiles);
    // The grid has labels in column 0, the two date/time pairs in columns 1 and 2, and the address
    // button in column 3. The folder and file-type fields span columns 1 and 2.
    auto *scanGrid = new QGridLayout;
    lblStartFolder = named(new QLabel(QStringLiteral("Start folder")), "lblStartFolder");
    startFolder = named(new widgets::TDirectoryEdit, "startFolder");
    btnSelectSharepointURL = named(new QPushButton(QStringLiteral("Select Sharepoint URL")), "btnSelectSharepointURL");
    search_subdir = checkBox("search_subdir", QStringLiteral("&Include subfolders"));
    lblFileType = named(new QLabel(QStringLiteral("File types")), "lblFileType");
    fileType = named(new QComboBox, "fileType");
    // The file types are editable: saveSettings stores the typed text (currentText), and the items
    // are only suggestions. Several patterns are separated by semicolons.
    fileType->setEditable(true);
    fileType->addItems({QStringLiteral("*.xls*;*.xl;*.xlt;"), QStringLiteral("*.txt;*.csv;*.tab;*.prn"),
                        QStringLiteral("*.xml"), QStringLiteral("*.wk?"), QStringLiteral("*.wk1"), QStringLiteral("*.wks"),
                        QStringLiteral("*.dbf"), QStringLiteral("*.dif")});
    lblStartDate = named(new QLabel(QStringLiteral("Modified from")), "lblStartDate");
    lblEndDate = named(new QLabel(QStringLiteral("Modified until")), "lblEndDate");
    using Kind = widgets::TCheckedDateTimeEdit::Kind;
    // Each date or time picker has its own check box. saveSettings stores its check state beside
    // its value (HasStartDate and the like).
    dtStartDate = named(new widgets::TCheckedDateTimeEdit(Kind::Date), "dtStartDate");
    dtStartTime = named(new widgets::TCheckedDateTimeEdit(Kind::Time), "dtStartTime");
    dtEndDate = named(new widgets::TCheckedDateTimeEdit(Kind::Date), "dtEndDate");
    dtEndTime = named(new widgets::TCheckedDateTimeEdit(Kind::Time), "dtEndTime");
    scanGrid->addWidget(lblStartFolder, 0, 0);
    scanGrid->addWidget(startFolder, 0, 1, 1, 2);
    scanGrid->addWidget(btnSelectSharepointURL, 0, 3);
    scanGrid->addWidget(search_subdir, 1, 1);
    scanGrid->addWidget(lblFileType, 2, 0);
    scanGrid->addWidget(fileType, 2, 1, 1, 2);
    scanGrid->addWidget(lblStartDate, 3, 0);
    scanGrid->addWidget(dtStartDate, 3, 1);
    scanGrid->addWidget(dtStartTime, 3, 2);
    scanGrid->addWidget(lblEndDate, 4, 0);
    scanGrid->addWidget(dtEndDate, 4, 1);
    scanGrid->addWidget(dtEndTime, 4, 2);
    layout->addLayout(scanGrid);

    useTextFile = named(new QRadioButton(QStringLiteral("Get filenames from a text file")), "useTextFile");
    layout->addWidget(useTextFile);
    listFilename = named(new widgets::TFilenameEdit, "listFilename");
    // Filters use the edit's own form, caption|pattern pairs, not Qt's ";;" separators.
    listFilename->setFilter(QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*"));
    layout->addWidget(listFilename);

    useListOfFiles = named(new QRadioButton(QStringLiteral("List of files, folders and wildcards")), "useListOfFiles");
    layout->addWidget(useListOfFiles);
    ListOfFiles = named(new QPlainTextEdit, "ListOfFiles");
    // The typed list takes all the spare height of the page.
    layout->addWidget(ListOfFiles, 1);
    auto *listButtons = new QHBoxLayout;
    btnImportOpenFiles =
        named(new QPushButton(QStringLiteral("Import currently open files from Microsoft Excel")), "btnImportOpenFiles");
    btnAddSharepointURL = named(new QPushButton(QStringLiteral("Add Sharepoint URL")), "btnAddSharepointURL");
    listButtons->addWidget(btnImportOpenFiles);
    listButtons->addWidget(btnAddSharepointURL);
    listButtons->addStretch();
    layout->addLayout(listButtons);

    auto *links = new QHBoxLayout;
    lblSharePoint = named(new QLabel(QStringLiteral("SharePoint Server")), "lblSharePoint");
    lblImportFormat = named(new QLabel(QStringLiteral("Import format")), "lblImportFormat");
    // These two labels act as links: the pointing cursor and the event filter make a click on
    // either one open its help page (eventFilter).
    for (QLabel *l : {lblSharePoint, lblImportFormat}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
        links->addWidget(l);
    }
    links->addStretch();
    layout->addLayout(links);
    lblLoadingSharepointLocation = named(new QLabel, "lblLoadingSharepointLocation");
    // Hidden until openStartFolder shows the sign-in progress; its guard hides the label again.
    lblLoadingSharepointLocation->hide();
    layout->addWidget(lblLoadingSharepointLocation);
    return page;
}

QWidget *TdefaultOfficeForm::buildOptionsPage()
{
    auto *page = named(new QWidget, "optionsSheet");
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(pageIntro("memoOptions", {QStringLiteral("This is where you can set extra options."),
                                                QStringLiteral("Create backups, set passwords and more")}));
    backupMode = checkBox("backupMode", QStringLiteral("Backup mode"));
    retainFileDates = checkBox("retainFileDates", QStringLiteral("Keep the original file date"));
    retainLastAccess = checkBox("retainLastAccess", QStringLiteral("Keep the last access date"));
    LongestFirst = checkBox("LongestFirst", QStringLiteral("Process longest search texts first"));
    allowAlerts = checkBox("allowAlerts", QStringLiteral("Allow alerts"));
    readOnly = checkBox("readOnly", QStringLiteral("Process read-only files"));
    keepVisible = checkBox("keepVisible", QStringLiteral("Keep Microsoft Excel visible while changes are being made"));
    acceptRevisions = checkBox("acceptRevisions", QStringLiteral("Accept revisions"));
    disableAddins = checkBox("disableAddins", QStringLiteral("Disable add-ins"));
    preventOverlap = checkBox("preventOverlap", QStringLiteral("Prevent replacements from being replaced again"));
    // The boxes are stacked in this order. connectChangeEvents lists the same boxes, plus
    // search_subdir and linkReport, so that a click on any of them marks the document modified.
    for (QCheckBox *box : {backupMode, retainFileDates, retainLastAccess, LongestFirst, allowAlerts, readOnly,
                           keepVisible, acceptRevisions, disableAddins, preventOverlap})
        layout->addWidget(box);
    auto *form = new QFormLayout;
    password = named(new QLineEdit, "password");
    unprotectPassword = named(new QLineEdit, "unprotectPassword");
    for (QLineEdit *e : {password, unprotectPassword})
        e->setEchoMode(QLineEdit::Password);
    isoName = named(new QLineEdit, "isoName");
    isoIncrement = named(new QComboBox, "isoIncrement");
    isoIncrement->setEditable(true);
    // Any step can be typed in; saveSettings keeps the text as typed, not the item index.
    isoIncrement->addItems({QStringLiteral("1.0"), QStringLiteral("0.1")});
    addLabelledRow(form, QStringLiteral("Password to open"), password);
    addLabelledRow(form, QStringLiteral("Password to unprotect sheet or workbook"), unprotectPassword);
    addLabelledRow(form, QStringLiteral("Revision property"), isoName);
    addLabelledRow(form, QStringLiteral("Revision step"), isoIncrement);
    layout->addLayout(form);
    layout->addStretch();
    return page;
}

QWidget *TdefaultOfficeForm::buildRestartPage()
{
    auto *page = named(new QWidget, "tabRestartControl");
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(pageIntro("memoRestart", {QStringLiteral("This is where you specify restart options."),
                                                QStringLiteral("Restart is very important for large (200+ files) or "
                                                               "long-running jobs (30 minutes+)")}));
    auto *group = named(new QGroupBox(QStringLiteral(" Microsoft Excel Control ")), "grpOfficeControl");
    auto *form = new QFormLayout(group);
    restartFilename = named(new widgets::TFilenameEdit, "restartFilename");
    appVersion = named(new QComboBox, "appVersion");
    appVersion->addItems({QStringLiteral("Automatic"), QStringLiteral("Excel 98"), QStringLiteral("Excel 2000"),
                          QStringLiteral("Excel 2002"), QStringLiteral("Excel XP"), QStringLiteral("Excel 2007")});
    RestartDocCount = named(new QSpinBox, "RestartDocCount");
    autoKillSeconds = named(new QSpinBox, "autoKillSeconds");
    for (QSpinBox *s : {RestartDocCount, autoKillSeconds})
        s->setRange(0, 10000);
    ExeLocation = named(new widgets::TFilenameEdit, "ExeLocation");
    ExeLocation->setFilter(QStringLiteral("Programs (*)|*"));
    addLabelledRow(form, QStringLiteral("Restart file"), restartFilename);
    addLabelledRow(form, QStringLiteral("Version of Microsoft Excel to invoke (use ONLY with multiple Microsoft Excel installations)"), appVersion);
    addLabelledRow(form, QStringLiteral("Restart Microsoft Excel after this many documents (0 for none)"), RestartDocCount);
    addLabelledRow(form, QStringLiteral("Restart Microsoft Excel automatically if unresponsive for this many seconds (0 to ignore)"), autoKillSeconds);
    addLabelledRow(form, QStringLiteral("Location of EXCEL.EXE (to restart from catastrophic failures)"), ExeLocation);
    layout->addWidget(group);
    layout->addStretch();
    return page;
}

QWidget *TdefaultOfficeForm::buildGoPage()
{
    auto *page = named(new QWidget, "goSheet");
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(pageIntro("memoGo", {QStringLiteral("Your job is now ready to process!"),
                                           QStringLiteral("Now choose if you want to just search, or search and replace.")}));
    pnlOfficeRunning = named(new QWidget, "pnlOfficeRunning");
    // The red panel stays hidden until MonitorOfficeTimer finds the application running. Closing
    // or killing the application hides it again at once.
    pnlOfficeRunning->setStyleSheet(QStringLiteral("background-color: red;"));
    auto *warning = new QHBoxLayout(pnlOfficeRunning);
    closeOfficeApp = named(new QPushButton(QStringLiteral("MS Excel is still running. Click here to close it.")),
                           "closeOfficeApp");
    btnTerminate = named(new QPushButton(QStringLiteral("Force close")), "btnTerminate");
    // Force close kills the application's process by name (terminateOfficeApplication), with none
    // of the unsaved-workbook check that the other button makes.
    btnTerminate->setToolTip(QStringLiteral("Terminate with extreme prejudice"));
    warning->addWidget(closeOfficeApp, 1);
    warning->addWidget(btnTerminate);
    pnlOfficeRunning->hide();
    layout->addWidget(pnlOfficeRunning);
    btnSearch = named(new QPushButton(QStringLiteral("Start searching")), "btnSearch");
    btnReplace = named(new QPushButton(QStringLiteral("Start replacing")), "btnReplace");
    btnReplace->setToolTip(QStringLiteral("Replace using Microsoft Excel"));
    layout->addWidget(btnSearch);
    layout->addWidget(btnReplace);
    linkReport = checkBox("linkReport", QStringLiteral("Generate a hyperlink report"));
    layout->addWidget(linkReport);
    layout->addStretch();
    return page;
}

void TdefaultOfficeForm::buildActionsPage()
{
    auto *layout = new QVBoxLayout(sheetReplacements);
    layout->addWidget(pageIntro("memoActions",
                                {QStringLiteral("This is where you specify what to search for, and what to replace it with."),
                                 QStringLiteral("Type each phrase into the table, or reference an Excel search/replace "
                                                "list in our custom format."),
                                 QStringLiteral("You can also import and export the table to our custom format.")}));
    // The page has this window as its host until the destructor detaches it.
    actionsPage = new TSearchLinesPage;
    actionsPage->setHost(this);
    layout->addWidget(actionsPage, 1);
    // The window keeps its own pointers to the page's controls, so loadSettings, saveSettings,
    // doLoadStrings and connectChangeEvents reach them as they reach the other pages' controls.
    checkFromFile = actionsPage->checkFromFile;
    editFromFilename = actionsPage->editFromFilename;
    searchType = actionsPage->searchType;
    lookInType = actionsPage->lookInType;
    match_case = actionsPage->match_case;
    whole_word = actionsPage->whole_word;
    matchByte = actionsPage->matchByte;
    highlight = actionsPage->highlight;
    replaceHighlightColor = actionsPage->replaceHighlightColor;
    // Filtered for the double click that opens the list file (eventFilter).
    editFromFilename->installEventFilter(this);
    // The look-in list's popup ticks or unticks every part without touching the lines.
    lookInType->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const auto &[name, caption, state] :
         {std::tuple{"Checkall1", "Check all", Qt::Checked}, std::tuple{"Uncheckall1", "Uncheck all", Qt::Unchecked}}) {
        auto *action = named(new QAction(QString::fromLatin1(caption), lookInType), name);
        lookInType->addAction(action);
        connect(action, &QAction::triggered, this, [this, state = state] {
            // The previous value is restored rather than cleared, so a call made while the panel
            // is already suppressed stays suppressed. While suppressed, the ticks do not write
            // back into the grid's lines.
            const bool wasSuppressed = suppressed;
            suppressed = true;
            for (int i = 0; i < lookInType->count(); ++i)
                lookInType->item(i)->setCheckState(state);
            suppressed = wasSuppressed;
            // The count is brought up to date once, after every item has changed.
            updateLookInCount();
        });
    }
    // The import and export buttons belong to the page, but the work is done by the window, which
    // reports any exception the same way the other buttons do.
    connect(actionsPage, &TSearchLinesPage::importClicked, this, [this] {
        try {
            importButtonClick();
        } catch (const std::exception &e) {
            HandleApplicationException(e);
        }
    });
    connect(actionsPage, &TSearchLinesPage::exportClicked, this, [this] {
        try {
            exportButtonClick();
        } catch (const std::exception &e) {
            HandleApplicationException(e);
        }
    });
}

void TdefaultOfficeForm::connectChangeEvents()
{
    // Click, textEdited and activated fire only when the user acts. editTextChanged, textChanged
    // and valueChanged also fire when loadSettings fills the controls, so filling marks the
    // document modified until the base's loadSettings, which runs last, clears the flag.
    auto changed = [this] { changeOccured(this); };
    for (QCheckBox *box : {search_subdir, backupMode, retainFileDates, retainLastAccess, LongestFirst, allowAlerts,
                           readOnly, keepVisible, acceptRevisions, disableAddins, preventOverlap, linkReport})
        connect(box, &QCheckBox::clicked, this, changed);
    for (QComboBox *combo : {fileType, isoIncrement})
        connect(combo, &QComboBox::editTextChanged, this, changed);
    connect(appVersion, &QComboBox::activated, this, changed);
    connect(ListOfFiles, &QPlainTextEdit::textChanged, this, changed);
    for (QLineEdit *edit : {password, unprotectPassword, isoName})
        connect(edit, &QLineEdit::textEdited, this, changed);
    for (QSpinBox *spin : {RestartDocCount, autoKillSeconds})
        connect(spin, &QSpinBox::valueChanged, this, changed);
    connect(startFolder, &widgets::TBrowseEdit::textChanged, this, changed);
    connect(ExeLocation, &widgets::TBrowseEdit::textChanged, this, changed);
    // Both file-name fields drop surrounding quotes as soon as text arrives, for example a path
    // pasted with the quotes around it.
    for (QLineEdit *edit : {editFromFilename, listFilename->lineEdit()}) {
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            changeOccured(this);
            unquoteFileEdit(edit);
        });
    }
    // A double click opens the named file or folder (the list file of lines: eventFilter).
    for (widgets::TBrowseEdit *edit : std::initializer_list<widgets::TBrowseEdit *>{listFilename, startFolder})
        connect(edit, &widgets::TBrowseEdit::doubleClicked, this, [this, edit] {
            try {
                // The start folder may hold a library address with hidden credentials, so it goes
                // through openStartFolder; the list file is opened as typed.
                if (edit == startFolder)
                    openStartFolder();
                else
                    ShellOpen(edit->text());
            } catch (const std::exception &e) {
                HandleApplicationException(e);
            }
        });
    // A click on any mode radio marks the document modified and enables the controls of the mode
    // that getFileMode now reads.
    for (QRadioButton *radio : {scanForFiles, useTextFile, useListOfFiles})
        connect(radio, &QRadioButton::clicked, this, [this] {
            changeOccured(this);
            setFileMode(getFileMode());
        });

    // guarded wraps a handler so that any std::exception it throws reaches
    // HandleApplicationException instead of leaving the Qt slot.
    auto guarded = [this](auto handler) {
        return [handler] {
            try {
                handler();
            } catch (const std::exception &e) {
                HandleApplicationException(e);
            }
        };
    };
    // The clicked button becomes the sender, which decides in buttonReplaceClick whether the run
    // only searches.
    connect(btnSearch, &QPushButton::clicked, this, guarded([this] { buttonReplaceClick(btnSearch); }));
    connect(btnReplace, &QPushButton::clicked, this, guarded([this] { buttonReplaceClick(btnReplace); }));
    connect(closeOfficeApp, &QPushButton::clicked, this, guarded([this] { closeOfficeApplication(); }));
    connect(btnTerminate, &QPushButton::clicked, this, guarded([this] { terminateOfficeApplication(); }));
    connect(btnImportOpenFiles, &QPushButton::clicked, this, guarded([this] { importOpenFiles(); }));
    // true puts the chosen address into the start folder; false appends it to the typed list.
    connect(btnSelectSharepointURL, &QPushButton::clicked, this, guarded([this] { selectSharePointUrl(true); }));
    connect(btnAddSharepointURL, &QPushButton::clicked, this, guarded([this] { selectSharePointUrl(false); }));
}

void TdefaultOfficeForm::unquoteFileEdit(QLineEdit *edit)
{
    const QString text = edit->text();
    // Only a text that begins with a double quote changes: its first and last characters go, so a
    // quoted /tmp/a.txt becomes /tmp/a.txt. setText fires textChanged again, and the new text
    // passes through here a second time.
    if (text.startsWith(QLatin1Char('"')))
        edit->setText(text.mid(1, text.size() - 2));
}

bool TdefaultOfficeForm::eventFilter(QObject *watched, QEvent *event)
{
    // The list-file field opens its file on a double click. The event is still passed on below, so
    // the field sees the click as well.
    if (watched == editFromFilename && event->type() == QEvent::MouseButtonDblClick) {
        try {
            ShellOpen(editFromFilename->text());
        } catch (const std::exception &e) {
            HandleApplicationException(e);
        }
    }
    // Releasing the mouse over either link label opens that label's help page.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == lblSharePoint)
            ShowHelpContext(280);
        else if (watched == lblImportFormat)
            ShowHelpContext(290);
    }
    // No event is consumed here; every event reaches the base filter as well.
    return TdefaultForm::eventFilter(watched, event);
}

// ---- creation and end

void TdefaultOfficeForm::formCreate()
{
    // The search-line class is looked up by its registered name. Without its factory, neither the
    // default lines nor the run's line copies could be made, so creation stops with an exception.
    FSearchLineClass = FindSerializableClass(QStringLiteral("TSearchLine"));
    if (!FSearchLineClass.factory)
        throw Exception(QStringLiteral("PROGRAMMING ERROR: no search-line class is registered as TSearchLine"));
    // The actions page is built only after that check, and before handOverItemNames and
    // connectChangeEvents, both of which use its controls.
    buildActionsPage();
    // The incremental-search label starts out empty.
    actionsPage->lblIncrementalSearch->clear();
    // The model gets the untranslated item names for now; doLoadStrings hands them over again
    // after each language load.
    handOverItemNames();
    connectChangeEvents();
    // Both date pickers start at today. loadSettings keeps that day when the stored date is 0.
    dtStartDate->setValue(Now());
    dtEndDate->setValue(Now());
    // The base's creation steps run after this window's own, with all its controls built and
    // connected.
    TdefaultForm::formCreate();
    // The window always opens on the files page.
    PageControl->setCurrentIndex(0);
    actionNamed(QStringLiteral("Documentblocksettings1"))->setVisible(false);
    // Clipboard viewing belongs to systems this program no longer meets.
    actionNamed(QStringLiteral("Showclipboardcontents1"))->setVisible(false);
}

void TdefaultOfficeForm::formClose()
{
    // A running worker is cancelled (the user may let it finish) and waited for before the base
    // stores the controls in the default settings file.
    cancelRunAndWait();
    TdefaultForm::formClose();
}

void TdefaultOfficeForm::handOverItemNames()
{
    // The lists are cleared first, so a second call after a language load replaces the names
    // instead of appending to them.
    FSearchTypeNames.clear();
    for (int i = 0; i < searchType->count(); ++i)
        FSearchTypeNames.append(searchType->itemText(i));
    FLookInNames.clear();
    for (int i = 0; i < lookInType->count(); ++i)
        FLookInNames.append(lookInType->item(i)->text());
    // The model keeps the addresses of these member lists, so they must live as long as the model
    // uses them; the destructor hands nullptr back for that reason.
    setSearchTypeNames(&FSearchTypeNames);
    setLookInNames(&FLookInNames);
}

void TdefaultOfficeForm::AfterLanguageLoaded()
{
    // The base updates the caption first; then the combos and the look-in list get their
    // translated items.
    TdefaultForm::AfterLanguageLoaded();
    doLoadStrings();
    TLogger::GetLogger()->logDebug(QStringLiteral("Processed AfterLanguageLoaded"));
}

void TdefaultOfficeForm::doLoadStrings()
{
    TLogger *log = TLogger::GetLogger();
    log->logInfo(QStringLiteral("Loading strings for language ") + Language());
    try {
        const auto loader = GetStringLoader();
        // The four combos and the look-in list get their items from the language's strings, and
        // the model and the page then take up the new names.
        for (QComboBox *combo : {searchType, fileType, appVersion, highlight})
            LoadCombo(*loader, combo);
        LoadCheckListBox(*loader, lookInType);
        handOverItemNames();
        actionsPage->takeLookInCaption();
        log->logInfo(QStringLiteral("  done loading."));
    } catch (const std::exception &e) {
        log->logError(QStringLiteral("Error while loading strings:"), &e);
        // The failure is logged and passed on to the caller.
        throw;
    }
}

// ---- settings and controls

TSettingsBaseWithList *TdefaultOfficeForm::settings() const
{
    // The document is taken to be a TSettingsBaseWithList without any check; saveSettings, by
    // contrast, refuses any other type.
    return static_cast<TSettingsBaseWithList *>(TdefaultForm::settings());
}

// File modes: 0 scans a start folder, 1 reads names from a text file, and 2 uses the typed list.
// The result is 2 whenever neither of the first two radios is checked.
int TdefaultOfficeForm::getFileMode() const
{
    if (scanForFiles->isChecked())
        return 0;
    if (useTextFile->isChecked())
        return 1;
    return 2;
}

void TdefaultOfficeForm::setFileMode(int mode)
{
    // The radios are set from code here too, not only by a user's click, and each group of
    // controls is enabled only for its own mode: mode 1, for example, enables listFilename alone.
    scanForFiles->setChecked(mode == 0);
    useTextFile->setChecked(mode == 1);
    useListOfFiles->setChecked(mode == 2);
    for (QWidget *w : std::initializer_list<QWidget *>{lblStartFolder, startFolder, btnSelectSharepointURL, lblFileType,
                                                       fileType, lblStartDate, lblEndDate, dtStartDate, dtStartTime,
                                                       dtEndDate, dtEndTime})
        w->setEnabled(mode == 0);
    listFilename->setEnabled(mode == 1);
    for (QWidget *w : std::initializer_list<QWidget *>{btnImportOpenFiles, ListOfFiles, btnAddSharepointURL})
        w->setEnabled(mode == 2);
}

int TdefaultOfficeForm::getRanges() const
{
    // Bit i is set for each checked look-in item i: with items 0 and 2 checked the result is 1 + 4
    // = 5. loadSettings decodes the same bits.
    int ranges = 0;
    for (int i = 0; i < lookInType->count(); ++i)
        if (lookInType->item(i)->checkState() == Qt::Checked)
            ranges |= 1 << i;
    return ranges;
}

void TdefaultOfficeForm::updateLookInCount()
{
    // These four methods pass straight to the actions page, which owns the grid and the look-in
    // panel.
    actionsPage->updateLookInCount();
}

void TdefaultOfficeForm::checkFromFileChange(bool useFile)
{
    actionsPage->checkFromFileChange(useFile);
}

void TdefaultOfficeForm::copyListToTree(TStringList *list)
{
    actionsPage->copyListToTree(list);
}

void TdefaultOfficeForm::copyTreeToList(TStringList *list)
{
    actionsPage->copyTreeToList(list);
}

void TdefaultOfficeForm::loadSettings()
{
    TSettingsBaseWithList *s = settings();
    // The start folder goes through showStartFolder, so a library address is shown without its
    // credentials.
    showStartFolder(s->getStartFolder());
    search_subdir->setChecked(s->Search_Subdir);
    fileType->setEditText(s->FileType);
    retainFileDates->setChecked(s->RetainFileDates);
    allowAlerts->setChecked(s->AllowAlerts);
    // A date of 0 was never chosen: the picker keeps the day it shows (today).
    if (s->StartDate != 0)
        dtStartDate->setValue(s->StartDate);
    dtStartDate->setChecked(s->HasStartDate);
    dtStartTime->setValue(s->StartTime);
    dtStartTime->setChecked(s->HasStartTime);
    if (s->EndDate != 0)
        dtEndDate->setValue(s->EndDate);
    dtEndDate->setChecked(s->HasEndDate);
    dtEndTime->setValue(s->EndTime);
    dtEndTime->setChecked(s->HasEndTime);
    password->setText(s->Password);
    unprotectPassword->setText(s->UnprotectPassword);

    // The page is switched between the grid and the list file before the lines reach the grid.
    checkFromFileChange(s->CheckFromFile);
    linkReport->setChecked(s->LinkReport);
    keepVisible->setChecked(s->KeepVisible);
    editFromFilename->setText(s->EditFromFileName);
    listFilename->setText(s->ListFileName);
    setFileMode(s->FileMode);
    acceptRevisions->setChecked(s->AcceptRevisions);
    disableAddins->setChecked(s->DisableAddins);
    preventOverlap->setChecked(s->PreventOverlap);
    retainLastAccess->setChecked(s->RetainLastAccess);

    // A document with neither lines nor a list file gets three new lines from the registered
    // class. Each one that has no look-in parts gets the default ones, so the grid never opens
    // empty. The lines are added to the document itself.
    if (!s->CheckFromFile && s->lineCount() == 0)
        for (int i = 0; i < 3; ++i) {
            auto *line = static_cast<TSearchLineBase *>(FSearchLineClass.factory());
            if (line->Ranges == 0)
                line->Ranges = defaultRanges();
            s->addLine(line);
        }
    // The grid is filled from the document's lines, the three defaults included.
    copyListToTree(s->SearchLines);

    backupMode->setChecked(s->Backup);
    // A version the list does not offer (older files hold 6 to 8) is taken as "Automatic".
    if (s->AppVersion < 0 || s->AppVersion >= appVersion->count())
        s->AppVersion = 0;
    appVersion->setCurrentIndex(s->AppVersion);
    isoName->setText(s->ISOName);
    isoIncrement->setEditText(s->ISOIncrement);
    RestartDocCount->setValue(s->RestartDocCount);
    autoKillSeconds->setValue(s->AutoKillSeconds);
    ExeLocation->setText(s->ExeLocation);
    // The map is rebuilt for the new document; clearing it first drops the addresses of the
    // previous one.
    FListCredentials.clear();
    ListOfFiles->setPlainText(FListCredentials.hide(s->ListOfFiles));
    LongestFirst->setChecked(s->LongestFirst);
    readOnly->setChecked(s->ReadOnly);
    restartFilename->setText(s->getRestartFileName().trimmed());
    // -1 means that no type was chosen: it is shown as the first type and written back into the
    // document.
    if (s->SearchType == -1)
        s->SearchType = 0;
    searchType->setCurrentIndex(s->SearchType);

    // Filling the panel is not a person choosing options: its controls must not write back
    // into the lines (nor ask for a selection).
    const bool wasSuppressed = suppressed;
    suppressed = true;
    try {
        // When the grid has a focused line, the panel shows that line's options. Otherwise (a list
        // file, no lines, or no focus) it shows the document-wide options.
        const int focused = actionsPage->focusedRow();
        if (!s->CheckFromFile && s->lineCount() > 0 && focused >= 0) {
            actionsPage->copyToPanel(focused);
        } else {
            // A zero mask would leave every part unticked, so the default parts are taken and
            // written back into the document.
            if (s->Ranges == 0)
                s->Ranges = defaultRanges();
            for (int i = 0; i < lookInType->count(); ++i)
                lookInType->item(i)->setCheckState((s->Ranges >> i) & 1 ? Qt::Checked : Qt::Unchecked);
            updateLookInCount();
            match_case->setChecked(s->Match_Case);
            whole_word->setChecked(s->Whole_Word);
            matchByte->setChecked(s->MatchByte);
            highlight->setCurrentIndex(s->Highlight);
            replaceHighlightColor->setColour(s->ReplaceHighlightColor);
        }
    } catch (const std::exception &e) {
        // A failure here is logged and loading goes on, so the document still opens with the rest
        // of its controls filled.
        TLogger::GetLogger()->logError(QStringLiteral("showing the window-level options"), &e);
    }
    suppressed = wasSuppressed;

    // The base runs last; it clears the modified flag that the fill set through the controls'
    // change signals.
    TdefaultForm::loadSettings();
}

void TdefaultOfficeForm::saveSettings(TSettingsBase *asettings)
{
    // Any settings object without search lines is refused with an exception. prepareToRun and
    // prepareEmailAttachments pass fresh objects made by the window's own settings class.
    auto *s = qobject_cast<TSettingsBaseWithList *>(asettings);
    if (!s)
        throw Exception(QStringLiteral("PROGRAMMING ERROR: settings without search lines"));
    // The full address, credentials included, goes into the settings, even though the field shows
    // it without them.
    s->setStartFolder(startFolderAddress());
    s->Search_Subdir = search_subdir->isChecked();
    s->FileType = fileType->currentText();
    s->StartDate = dtStartDate->value();
    s->HasStartDate = dtStartDate->isChecked();
    s->StartTime = dtStartTime->value();
    s->HasStartTime = dtStartTime->isChecked();
    s->EndDate = dtEndDate->value();
    s->HasEndDate = dtEndDate->isChecked();
    s->EndTime = dtEndTime->value();
    s->HasEndTime = dtEndTime->isChecked();
    s->FileMode = getFileMode();
    s->ListFileName = listFilename->text();
    // The typed list is read through its credential map, in the same way as the start folder.
    s->ListOfFiles = listOfFilesText();
    s->CheckFromFile = checkFromFile->isChecked();
    s->EditFromFileName = editFromFilename->text();
    // The grid's lines go into the settings' own list, which is why export and prepareToRun call
    // saveSettings or copyTreeToList before they read the lines.
    copyTreeToList(s->SearchLines);
    s->SearchType = searchType->currentIndex();
    s->Ranges = getRanges();
    s->Match_Case = match_case->isChecked();
    s->Whole_Word = whole_word->isChecked();
    s->MatchByte = matchByte->isChecked();
    s->Highlight = highlight->currentIndex();
    s->ReplaceHighlightColor = replaceHighlightColor->colour();
    s->Backup = backupMode->isChecked();
    s->RetainFileDates = retainFileDates->isChecked();
    s->RetainLastAccess = retainLastAccess->isChecked();
    s->LongestFirst = LongestFirst->isChecked();
    s->AllowAlerts = allowAlerts->isChecked();
    s->ReadOnly = readOnly->isChecked();
    s->KeepVisible = keepVisible->isChecked();
    s->AcceptRevisions = acceptRevisions->isChecked();
    s->DisableAddins = disableAddins->isChecked();
    s->PreventOverlap = preventOverlap->isChecked();
    s->Password = password->text();
    s->UnprotectPassword = unprotectPassword->text();
    s->ISOName = isoName->text();
    s->ISOIncrement = isoIncrement->currentText();
    s->AppVersion = appVersion->currentIndex();
    s->RestartDocCount = RestartDocCount->value();
    s->AutoKillSeconds = autoKillSeconds->value();
    s->ExeLocation = ExeLocation->text();
    // Spaces around the restart file's name are dropped, as they are when it is loaded.
    s->setRestartFileName(restartFilename->text().trimmed());
    s->LinkReport = linkReport->isChecked();
}

// ---- files

void TdefaultOfficeForm::showFilesPage()
{
    PageControl->setCurrentWidget(sheetFiles);
}

void TdefaultOfficeForm::appendToListOfFiles(const QString &path)
{
    QString entry = path;
    if (QFileInfo(path).isDir())
        entry = IncludeTrailingPathDelimiter(path) + QStringLiteral("*.*");
    QString text = ListOfFiles->toPlainText();
    // A line break is added only when the text does not already end with one, so each entry gets a
    // line of its own and no empty lines appear.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    // A library address in the entry is shown without its credentials, while the map keeps the
    // full address for listOfFilesText.
    ListOfFiles->setPlainText(text + FListCredentials.hide(entry));
}

void TdefaultOfficeForm::openFile(const QString &f)
{
    // Only the three settings extensions open as documents. Any other file goes into the typed
    // list, the files page is shown, and the user is told what Open is for.
    if (isSettingsFile(f)) {
        TdefaultForm::openFile(f);
        return;
    }
    showFilesPage();
    setFileMode(2);
    appendToListOfFiles(f);
    const QString program = GetProgramName();
    // The four %s take, in order, the program name, the settings extension, the program name again
    // and the office application's name.
    MessageDlg(TranslateFmt(5070,
                            QStringLiteral("The Open command is ONLY to open %s settings files (%s)\r\nUse the Files To "
                                           "Process tab to tell %s where your %s files are."),
                            {program, defaultExt(), program, officeApplicationName()}),
               mtWarning, mbOK | mbCancel, 220);
}

void TdefaultOfficeForm::handleDroppedFiles(const QStringList &names)
{
    bool appended = false;
    for (const QString &name : names) {
        // Each name is cut to its first 400 characters before it is made an absolute path.
        const QString full = QFileInfo(name.left(400)).absoluteFilePath();
        // A dropped settings file opens at once as the document, with the usual question about
        // saving a modified one. When several are dropped, each opens in turn.
        if (isSettingsFile(full)) {
            openFile(full);
        } else {
            appendToListOfFiles(full);
            appended = true;
        }
    }
    // The mode and the page change only when at least one dropped name went into the list.
    if (appended) {
        // As if the typed list's radio had been clicked.
        changeOccured(this);
        setFileMode(2);
        showFilesPage();
    }
}

void TdefaultOfficeForm::copyInstallFiles(TCopyInstallFileMode ACopyMode)
{
    TAppInfo *info = GetAppInfo();
    const QString user = info->userFolder();
    // At start-up the files are copied before the settings object exists; its class's
    // extension is then the product's.
    const QString ext = settings() ? settings()->defaultExtension() : QStringLiteral(".zdx");
    // Four groups are copied into the user folder: settings files with that extension, "Test
    // files" and "Languages" into subfolders of the same names, and "Samples" into the user folder
    // itself.
    info->copyInstallFiles(QString(), QStringLiteral("*") + ext, user, ACopyMode);
    info->copyInstallFiles(QStringLiteral("Test files"), QStringLiteral("*.*"), user + QStringLiteral("Test files"),
                           ACopyMode);
    info->copyInstallFiles(QStringLiteral("Samples"), QStringLiteral("*.*"), user, ACopyMode);
    info->copyInstallFiles(QStringLiteral("Languages"), QStringLiteral("*.*"), user + QStringLiteral("Languages"),
                           ACopyMode == cifmFirstRun ? cifmFirstRun : cifmUpgradeOverwrite);
    // The base's own copying runs after this window's groups.
    TdefaultForm::copyInstallFiles(ACopyMode);
}

void TdefaultOfficeForm::eachCommandLineParam(const QString &parameter)
{
    QString value;
    // "/I=" reads a search/replace list into the grid, "/REPORT=" is taken again (the prescan
    // already took it), a parameter that is not a switch is a file for the typed list, and any
    // other switch goes to the base.
    if (switchValue(parameter, "/I=", value)) {
        addStringsToTree(value);
        return;
    }
    if (takeReportParameter(parameter))
        return;
    if (!isSwitchParameter(parameter)) {
        // A switch written with "-" ("-debug") is listed as it stands.
        appendToListOfFiles(parameter.startsWith(QLatin1Char('-')) ? parameter : commandLinePath(parameter));
        setFileMode(2);
        // A file given on the command line sets the list mode and shows the actions page.
        PageControl->setCurrentWidget(sheetReplacements);
        return;
    }
    TdefaultForm::eachCommandLineParam(parameter);
}

void TdefaultOfficeForm::prescanCommandLineParam(const QString &parameter)
{
    // A bad report name throws here, in the prescan, before any parameter is acted on.
    takeReportParameter(parameter);
}

bool TdefaultOfficeForm::takeReportParameter(const QString &parameter)
{
    QString value;
    // Returns true only for "/REPORT="; the name must pass reportFileProblem, or the reason is
    // thrown as an exception.
    if (!switchValue(parameter, "/REPORT=", value))
        return false;
    if (const QString problem = reportFileProblem(value); !problem.isEmpty())
        throw Exception(problem);
    reportFilename = value;
    // The name is kept both in the window, where prepareToRun reads it, and in the current
    // settings, so settings() must already exist when the command line is handled.
    settings()->reportFilename = value;
    return true;
}

QString TdefaultOfficeForm::reportFileProblem(const QString &name)
{
    // A report that could not be written at the end of the run would be lost with the run's
    // work: a name that cannot take a file ends the command line before any run. The report is
    // written beside its name and renamed over it, so its folder must take new files.
    if (name.contains(QLatin1String("://")))
        return QString();
    // For "/out/r.txt" the folder checked is "/out"; a relative name is resolved against the
    // current folder.
    const QString folder = QFileInfo(name).absolutePath();
    if (!QFileInfo(folder).isDir())
        return TranslateFmt(61031, QStringLiteral("The folder of the report file \"%s\" does not exist"), {name});
    if (QFileInfo(name).isDir())
        return TranslateFmt(61032, QStringLiteral("The report file \"%s\" is a folder"), {name});
    // access() tests the process's write and search rights on the folder. When it refuses, errno's
    // text is put into the message.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        return TranslateFmt(61033, QStringLiteral("The report file \"%s\" cannot be written: its folder does not take new files (%s)"),
                            {name, reason});
    }
    // An empty text means that the name can take a report.
    return QString();
}

QString TdefaultOfficeForm::reportFileOf(const QStringList &parameters)
{
    QString report;
    // The expanded parameters are scanned, the lines of "/Z=" files included. For "/REPORT=a.txt",
    // then one whose folder is missing, then "/REPORT=c.txt", the result is a.txt. The result is
    // empty when no acceptable name comes before the first refused one.
    for (const QString &p : expandedParameters(parameters)) {
        QString value;
        if (!switchValue(p, "/REPORT=", value))
            continue;
        // As the start-up takes them: the one in force when a name cannot be taken.
        if (!reportFileProblem(value).isEmpty())
            break;
        report = value;
    }
    return report;
}

void TdefaultOfficeForm::addStringsToTree(const QString &filename)
{
    // Screen updates are switched off while the list is read into the grid, and switched on again
    // before any failure goes on to the caller.
    setUpdatesEnabled(false);
    try {
        // The same reader serves both uses: here with nullptr for the grid, in addStringsToList
        // with the caller's list.
        addStrings(filename, nullptr);
    } catch (...) {
        setUpdatesEnabled(true);
        throw;
    }
    setUpdatesEnabled(true);
}

void TdefaultOfficeForm::addStringsToList(const QString &filename, TStringList *list)
{
    addStrings(filename, list);
}

void TdefaultOfficeForm::importButtonClick()
{
    const QString name = widgets::chooseFile(
        this, widgets::FileDialogMode::Open, QStringLiteral("Import search/replace list"),
        QStringLiteral("Search/replace lists (*.xlsx;*.xlsm;*.csv;*.tab)|*.xlsx;*.xlsm;*.csv;*.tab|"
                       "All files (*.*)|*.*"),
        QString());
    // A cancelled dialog changes nothing.
    if (name.isEmpty())
        return;
    // An import that ends with an error keeps the lines it read before it: the grid and the
    // document take them up all the same, then the error is shown.
    const auto takeUpImportedLines = [this] {
        // The imported lines are in the grid, so the page turns to the grid (no list file), the
        // document is marked modified, and the first line is focused when none was.
        checkFromFileChange(false);
        changeOccured(this);
        actionsPage->updateGridButtons();
        if (actionsPage->focusedRow() < 0 && actionsPage->model()->lineCount() > 0)
            actionsPage->setFocusedCell(0, 1);
    };
    // The count taken before the import tells a failed import whether it added anything; only then
    // are the lines taken up before the error goes on.
    const int before = actionsPage->model()->lineCount();
    try {
        addStringsToTree(name);
    } catch (...) {
        if (actionsPage->model()->lineCount() != before)
            takeUpImportedLines();
        throw;
    }
    takeUpImportedLines();
}

void TdefaultOfficeForm::exportButtonClick()
{
    const QString name = widgets::chooseFile(
        this, widgets::FileDialogMode::Save, QStringLiteral("Export search/replace list"),
        // The workbook forms the server writes; a name ending in ".xls" still reaches it and is
        // refused with its own message.
        QStringLiteral("Excel workbooks (*.xlsx)|*.xlsx|Excel macro-enabled workbooks (*.xlsm)|*.xlsm|"
                       "CSV files (*.csv)|*.csv|Tab-separated files (*.tab)|*.tab"),
        QStringLiteral(".csv"));
    if (name.isEmpty())
        return;
    // The grid is copied into the document's lines first, so the export writes what the grid
    // shows, including edits not yet stored.
    copyTreeToList(settings()->SearchLines);
    saveStrings(settings()->SearchLines, name);
}

// ---- runs

RunJob TdefaultOfficeForm::prepareToRun()
{
    // The document is brought up to date first, so its lines match the grid before they are copied
    // for the run.
    saveSettings(settings());
    // The run gets a settings object of its own, made by the window's settings class and owned by
    // the RunJob.
    RunJob fresh(static_cast<TSettingsBaseWithList *>(FSettingsClass.factory()));
    saveSettings(fresh.settings());
    // The lines that saveSettings copied in are dropped; the run's lines are filled below, either
    // from the list file or as copies of the document's lines.
    fresh->SearchLines->Clear();
    // The report name taken from the command line goes with each run.
    fresh->reportFilename = reportFilename;
    try {
        // With a list file, the lines come from that file, and a blank name is refused. Otherwise
        // each line of the document is copied, keyed by its search text.
        if (fresh->CheckFromFile) {
            if (fresh->EditFromFileName.trimmed().isEmpty())
                throw Exception(TranslateStr(61007, QStringLiteral("Search/replace list filename is blank")));
            addStringsToList(fresh->EditFromFileName, fresh->SearchLines);
        } else {
            TSettingsBaseWithList *own = settings();
            for (int i = 0; i < own->lineCount(); ++i)
                if (TSearchLineBase *line = own->line(i)) {
                    TSearchLineBase *copy = line->copy();
                    fresh->SearchLines->AddObject(copy->Search_Box, copy);
                }
        }
    } catch (...) {
        // Lines read before a failure are handed to the job as well, so they go with it.
        fresh.adoptListedLines(); // freed with the job
        throw;
    }
    fresh.adoptListedLines();
    return fresh;
}

void TdefaultOfficeForm::buttonReplaceClick(QObject *Sender)
{
    TLogger *log = TLogger::GetLogger();
    log->logInfo(QStringLiteral("Replace or search button clicked"));
    log->logInfo(QStringLiteral("preparing settings"));
    // prepareToRun throws on a blank list-file name or a list that cannot be read; the slot's
    // guard shows the error.
    RunJob run = prepareToRun();
    // Only the search button and the "Search" action (F5) give a search-only run. The replace
    // button, the F9 action and any other sender replace.
    const bool justFind = Sender == btnSearch || Sender == actionNamed(QStringLiteral("Search"));
    run->justfind = justFind;
    log->logInfo(QStringLiteral("validating settings"));
    run->validate(true);
    startRun(std::move(run), justFind, true);
}

void TdefaultOfficeForm::startRun(RunJob job, bool justFind, bool interactive)
{
    job->justfind = justFind;
    TTstatusForm *status = nullptr;
    TOfficeThread *thread = nullptr;
    try {
        // The status window is made before the worker, so the worker has it from the start.
        status = CreateForm<TTstatusForm>(nullptr);
        TLogger::GetLogger()->logInfo(QStringLiteral("creating thread"));
        // threadClass() gives the factory of this product's worker type.
        thread = threadClass()();
        thread->create(std::move(job), status, interactive); // takes the job over
        // FOfficeThread is set only after create has returned, so a failure never leaves it
        // pointing at a half-made worker.
        FOfficeThread = thread;
    } catch (...) {
        // Nothing more is shown: the status window goes with the half-made worker.
        FOfficeThread = nullptr;
        delete thread; // never started; frees the job it took
        if (status) {
            status->close();
            delete status;
        }
        throw;
    }
}

void TdefaultOfficeForm::officeThreadDestroyed(TOfficeThread *thread)
{
    // Only the worker currently held is forgotten, so an older worker that ends late cannot clear
    // a newer one.
    if (FOfficeThread == thread)
        FOfficeThread = nullptr;
}

void TdefaultOfficeForm::cancelRunAndWait()
{
    // The QPointer turns null when the worker frees itself, which also ends the waiting loop
    // below.
    QPointer<TOfficeThread> thread(FOfficeThread);
    if (!thread)
        return;
    // Cancel asks the user; a run that the user lets go on finishes (with its dialogs) before
    // the window closes, so the wait keeps serving the worker's requests to the GUI.
    if (auto *status = dynamic_cast<TTstatusForm *>(thread->statusForm.load()))
        status->cancelButtonClick();
    try {
        // Waits in 1-second steps, serving events, until the worker is gone or reported finished.
        // Any exception during the wait is swallowed, so closing goes on.
        while (thread && !TGUISynchronizableThread::WaitForWithEvents(thread.data(), 1000)) {
        }
    } catch (...) {
    }
    FOfficeThread = nullptr;
}

QString TdefaultOfficeForm::officeApplicationName() const
{
    // A worker is made only to ask for the application's name, then freed; no run starts.
    // officeProgId and isOfficeApplicationRunning work the same way.
    std::unique_ptr<TOfficeThread> worker(threadClass()());
    return worker->msapp();
}

QString TdefaultOfficeForm::officeProgId() const
{
    std::unique_ptr<TOfficeThread> worker(threadClass()());
    return worker->ApplicationClassString(0);
}

bool TdefaultOfficeForm::isOfficeApplicationRunning()
{
    std::unique_ptr<TOfficeThread> worker(threadClass()());
    ole::Variant app;
    // True when the worker finds a running instance for these settings; the object it found is
    // released when app goes out of scope.
    return worker->getActiveApplication(settings(), app);
}

void TdefaultOfficeForm::increaseThreadCount()
{
    TdefaultForm::increaseThreadCount();
    // The run buttons and both shortcuts stay disabled while a worker is counted.
    setRunButtonsEnabled(false);
}

void TdefaultOfficeForm::reduceThreadCount()
{
    TdefaultForm::reduceThreadCount();
    setRunButtonsEnabled(true);
}

void TdefaultOfficeForm::setRunButtonsEnabled(bool e)
{
    btnReplace->setEnabled(e);
    btnSearch->setEnabled(e);
    actionNamed(QStringLiteral("Search"))->setEnabled(e);
    actionNamed(QStringLiteral("Replace"))->setEnabled(e);
    // The monitor runs only while the buttons are enabled and no worker is counted. Unlike
    // PageControlChange, this starts it whatever page is shown.
    if (e && threadCount == 0)
        MonitorOffice->start();
    else
        MonitorOffice->stop();
}

bool TdefaultOfficeForm::monitorActive() const
{
    return MonitorOffice->isActive();
}

void TdefaultOfficeForm::PageControlChange()
{
    QWidget *page = PageControl->currentWidget();
    // A page with an empty status tip leaves the status bar as it is.
    if (page && !page->statusTip().isEmpty())
        statusBar()->showMessage(page->statusTip());
    // The monitor runs only on the Go page with no worker counted; any other page stops it.
    if (page == goSheet && threadCount == 0)
        MonitorOffice->start();
    else
        MonitorOffice->stop();
}

void TdefaultOfficeForm::MonitorOfficeTimer()
{
    bool running = false;
    try {
        // Any failure to reach the application counts as not running, so the panel hides.
        running = isOfficeApplicationRunning();
    } catch (const std::exception &) {
        running = false;
    }
    pnlOfficeRunning->setVisible(running);
}

void TdefaultOfficeForm::closeOfficeApplication()
{
    // The application is asked to quit only when no open workbook holds unsaved changes, so
    // the user's work is never lost; otherwise the user is told to finish there first.
    std::unique_ptr<TOfficeThread> worker(threadClass()());
    ole::Variant app;
    // Nothing happens when no running instance is found.
    if (!worker->getActiveApplication(settings(), app))
        return;
    ole::DispatchPtr application = app.toDispatch();
    ole::DispatchPtr books = application->get(QStringLiteral("Workbooks")).toDispatch();
    const int count = books->get(QStringLiteral("Count")).toInt();
    // The automation collection numbers workbooks from 1, so the loop runs from 1 to Count; with
    // no workbooks it does not run, and the application quits.
    for (int i = 1; i <= count; ++i) {
        ole::DispatchPtr book = books->get(QStringLiteral("Item"), {ole::Variant(i)}).toDispatch();
        if (!book->get(QStringLiteral("Saved")).toBool()) {
            ShowWarningMessage(Format(QStringLiteral("%s has unsaved workbooks. Save or close them there first."),
                                      {worker->msapp()}),
                               false);
            return;
        }
    }
    // The warning panel is hidden at once rather than waiting for the next timer tick.
    application->call(QStringLiteral("Quit"));
    pnlOfficeRunning->setVisible(false);
}

void TdefaultOfficeForm::terminateOfficeApplication()
{
    std::unique_ptr<TOfficeThread> worker(threadClass()());
    // No check for unsaved workbooks is made here, unlike closeOfficeApplication.
    TOfficeThread::killApplication(worker->ProcessName());
    pnlOfficeRunning->setVisible(false);
}

void TdefaultOfficeForm::importOpenFiles()
{
}

void TdefaultOfficeForm::selectSharePointUrl(bool asStartFolder)
{
    // The dialog starts from the start folder when that is an address, else from an address
    // the user copied.
    QString address;
    // The clipboard text is trimmed before it is tested as an address.
    const QString clipboard = QGuiApplication::clipboard()->text().trimmed();
    if (asStartFolder && SettingsSharePoint().isSharePointAddress(startFolderAddress()))
        address = startFolderAddress();
    else if (SettingsSharePoint().isSharePointAddress(clipboard))
        address = clipboard;
    TEasySharePointUI client(address, true, ebShowMessage, false, false);
    // A cancelled or failed sign-in changes nothing.
    if (!client.ShowUIAuth())
        return;
    // The settings keep the address with the user name and password put back into it;
    // showStartFolder and appendToListOfFiles show it without them.
    const QString url = SharePointUrlWithCredentials(client.UrlNoCredentials(), client.UserName(), client.Password());
    if (asStartFolder) {
        showStartFolder(url);
    } else {
        appendToListOfFiles(url);
    }
    changeOccured(this);
}

QString TdefaultOfficeForm::THiddenCredentials::hide(const QString &text)
{
    // Each line that is a library address with a user or a password is replaced by its shown form,
    // and the map records shown form to full address. Every other line stays as it is.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (!SettingsSharePoint().isSharePointAddress(line))
            continue;
        QString user, password, shown;
        try {
            shown = SharePointUrlSplitCredentials(line, user, password);
        } catch (const std::exception &) {
            // An address the library layer refuses is shown as it is; signing in will say why.
            continue;
        }
        // An address without credentials is shown as it is and is not put into the map.
        if (user.isEmpty() && password.isEmpty())
            continue;
        FAddresses.insert(shown, line);
        line = shown;
    }
    return lines.join(QLatin1Char('\n'));
}

QString TdefaultOfficeForm::THiddenCredentials::reveal(const QString &text) const
{
    // With an empty map, the text goes back unchanged without being split.
    if (FAddresses.isEmpty())
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    // Each line found in the map gets its full address back. A line edited since it was shown no
    // longer matches, so it stays as typed and its stored credentials are not restored.
    for (QString &line : lines)
        line = FAddresses.value(line, line);
    return lines.join(QLatin1Char('\n'));
}

void TdefaultOfficeForm::showStartFolder(const QString &address)
{
    // The map is cleared first, so it holds only the address now shown.
    FStartFolderCredentials.clear();
    startFolder->setText(FStartFolderCredentials.hide(address));
}

QString TdefaultOfficeForm::startFolderAddress() const
{
    return FStartFolderCredentials.reveal(startFolder->text());
}

QString TdefaultOfficeForm::listOfFilesText() const
{
    return FListCredentials.reveal(ListOfFiles->toPlainText());
}

void TdefaultOfficeForm::openStartFolder()
{
    const QString folder = startFolderAddress();
    // An ordinary folder is opened directly, as it stands.
    if (!SettingsSharePoint().isSharePointAddress(folder)) {
        ShellOpen(folder);
        return;
    }
    // A library opens in the browser, by its address without credentials, once signed in.
    const QString loading = QStringLiteral("Loading SharePoint location. This may take a minute. Curently at ");
    lblLoadingSharepointLocation->setText(loading);
    lblLoadingSharepointLocation->show();
    // The guard hides the label on every way out, including a failed sign-in or an exception.
    const auto hide = qScopeGuard([this] { lblLoadingSharepointLocation->hide(); });
    TEasySharePoint client(folder, true, ebShowMessage, false, false);
    // Both the start and the progress of the sign-in put the current place after the fixed text;
    // repaint draws it at once rather than at the next pass of the event loop.
    client.OnStartWork = client.OnProgressWork = [this, loading](QObject *, const QString &where) {
        lblLoadingSharepointLocation->setText(loading + where);
        lblLoadingSharepointLocation->repaint();
    };
    // The address, without its credentials, is opened only after a successful sign-in.
    if (client.Auth(ebDefault, false))
        ShellOpen(client.UrlNoCredentials());
}

// ---- e-mail attachments

void TdefaultOfficeForm::prepareEmailAttachments(TEmailAttachments &attachments, QString &appName, QString &appVersion)
{
    // The copy that leaves the machine never carries the passwords or any credentials, so it
    // is always made afresh from the controls, in this process's private folder.
    std::unique_ptr<TSettingsBaseWithList> copy(static_cast<TSettingsBaseWithList *>(FSettingsClass.factory()));
    // The copy is filled from the controls, then its passwords are cleared and the addresses
    // masked before anything is written.
    saveSettings(copy.get());
    copy->Password.clear();
    copy->UnprotectPassword.clear();
    copy->setStartFolder(serial::maskCredentials(copy->getStartFolder()));
    copy->ListOfFiles = serial::maskCredentials(copy->ListOfFiles);
    const QString current = settings()->current_filename();
    // A modified or never-saved document is sent as "send_to_settings" plus the extension; a
    // saved, unmodified one keeps its file's name, such as "Job.zdx".
    const QString name = hasChanged() || current.isEmpty()
                             ? QStringLiteral("send_to_settings") + settings()->defaultExtension()
                             : ExtractFileName(current);
    const QString folder = ProcessTempFolder();
    if (folder.isEmpty())
        throw Exception(QStringLiteral("No private folder for the settings to send"));
    const QString file = IncludeTrailingPathDelimiter(folder) + name;
    copy->saveToFile(file);
    copy->SearchLines->Clear(); // the lines belong to the window
    attachments.append({file, 1});
    // A list file is attached as well when the lines come from one.
    if (settings()->CheckFromFile && !settings()->EditFromFileName.isEmpty())
        attachments.append({settings()->EditFromFileName, 0});
    appName = officeApplicationName();
    try {
        // The version comes from a newly created automation object; when that object cannot be
        // made, the version text names the class that was tried.
        ole::DispatchPtr app = ole::createObject(officeProgId());
        appVersion = app->get(QStringLiteral("Version")).toString();
    } catch (const std::exception &) {
        appVersion = QStringLiteral("(Unknown - couldn't create ") + officeProgId() + QStringLiteral(" object)");
    }
}

// ---- persisted data

QString TdefaultOfficeForm::blockId() const
{
    // Empty until loadRegistry has set the per-user data.
    return DefaultOfficeFormData ? DefaultOfficeFormData->BlockID : QString();
}

void TdefaultOfficeForm::setBlockId(const QString &value)
{
    // Without the data loaded, the value is dropped.
    if (DefaultOfficeFormData)
        DefaultOfficeFormData->BlockID = value;
}

void TdefaultOfficeForm::loadRegistry()
{
    TdefaultForm::loadRegistry();
    TFileRegistry *registry = GetAppFileRegistry(zqaCurrent, frftUser);
    // Whether the file registry already held this data decides whether the older system registry
    // is read at all.
    const bool loaded = registry->GetData(&TDefaultOfficeFormData::staticMetaObject) != nullptr;
    DefaultOfficeFormData = registry->GetOrCreate<TDefaultOfficeFormData>();
    if (loaded)
        return;
    // A settings object is made only to get str(0), the key that the older data was kept under,
    // and is freed at once.
    std::unique_ptr<TSettingsBase> named(static_cast<TSettingsBase *>(FSettingsClass.factory()));
    const QString key = named->str(0);
    named.reset();
    auto reg = std::make_unique<TRegistry>();
    // The key is opened without being created; when it exists, its BlockID moves into the per-user
    // data.
    if (reg->OpenKey(key, false)) {
        DefaultOfficeFormData->BlockID = RegReadStringDef(*reg, QStringLiteral("BlockID"), QString(), true);
        RegFreeDeleteIfEmpty(reg, true, key);
    }
    // The file registry is saved at once, so the next start finds the data and skips the older
    // registry.
    SaveAppFileRegistry(zqaCurrent, frftUser);
}

void TdefaultOfficeForm::saveRegistry()
{
    TdefaultForm::saveRegistry();
    // Only when the application does not use the file registry is BlockID written to the system
    // registry.
    if (!DefaultOfficeFormData || AppUsesFileRegistry(zqaCurrent))
        return;
    std::unique_ptr<TSettingsBase> named(static_cast<TSettingsBase *>(FSettingsClass.factory()));
    TRegistry reg;
    // The settings class's key is opened with true, which creates it when it is missing.
    if (reg.OpenKey(named->str(0), true))
        reg.WriteString(QStringLiteral("BlockID"), DefaultOfficeFormData->BlockID);
}
