#include "ui/defaultmain.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/gui/langForm.h"
#include "foundation/gui/ShellExc.h"
#include "foundation/gui/FormInfo.h"
#include "foundation/gui/TranslationAdapters.h"
#include "foundation/core/logging.h"
#include "platform/CodePages.h"
#include "platform/DdeServer.h"
#include "platform/LegacyRegistry.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/FileRegistry.h"
#include "settings/settings_base.h"
#include "ui/TagActions.h"
#include "ui/TipOfTheDay.h"
#include "ui/about.h"
#include "ui/helpPanel.h"
#include "ui/updateForm.h"
#include "ui/widgets/FileDialogs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStringDecoder>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// The main area: it scrolls only when the window is smaller than its pages need, so no control
// is ever out of reach. Its size hint is the pages' whole size (a plain scroll area caps its
// hint at a few dozen lines), which gives the first-start size and the splitter beside the help
// panel their share.
class TMainScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        QSize size = widget()->minimumSizeHint();
        // Pages with wrapped texts show a scroll bar whenever their height for the width exceeds the
        // viewport, even when their minimum fits.
        if (widget()->hasHeightForWidth())
            size.setHeight(std::max(size.height(), widget()->heightForWidth(size.width())));
        return size + QSize(frame, frame);
    }
    // Never narrower than its pages: the main area scrolls up and down only, so that a page's
    // tabs and its right-hand controls stay in view at the window's smallest size.
    QSize minimumSizeHint() const override
    {
        QSize least = QScrollArea::minimumSizeHint();
        if (widget())
            least.setWidth(widget()->minimumSizeHint().width() + 2 * frameWidth()
                           + verticalScrollBar()->sizeHint().width());
        return least;
    }
};

// The panel the derived windows fill: never smaller than 800 x 600, nor than its pages need.
// A fixed minimum size would win over the pages' layout and cut them off.
class TMainPanel : public QWidget
{
public:
    QSize minimumSizeHint() const override { return QWidget::minimumSizeHint().expandedTo(QSize(800, 600)); }
};

const QString settingsFilter = QStringLiteral("Zandrel Files (*.zdx)|*.zdx|All files (*.*)|*.*");

