/*
 * Implements the main window, which builds its QActions from the static tables below and hands
 * them to the action manager that drives the ribbon. Forwarded commands copy the state of the
 * inherited commands they stand for and trigger them, product commands carry a tag that
 * Usermanual1Click reads, and insert-code commands type their code into the focused control.
 * Galleries and recent items are only touched once the ribbon's queued loaded signal has set
 * fRibbonLoaded. Command-line "/G" runs, their not-started reports, line-file import and export
 * through the grid's column captions, and closing saved workbooks of a running spreadsheet
 * application are handled here.
 */
#include "ui/main.h"

#include "engine/RunReport.h"
#include "engine/thread.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/LangUtils.h"
#include "foundation/core/SerializableLists.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "platform/ole/Automation.h"
#include "platform/ole/Dispatch.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"
#include "ui/Ribbon.Helper.h"
#include "ui/Ribbon_defaultOfficeForm.h"
#include "ui/ribbon/ActionManager.h"
#include "ui/ribbon/UIRibbon.h"
#include "ui/searchLinesModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Search types by bit: bit 0 normal search, bit 1 Tressel wildcards.
constexpr int stNone = 0;
constexpr int stNormal = 1;
constexpr int stTressel = 2;
constexpr int stBoth = stNormal | stTressel;

struct InsertCode
{
    int gallery; // ribbon gallery command id, 0 for none
    const char *name;
    const char *caption;
    // Search types (bits of the st constants) whose Find What column offers this code; replaceSet
    // does the same for the Replace With column.
    int findSet;
    int replaceSet;
};

// The insert-code commands in gallery order. The captions end in the code in parentheses,
// which is what insertWordCode inserts.
const InsertCode insertCodes[] = {
    {96, "acnParagraphmarkp3", "Paragraph mark (^p)", stNormal, stBoth},
    {96, "acnClipboardcontentsc1", "Clipboard contents (^c)", stNone, stBoth},
    {96, "acnContentsofFindWhatbox2", "Contents of Find What box (^&)", stNone, stBoth},
    {96, "acnabcharactert3", "Tab character (^t)", stBoth, stBoth},
    {96, "acnAnycharacter3", "Inline graphic (^g)", stNormal, stNone},
    {96, "acnWhitespacew2", "White space (^w)", stNormal, stNone},
    {96, "acnCaretcharacter3", "Caret character (^^)", stBoth, stBoth},
    {96, "acnNonbreakingspaces3", "Non-breaking space (^s)", stBoth, stBoth},
    {97, "acnManualpagebreakm3", "Manual page break (^m)", stBoth, stBoth},
    {97, "acnManuallinkbreak3", "Manual link break (^|)", stBoth, stBoth},
    {97, "acnColumnbreakn3", "Column break (^n)", stBoth, stBoth},
    {97, "acnSectionbreakb1", "Section break (^b)", stNormal, stNone},
    {98, "acnAnycharacter4", "Any character (^?)", stNormal, stNone},
    {98, "acnAnydigit1", "Any digit (^#)", stNormal, stNone},
    {98, "acnAnyletter1", "Any letter (^$)", stNormal, stNone},
    {98, "acnASCIIcharnnn3", "ASCII char (^nnn)", stNormal, stBoth},
    {98, "acnASCIIcharnnn1", "ANSI char (^0nnn)", stNormal, stBoth},
    {98, "acnAnysinglecharacter1", "Any single character (?)", stTressel, stNone},
    {98, "acnAnystringofcharacters1", "Any string of characters (*)", stTressel, stNone},
    {99, "acnFootnotemarkf1", "Footnote mark (^f)", stNormal, stNone},
    {99, "acnEndnotemarke1", "Endnote mark (^e)", stNormal, stNone},
    {99, "acnFIeldd1", "Field (^d)", stNormal, stNone},
    {102, "acnhebeginningofaword1", "The beginning of a word (<)", stTressel, stNone},
    {102, "acnheendofaword1", "The end of a word (>)", stTressel, stNone},
    {102, "acnmnuInlineComment", "Inline comment (^a)", stNormal, stNone},
    {102, "acnEmdash3", "Em dash (^+)", stBoth, stBoth},
    {102, "acnEndash3", "En dash (^=)", stBoth, stBoth},
    {102, "acnNonbreakinghyphen2", "Non-breaking hyphen (^~)", stBoth, stBoth},
    {102, "acnOptionalhyphen3", "Optional hyphen (^-)", stBoth, stBoth},
    // Codes the ribbon shows in no gallery.
    {0, "acnabcharactert2", "Tab character (^t)", stNone, stNone},
    {0, "acnOneofthespecifiedcharacters1", "One of the specified characters ([ ])", stNone, stNone},
    {0, "acnAnysinglecharacterinthisrange1", "Any single character in this range ([-])", stNone, stNone},
    {0, "acnAnysinglecharacterexceptthecharactersintherangexz1",
     "Any single character except those in the range ([!x-z])", stNone, stNone},
    {0, "acnExactlynoccurrencesofthepreviouscharacterorexpressionn1", "n occurrences of the previous expression ({n})",
     stNone, stNone},
    {0, "acnAtleastnoccurrencesofthepreviouscharacterorexpressionn1",
     "n or more occurrences of the previous expression ({n,})", stNone, stNone},
    {0, "acnFromntomoccurrencesofthepreviouscharacterorexpressionnm1",
     "n to m occurrences of the previous expression ({n,m})", stNone, stNone},
    {0, "acnOneormoreoccurrencesofthepreviouscharacterorexpression1",
     "One or more occurrences of the previous expression (@)", stNone, stNone},
};

