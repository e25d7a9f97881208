// The product window: its ribbon (recent items, insert codes), its line files through the
// Import and Export buttons, its command-line parameters and a run started from it.

#include "ui/main.h"

#include "engine/officeReplace.h"
#include "engine/officeThread.h"
#include "engine/statusform.h"
#include "engine/thread.h"
#include "foundation/gui/FormInfo.h"
#include "platform/ole/Automation.h"
#include "platform/ole/Dispatch.h"
#include "settings/SearchLine.h"
#include "support/SheetServer.h"
#include "tst_defaultmain_support.h"
#include "tst_help_support.h"
#include "ui/Ribbon.Helper.h"
#include "ui/Ribbon_defaultOfficeForm.h"
#include "ui/ribbon/RibbonMarkup.h"
#include "ui/ribbon/UIRibbon.h"
#include "ui/searchLinesModel.h"
#include "ui/updateForm.h"
#include "ui/widgets/PathEdits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenuBar>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

using uitest::closeStatusWindows;
using uitest::MainWindowTest;

namespace {

// Runs a Python script with openpyxl (the tests' independent reader and writer of workbooks);
// its standard output.
QString python(const QString &script, const QStringList &args = {})
{
    // Runs "python3 -c script" with `args` after it, so the script sees them as sys.argv[1:]; the
    // workbook tests pass the file path this way.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // Waits at most one minute for the interpreter to end.
    p.waitForFinished(60000);
    // A failing script adds a non-fatal failure with Python's error text, and the test goes on;
    // its output is still returned, so the caller's own comparison then fails as well.
    if (p.exitCode() != 0)
        ADD_FAILURE() << "python3 failed: " << p.readAllStandardError().toStdString();
    // Output comes back as UTF-8 with its trailing newline, which callers trim.
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A run class of the window's own: it opens each file, replaces each line's text in the
// active sheet's cells and saves. Enough to see the window's run path end to end.
class TCellsRun : public TOfficeThread
{
public:
    // The version argument is ignored: every version is served by the same automation class.
    QString ApplicationClassString(int) const override { return QStringLiteral("Excel.Application"); }
    QString websitefolder() const override { return QStringLiteral("zandrel"); }
    QString msapp() const override { return QStringLiteral("Microsoft Excel"); }
    QString ProcessName() const override { return QStringLiteral("sheetserver"); }

protected:
    // Returns the number of files worked on; the connection to the application is made once,
    // before the first file.
    int runProcess() override
    {
        connectApplication();
        int done = 0;
        // Each pass works on `currentFilename` as `takeNextFile` leaves it, and the loop ends when
        // it reports no file left.
        while (takeNextFile()) {
            ole::DispatchPtr books = officeApplication().toDispatch()->get(QStringLiteral("Workbooks")).toDispatch();
            ole::DispatchPtr book = books->call(QStringLiteral("Open"), {currentFilename}).toDispatch();
            ole::DispatchPtr cells =
                book->get(QStringLiteral("ActiveSheet")).toDispatch()->get(QStringLiteral("Cells")).toDispatch();
            // Every search line is applied in order as one Cells.Replace over the active sheet,
            // with its find and replace texts.
            for (int i = 0; i < settings->lineCount(); ++i)
                cells->call(QStringLiteral("Replace"), {settings->line(i)->Search_Box, settings->line(i)->Replace_Box});
            // A find-only run never saves, so its workbook on disk keeps its old contents.
            if (!settings->justfind)
                book->call(QStringLiteral("Save"));
            // Close is passed false so that the workbook is closed without saving it a second time
            // or asking about changes.
            book->call(QStringLiteral("Close"), {false});
            ++done;
        }
        return done;
    }
    // The per-part hook does nothing here: all replacing happens in `runProcess`.
    void doReplacePart(const ole::Variant &, TSearchLineBase *, bool) override {}
};

// A run that works until it is told to stop.
class TBusyRun : public TCellsRun
{
protected:
    // Ends only once the run is cancelled, checking every 5 ms, and reports no file done; the
    // close-during-run test relies on this.
    int runProcess() override
    {
        while (!isCancelled())
            QThread::msleep(5);
        return 0;
    }
};

// What `startRun` was asked to do, kept so a test can check the job the window built without
// starting a worker.
struct RecordedRun
{
    // The job as handed over by the window, moved in, so its lines are the window's copy at the
    // time of the start.
    RunJob settings;
    bool justFind;
    // False for runs started by command-line switches, as the go-switch test checks.
    bool interactive;
};

// The product window with its run start and process end replaced by records the tests can inspect.
class TTestForm1 : public TForm1
{
public:
    // An empty command line, so the test program's own arguments never reach the window.
    TTestForm1() { setCommandLine({}); }

    // Runs are recorded instead of started, unless a run class is given.
    TOfficeThreadClass runClass = nullptr;
    std::vector<RecordedRun> runs;
    // Counts the calls that would end the program; with `exitCode()` it shows how a failed quit
    // start ended.
    int terminations = 0;

    TSearchLinesPage *page() const { return actionsPage; }
    QPlainTextEdit *files() const { return ListOfFiles; }
    void setFiles(const QString &text)
    {
        ListOfFiles->setPlainText(text);
        setFileMode(2);
    }
    void importClick() { importButtonClick(); }
    void exportClick() { exportButtonClick(); }
    QPushButton *replaceButton() const { return btnReplace; }
    void closeRunningApplication() { closeOfficeApplication(); }

protected:
    // Without a run class of its own, the window's usual worker class is used.
    TOfficeThreadClass threadClass() const override { return runClass ? runClass : TForm1::threadClass(); }
    // With a run class set, the run goes through the base window and really starts; otherwise only
    // the request is stored.
    void startRun(RunJob job, bool justFind, bool interactive) override
    {
        if (runClass)
            return TForm1::startRun(std::move(job), justFind, interactive);
        runs.push_back({std::move(job), justFind, interactive});
    }
    // The program is never ended during a test; each request only increments the count.
    void terminateApplication() override { ++terminations; }
};

// Each test gets a fresh product window built from the shipped ribbon markup and shown before the
// test body runs.
class ProductWindow : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        registerRibbonMarkup();
        SetRibbonMarkupFolder(QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/ribbon")));
        // Fresh application information, so settings kept in memory by an earlier test do not
        // reach this window.
        FreeAppInfo();
        // No placement kept by an earlier test's window: the file the window's placement is
        // kept in is named after the form-information name, not the data-folder one.
        if (firstStart)
            QFile::remove(TSerializableObject::GetRegistryFileName(
                QStringLiteral("Velmora/") + FormInfoApplicationNameHook() + QStringLiteral("/FormInfos.xml"), frftUser));
        form.reset(CreateForm<TTestForm1>());
        // Later tests get a fixed 1100 x 900 window; the first-start tests keep the size the
        // window chose itself.
        if (!firstStart)
            form->resize(1100, 900);
        form->show();
        // The window's after-show work runs before the test body starts.
        pump();
    }
    void TearDown() override
    {
        // The window is destroyed first, while the markup folder and the base fixture's
        // environment are still in place.
        form.reset();
        SetRibbonMarkupFolder(QString());
        MainWindowTest::TearDown();
    }

    // The grid's model on the search-lines page; its lines are what `setLines` writes and
    // `gridTexts` reads.
    TSearchLinesModel *grid() const { return form->page()->model(); }
    // Replaces the grid's lines with one new line per pair, in the order given.
    void setLines(const QList<QPair<QString, QString>> &lines)
    {
        // Lines the settings' list still refers to are its own.
        QSet<const TSearchLineBase *> keep;
        for (int i = 0; i < form->settings()->lineCount(); ++i)
            keep.insert(form->settings()->line(i));
        // The set is built before clearing, since clearing changes what the grid holds.
        grid()->clear(keep);
        for (const auto &[find, replace] : lines) {
            // New lines come from the class registered as "TSearchLine", as loaded lines would.
            auto *line = qobject_cast<TSearchLineBase *>(FindSerializableClass(QStringLiteral("TSearchLine")).factory());
            line->Search_Box = find;
            line->Replace_Box = replace;
            // Each line is inserted at the current end, so the grid's order matches the pairs'
            // order.
            grid()->insertLine(grid()->lineCount(), line);
        }
    }
    // One "find|replace" text per grid line, for example "one|uno"; an empty replacement gives
    // "zero|".
    QStringList gridTexts() const
    {
        QStringList texts;
        for (int i = 0; i < grid()->lineCount(); ++i)
            texts << grid()->line(i)->Search_Box + QLatin1Char('|') + grid()->line(i)->Replace_Box;
        return texts;
    }
    // Captions of the ribbon gallery with command id `id`; an unknown id gives an empty list
    // because the loop checks the gallery first.
    QStringList galleryCaptions(int id) const
    {
        QStringList captions;
        TUICommandCollection *gallery = GetCollectionCommand(form->ribbon(), id);
        for (int i = 0; gallery && i < gallery->Count(); ++i)
            captions << gallery->Items(i).Command->Caption();
        return captions;
    }
    // Label texts of the ribbon's recent items, top first.
    QStringList recentItems() const
    {
        QStringList names;
        TUICommandRecentItems *items = form->ribbon()->RecentItems();
        for (int i = 0; i < items->Count(); ++i)
            names << items->Items(i).LabelText;
        return names;
    }
    // Opens the editor of one grid cell as a user would, focus first; returns null when that
    // editor is not a line edit.
    QLineEdit *editCell(int row, int column)
    {
        form->page()->myTree->setFocus();
        form->page()->setFocusedCell(row, column);
        form->page()->myTree->edit(form->page()->myTree->currentIndex());
        return qobject_cast<QLineEdit *>(form->page()->myTree->indexWidget(form->page()->myTree->currentIndex()));
    }

    // The spreadsheet ProgID under a class of this test's own, so that the running application
    // found is the one the test started and never a server that another test left running.
    void useOwnRunningServer()
    {
        // The counter makes each call's class name new, so no server registered by an earlier call
        // can be found under it.
        const QByteArray entry = "class=ZandrelProductTest." + QByteArray::number(++ownClasses)
                                 + "\nserver=" + sheettest::serverPath().toUtf8() + "\n";
        // The variable names a classes file mapping the spreadsheet ProgID to this entry; the file
        // is written into the test's folder.
        qputenv("ZANDREL_AUTOMATION_CLASSES",
                testenv::writeFile(dir + QStringLiteral("/classes.ini"), "[Excel.Application]\n" + entry).toUtf8());
    }
    // Shared by every fixture in the process, so names stay unique across tests too.
    static inline int ownClasses = 0;

    std::unique_ptr<TTestForm1> form;
    bool firstStart = false; // the window keeps the size it opens at
};

// The window as a new user meets it: no placement kept yet, on a screen larger than the window.
class FirstStartWindow : public ProductWindow
{
protected:
    // The screen hook and `firstStart` are set before the base set-up, which builds and shows the
    // window using both.
    void SetUp() override
    {
        previousScreen = FormInfoScreenAreaHook;
        FormInfoScreenAreaHook = [] { return QRect(0, 0, 1400, 900); };
        firstStart = true;
        ProductWindow::SetUp();
    }
    void TearDown() override
    {
        // The window is gone before the screen hook is put back.
        ProductWindow::TearDown();
        FormInfoScreenAreaHook = previousScreen;
    }