bool hasDebugSwitch(const QStringList &parameters)
{
    for (const QString &p : parameters)
        if (!IsPathParameter(p) && (p.startsWith(QLatin1Char('-')) || p.startsWith(QLatin1Char('/')))
            && p.mid(1).compare(QLatin1String("debug"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A text file of the program's own: its byte-order mark, else valid UTF-8, else ANSI.
QStringList readTextLines(const QString &fileName)
{
    const QByteArray bytes = OpenFileStream(fileName, QIODevice::ReadOnly)->readAll();
    QString text;
    int bomLength = 0;
    if (const auto encoding = platform::TextEncoding::fromBom(bytes, &bomLength)) {
        text = encoding->decode(QByteArrayView(bytes).sliced(bomLength));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = platform::TextEncoding::ansi().decode(bytes);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.split(QLatin1Char('\n'));
}

// One parameter of the command line, or a "/Z=" file that could not be read: its error is
// raised when handling reaches its place, so the parameters before it still act.
struct CommandLineParameter
{
    QString text;
    std::exception_ptr unreadable;
};

// The parameters with the non-empty lines of each "/Z=" file in its place. The lines are taken
// as they stand and never expanded again.
QList<CommandLineParameter> expandedCommandLine(const QStringList &parameters)
{
    QList<CommandLineParameter> expanded;
    for (const QString &p : parameters) {
        if (p.left(3).toUpper() != QLatin1String("/Z=")) {
            expanded.append({p, nullptr});
            continue;
        }
        try {
            for (const QString &line : readTextLines(TdefaultForm::commandLinePath(p.mid(3))))
                if (!line.isEmpty())
                    expanded.append({line, nullptr});
        } catch (...) {
            expanded.append({p, std::current_exception()});
        }
    }
    return expanded;
}

// Loading a settings file that is not there would make a new one with the defaults in its
// place, and reading anything but a plain file (a FIFO) could wait for ever.
void requireSettingsFile(const QString &name)
{
    const QFileInfo info(name);
    if (!info.exists())
        throw EFOpenError(TranslateFmt(61030, QStringLiteral("The settings file \"%s\" does not exist"), {name}), ENOENT);
    if (!info.isFile())
        throw EFOpenError(TranslateFmt(61015, QStringLiteral("\"%s\" is not a settings file that %s can read"),
                                       {name, GetProgramName()}),
                          EINVAL);
}

QAction *makeAction(QWidget *owner, QMenu *menu, const char *name, const QString &caption,
                    const QKeySequence &keys = QKeySequence(), int tag = 0)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    if (!keys.isEmpty())
        action->setShortcut(keys);
    if (tag)
        action->setProperty("tag", tag);
    menu->addAction(action);
    owner->addAction(action);
    return action;
}

} // namespace

// ---- TDefaultFormData

TDefaultFormData::TDefaultFormData(QObject *AOwner)
    : TSerializableObject(AOwner)
{
}

IRibbonAware::~IRibbonAware() = default;

// ---- TdefaultForm: construction

TdefaultForm::TdefaultForm(QWidget *AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("defaultForm"));
    setWindowFlags(Qt::Window);
    setLeastSize(QSize(750, 500));
    RegisterSerializableClass<TDefaultFormData>();

    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    FLayout->setMenuBar(MainMenu1);

    ScrollBox1 = new TMainScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    FMainPanel = new TMainPanel;
    FMainPanel->setObjectName(QStringLiteral("mainPanel"));
    ScrollBox1->setWidget(FMainPanel);
    FLayout->addWidget(ScrollBox1, 1);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setLayout(new QVBoxLayout);
    pnlBottom->layout()->setContentsMargins(0, 0, 0, 0);
    FLayout->addWidget(pnlBottom);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    FLayout->addWidget(StatusBar1);

    FormInfo1 = new TFormInfo(this);
    FormInfo1->setObjectName(QStringLiteral("FormInfo1"));
    FormInfo1->AutoLoad = false; // restored by the creation steps, after the settings

    AppDDE = new platform::DdeServer(this);
    AppDDE->setObjectName(QStringLiteral("AppDDE"));
    connect(AppDDE, &platform::DdeServer::macroReceived, this, [this](const QString &macro) {
        try {
            AppDDEExecuteMacro(macro);
        } catch (const std::exception &e) {
            HandleApplicationException(e);
        }
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && !IsServiceMode())
            checkForUpdatesWhenDue();
    });

    FCommandLine = QCoreApplication::arguments().mid(1);
    buildMenus();
}

TdefaultForm::~TdefaultForm()
{
    // A start-up that ended early ("/UNINSTALL") made neither the data nor the settings.
    if (defaultFormData) {
        try {
            saveRegistry();
        } catch (const std::exception &e) {
            TLogger::GetLogger()->logError(QStringLiteral("saving the window's data"), &e);
        }
    }
    delete FSettings;
}

void TdefaultForm::buildMenus()
{
    auto guarded = [this](auto handler) {
        return [this, handler] {
            try {
                handler();
            } catch (const std::exception &e) {
                HandleApplicationException(e);
            }
        };
    };

    QMenu *file = MainMenu1->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    connect(makeAction(this, file, "Open1", QStringLiteral("&Open..."), QKeySequence(QStringLiteral("Ctrl+O"))),
            &QAction::triggered, this, guarded([this] { Open1Click(); }));
    connect(makeAction(this, file, "Save1", QStringLiteral("&Save"), QKeySequence(QStringLiteral("Ctrl+S"))),
            &QAction::triggered, this, guarded([this] { Save1Click(); }));
    connect(makeAction(this, file, "Saveas1", QStringLiteral("Save as...")), &QAction::triggered, this,
            guarded([this] { Saveas1Click(); }));
    Recentfiles1 = file->addMenu(QStringLiteral("&Recent files"));
    Recentfiles1->setObjectName(QStringLiteral("Recentfiles1"));
    connect(makeAction(this, file, "Sendto1", QStringLiteral("Send to...")), &QAction::triggered, this,
            guarded([this] { Sendto1Click(); }));
    file->addSeparator();
    connect(makeAction(this, file, "Exit1", QStringLiteral("E&xit"), QKeySequence(QStringLiteral("Alt+F4"))),
            &QAction::triggered, this, [this] { Exit1Click(); });

    QMenu *edit = MainMenu1->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    connect(makeAction(this, edit, "Cut1", QStringLiteral("Cu&t"), QKeySequence(QStringLiteral("Ctrl+X"))),
            &QAction::triggered, this, [this] { editFocused("cut", true); });
    connect(makeAction(this, edit, "Copy1", QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C"))),
            &QAction::triggered, this, [this] { editFocused("copy", true); });
    connect(makeAction(this, edit, "Paste1", QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V"))),
            &QAction::triggered, this, [this] { editFocused("paste", true); });
    connect(makeAction(this, edit, "SelectAll1", QStringLiteral("Select &All"), QKeySequence(QStringLiteral("Ctrl+A"))),
            &QAction::triggered, this, [this] { editFocused("selectAll", false); });

    QMenu *options = MainMenu1->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("Options1"));
    connect(makeAction(this, options, "Changelanguage1", QStringLiteral("&Change language...")), &QAction::triggered,
            this, guarded([this] { Changelanguage1Click(); }));
    QAction *logLevel = makeAction(this, options, "Setapplicaitonloglevel1", QStringLiteral("&Set application loglevel"));
    logLevel->setVisible(false);
    connect(logLevel, &QAction::triggered, this, guarded([this] { Setapplicaitonloglevel1Click(); }));

    QMenu *help = MainMenu1->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    struct TagCommand
    {
        const char *name;
        const char *caption;
        const char *keys;
        int tag;
    };
    // Tag 0 is the help contents.
    const TagCommand tagCommands[] = {
        {"Contents1", "&Contents", "F1", 0},
        {"Index1", "&Index", nullptr, 9},
        {"ProductHomePage1", "Zandrel home page", nullptr, 6},
        {"VelmoraontheWeb1", "Velmora on the Web", nullptr, 7},
        {"Technicalsupport1", "Technical support", nullptr, 8},
        {"TellAFriend1", "Tell a friend", nullptr, 14},
    };
    for (const TagCommand &c : tagCommands) {
        QAction *a = makeAction(this, help, c.name, QString::fromLatin1(c.caption),
                                c.keys ? QKeySequence(QLatin1String(c.keys)) : QKeySequence(), c.tag);
        connect(a, &QAction::triggered, this, guarded([this, a] { Usermanual1Click(a); }));
    }
    help->addSeparator();
    QAction *tips = makeAction(this, help, "ShowTipoftheDay1", QStringLiteral("Show Tip of the Day"));
    tips->setCheckable(true);
    connect(tips, &QAction::triggered, this, guarded([this, tips] { ShowTipoftheDay1Click(tips); }));
    connect(makeAction(this, help, "Checkwebforupdates1", QStringLiteral("Check web for Zandrel updates")),
            &QAction::triggered, this, guarded([this] { Checkwebforupdates1Click(); }));
    connect(makeAction(this, help, "About1", QStringLiteral("&About...")), &QAction::triggered, this,
            guarded([this] { About1Click(); }));
}

QAction *TdefaultForm::actionNamed(const QString &name) const
{
    return findChild<QAction *>(name);
}

int TdefaultForm::tagOf(const QObject *object)
{
    return object ? object->property("tag").toInt() : 0;
}

// ---- creation and end

void TdefaultForm::formCreate()
{
    TBaseForm::formCreate();
    FSettingsClass = FindSerializableClass(QStringLiteral("TSettings"));
    if (!FSettingsClass.factory)
        throw Exception(QStringLiteral("PROGRAMMING ERROR: no settings class is registered as TSettings"));
    // A second main window of the same process does not repeat the start-up.
    if (AppInfoExists())
        return;
    // Number texts are always written with "." by the runtime's float texts, so the
    // process-wide separator needs no setting here.
    // Older language files know this menu item by its former name.
    SetPreviousName(QStringLiteral("VelmoraontheWeb1"), QStringLiteral("CompanyontheWeb1"));
    suppressed = false;
    warnForMultipleCopies = true;
    createAppInfo();
    // The about box's buttons come back to the help commands through the application
    // information.
    if (TAppInfo *info = AppInfoExists(); info && !info->onButton)
        info->onButton = [form = QPointer<TdefaultForm>(this)](QObject *source, int button) {
            if (form)
                form->onAboutButton(source, button);
        };

    for (const QString &p : std::as_const(FCommandLine)) {
        if (!isSwitchParameter(p))
            continue;
        const QString upper = p.toUpper();
        if (upper == QLatin1String("/MINIMIZED")) {
            FStartMinimized = true;
        } else if (upper.startsWith(QLatin1String("/Q"))) {
            exitOnCompletion = true;
        } else if (upper == QLatin1String("/UNINSTALL")) {
            try {
                ShellOpen(GetAppInfo()->uninstallPage(QStringLiteral("commandline")));
            } catch (const std::exception &e) {
                TLogger::GetLogger()->logError(QStringLiteral("opening the uninstall page"), &e);
            }
            terminateApplication();
            return;
        }
    }

    loadRegistry();
    actionNamed(QStringLiteral("ShowTipoftheDay1"))->setChecked(showTips());
    TAppInfo *info = GetAppInfo();
    copyInstallFiles(info->IsFirstDay ? cifmFirstRun : cifmUpgradeKeepExisting);
    FSettings = static_cast<TSettingsBase *>(FSettingsClass.factory());
    FSettings->LoadUntitled();
    // What a new user's window opens at; a placement kept from an earlier run replaces it.
    resize(firstStartSize());
    const QSize firstSize = size(); // the least size may have won over it
    LoadFormPlacement(FormInfo1);
    FFitFirstStart = size() == firstSize && windowState() == Qt::WindowNoState;
    if (FStartMinimized)
        setWindowState(windowState() | Qt::WindowMinimized);
    FManageLanguage = true;
    SetApplicationHelpFile(InstallFolder() + info->helpFile);
    setTitle();

    QString ddeError;
    if (!AppDDE->listen(GetProgramName(), &ddeError))
        TLogger::GetLogger()->logInfo(QStringLiteral("Not serving macros from other programs: %s"), {ddeError});

    // The start-up (settings, command line, runs) is posted once the language is chosen and the
    // window translated (AfterLanguageLoaded): choosing it may run the event loop (the notice
    // of a first encoding detection), and every window a run opens takes that language.
    FStartUpPending = true;
}

QSize TdefaultForm::firstStartSize()
{
    // Every page whole, with the help panel that start-up docks beside them, within the screen.
    FLayout->activate();
    QSize size = FLayout->sizeHint();
    size.rwidth() += HelpPanelDefaultWidth + HelpPanelHandleWidth;
    // The tip strip start-up shows below the pages (its fixed height).
    if (showTips() && !IsServiceMode())
        size.rheight() += 26;
    return size.expandedTo(minimumSize()).boundedTo(screenRoom());
}

QSize TdefaultForm::screenRoom() const
{
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    return FormInfoScreenAreaHook().size().shrunkBy(frame);
}

void TdefaultForm::setLeastSize(const QSize &size)
{
    FLeastSize = size;
    fitMinimumSize();
}

void TdefaultForm::fitMinimumSize()
{
    // What the layout needs (the pages' width beside the help panel), never less than the
    // window's own least size, nor more than the screen has.
    const QSize least = FLeastSize.expandedTo(FLayout ? FLayout->totalMinimumSize() : QSize()).boundedTo(screenRoom());
    if (least != minimumSize())
        setMinimumSize(least);
}

void TdefaultForm::fitFirstStart()
{
    // A window that opened at its first-start size (no placement kept) grows by what its ribbon
    // and main area lack now that it speaks its language, the help panel and the tip strip are
    // in place and the pages are final; a kept placement stays. The main area is measured only
    // in a shown window (a hidden one has not laid out its splitter), and once more after the
    // events of the start-up's last layout changes; later sizes are the user's.
    if (!FFitFirstStart || windowState() != Qt::WindowNoState)
        return;
    FFitWhenShown = !isVisible();
    if (FFitWhenShown)
        return;
    growToLayout();
    if (FTag == 0)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (std::exchange(FFitFirstStart, false) && isVisible() && windowState() == Qt::WindowNoState)
                    growToLayout();
            },
            Qt::QueuedConnection);
}