// The gallery ids fillInsertCodeGalleries refills, each from the insertCodes entries carrying that
// id; entries with id 0 appear in none of them.
const int insertGalleries[] = {96, 97, 98, 99, 102};

// Ribbon commands served by the bases' own commands.
const std::pair<const char *, const char *> forwardedCommands[] = {
    {"acnOpen1", "Open1"},
    {"acnSave1", "Save1"},
    {"acnSaveas1", "Saveas1"},
    {"acnSendto1", "Sendto1"},
    {"acnExit1", "Exit1"},
    {"acnCuTAction", "Cut1"},
    {"acnCopyMenuItem", "Copy1"},
    {"acnPasteMenuItem", "Paste1"},
    {"acnCut1", "Cut1"},
    {"acnCopy1", "Copy1"},
    {"acnPaste1", "Paste1"},
    {"acnChangelanguage1", "Changelanguage1"},
    {"acnSetapplicationloglevel1", "Setapplicaitonloglevel1"},
    {"acnShowclipboardcontents1", "Showclipboardcontents1"},
    {"acnContents1", "Contents1"},
    {"acnIndex1", "Index1"},
    {"acnProductHomePage1", "ProductHomePage1"},
    {"acnVelmoraontheWeb1", "VelmoraontheWeb1"},
    {"acnTechnicalsupport1", "Technicalsupport1"},
    {"acnTellAFriend", "TellAFriend1"},
    {"acnShowTipoftheDay1", "ShowTipoftheDay1"},
    {"acnCheckwebforupdates1", "Checkwebforupdates1"},
    {"acnAbout1", "About1"},
};

// A product help or web command: Usermanual1Click dispatches on the tag stored in the action's
// "tag" property.
struct ProductTag
{
    const char *name;
    const char *caption;
    int tag;
};

const ProductTag productTags[] = {
    {"acnVideoHowtouseProduct1", "Video: How to use", 20},
    {"acnProductFAQ1", "FAQ", 21},
    {"acnProductForums1", "Forum", 24},
    {"acnExcelnativewildcards1", "Excel native wildcards", 25},
    {"acnTresselwildcards1", "Tressel wildcards", 22},
    {"acnPerlregexwildcards1", "Perl regex wildcards", 23},
};