    // The visible controls of `page` (those inside lists and grids aside, which scroll their
    // own contents) that the main area does not show whole, as "name WxH+X+Y".
    QStringList clippedControls(QWidget *page) const
    {
        // Controls are measured against the main area's viewport, the part of the page the user
        // can see without scrolling.
        QWidget *viewport = form->findChild<QScrollArea *>(QStringLiteral("ScrollBox1"))->viewport();
        QStringList clipped;
        // All descendants, not only direct children, are checked.
        for (QWidget *w : page->findChildren<QWidget *>()) {
            if (!w->isVisible() || insideScrollingView(w, page))
                continue;
            // Rectangle of the control in viewport coordinates; one part outside the viewport's
            // rectangle is enough to list it.
            const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
            if (!viewport->rect().contains(r))
                clipped << QStringLiteral("%1 %2x%3+%4+%5")
                               .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                              : w->objectName())
                               .arg(r.width())
                               .arg(r.height())
                               .arg(r.x())
                               .arg(r.y());
        }
        return clipped;
    }
    // True when some ancestor between `w` and `page` scrolls its own contents; `page` itself and
    // anything above it, such as the main area, are not looked at.
    static bool insideScrollingView(const QWidget *w, const QWidget *page)
    {
        for (const QWidget *p = w->parentWidget(); p && p != page; p = p->parentWidget())
            if (qobject_cast<const QAbstractScrollArea *>(p))
                return true;
        return false;
    }