void TdefaultForm::growToLayout()
{
    FLayout->activate();
    QSize lack = (ScrollBox1->sizeHint() - ScrollBox1->size()).expandedTo(QSize(0, 0));
    // The bars above the pages (a ribbon's widest tab) may want more width than the pages. The
    // main area's own item is left out: beside the help panel it asks for the panel's natural
    // width, wider than the panel is docked at.
    for (int i = 0; i < FLayout->count(); ++i) {
        const QLayoutItem *item = FLayout->itemAt(i);
        if (item->widget() && !item->widget()->isAncestorOf(ScrollBox1))
            lack.setWidth(std::max(lack.width(), item->sizeHint().width() - item->geometry().width()));
    }
    if (lack.isNull())
        return;
    resize((size() + lack).boundedTo(screenRoom()));
    KeepFrameInsideScreen(this);
}

void TdefaultForm::afterCreate()
{
    std::exception_ptr failure;
    try {
        suppressed = true;
        try {
            loadSettings();
        } catch (...) {
            suppressed = false;
            throw;
        }
        suppressed = false;
        StatusBar1->showMessage(TranslateFmt(2011, QStringLiteral("Welcome to %s!"), {GetProgramName()}));
        saveRegistry();
        FHelpPanel = DockHelpPanel(FLayout, ScrollBox1, [this](QObject *sender) { Usermanual1Click(sender); });
        if (!FTerminated) {
            if (AlreadyRunning && warnForMultipleCopies)
                ShowInfoMessage(TranslateFmt(
                    10210, QStringLiteral("%s is already running. To prevent conflicts, only run one copy at a time."),
                    {GetProgramName()}));
            processCommandLine();
            if (showTips() && !IsServiceMode())
                ShowTipoftheDay1Click(nullptr);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    FTag = 0;
    fitFirstStart();
    if (!IsServiceMode())
        enableDropTargets();
    QString failureText;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            failureText = rtl::exceptionMessage(e);
            HandleApplicationException(e);
        }
    }
    endWhenNothingRuns(failure != nullptr, failureText);
}