// The code of an insert-code caption: after the first "(" up to the closing parenthesis.
QString codeOfCaption(const QString &caption)
{
    // Worked example: for "Tab character (^t)" the "(" is at 14 and the size is 18, so mid(15, 2)
    // gives "^t"; the last character, taken as the closing parenthesis, is dropped.
    const qsizetype open = caption.indexOf(QLatin1Char('('));
    // Fewer than two characters from "(" to the end leaves no room for a code, so the answer is
    // empty and nothing is inserted.
    if (open < 0 || caption.size() - open < 2)
        return QString();
    return caption.mid(open + 1, caption.size() - open - 2);
}

} // namespace

TForm1::TForm1(QWidget *AOwner)
    : TdefaultOfficeForm(AOwner)
{
    setObjectName(QStringLiteral("Form1"));
    ActionManager = new TActionManager(this);
    ActionManager->setObjectName(QStringLiteral("ActionManager"));
    rbMain = new TUIRibbon(this);
    rbMain->setObjectName(QStringLiteral("rbMain"));
    rbMain->SetActionManager(ActionManager);
    // The ribbon reports that it is loaded from the event loop, after the window's creation,
    // so the recent files are known by then.
    connect(rbMain, &TUIRibbon::loaded, this, [this] { rbMainLoaded(); }, Qt::QueuedConnection);
    // The ribbon goes above everything else only when the window's layout is a vertical box;
    // otherwise it is not put in any layout.
    if (auto *top = qobject_cast<QVBoxLayout *>(layout())) {
        top->insertWidget(0, rbMain);
        top->insertSpacing(1, 2);
    }

    processHidden = new QCheckBox(QStringLiteral("Process hidden rows and columns (slower)"));
    processHidden->setObjectName(QStringLiteral("processHidden"));
    processHidden->setToolTip(
        QStringLiteral("By default hidden rows and columns are not searched- check this box to search them"));
    // If readOnly is not in the options layout, indexOf gives -1 and the check box lands at
    // position 0.
    if (auto *options = qobject_cast<QVBoxLayout *>(optionsSheet->layout()))
        options->insertWidget(options->indexOf(readOnly) + 1, processHidden);
    connect(processHidden, &QCheckBox::toggled, this, [this] {
        // Toggles made while changes are suppressed do not mark the settings as changed.
        if (!suppressed)
            changeOccured(processHidden);
    });
    buildActions();
}

TForm1::~TForm1() = default;

void TForm1::AfterLanguageLoaded()
{
    TdefaultOfficeForm::AfterLanguageLoaded();
    rbMain->Retranslate();
}

void TForm1::buildActions()
{
    // Wraps a handler so a std::exception it throws goes to the application's handler instead of
    // escaping the signal; the forwarded and insert-code actions are not wrapped.
    auto guarded = [](auto handler) {
        return [handler] {
            try {
                handler();
            } catch (const std::exception &e) {
                HandleApplicationException(e);
            }
        };
    };
    auto add = [this](const QString &name, const QString &caption) {
        auto *action = new QAction(caption, this);
        action->setObjectName(name);
        ActionManager->addAction(action);
        return action;
    };

    // A forwarded command whose inherited action does not exist is left out, so the ribbon gets no
    // action of that name.
    for (const auto &[name, baseName] : forwardedCommands) {
        QAction *base = actionNamed(QLatin1String(baseName));
        if (!base)
            continue;
        QAction *action = add(QLatin1String(name), base->text());
        action->setCheckable(base->isCheckable());
        // The copy follows its base's enabled, visible and checked state at creation and on every
        // changed signal, so the ribbon shows what the inherited command allows.
        auto mirror = [action, base] {
            action->setEnabled(base->isEnabled());
            action->setVisible(base->isVisible());
            action->setChecked(base->isChecked());
        };
        mirror();
        connect(base, &QAction::changed, action, mirror);
        // Triggering the copy triggers the base, so the inherited handler runs unchanged.
        connect(action, &QAction::triggered, base, [base] { base->trigger(); });
    }
    for (const ProductTag &t : productTags) {
        QAction *action = add(QLatin1String(t.name), QLatin1String(t.caption));
        // The tag travels on the action itself, which is passed as the sender to Usermanual1Click.
        action->setProperty("tag", t.tag);
        connect(action, &QAction::triggered, this, guarded([this, action] { Usermanual1Click(action); }));
    }
    QAction *recent = add(QStringLiteral("cmdRecent"), QStringLiteral("Recent files"));
    connect(recent, &QAction::triggered, this, guarded([this] { cmdRecentExecute(); }));
    for (const InsertCode &code : insertCodes) {
        QAction *action = add(QLatin1String(code.name), QLatin1String(code.caption));
        // The action is passed as the sender so insertWordCode can read the code from its caption.
        connect(action, &QAction::triggered, this, [this, action] { insertWordCode(action); });
    }
    // Kept for the ribbon's Edit group; it does nothing in this product.
    add(QStringLiteral("acnSelectAllMenuItem"), QStringLiteral("Select All"));
}