    // The screen hook in force before this fixture, put back in tear-down.
    TScreenAreaFunc previousScreen = nullptr;
};

TEST_F(ProductWindow, TheRibbonReplacesTheMenuBarAndLoadsWithTheWindow)
{
    // The ribbon is loaded by the time the window is shown, without any further call.
    EXPECT_TRUE(form->RibbonLoaded());
    EXPECT_TRUE(form->ribbon()->isVisible());
    // The old menu bar still exists as a widget, only hidden.
    EXPECT_FALSE(form->findChild<QMenuBar *>(QStringLiteral("MainMenu1"))->isVisible());
    // One application mode while no cell is being edited; editing a cell switches to three.
    EXPECT_EQ(form->ribbon()->ApplicationModes(), 1u);
    // A ribbon command runs the base window's command of the same meaning.
    ASSERT_NE(form->ribbon()->CommandByName(QStringLiteral("acnOpen1")), nullptr);
    EXPECT_EQ(form->ribbon()->CommandByName(QStringLiteral("acnOpen1"))->Caption(), QStringLiteral("&Open..."));
    // The log-level command shows only with the "debug" switch, in the ribbon too.
    auto *logLevel = form->ribbon()->findChild<QToolButton *>(QStringLiteral("acnSetapplicationloglevel1"));
    ASSERT_TRUE(logLevel);
    // The test window's command line is empty, so the debug switch is absent and the button stays
    // hidden.
    EXPECT_TRUE(logLevel->isHidden());
}

TEST_F(ProductWindow, EditingACellOffersTheCodesOfItsColumnAndInsertsOneAsOneUndoableEdit)
{
    // One line whose find text "a-b" has a character in the middle to select later.
    setLines({{QStringLiteral("a-b"), QStringLiteral("x")}});

    // Editing the replace column switches the ribbon to the editing modes and fills the codes
    // gallery for that column.
    QLineEdit *editor = editCell(0, TSearchLinesModel::colReplace);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(form->ribbon()->ApplicationModes(), 3u);
    EXPECT_EQ(galleryCaptions(96), (QStringList{"Paragraph mark (^p)", "Clipboard contents (^c)",
                                                "Contents of Find What box (^&)", "Tab character (^t)",
                                                "Caret character (^^)", "Non-breaking space (^s)"}));
    // Nothing of the notes gallery fits a replacement: it is disabled.
    EXPECT_TRUE(galleryCaptions(99).isEmpty());
    EXPECT_FALSE(GetCollectionCommand(form->ribbon(), 99)->Enabled());
    // Escape cancels the edit, and the ribbon returns to the single mode.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(editor, &escape);
    pump();
    EXPECT_EQ(form->ribbon()->ApplicationModes(), 1u);

    // The find column offers its own codes, among them some that only make sense in a search, such
    // as "^g" and "^w".
    editor = editCell(0, TSearchLinesModel::colFind);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(galleryCaptions(96), (QStringList{"Paragraph mark (^p)", "Tab character (^t)", "Inline graphic (^g)",
                                                "White space (^w)", "Caret character (^^)",
                                                "Non-breaking space (^s)"}));
    EXPECT_TRUE(GetCollectionCommand(form->ribbon(), 99)->Enabled());

    // Em dash over the selected "-": "^+" replaces it, and one undo brings it back.
    editor->setSelection(1, 1);
    TUICommandCollection *other = GetCollectionCommand(form->ribbon(), 102);
    // The em dash is found by caption, not by a fixed position in the gallery.
    const int emDash = galleryCaptions(102).indexOf(QStringLiteral("Em dash (^+)"));
    ASSERT_GE(emDash, 0);
    other->Select(emDash);
    pump();
    // Choosing from the gallery keeps the cell editor open, so the text is still there to undo.
    ASSERT_TRUE(form->page()->myTree->isEditing());
    EXPECT_EQ(editor->text(), QStringLiteral("a^+b"));
    // One undo step restores "a-b", which shows the code went in as a single edit.
    editor->undo();
    EXPECT_EQ(editor->text(), QStringLiteral("a-b"));
    // The edit is cancelled so tear-down does not commit it.
    QApplication::sendEvent(editor, &escape);
}

TEST_F(ProductWindow, DestroyingTheWindowWithACellEditorOpenIsSafe)
{
    setLines({{QStringLiteral("old"), QStringLiteral("x")}});
    QLineEdit *editor = editCell(0, TSearchLinesModel::colFind);
    ASSERT_NE(editor, nullptr);
    // Text typed but not committed, so destroying the window has an edit left to commit.
    editor->setText(QStringLiteral("typed"));
    // The editor commits while the window's widgets are destroyed, after the window itself.
    form.reset();
    // Reaching this line without a crash is the whole check.
    SUCCEED();
}