void TdefaultForm::endWhenNothingRuns(bool commandLineFailed, const QString &failure)
{
    if (FTerminated || threadCount > 0)
        return;
    if (endRequested()) {
        endAskedStartUp();
        return;
    }
    const bool endsNow = IsServiceMode() || (exitOnCompletion && commandLineFailed);
    if (!endsNow) {
        // The window stays for the person, but a script that asked for a run learns when the
        // window ends that it could not start, and its report says why.
        if (commandLineFailed && FCommandLineRun) {
            reportNotStarted(failure);
            FExitCode = 2;
        }
        return;
    }
    reportNotStarted(commandLineFailed ? failure : QStringLiteral("The command line starts no run"));
    if (IsServiceMode()) {
        // Shown as an error, which unattended mode logs and writes to standard error.
        ShowErrorMessage(commandLineFailed
                             ? QStringLiteral("Unattended start ended: the command line could not be handled, "
                                              "so no run was started")
                             : QStringLiteral("Unattended start ended: nothing to run (the command line starts "
                                              "no run; add \"/G\" or \"/GS\")"),
                         false);
    } else if (exitOnCompletion && commandLineFailed) {
        TLogger::GetLogger()->logError(
            QStringLiteral("Ending: \"/Q\" was given and the command line failed before a run started"));
    } else {
        return;
    }
    setExitCode(2);
    terminateApplication();
}

void TdefaultForm::enableDropTargets()
{
    setAcceptDrops(true);
}

void TdefaultForm::terminateApplication()
{
    FTerminated = true;
    QCoreApplication::exit(FExitCode);
}

bool TdefaultForm::closeQuery()
{
    if (!fhasChanged)
        return true;
    switch (askToSaveSettings(2050)) {
    case mrCancel:
        return false;
    case mrYes:
        try {
            saveDocument();
        } catch (const std::exception &e) {
            HandleApplicationException(e);
        }
        return !fhasChanged;
    default:
        return true;
    }
}

int TdefaultForm::askToSaveSettings(int textNumber)
{
    if (IsServiceMode())
        return mrNo;
    return MessageDlg(TranslateStr(textNumber, QStringLiteral("Save current settings?")), mtConfirmation,
                      mbYes | mbNo | mbCancel);
}

void TdefaultForm::formClose()
{
    if (!FSettings)
        return;
    try {
        saveSettings(FSettings);
        FSettings->saveToFile(QString());
    } catch (const std::exception &e) {
        TLogger::GetLogger()->logError(QStringLiteral("saving defaults"), &e);
        ShowInfoMessage(QStringLiteral("Unable to save defaults to \r\n") + FSettings->GetCurrentFileName(QString())
                        + QStringLiteral("\r\nCheck that you have write access"));
    }
    if (!IsServiceMode())
        FormInfo1->Save();
}