// ---- creation

void TForm1::formCreate()
{
    fRibbonLoaded = false;
    rbMain->SetResourceName(QStringLiteral("Ribbon_TdefaultOfficeForm"));
    // Kept hidden until createRibbon loads the markup; if loading fails it stays hidden and the
    // menu bar remains.
    rbMain->hide();
    SetUseRibbonUI(true);
    createRibbon();
    TdefaultOfficeForm::formCreate();

    // Starting to edit a cell passes its column; committing or cancelling passes -1, which ends
    // insert-code mode.
    connect(actionsPage, &TSearchLinesPage::myTreeEditing, this, [this](int column) { updateInsertGalleries(column); });
    connect(actionsPage, &TSearchLinesPage::myTreeEdited, this, [this] { updateInsertGalleries(-1); });
    connect(actionsPage, &TSearchLinesPage::myTreeEditCancelled, this, [this] { updateInsertGalleries(-1); });
}

void TForm1::createAppInfo()
{
    // The web pages of the installed configuration (zandrel.conf).
    CreateZandrelAppInfo();
}

TOfficeThreadClass TForm1::threadClass() const
{
    // A factory, not a thread: each call makes a new TEmailThread, and importFilesClick uses one
    // only to ask for the application class string.
    return []() -> TOfficeThread * { return new TEmailThread; };
}

void TForm1::createRibbon()
{
    rbMain->SetResourceName(QStringLiteral("Ribbon_TdefaultOfficeForm"));
    try {
        rbMain->Load();
    } catch (const std::exception &e) {
        // Without its markup the window keeps its menu bar rather than offering no commands.
        TLogger::GetLogger()->logError(QStringLiteral("loading the ribbon"), &e);
        return;
    }
    menuBar()->hide();
    rbMain->SetApplicationModes(1);
    rbMain->show();
}

void TForm1::rbMainLoaded()
{
    fRibbonLoaded = true;
    loadRibbonRecentItems();
}

void TForm1::loadRibbonRecentItems()
{
    if (!fRibbonLoaded)
        return;
    for (const QString &name : recentFileList())
        addRibbonRecentItem(name, false);
}

void TForm1::addRibbonRecentItem(const QString &name, bool first)
{
    // Before the ribbon reports it is loaded there are no recent items to change;
    // loadRibbonRecentItems adds the whole list later.
    TUICommandRecentItems *items = fRibbonLoaded ? rbMain->RecentItems() : nullptr;
    if (!items || !QFileInfo::exists(name))
        return;
    // Walks backwards so deleting an entry does not shift the ones still to be checked; every
    // entry equal to the name ignoring case is removed.
    for (int i = items->Count() - 1; i >= 0; --i)
        if (items->Items(i).LabelText.compare(name, Qt::CaseInsensitive) == 0)
            items->Delete(i);
    TUIRecentItem item;
    item.LabelText = name;
    if (first)
        items->Insert(0, item);
    else
        items->Add(item);
}