TEST_F(ProductWindow, RecentItemsFollowTheRecentFilesOfExistingFiles)
{
    // Each settings file is written with its own file type, so the loaded one can be told apart.
    const QString a = settingsFile(QStringLiteral("a.zdx"), QStringLiteral("*.a"));
    const QString b = settingsFile(QStringLiteral("b.zdx"), QStringLiteral("*.b"));
    // Never created: the recent list must not offer it.
    const QString gone = dir + QStringLiteral("/gone.zdx");

    form->AddToRecent(a);
    form->AddToRecent(b);
    form->AddToRecent(gone);
    form->AddToRecent(a); // the same file again moves to the top
    // Trace: a, then b above it, then the missing file, then a again moves to the top; leaving out
    // the missing file gives a, b.
    EXPECT_EQ(recentItems(), (QStringList{a, b}));

    // Choosing an item opens that settings file.
    form->ribbon()->RecentItems()->Select(1);
    pump();
    EXPECT_EQ(form->settings()->FileType, QStringLiteral("*.b"));
    EXPECT_EQ(recentItems().first(), b);
}

TEST_F(ProductWindow, ARestartedWindowListsOnlyRecentFilesThatStillExist)
{
    const QString a = settingsFile(QStringLiteral("a.zdx"), QStringLiteral("*.a"));
    const QString b = settingsFile(QStringLiteral("b.zdx"), QStringLiteral("*.b"));
    form->AddToRecent(b);
    form->AddToRecent(a);
    // The window is closed as a user would before it is destroyed.
    form->close();
    form.reset();
    // b disappears between the two runs of the window.
    QFile::remove(b);

    // Kept files are read anew by the next window rather than from the cache.
    ClearFileRegistryCache();
    FreeAppInfo();
    form.reset(CreateForm<TTestForm1>());
    form->show();
    pump();
    // Only a, the file that still exists, is listed.
    EXPECT_EQ(recentItems(), QStringList{a});
}

TEST_F(ProductWindow, LoadingSettingsShowsProcessHiddenWithoutMarkingTheDocument)
{
    auto *own = qobject_cast<TSettings *>(form->settings());
    ASSERT_NE(own, nullptr);
    // Set on the settings object directly, so only the load puts the value into the check box.
    own->ProcessHidden = true;
    form->loadSettings();
    EXPECT_TRUE(form->findChild<QCheckBox *>(QStringLiteral("processHidden"))->isChecked());
    // Showing a loaded value is not a user change.
    EXPECT_FALSE(form->hasChanged());

    form->findChild<QCheckBox *>(QStringLiteral("processHidden"))->setChecked(false);
    EXPECT_TRUE(form->hasChanged());
    // A separate settings object receives what the window's controls now say.
    std::unique_ptr<TSettings> copy(create<TSettings>());
    form->saveSettings(copy.get());
    EXPECT_FALSE(copy->ProcessHidden);
    copy->SearchLines->Clear(); // the lines belong to the grid
}

// Texts that every line file must carry back unchanged.
const QList<QPair<QString, QString>> awkwardLines = {
    {QStringLiteral("a,b"), QStringLiteral("say \"hi\"")},
    {QStringLiteral("=1+2"), QStringLiteral("1/2")},
    {QStringLiteral("Grüße"), QStringLiteral("ends in \\")},
};

TEST_F(ProductWindow, ExportThenImportThroughTheButtonsGivesTheSameLines)
{
    sheettest::installSheetServer();
    // The same awkward lines go through both formats; the spreadsheet server is needed for the
    // xlsx file.
    for (const char *ext : {".csv", ".xlsx"}) {
        SCOPED_TRACE(ext);
        setLines(awkwardLines);
        const QStringList before = gridTexts();
        const QString file = dir + QStringLiteral("/lines") + QLatin1String(ext);
        // The next file dialog answers with this path, both for the export and for the import
        // below.
        answerFileDialog(file);
        form->exportClick();
        ASSERT_TRUE(QFile::exists(file));

        // The grid is emptied first, so afterwards it holds only what the file brought back.
        setLines({});
        answerFileDialog(file);
        form->importClick();
        EXPECT_EQ(gridTexts(), before);
        EXPECT_TRUE(form->findChild<QRadioButton *>(QStringLiteral("checkFromGrid"))->isChecked());
        EXPECT_TRUE(form->hasChanged());
    }
}

// The lines read before a quote that never closes stay in the grid and mark the document; the
// error names the line.
TEST_F(ProductWindow, AnImportEndingInAnUnclosedQuoteKeepsTheLinesBeforeIt)
{
    // The second line opens a single quote that is never closed; the third is never reached.
    const QString file = testenv::writeFile(dir + QStringLiteral("/open.csv"), "one,uno\r\ntwo,'dos\r\nthree,tres\r\n");
    setLines({{QStringLiteral("zero"), QString()}});
    // Recorded before the import, to show the import itself marks the document.
    const bool changedBefore = form->hasChanged();
    answerFileDialog(file);
    try {
        form->importClick();
        ADD_FAILURE() << "imported without an error";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Line 2: "))) << e.Message().toStdString();
    }
    // The import appends: the earlier line stays, followed by the one line read before the error.
    EXPECT_EQ(gridTexts(), (QStringList{"zero|", "one|uno"}));
    EXPECT_FALSE(changedBefore);
    EXPECT_TRUE(form->hasChanged());
}

TEST_F(ProductWindow, ImportSwitchAppendsToTheGridAndMakesItTheListSource)
{
    // Tab-separated lines, read from a ".tab" file.
    const QString file = testenv::writeFile(dir + QStringLiteral("/lines.tab"), "one\tuno\r\ntwo\tdos\r\n");
    // The list source starts as a file, so the switch is seen to move it to the grid.
    form->findChild<QRadioButton *>(QStringLiteral("checkFromFile"))->setChecked(true);
    setLines({{QStringLiteral("zero"), QString()}});

    // "/i=" names the file to import; the lines are appended after "zero".
    form->setCommandLine({QStringLiteral("/i=") + file});
    form->processCommandLine();
    EXPECT_EQ(gridTexts(), (QStringList{"zero|", "one|uno", "two|dos"}));
    EXPECT_TRUE(form->findChild<QRadioButton *>(QStringLiteral("checkFromGrid"))->isChecked());
}