void TdefaultForm::closeEvent(QCloseEvent *event)
{
    if (!closeQuery()) {
        event->ignore();
        return;
    }
    formClose();
    event->accept();
    TBaseForm::closeEvent(event);
}

void TdefaultForm::keyPressEvent(QKeyEvent *event)
{
    // A main window does not close on Escape as a dialog would.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    TBaseForm::keyPressEvent(event);
}

void TdefaultForm::showEvent(QShowEvent *event)
{
    // The opening size follows the layout as the language step left it, before the window
    // system sees the window: a window that grows once shown may be moved by that resize
    // before the window system has told where it put the frame.
    if (!event->spontaneous() && FFitFirstStart && FTag != 0 && windowState() == Qt::WindowNoState)
        resize(firstStartSize());
    TBaseForm::showEvent(event);
    if (FFitWhenShown)
        QMetaObject::invokeMethod(this, [this] { fitFirstStart(); }, Qt::QueuedConnection);
}

void TdefaultForm::resizeEvent(QResizeEvent *event)
{
    TBaseForm::resizeEvent(event);
    if (FTag == 0)
        StatusBar1->showMessage(TranslateFmt(61014, QStringLiteral("Width: %d  Height: %d"), {width(), height()}));
}

bool TdefaultForm::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        const bool handled = TBaseForm::event(event); // the layout has been brought up to date
        fitMinimumSize();
        return handled;
    }
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent *>(event)->tip();
        if (!tip.isEmpty())
            StatusBar1->showMessage(tip);
        return true;
    }
    return TBaseForm::event(event);
}

// ---- the document

void TdefaultForm::SetHasChanged(bool value)
{
    if (value == fhasChanged)
        return;
    fhasChanged = value;
    setTitle();
}

void TdefaultForm::changeOccured(QObject *)
{
    SetHasChanged(true);
}

QString TdefaultForm::defaultExt() const
{
    QString ext = FSettings ? FSettings->defaultExtension() : QString();
    if (ext.startsWith(QLatin1Char('*')))
        ext.remove(0, 1);
    return ext.toUpper();
}

void TdefaultForm::setTitle()
{
    const QString current = FSettings ? FSettings->current_filename() : QString();
    QString caption = current.isEmpty() ? TranslateStr(2030, QStringLiteral("Untitled")) : ExtractFileName(current);
    if (fhasChanged)
        caption += TranslateStr(2040, QStringLiteral(" (modified)"));
    caption += QStringLiteral(" - ") + GetProgramName();
    SetApplicationTitle(caption);
    setWindowTitle(caption);
}

void TdefaultForm::AfterLanguageLoaded()
{
    TBaseForm::AfterLanguageLoaded();
    // The caption was first set before the language file was chosen.
    setTitle();
    if (std::exchange(FStartUpPending, false))
        QMetaObject::invokeMethod(this, [this] { afterCreate(); }, Qt::QueuedConnection);
}

void TdefaultForm::loadSettings()
{
    SetHasChanged(false);
}

void TdefaultForm::openFile(const QString &filename)
{
    if (fhasChanged) {
        switch (askToSaveSettings(5180)) {
        case mrCancel:
            return;
        case mrYes:
            // A save that was cancelled keeps the document, so the other file is not opened.
            if (!saveDocument())
                return;
            break;
        default:
            break;
        }
    }
    FSettings->loadFromFile(filename);
    setTitle();
    loadSettings();
    AddToRecent(filename);
}

void TdefaultForm::SaveFile(const QString &filename)
{
    saveSettings(FSettings);
    FSettings->saveToFile(filename);
    AddToRecent(filename);
    setTitle();
    SetHasChanged(false);
}

bool TdefaultForm::saveDocument()
{
    const QString current = FSettings->current_filename();
    if (current.isEmpty())
        return saveDocumentAs();
    SaveFile(current);
    return true;
}

bool TdefaultForm::saveDocumentAs()
{
    const QString name =
        widgets::chooseFile(this, widgets::FileDialogMode::Save, QStringLiteral("Save Zandrel settings"),
                            settingsFilter, defaultExt().toLower(), FSettings->current_filename());
    if (name.isEmpty())
        return false;
    SaveFile(name);
    return true;
}

void TdefaultForm::Open1Click()
{
    const QString name = widgets::chooseFile(this, widgets::FileDialogMode::Open,
                                             QStringLiteral("Load Zandrel settings"), settingsFilter,
                                             defaultExt().toLower());
    if (!name.isEmpty())
        openFile(name);
}

void TdefaultForm::Save1Click()
{
    saveDocument();
}

void TdefaultForm::Saveas1Click()
{
    saveDocumentAs();
}

void TdefaultForm::Sendto1Click()
{
    sendEmail(false);
}

void TdefaultForm::Exit1Click()
{
    close();
}

// ---- recent files

void TdefaultForm::AddToRecent(const QString &name)
{
    FRecentFiles.removeAll(name);
    FRecentFiles.prepend(name);
    while (FRecentFiles.size() > maxRecentFiles)
        FRecentFiles.removeLast();
    rebuildRecentMenu();
    if (IRibbonAware *ribbon = RibbonAware())
        ribbon->RecentFileAdded(name);
    saveRegistry();
}