void TForm1::RecentFileAdded(const QString &fileName)
{
    addRibbonRecentItem(fileName, true);
}

void TForm1::cmdRecentExecute()
{
    TUICommandRecentItems *items = rbMain->RecentItems();
    // No selection or an index past the end does nothing.
    if (!items || items->SelectedItem() < 0 || items->SelectedItem() >= items->Count())
        return;
    openRecentFile(ActionManager, items->Items(items->SelectedItem()).LabelText);
}

// ---- settings

void TForm1::loadSettings()
{
    TdefaultOfficeForm::loadSettings();
    if (auto *own = qobject_cast<TSettings *>(settings()))
        processHidden->setChecked(own->ProcessHidden);
    // setChecked above may emit toggled, which can report a change; clearing the flag afterwards
    // keeps freshly loaded settings from counting as edits.
    SetHasChanged(false);
}

void TForm1::saveSettings(TSettingsBase *asettings)
{
    TdefaultOfficeForm::saveSettings(asettings);
    if (auto *target = qobject_cast<TSettings *>(asettings))
        target->ProcessHidden = processHidden->isChecked();
}

// ---- insert codes

void TForm1::updateInsertGalleries(int column)
{
    if (!fRibbonLoaded)
        return;
    // Mode bit 1 is on exactly while a cell is edited, and the galleries are only refilled when it
    // turns on.
    SetApplicationModeBit(rbMain, 1, column != -1);
    if (column != -1)
        fillInsertCodeGalleries(0, column == TSearchLinesModel::colReplace);
}

void TForm1::fillInsertCodeGalleries(int searchType, bool replaceColumn)
{
    if (!fRibbonLoaded || !rbMain->isVisible())
        return;
    // Example: editing the Replace With column with searchType 0 gives bit 1; "Paragraph mark
    // (^p)" has replaceSet stBoth and is offered, "Inline graphic (^g)" has stNone and is not.
    const int bit = 1 << searchType;
    for (int gallery : insertGalleries) {
        QStringList names;
        for (const InsertCode &code : insertCodes)
            if (code.gallery == gallery && ((replaceColumn ? code.replaceSet : code.findSet) & bit))
                names << QLatin1String(code.name);
        // Every gallery is filled, even with an empty list, so codes of a previous column do not
        // linger.
        FillGallery(rbMain, gallery, names, true);
    }
    // Enabling waits until every gallery is refilled, so each one's enabled state matches its new
    // contents.
    for (int gallery : insertGalleries)
        EnableGalleryIfFilled(rbMain, gallery);
}

void TForm1::insertWordCode(QObject *Sender)
{
    QString caption;
    if (auto *action = qobject_cast<QAction *>(Sender))
        caption = action->text();
    const QString code = codeOfCaption(caption);
    // An editable combo box has the focus itself; the code goes into its line edit.
    QWidget *active = QApplication::focusWidget();
    if (auto *combo = qobject_cast<QComboBox *>(active))
        active = combo->lineEdit();
    if (auto *edit = qobject_cast<QLineEdit *>(active))
        edit->insert(code); // one undo step, replacing the selection
    else if (auto *text = qobject_cast<QPlainTextEdit *>(active))
        text->insertPlainText(code);
    else if (auto *rich = qobject_cast<QTextEdit *>(active))
        rich->insertPlainText(code);
}

// ---- commands