TEST_F(ProductWindow, GoSwitchesStartUnattendedRunsOfTheControlsAsTheyStand)
{
    setLines({{QStringLiteral("old"), QStringLiteral("new")}});
    form->setFiles(dir + QStringLiteral("/book.xlsx"));

    struct Case
    {
        const char *parameter;
        bool justFind;
    };
    // "/G" and "/Gx" give replacing runs and "/gs" a find-only run; the letters are accepted in
    // either case.
    for (const Case &c : {Case{"/G", false}, Case{"/gs", true}, Case{"/Gx", false}}) {
        SCOPED_TRACE(c.parameter);
        form->runs.clear();
        form->setCommandLine({QLatin1String(c.parameter)});
        form->processCommandLine();
        ASSERT_EQ(form->runs.size(), 1u);
        EXPECT_EQ(form->runs[0].justFind, c.justFind);
        // Runs from switches never ask the user about each change.
        EXPECT_FALSE(form->runs[0].interactive);
        ASSERT_EQ(form->runs[0].settings->lineCount(), 1);
        EXPECT_EQ(form->runs[0].settings->line(0)->Replace_Box, QStringLiteral("new"));
    }
    EXPECT_TRUE(shownTexts().isEmpty());
}

TEST_F(ProductWindow, ARunTakesItsLinesFromAListFileWhenThatIsTheSource)
{
    setLines({{QStringLiteral("grid line"), QStringLiteral("unused")}});
    form->setFiles(dir + QStringLiteral("/book.xlsx"));
    // The first row holds column titles; the second has a comma inside quotes that must stay part
    // of the find text.
    const QString list = testenv::writeFile(dir + QStringLiteral("/lines.csv"),
                                            "\"Find what\",\"Replace with\"\r\n\"from, file\",\"new\"\r\n");
    form->findChild<QRadioButton *>(QStringLiteral("checkFromFile"))->setChecked(true);
    form->page()->editFromFilename->setText(list);

    form->setCommandLine({QStringLiteral("/G")});
    form->processCommandLine();
    ASSERT_EQ(form->runs.size(), 1u);
    // One line only: the title row is not a search line, and the grid's line is not used while the
    // source is the file.
    ASSERT_EQ(form->runs[0].settings->lineCount(), 1);
    EXPECT_EQ(form->runs[0].settings->line(0)->Search_Box, QStringLiteral("from, file"));
    EXPECT_EQ(form->runs[0].settings->line(0)->Replace_Box, QStringLiteral("new"));
}

TEST_F(ProductWindow, ASecondGoWhileARunIsActiveIsRefused)
{
    setLines({{QStringLiteral("old"), QStringLiteral("new")}});
    form->setFiles(dir + QStringLiteral("/book.xlsx"));
    // The window now counts one active run, with no worker behind it.
    form->increaseThreadCount(); // a run of this window is under way

    form->setCommandLine({QStringLiteral("/G")});
    form->processCommandLine();
    EXPECT_TRUE(form->runs.empty());
    ASSERT_EQ(shownTexts().size(), 1);
    // The refusal names the switch that was refused.
    EXPECT_TRUE(shownTexts()[0].contains(QStringLiteral("/G")));
    // The count goes back, so tear-down sees no run under way.
    form->reduceThreadCount();
}

TEST_F(ProductWindow, AGoThatCannotStartEndsAQuitRunWithExitCodeTwo)
{
    // No search line: validation refuses the run.
    setLines({});
    // A quit run: a start that fails must end the program.
    form->exitOnCompletion = true;
    form->setCommandLine({QStringLiteral("/G")});
    // The refused start throws out of the command-line processing after the program end is
    // requested.
    EXPECT_ANY_THROW(form->processCommandLine());
    EXPECT_TRUE(form->runs.empty());
    EXPECT_EQ(form->terminations, 1);
    // Exit code 2 marks the failed start.
    EXPECT_EQ(form->exitCode(), 2);
}