void TdefaultForm::recentFilesClick(const QString &name)
{
    try {
        // A recent file that has gone is dropped.
        requireSettingsFile(name);
        openFile(name);
    } catch (const std::exception &e) {
        TLogger::GetLogger()->logError(QStringLiteral("opening recent file ") + name, &e);
        FRecentFiles.removeAll(name);
        rebuildRecentMenu();
    }
}

void TdefaultForm::openRecentFile(QObject *, const QString &name)
{
    recentFilesClick(name);
}

QString TdefaultForm::fRecentFiles() const
{
    const QString text = FRecentFiles.join(QLatin1Char('\n'));
    if (defaultFormData)
        defaultFormData->RecentFiles = text;
    return text;
}

void TdefaultForm::setfRecentFiles(const QString &text)
{
    if (defaultFormData)
        defaultFormData->RecentFiles = text;
    QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
    FRecentFiles.clear();
    for (const QString &line : std::as_const(lines))
        if (!line.isEmpty() && !FRecentFiles.contains(line))
            FRecentFiles << line;
    while (FRecentFiles.size() > maxRecentFiles)
        FRecentFiles.removeLast();
    rebuildRecentMenu();
}

void TdefaultForm::rebuildRecentMenu()
{
    Recentfiles1->clear();
    for (const QString &name : std::as_const(FRecentFiles)) {
        QAction *a = Recentfiles1->addAction(name);
        connect(a, &QAction::triggered, this, [this, name] { recentFilesClick(name); });
    }
    Recentfiles1->setEnabled(!FRecentFiles.isEmpty());
}

// ---- persisted data

TSerializableObjectClass TdefaultForm::formDataClass() const
{
    return TSerializableObjectClass::of<TDefaultFormData>();
}

void TdefaultForm::loadRegistry()
{
    TFileRegistry *registry = GetAppFileRegistry(zqaCurrent, frftUser);
    const TSerializableObjectClass cls = formDataClass();
    const bool loaded = registry->GetData(cls.meta) != nullptr;
    defaultFormData = static_cast<TDefaultFormData *>(registry->GetOrCreate(cls));
    if (loaded) {
        SetLanguage(Language());
        setfRecentFiles(defaultFormData->RecentFiles);
        return;
    }
    // The older registry key is named by the settings class.
    std::unique_ptr<TSettingsBase> named(static_cast<TSettingsBase *>(FSettingsClass.factory()));
    const QString key = named->str(0);
    named.reset();
    auto reg = std::make_unique<TRegistry>();
    reg->RootKey = platform::RegistryRoot::CurrentUser;
    if (reg->OpenKey(key, false)) {
        setfRecentFiles(RegReadStringDef(*reg, QStringLiteral("RecentFiles"), QString(), true));
        SetLanguage(RegReadStringDef(*reg, QStringLiteral("Language"), QString(), true));
        setShowTips(true);
        reg->DeleteValue(QStringLiteral("ShowTips"));
        setCurrentTip(RegReadIntegerDef(*reg, QStringLiteral("CurrentTip"), 0, true));
        RegFreeDeleteIfEmpty(reg, true, key);
    }
    SaveAppFileRegistry(zqaCurrent, frftUser);
}

void TdefaultForm::saveRegistry()
{
    if (!defaultFormData)
        return;
    fRecentFiles(); // brings the data's copy up to date
    SaveAppFileRegistry(zqaCurrent, frftUser);
    if (TAppInfo *info = AppInfoExists())
        info->StdSaveRegistry();
}

bool TdefaultForm::showTips() const
{
    return defaultFormData ? defaultFormData->ShowTips : true;
}

void TdefaultForm::setShowTips(bool value)
{
    if (defaultFormData)
        defaultFormData->ShowTips = value;
}

int TdefaultForm::currentTip() const
{
    return defaultFormData ? defaultFormData->CurrentTip : 0;
}

void TdefaultForm::setCurrentTip(int value)
{
    if (defaultFormData)
        defaultFormData->CurrentTip = value;
}

QString TdefaultForm::GetLanguage() const
{
    QString language = TBaseForm::GetLanguage();
    if (defaultFormData) {
        if (language.isEmpty())
            language = defaultFormData->Language;
        defaultFormData->Language = language;
    }
    return language;
}

void TdefaultForm::SetLanguage(const QString &Value)
{
    TBaseForm::SetLanguage(Value);
    if (defaultFormData)
        defaultFormData->Language = TBaseForm::GetLanguage();
}

IRibbonAware *TdefaultForm::RibbonAware() const
{
    return dynamic_cast<IRibbonAware *>(const_cast<TdefaultForm *>(this));
}

// ---- workers

void TdefaultForm::increaseThreadCount()
{
    ++threadCount;
    FRunStarted = true;
}

void TdefaultForm::reduceThreadCount()
{
    if (threadCount <= 0)
        return;
    --threadCount;
    // Unattended, no window is ever shown that a person could close: the run was the
    // program's whole work.
    if (threadCount == 0 && (exitOnCompletion || IsServiceMode()))
        terminateApplication();
}

void TdefaultForm::recordRunOutcome(int code, const QString &reason)
{
    if (!exitOnCompletion && !IsServiceMode() && !FCommandLineRun)
        return;
    // The last run's, not the worst: a person who ran the job again from the window after a
    // failed first run has the outcome of the second.
    FExitCode = std::max(code, FLeastExitCode);
    if (code != 0 && IsServiceMode())
        WriteUnattendedLine(Format(QStringLiteral("Run ended with exit code %d: %s"), {code, reason}));
}