void TForm1::Usermanual1Click(QObject *Sender)
{
    // Without app info the site is empty and the links are just the paths.
    const QString site = GetAppInfo() ? GetAppInfo()->fVelmoraHomePage : QString();
    switch (tagOf(Sender)) {
    case 20:
        spawnApp(QString(), site + QStringLiteral("/zandrel/video"));
        return;
    case 21:
        spawnApp(QString(), site + QStringLiteral("/zandrel/faq"));
        return;
    case 22:
        ShowHelpContext(300);
        return;
    case 23:
        ShowHelpContext(310);
        return;
    case 24:
        spawnApp(QString(), site + QStringLiteral("/forums/viewforum.php?f=28"));
        return;
    case 25:
        ShowHelpContext(320);
        return;
    default:
        // Tags outside 20 to 25 go to the inherited handler.
        TdefaultOfficeForm::Usermanual1Click(Sender);
    }
}

namespace {
bool isGoParameter(const QString &parameter)
{
    // A parameter IsPathParameter accepts is not a go switch, even if it starts with "/G".
    return parameter.startsWith(QLatin1String("/G"), Qt::CaseInsensitive) && !IsPathParameter(parameter);
}
} // namespace

void TForm1::processCommandLine()
{
    // A "/G" asked for is a run, also when the command line fails before it. Those of "/Z="
    // files are seen by the pre-scan: such a file is read once (it may be a pipe).
    for (const QString &p : commandLine())
        if (isGoParameter(p))
            markCommandLineRun();
    // The base class then walks the parameters, calling eachCommandLineParam for each.
    TdefaultOfficeForm::processCommandLine();
}

void TForm1::prescanCommandLineParam(const QString &parameter)
{
    if (isGoParameter(parameter))
        markCommandLineRun();
    TdefaultOfficeForm::prescanCommandLineParam(parameter);
}

void TForm1::eachCommandLineParam(const QString &parameter)
{
    QString value;
    // "/I=" imports the named line file into the grid and then updates the grid's state from the
    // file change.
    if (switchValue(parameter, "/I=", value)) {
        addStringsToTree(value);
        checkFromFileChange(false);
        return;
    }
    if (isGoParameter(parameter)) {
        runFromCommandLine(parameter);
        return;
    }
    TdefaultOfficeForm::eachCommandLineParam(parameter);
}

void TForm1::runFromCommandLine(const QString &parameter)
{
    // One run at a time: a second start would share the application with the first.
    if (FOfficeThread || threadCount > 0) {
        ShowWarningMessage(Format(QStringLiteral("A search or replacement is already running: %s is ignored"),
                                  {parameter}),
                           false);
        return;
    }
    try {
        RunJob run = prepareToRun();
        // "/GS" (any case) asks for a find-only run; every other "/G" parameter asks for a
        // replacing run.
        const bool justFind = parameter.startsWith(QLatin1String("/GS"), Qt::CaseInsensitive);
        run->justfind = justFind;
        // Validation throws when the controls do not allow a run, which reaches the catch below.
        run->validate(false);
        // Asked to end while the run was prepared (a line file's import lets events through):
        // it never starts.
        if (endRequested())
            return;
        startRun(std::move(run), justFind, false);
    } catch (...) {
        // With "/Q" nobody waits for a run that never started: the program ends, marked failed,
        // and its report says why.
        if (exitOnCompletion) {
            try {
                // Rethrowing inside the handler is how the message of the exception being handled
                // is recovered, whatever its type.
                throw;
            } catch (const std::exception &e) {
                reportNotStarted(rtl::exceptionMessage(e));
            } catch (...) {
                reportNotStarted(QString());
            }
            setExitCode(2);
            terminateApplication();
        }
        // The exception is passed on even after the report is written and termination requested.
        throw;
    }
}

void TForm1::reportNotStarted(const QString &reason)
{
    writeNotStartedReport(reportFilename, reason);
}

void TForm1::reportStartEnded(const QStringList &parameters, const QString &reason)
{
    writeNotStartedReport(reportFileOf(parameters), reason);
}