TEST_F(ProductWindow, ARunStartedFromTheWindowChangesTheWorkbookAndFreesTheButtons)
{
    sheettest::installSheetServer();
    const QString book = dir + QStringLiteral("/book.xlsx");
    // A workbook made by openpyxl: A1 holds "old value" for the run to change and B2 "keep", which
    // no line matches.
    python(QStringLiteral("import openpyxl,sys\nwb=openpyxl.Workbook()\nws=wb.active\nws['A1']='old value'\n"
                          "ws['B2']='keep'\nwb.save(sys.argv[1])"),
           {book});
    setLines({{QStringLiteral("old"), QStringLiteral("new")}});
    form->setFiles(book);
    // The product's own worker.
    form->runClass = []() -> TOfficeThread * { return new TEmailThread; };

    form->replaceButton()->click();
    QPointer<TOfficeThread> run(form->officeThread());
    ASSERT_FALSE(run.isNull());
    // The button stays disabled while the worker runs.
    EXPECT_FALSE(form->replaceButton()->isEnabled());
    // Waits at most one minute, handling events so the worker's calls into the window can finish.
    ASSERT_TRUE(TGUISynchronizableThread::WaitForWithEvents(run.data(), 60000));
    // The worker object is deleted and the count dropped through later events; up to 50 event
    // rounds are allowed for both.
    for (int i = 0; i < 50 && (run || form->threadCount > 0); ++i)
        pump();

    EXPECT_EQ(form->officeThread(), nullptr);
    EXPECT_EQ(form->threadCount, 0);
    EXPECT_TRUE(form->replaceButton()->isEnabled());
    // Read back by openpyxl: "old" replaced inside A1's text gives "new value", and B2 is
    // untouched.
    EXPECT_EQ(python(QStringLiteral("import openpyxl,sys\nws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                    "print(ws['A1'].value, ws['B2'].value, sep='|')"),
                     {book})
                  .trimmed(),
              QStringLiteral("new value|keep"));
    // Status windows left by the run are closed so later tests start without them.
    closeStatusWindows();
}

TEST_F(ProductWindow, ClosingTheWindowDuringARunAsksToCancelAndWaitsForTheWorker)
{
    setLines({{QStringLiteral("old"), QStringLiteral("new")}});
    form->setFiles(dir + QStringLiteral("/book.xlsx"));
    // The worker runs until it is cancelled, so the window is closed in the middle of a run.
    form->runClass = []() -> TOfficeThread * { return new TBusyRun; };
    form->replaceButton()->click();
    QPointer<TOfficeThread> run(form->officeThread());
    ASSERT_FALSE(run.isNull());
    pump();

    // No unsaved settings, so the only question on closing comes from the status window.
    form->SetHasChanged(false);
    presenter.defaultAnswer = mrYes; // the status window's question: stop the run
    form->close();
    // By the time close returns, the worker has finished or has already been deleted.
    EXPECT_TRUE(run.isNull() || run->isFinished());
    EXPECT_EQ(form->officeThread(), nullptr);
    // Exactly one question was asked.
    EXPECT_EQ(shownTexts().size(), 1);
    // The run count drops through later events; up to 20 rounds are given for it.
    for (int i = 0; i < 20 && form->threadCount > 0; ++i)
        pump();
    EXPECT_EQ(form->threadCount, 0);
    closeStatusWindows();
}

TEST_F(ProductWindow, OpenWorkbooksGoToTheFileListAndUnsavedOnesStayOpen)
{
    useOwnRunningServer();
    const QString saved = dir + QStringLiteral("/saved.xlsx");
    const QString edited = dir + QStringLiteral("/edited.xlsx");
    // Both workbooks are created with openpyxl before the application opens them.
    python(QStringLiteral("import openpyxl,sys\nfor f in sys.argv[1:]: openpyxl.Workbook().save(f)"), {saved, edited});
    ole::DispatchPtr app = ole::createObject(QStringLiteral("Excel.Application"));
    ole::DispatchPtr books = app->get(QStringLiteral("Workbooks")).toDispatch();
    books->call(QStringLiteral("Open"), {saved});
    ole::DispatchPtr book = books->call(QStringLiteral("Open"), {edited}).toDispatch();
    // Cell A1 of the second workbook is changed and not saved.
    book->get(QStringLiteral("ActiveSheet"))
        .toDispatch()
        ->get(QStringLiteral("Cells"), {1, 1})
        .toDispatch()
        ->put(QStringLiteral("Value"), QStringLiteral("unsaved work"));

    // The file list starts empty and unmarked, in mode 0, so the import alone fills it and marks
    // the document.
    form->setFiles(QString());
    form->setFileMode(0);
    form->SetHasChanged(false);
    form->importFilesClick();
    // Only the saved workbook is listed.
    EXPECT_EQ(form->files()->toPlainText(), saved);
    EXPECT_TRUE(form->findChild<QRadioButton *>(QStringLiteral("useListOfFiles"))->isChecked());
    EXPECT_TRUE(form->hasChanged());
    // The saved workbook was closed; the one with unsaved work is still open.
    ASSERT_EQ(books->get(QStringLiteral("Count")).toInt(), 1);
    EXPECT_EQ(books->get(QStringLiteral("Item"), {1}).toDispatch()->get(QStringLiteral("FullName")).toString(), edited);
    // The server started by this test is ended by the test.
    app->call(QStringLiteral("Quit"));
}

TEST_F(ProductWindow, ClosingTheRunningApplicationNeverLosesUnsavedWork)
{
    useOwnRunningServer();
    const QString book = dir + QStringLiteral("/book.xlsx");
    python(QStringLiteral("import openpyxl,sys\nopenpyxl.Workbook().save(sys.argv[1])"), {book});
    ole::DispatchPtr app = ole::createObject(QStringLiteral("Excel.Application"));
    ole::DispatchPtr books = app->get(QStringLiteral("Workbooks")).toDispatch();
    ole::DispatchPtr opened = books->call(QStringLiteral("Open"), {book}).toDispatch();
    opened->get(QStringLiteral("ActiveSheet"))
        .toDispatch()
        ->get(QStringLiteral("Cells"), {1, 1})
        .toDispatch()
        ->put(QStringLiteral("Value"), QStringLiteral("unsaved work"));

    // Unsaved work: the user is told, the application stays.
    form->closeRunningApplication();
    // One message tells the user; nothing is closed.
    ASSERT_EQ(shownTexts().size(), 1);
    EXPECT_EQ(books->get(QStringLiteral("Count")).toInt(), 1);

    // Saved: the application is asked to quit.
    opened->call(QStringLiteral("Save"));
    form->closeRunningApplication();
    // The second call shows no further message.
    EXPECT_EQ(shownTexts().size(), 1);
    // Quit leaves the application unregistered as the running one.
    HRESULT failure = 0;
    bool gone = false;
    // Polls up to 30 times, 100 ms apart, until no running application is registered any more.
    for (int i = 0; i < 30 && !gone; ++i, QThread::msleep(100))
        gone = !ole::getActiveObject(QStringLiteral("Excel.Application"), &failure);
    EXPECT_TRUE(gone);
}

TEST_F(ProductWindow, LoadingSettingsNeverAsksForASelectedRow)
{
    // Look-in parts and options other than the panel shows, so that showing them changes
    // the panel's controls.
    std::unique_ptr<TSettings> s(create<TSettings>());
    // Parts and options chosen to differ from the panel's defaults; 0x1 | 0x8 | 0x10 | 0x200 is
    // 0x219.
    s->Ranges = 0x1 | 0x8 | 0x10 | 0x200;
    s->Match_Case = true;
    s->Highlight = 1;
    auto *line = qobject_cast<TSearchLineBase *>(FindSerializableClass(QStringLiteral("TSearchLine")).factory());
    line->Search_Box = QStringLiteral("colour");
    s->addLine(line);
    const QString file = dir + QStringLiteral("/job.zdx");
    // Saved to disk so the window loads it by path.
    s->saveToFile(file);
    // The search line is freed here, since `s` holds it and the window loads its own copy from the
    // file.
    s->DestroySearchLines();

    auto *pages = form->findChild<QTabWidget *>(QStringLiteral("PageControl"));
    ASSERT_TRUE(pages);
    // Every page is tried, once through Open and once through the recent list.
    for (int page = 0; page < pages->count(); ++page) {
        for (const bool recent : {false, true}) {
            SCOPED_TRACE(pages->tabText(page).toStdString() + (recent ? " through Recent" : " through Open"));
            pages->setCurrentIndex(page);
            pump();
            presenter.shown.clear();
            if (recent)
                form->recentFilesClick(file);
            else
                form->openFile(file);
            pump();
            // No message of any kind may appear, whichever page is in front.
            EXPECT_TRUE(presenter.shown.isEmpty()) << shownTexts().join(QLatin1Char('|')).toStdString();
            EXPECT_FALSE(form->hasChanged());
            // The parts loaded are kept as saved, not replaced by a selected row's.
            EXPECT_EQ(form->settings()->Ranges, 0x1 | 0x8 | 0x10 | 0x200);
        }
    }
}

TEST_F(ProductWindow, NewRowsLookInTheDefaultPartsAndTheCountFollowsEachTick)
{
    setLines({});
    auto *page = form->page();
    // A new row looks only in cells, part value 1.
    page->addNode->click();
    ASSERT_EQ(grid()->lineCount(), 1);
    EXPECT_EQ(grid()->line(0)->Ranges, 1); // Cells
    // The new row's edit is committed before the label is read.
    page->myTree->commitEdit();
    pump();
    EXPECT_EQ(page->lblLookIn->text(), QStringLiteral("Look in (1)"));
    // Item 3 of the look-in list adds part 8, giving 1 | 8 = 9, and the label counts two parts.
    page->lookInType->item(3)->setCheckState(Qt::Checked);
    EXPECT_EQ(page->lblLookIn->text(), QStringLiteral("Look in (2)"));
    EXPECT_EQ(grid()->line(0)->Ranges, 1 | 8);
    EXPECT_TRUE(presenter.shown.isEmpty()) << shownTexts().join(QLatin1Char('|')).toStdString();
}

TEST_F(ProductWindow, AVersionTheListDoesNotOfferLoadsAsAutomatic)
{
    std::unique_ptr<TSettings> s(create<TSettings>());
    // Version 7 is not one the list offers.
    s->AppVersion = 7;
    const QString file = dir + QStringLiteral("/version.zdx");
    s->saveToFile(file);
    form->openFile(file);
    // The list shows its first entry, and the settings hold 0 as well.
    EXPECT_EQ(form->findChild<QComboBox *>(QStringLiteral("appVersion"))->currentIndex(), 0);
    EXPECT_EQ(static_cast<TOfficeBase *>(form->settings())->AppVersion, 0);
}

TEST_F(ProductWindow, EveryWindowHasOneTitle)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Untitled - Zandrel"));
    // A change adds "(modified)" to the title.
    form->changeOccured();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Untitled (modified) - Zandrel"));
    // Qt adds its display name to every title that does not end with it: it has none to add.
    EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty());

    std::unique_ptr<TTstatusForm> status(CreateForm<TTstatusForm>());
    EXPECT_EQ(status->windowTitle(), QStringLiteral("Processing documents..."));
    // The message is recorded by the test presenter instead of being shown.
    ShowInfoMessage(QStringLiteral("hello"));
    ASSERT_EQ(presenter.shown.size(), 1);
    // The message caption is the window's title followed by a space and further text.
    EXPECT_TRUE(presenter.shown[0].request.caption.startsWith(QStringLiteral("Untitled (modified) - Zandrel ")))
        << presenter.shown[0].request.caption.toStdString();
    // "Zandrel" appears only once in the caption.
    EXPECT_EQ(presenter.shown[0].request.caption.count(QStringLiteral("Zandrel")), 1);
    // The application title matches the window title again once the message is done.
    EXPECT_EQ(ApplicationTitle(), form->windowTitle()); // back after the message
    EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty());
}