void TdefaultForm::raiseExitCode(int code)
{
    FLeastExitCode = std::max(FLeastExitCode, code);
    FExitCode = std::max(FExitCode, code);
}

void TdefaultForm::endStartUp(int code, const QString &reason)
{
    FEndCode = code;
    FEndReason = reason.isEmpty() ? QStringLiteral("The start was ended") : reason;
    // The parameter being handled finishes (it may be waiting in a nested event loop); the
    // handling stops after it, and the start ends once afterCreate has it back.
    if (FCommandLineStage == CommandLineHandling)
        return;
    endAskedStartUp();
}

void TdefaultForm::endAskedStartUp()
{
    // Before the command line the report file is not known yet: taken as the handling would
    // take it, and nothing else of the command line acts.
    if (FCommandLineStage == CommandLineWaiting) {
        FCommandLineStage = CommandLineHandled;
        try {
            for (const QString &p : expandedParameters(FCommandLine))
                prescanCommandLineParam(p);
        } catch (const std::exception &e) {
            TLogger::GetLogger()->logError(QStringLiteral("the report file of the command line"), &e);
        }
    }
    // A run that already ended wrote its own report.
    if (!FRunStarted)
        reportNotStarted(FEndReason);
    // A window that was to run nothing has cancelled nothing.
    if (FCommandLineRun || exitOnCompletion || IsServiceMode())
        FExitCode = std::max(FExitCode, FEndCode);
    terminateApplication();
}

// ---- commands

void TdefaultForm::Usermanual1Click(QObject *Sender)
{
    FUserManualClick = true;
    try {
        doTagAction(Sender);
    } catch (...) {
        FUserManualClick = false;
        throw;
    }
    FUserManualClick = false;
}

void TdefaultForm::onAboutButton(QObject *Sender, int which)
{
    if (Sender) {
        if (which == 3)
            Sender->setProperty("tag", 7);
        else if (which == 4)
            Sender->setProperty("tag", 4);
        else if (which < 1 || which > 4)
            Sender->setProperty("tag", 0);
    }
    Usermanual1Click(Sender);
}

void TdefaultForm::Changelanguage1Click()
{
    ShowLanguageDialog(*this, [this](QObject *sender) { Usermanual1Click(sender); });
}

void TdefaultForm::Setapplicaitonloglevel1Click()
{
    const auto current = TLogLevel(FSettings->getLogLevel());
    const TLogLevel chosen = ShowLogLevelDialog(current);
    if (chosen != current)
        FSettings->chooseLogLevel(TSettingsBase::TSettingsLogLevel(chosen));
}

void TdefaultForm::Checkwebforupdates1Click()
{
    showUpdateForm();
}

void TdefaultForm::About1Click()
{
    showAboutBox();
}

void TdefaultForm::sendEmail(bool toSupport)
{
    sendOutlookEmail(toSupport);
}

void TdefaultForm::ShowTipoftheDay1Click(QObject *Sender)
{
    QAction *item = actionNamed(QStringLiteral("ShowTipoftheDay1"));
    const bool fromMenu = Sender && Sender == item;
    setShowTips(fromMenu ? !showTips() : true);
    item->setChecked(showTips());
    if (showTips())
        showTipOfTheDay(fromMenu);
    else
        hideTipOfTheDay();
}

void TdefaultForm::spawnApp(const QString &, const QString &link)
{
    ShellOpen(link);
}

void TdefaultForm::doTagAction(QObject *Sender)
{
    DoTagAction(
        Sender, [this](const QString &caption, const QString &link) { spawnApp(caption, link); },
        [this](TEmailAttachments &files, QString &name, QString &version) {
            prepareEmailAttachments(files, name, version);
        });
}

void TdefaultForm::showUpdateForm()
{
    // Modeless and without owner: it frees itself when closed.
    CreateForm<TupdateForm>();
}

void TdefaultForm::checkForUpdatesWhenDue()
{
    CheckUpdateDue();
}

void TdefaultForm::showAboutBox()
{
    std::unique_ptr<TABox> box(CreateForm<TABox>(this));
    box->exec();
}

void TdefaultForm::showTipOfTheDay(bool)
{
    if (!defaultFormData)
        return;
    if (!fTipOfTheDay) {
        fTipOfTheDay = new TfTipOfTheDay(pnlBottom);
        // Made after the window was translated: its texts come from the window's section.
        LoadFormStrings(*GetStringLoader(), fTipOfTheDay, vclClassName());
        pnlBottom->layout()->addWidget(fTipOfTheDay);
        connect(fTipOfTheDay, &TfTipOfTheDay::tipsClosed, this,
                [this] { actionNamed(QStringLiteral("ShowTipoftheDay1"))->setChecked(showTips()); });
    }
    if (!fTipOfTheDay->isHidden())
        return;
    fTipOfTheDay->turnOn(&defaultFormData->CurrentTip, &defaultFormData->ShowTips);
}

void TdefaultForm::hideTipOfTheDay()
{
    if (fTipOfTheDay)
        fTipOfTheDay->hide();
}

void TdefaultForm::sendOutlookEmail(bool toSupport)
{
    TAppInfo *info = GetAppInfo();
    SendOutlookEmail(info->supportEmail(), info->programName, info->version, toSupport,
                     [this](TEmailAttachments &files, QString &name, QString &version) {
                         prepareEmailAttachments(files, name, version);
                     });
}