void TForm1::writeNotStartedReport(const QString &fileName, const QString &reason)
{
    // Without a report file name nothing is written.
    if (fileName.isEmpty())
        return;
    TRunReport report;
    // An empty reason becomes a generic text, so the row always says why the run did not start.
    report.addErrorFile(0, QString(), reason.isEmpty() ? QStringLiteral("The run could not start") : reason, QString());
    try {
        TRunReport::write(TRunReport::rfXML, report.text(TRunReport::rfXML), fileName);
    } catch (const std::exception &e) {
        // A report that cannot be written is only logged, so reporting does not throw on top of
        // the failed start.
        TLogger::GetLogger()->logError(QStringLiteral("writing the report of a run that did not start"), &e);
    }
}

// ---- line files

TLineFileCaptions TForm1::gridCaptions() const
{
    TLineFileCaptions captions;
    const auto *model = actionsPage->model();
    // Line files are read and written with the grid's Find What and Replace With header texts as
    // their column captions.
    captions.findWhat = model->headerData(TSearchLinesModel::colFind, Qt::Horizontal, Qt::DisplayRole).toString();
    captions.replaceWith = model->headerData(TSearchLinesModel::colReplace, Qt::Horizontal, Qt::DisplayRole).toString();
    return captions;
}

TLineFileStatus TForm1::lineFileProgress()
{
    // The status bar shows how far a long import or export has got, and the window stays alive.
    return [this](const QString &text) {
        statusBar()->showMessage(text);
        QCoreApplication::processEvents();
    };
}

void TForm1::addStrings(const QString &filename, TStringList *list)
{
    auto *model = actionsPage->model();
    // With a list, each line is stored as an object of an empty string and the list takes the
    // released pointer; without one, the line is appended at the end of the grid's model.
    const TLineFileSink sink = [list, model](std::unique_ptr<TSearchLine> line) {
        if (list)
            list->AddObject(QString(), line.release());
        else
            model->insertLine(model->lineCount(), line.release());
    };
    importSearchLines(filename, gridCaptions(), lineReader, sink, lineFileProgress());
}

void TForm1::saveStrings(TStringList *list, const QString &filename)
{
    // The grid is copied into the list first, so the export writes what the grid shows.
    copyTreeToList(list);
    std::vector<const TSearchLineBase *> lines;
    for (qsizetype i = 0; i < list->Count(); ++i)
        if (auto *line = qobject_cast<TSearchLineBase *>(list->Objects(i)))
            lines.push_back(line);
    exportSearchLines(lines, filename, gridCaptions(), lineFileProgress());
}

void TForm1::importFilesClick()
{
    try {
        std::unique_ptr<TOfficeThread> worker(threadClass()());
        // Asks for the running application whose class the window's thread type names; if none is
        // running, nothing is imported.
        ole::DispatchPtr app = ole::getActiveObject(worker->ApplicationClassString(0));
        if (!app)
            return;
        setFileMode(2);
        ole::DispatchPtr books = app->get(QStringLiteral("Workbooks")).toDispatch();
        // Runs from the highest index down, so closing a workbook does not shift the indexes still
        // to be visited.
        for (int i = books->get(QStringLiteral("Count")).toInt(); i >= 1; --i) {
            ole::DispatchPtr book = books->get(QStringLiteral("Item"), {ole::Variant(i)}).toDispatch();
            // Closing would lose the user's unsaved changes: such a workbook stays open.
            if (!book->get(QStringLiteral("Saved")).toBool())
                continue;
            // Every imported workbook marks the settings as changed.
            changeOccured(this);
            ListOfFiles->appendPlainText(book->get(QStringLiteral("FullName")).toString());
            // Close is given false for the save-changes argument; only workbooks already reported
            // as saved get this far.
            book->call(QStringLiteral("Close"), {ole::Variant(false)});
        }
    } catch (const std::exception &) {
        // Nothing to import: no running application, or it went away meanwhile.
    }
}

TForm1 *createMainForm()
{
    // The markup is registered before the form exists, because creating the form loads the ribbon
    // from it.
    registerRibbonMarkup();
    return CreateForm<TForm1>(nullptr);
}