TEST_F(FirstStartWindow, EveryPageAndTheHelpPanelShowTheirControlsWhole)
{
    auto *tabs = form->findChild<QTabWidget *>(QStringLiteral("PageControl"));
    auto *mainArea = form->findChild<QScrollArea *>(QStringLiteral("ScrollBox1"));
    QWidget *helpPanel = form->findChild<QWidget *>(QStringLiteral("helpPanelLocation"));
    ASSERT_NE(helpPanel, nullptr);
    // A first start gives the help panel 190 pixels.
    EXPECT_EQ(helpPanel->width(), 190);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        pump();
        // On every page no control is cut off by the main area, and the page's tab lies whole
        // inside the tab bar.
        EXPECT_EQ(clippedControls(tabs->widget(i)), QStringList()) << "page " << i;
        EXPECT_TRUE(tabs->tabBar()->rect().contains(tabs->tabBar()->tabRect(i))) << "tab " << i;
    }
    EXPECT_FALSE(mainArea->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(mainArea->verticalScrollBar()->isVisible());
    // The help panel lies entirely inside the window.
    EXPECT_TRUE(form->rect().contains(QRect(helpPanel->mapTo(form.get(), QPoint(0, 0)), helpPanel->size())));

    // A window made as small as it goes keeps its pages whole, as wide as they need (their tabs
    // and right-hand controls stay in view), and lets the user scroll up and down to them.
    form->resize(form->minimumSize());
    pump();
    EXPECT_FALSE(mainArea->horizontalScrollBar()->isVisible());
    // The scrolled contents keep at least their minimum width and height, so nothing on a page is
    // squeezed.
    EXPECT_GE(mainArea->widget()->width(), mainArea->widget()->minimumSizeHint().width());
    EXPECT_GE(mainArea->widget()->height(), mainArea->widget()->minimumSizeHint().height());
}