void TdefaultForm::editFocused(const char *member, bool queued)
{
    QWidget *target = QApplication::focusWidget();
    if (auto *combo = qobject_cast<QComboBox *>(target); combo && combo->lineEdit())
        target = combo->lineEdit();
    if (!target)
        return;
    const QByteArray signature = QByteArray(member) + "()";
    if (target->metaObject()->indexOfMethod(signature.constData()) < 0)
        return;
    QMetaObject::invokeMethod(target, member, queued ? Qt::QueuedConnection : Qt::DirectConnection);
}

// ---- files from outside

void TdefaultForm::AppDDEExecuteMacro(const QString &macro)
{
    static const QString prefix = QStringLiteral("[FileOpen(\"");
    if (macro.startsWith(prefix)) {
        QString name = macro.mid(prefix.size(), 255);
        const qsizetype quote = name.indexOf(QLatin1Char('"'));
        if (quote >= 0)
            name.truncate(quote);
        openFile(name);
        return;
    }
    ShowInfoMessage(TranslateFmt(2190, QStringLiteral("Invalid DDE message %s"), {macro}));
}

void TdefaultForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TdefaultForm::dropEvent(QDropEvent *event)
{
    QStringList names;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            names << url.toLocalFile();
    event->acceptProposedAction();
    try {
        handleDroppedFiles(names);
    } catch (const std::exception &e) {
        HandleApplicationException(e);
    }
    if (isMinimized())
        showNormal();
    else {
        raise();
        activateWindow();
    }
}

void TdefaultForm::handleDroppedFiles(const QStringList &names)
{
    for (const QString &name : names) {
        const QString full = QFileInfo(name).absoluteFilePath();
        if (ExtractFileExt(full).toUpper() == defaultExt())
            openFile(full);
    }
}

void TdefaultForm::copyInstallFiles(TCopyInstallFileMode ACopyMode)
{
    TAppInfo *info = GetAppInfo();
    info->copyInstallFiles(QString(), QStringLiteral("*.xml"), info->userFolder(), ACopyMode);
}

// ---- command line

bool TdefaultForm::isSwitchParameter(const QString &parameter)
{
    const QString upper = parameter.toUpper();
    for (const char *named : {"/F=", "/I=", "/REPORT=", "/Z="})
        if (upper.startsWith(QLatin1String(named)))
            return true;
    return parameter.startsWith(QLatin1Char('/')) && !IsPathParameter(parameter);
}

bool TdefaultForm::switchValue(const QString &parameter, const char *name, QString &value)
{
    const auto prefix = QLatin1String(name);
    if (!parameter.startsWith(prefix, Qt::CaseInsensitive) || parameter.size() - prefix.size() > 255)
        return false;
    value = commandLinePath(parameter.mid(prefix.size()));
    return true;
}

namespace {
QString &startFolderRecord()
{
    static QString folder;
    return folder;
}
} // namespace

void TdefaultForm::recordStartFolder()
{
    if (startFolderRecord().isEmpty())
        startFolderRecord() = QDir::currentPath();
}

QString TdefaultForm::commandLinePath(const QString &path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path) || path.contains(QLatin1String("://"))
        || path.startsWith(QLatin1String("\\\\")))
        return path;
    recordStartFolder();
    return QDir::cleanPath(QDir(startFolderRecord()).absoluteFilePath(path));
}

QStringList TdefaultForm::expandedParameters(const QStringList &parameters)
{
    QStringList texts;
    for (const CommandLineParameter &p : expandedCommandLine(parameters))
        if (!p.unreadable)
            texts << p.text;
    return texts;
}

void TdefaultForm::processCommandLine()
{
    actionNamed(QStringLiteral("Setapplicaitonloglevel1"))->setVisible(hasDebugSwitch(FCommandLine));
    FCommandLineStage = CommandLineHandling;
    const auto handled = qScopeGuard([this] { FCommandLineStage = CommandLineHandled; });
    const QList<CommandLineParameter> parameters = expandedCommandLine(FCommandLine);
    for (const CommandLineParameter &p : parameters)
        if (!p.unreadable)
            prescanCommandLineParam(p.text);
    for (const CommandLineParameter &p : parameters) {
        // An end asked for while a parameter waited for something: the rest does not act.
        if (endRequested())
            return;
        if (p.unreadable)
            std::rethrow_exception(p.unreadable);
        eachCommandLineParam(p.text);
    }
}

void TdefaultForm::eachCommandLineParam(const QString &parameter)
{
    if (!isSwitchParameter(parameter))
        return;
    const QString upper = parameter.toUpper();
    QString value;
    if (switchValue(parameter, "/F=", value)) {
        // A settings file that is not there ends the command line: a "/G" after it would run
        // with settings the user did not name.
        if (!value.contains(QLatin1String("://")))
            requireSettingsFile(value);
        openFile(value);
        return;
    }
    if (upper.startsWith(QLatin1String("/UNINSTALL"))) {
        terminateApplication();
        return;
    } else if (upper.startsWith(QLatin1String("/MAXIMIZED"))) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    } else {
        for (const char *accepted : {"/MINIMIZED", "/HIDDEN", "/DEBUG", "/LOGLEVEL=", "/Q"})
            if (upper.startsWith(QLatin1String(accepted)))
                return;
    }
    ShowWarningMessage(TranslateFmt(2020, QStringLiteral("Invalid command line parameter %s"), {parameter}), false);
}