// F1 opens the shipped help page of the page, dialog or window in front.
TEST_F(ProductWindow, F1OpensTheHelpPageOfWhatIsInFront)
{
    const QString previousHelpFile = ApplicationHelpFile();
    // The help file setting is restored even if an assertion ends the test early.
    const auto restoreHelpFile = qScopeGuard([&previousHelpFile] { SetApplicationHelpFile(previousHelpFile); });
    SetApplicationHelpFile(QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/zandrel.chm")));
    uitest::OpenedRecorder recorder;
    // Sends what Qt sends for a real F1: a shortcut override first, left unaccepted, then the key
    // press; gives the opened page's file name, or an empty text unless exactly one page was
    // opened.
    const auto pressF1 = [&recorder](QWidget *at) {
        recorder.helpPages.clear();
        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_F1, Qt::NoModifier);
        override.ignore();
        QCoreApplication::sendEvent(at, &override);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QCoreApplication::sendEvent(at, &press);
        return recorder.helpPages.size() == 1 ? recorder.helpPages.first().fileName() : QString();
    };

    auto *pages = form->findChild<QTabWidget *>(QStringLiteral("PageControl"));
    // One page per tab, in tab order; two tabs share the options page.
    const char *pageHelp[] = {"files.html", "searchlines.html", "options.html", "options.html", "status.html"};
    ASSERT_EQ(pages->count(), 5);
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        pump();
        // The first button on the page stands in for the focused control.
        QWidget *control = pages->currentWidget()->findChild<QAbstractButton *>();
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(pressF1(control), QLatin1String(pageHelp[i])) << "page " << i;
    }

    // The status window and the query dialog each open their own page.
    std::unique_ptr<TTstatusForm> status(CreateForm<TTstatusForm>());
    EXPECT_EQ(pressF1(status->cancelButton), QStringLiteral("status.html"));
    std::unique_ptr<TQueryReplace> prompt(CreateForm<TQueryReplace>());
    EXPECT_EQ(pressF1(prompt.get()), QStringLiteral("searchlines.html"));
    // Made without a parent; the pointer turns null if the window is deleted early, and it is
    // deleted by hand afterwards.
    QPointer<TupdateForm> update(CreateForm<TupdateForm>(nullptr));
    EXPECT_EQ(pressF1(update.data()), QStringLiteral("index.html"));
    delete update.data();
}

TEST_F(ProductWindow, DISABLED_WritesThePicturesOfTheWindow)
{
    setLines({{QStringLiteral("colour"), QStringLiteral("color")}, {QStringLiteral("^p^p"), QStringLiteral("^p")}});
    form->resize(1100, 820);
    form->findChild<QTabWidget *>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    pump();
    // The pictures go into the project's docs folder.
    const QString docs = QStringLiteral(ZANDREL_TEST_DATA "/../../../docs/");
    EXPECT_TRUE(form->grab().save(QDir::cleanPath(docs + QStringLiteral("product-window.png"))));
    form->findChild<QTabWidget *>(QStringLiteral("PageControl"))->setCurrentIndex(0);
    // The test's own folder would show its temporary name.
    form->findChild<widgets::TBrowseEdit *>(QStringLiteral("startFolder"))->setText(QStringLiteral("/home/you/Documents"));
    pump();
    EXPECT_TRUE(form->grab().save(QDir::cleanPath(docs + QStringLiteral("main-window.png"))));
}

// A window started with "/Q" whose settings file fails before its report is named: the person
// is told why, the report says so too, and the program ends marked failed.
TEST_F(ProductWindow, AQuitStartFailingBeforeItsReportIsNamedStillWritesTheReport)
{
    struct TStartedForm1 : TTestForm1
    {
        // Sets the given parameters after the base class has set an empty command line.
        explicit TStartedForm1(const QStringList &parameters) { setCommandLine(parameters); }
    };
    const QString report = dir + QStringLiteral("/r.xml");
    // The fixture's window is destroyed before the new one is built.
    form.reset();
    FreeAppInfo(); // the program's first window: its start-up reads "/Q"
    // Loads a settings file that does not exist, names the report, then asks for a run and a quit.
    form.reset(CreateForm<TStartedForm1>(QStringList{QStringLiteral("/F=") + dir + QStringLiteral("/gone.zdx"),
                                                     QStringLiteral("/REPORT=") + report, QStringLiteral("/G"),
                                                     QStringLiteral("/Q")}));
    pump();
    // The run never starts and the program is ended once, with code 2.
    EXPECT_TRUE(form->runs.empty());
    EXPECT_EQ(form->terminations, 1);
    EXPECT_EQ(form->exitCode(), 2);
    ASSERT_EQ(shownTexts().size(), 1) << shownTexts().join(QLatin1Char('\n')).toStdString();
    // The message ends with the missing path in quotes followed by "does not exist".
    EXPECT_TRUE(shownTexts()[0].endsWith(QStringLiteral("/gone.zdx\" does not exist"))) << shownTexts()[0].toStdString();
    // The report carries the same message, with its quote written as the XML entity.
    EXPECT_TRUE(testenv::readFile(report).contains("gone.zdx&quot; does not exist")) << testenv::readFile(report).toStdString();
    // The missing settings file is not created by the failed start.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/gone.zdx")));
}

} // namespace
