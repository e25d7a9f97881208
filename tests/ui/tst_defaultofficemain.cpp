#include "ui/defaultofficemain.h"

#include "engine/thread.h"

#include "foundation/core/SerializableLists.h"
#include "settings/SearchLine.h"
#include "sharepoint/SharePoint.h"
#include "sharepoint/SharePointAuthForm.h"
#include "sharepoint/SharePointUri.h"
#include "ui/searchLinesModel.h"
#include "tst_defaultmain_support.h"
#include "ui/widgets/CheckedDateTimeEdit.h"
#include "ui/widgets/PathEdits.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

using uitest::MainWindowTest;

namespace {

struct StartedRun
{
    RunJob settings;
    bool justFind;
};

class TTestOfficeForm : public TdefaultOfficeForm
{
public:
    TTestOfficeForm() { setCommandLine({}); }
    std::vector<StartedRun> runs;
    bool officeRunning = false;
    void tick() { MonitorOfficeTimer(); }
    void attachments(TEmailAttachments &files, QString &name, QString &version)
    {
        prepareEmailAttachments(files, name, version);
    }

protected:
    void createAppInfo() override
    {
        TAppInfo::Create(QStringLiteral("Zandrel"), QStringLiteral("zandrel"), QString(), QString(),
                         QStringLiteral("zandrel.chm"));
    }
    int defaultRanges() const override { return 1; }
    TOfficeThreadClass threadClass() const override
    {
        return []() -> TOfficeThread * { return new TEmailThread; };
    }
    // An import appends one line named after the file; an export remembers what it got.
    void addStrings(const QString &filename, TStringList *list) override
    {
        auto *line = static_cast<TSearchLineBase *>(FindSerializableClass(QStringLiteral("TSearchLine")).factory());
        line->Search_Box = QFileInfo(filename).fileName();
        if (list)
            list->AddObject(line->Search_Box, line);
        else
            actionsPage->model()->insertLine(actionsPage->model()->lineCount(), line);
    }
    void saveStrings(TStringList *list, const QString &filename) override
    {
        exported = filename;
        for (qsizetype i = 0; i < list->Count(); ++i)
            exportedFinds << list->Strings(i);
    }

public:
    QString exported;
    QStringList exportedFinds;

protected:
    void startRun(RunJob job, bool justFind, bool) override
    {
        runs.push_back({std::move(job), justFind});
    }
    bool isOfficeApplicationRunning() override { return officeRunning; }
    QString officeProgId() const override { return QStringLiteral("Nobody.Application"); }
    void terminateApplication() override {}
};

class DefaultOfficeMain : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        FreeAppInfo();
        // The untitled settings another window test saved would fill the controls: start
        // without one, as a new user does.
        QFile::remove(TAppInfo::myDocuments() + GetCompanyNameHook() + u'/' + GetApplicationNameHook()
                      + QStringLiteral("/settings.zdx"));
        form.reset(new TTestOfficeForm);
        form->afterConstruction();
        pump();
    }
    void TearDown() override
    {
        form.reset();
        MainWindowTest::TearDown();
    }
    template <class W = QWidget> W *control(const QString &name) const
    {
        W *w = form->findChild<W *>(name);
        if (!w)
            ADD_FAILURE() << "no control " << name.toStdString();
        return w;
    }
    TSettingsBaseWithList *settings() const { return form->settings(); }

    // What a control shows, as the settings property it stands for would hold it.
    QVariant shown(const QString &spec) const
    {
        const bool tick = spec.endsWith(QLatin1String(".checked"));
        QWidget *w = control(spec.section(QLatin1Char('.'), 0, 0));
        if (auto *dt = qobject_cast<widgets::TCheckedDateTimeEdit *>(w))
            return tick ? QVariant(dt->isChecked()) : QVariant(dt->value());
        if (auto *box = qobject_cast<QCheckBox *>(w))
            return box->isChecked();
        if (auto *radio = qobject_cast<QRadioButton *>(w))
            return radio->isChecked();
        if (auto *combo = qobject_cast<QComboBox *>(w))
            return combo->isEditable() ? QVariant(combo->currentText()) : QVariant(combo->currentIndex());
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            return edit->text();
        if (auto *text = qobject_cast<QPlainTextEdit *>(w))
            return text->toPlainText();
        if (auto *spin = qobject_cast<QSpinBox *>(w))
            return spin->value();
        if (auto *browse = qobject_cast<widgets::TBrowseEdit *>(w))
            return browse->text();
        if (auto *colour = qobject_cast<TColourPanel *>(w))
            return colour->colour();
        if (auto *list = qobject_cast<QListWidget *>(w)) {
            int bits = 0;
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->checkState() == Qt::Checked)
                    bits |= 1 << i;
            return bits;
        }
        ADD_FAILURE() << "unknown control kind " << spec.toStdString();
        return {};
    }
    // The user changes a control.
    void edit(const QString &spec, const QVariant &value)
    {
        const bool tick = spec.endsWith(QLatin1String(".checked"));
        QWidget *w = control(spec.section(QLatin1Char('.'), 0, 0));
        if (auto *dt = qobject_cast<widgets::TCheckedDateTimeEdit *>(w))
            tick ? dt->setChecked(value.toBool()) : dt->setValue(value.toDouble());
        else if (auto *box = qobject_cast<QCheckBox *>(w))
            box->setChecked(value.toBool());
        else if (spec == QLatin1String("checkFromFile"))
            control<QRadioButton>(value.toBool() ? QStringLiteral("checkFromFile") : QStringLiteral("checkFromGrid"))
                ->click();
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            combo->isEditable() ? combo->setEditText(value.toString()) : combo->setCurrentIndex(value.toInt());
        else if (auto *line = qobject_cast<QLineEdit *>(w))
            line->setText(value.toString());
        else if (auto *text = qobject_cast<QPlainTextEdit *>(w))
            text->setPlainText(value.toString());
        else if (auto *spin = qobject_cast<QSpinBox *>(w))
            spin->setValue(value.toInt());
        else if (auto *browse = qobject_cast<widgets::TBrowseEdit *>(w))
            browse->setText(value.toString());
        else if (auto *colour = qobject_cast<TColourPanel *>(w))
            colour->setColour(value.toInt());
        else if (auto *list = qobject_cast<QListWidget *>(w))
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setCheckState((value.toInt() >> i) & 1 ? Qt::Checked : Qt::Unchecked);
        else
            ADD_FAILURE() << "unknown control kind " << spec.toStdString();
    }

    std::unique_ptr<TTestOfficeForm> form;
};

} // namespace

// Every control shows its settings property when settings are loaded, and puts the user's
// change back into it when they are saved.
TEST_F(DefaultOfficeMain, EveryControlIsBoundToItsSettingsProperty)
{
    struct Binding
    {
        const char *control; // ".checked" is the tick box of a date or time
        const char *property;
        QVariant loaded;
        QVariant edited;
    };
    const Binding bindings[] = {
        {"startFolder", "StartFolder", QStringLiteral("/data/in"), QStringLiteral("/data/out")},
        {"search_subdir", "Search_Subdir", false, true},
        {"fileType", "FileType", QStringLiteral("*.xlsx"), QStringLiteral("*.csv;*.tab")},
        {"dtStartDate", "StartDate", 45000.0, 45123.0},
        {"dtStartDate.checked", "HasStartDate", true, false},
        {"dtStartTime", "StartTime", 0.5, 0.25},
        {"dtStartTime.checked", "HasStartTime", true, false},
        {"dtEndDate", "EndDate", 45200.0, 45300.0},
        {"dtEndDate.checked", "HasEndDate", true, false},
        {"dtEndTime", "EndTime", 0.75, 0.125},
        {"dtEndTime.checked", "HasEndTime", true, false},
        {"listFilename", "ListFileName", QStringLiteral("/x/list.txt"), QStringLiteral("/x/other.txt")},
        {"ListOfFiles", "ListOfFiles", QStringLiteral("/a/*.xlsx\n/b/"), QStringLiteral("/c/d.xlsm")},
        {"checkFromFile", "CheckFromFile", true, false},
        {"editFromFilename", "EditFromFileName", QStringLiteral("/x/lines.csv"), QStringLiteral("/x/lines.tab")},
        {"searchType", "SearchType", 2, 1},
        {"lookInType", "Ranges", 0x0A, 0x1001},
        {"match_case", "Match_Case", true, false},
        {"whole_word", "Whole_Word", true, false},
        {"matchByte", "MatchByte", true, false},
        {"highlight", "Highlight", 2, 1},
        {"replaceHighlightColor", "ReplaceHighlightColor", 0x123456, 0xABCDEF},
        {"backupMode", "Backup", false, true},
        {"retainFileDates", "RetainFileDates", true, false},
        {"retainLastAccess", "RetainLastAccess", true, false},
        {"LongestFirst", "LongestFirst", true, false},
        {"allowAlerts", "AllowAlerts", true, false},
        {"readOnly", "ReadOnly", true, false},
        {"keepVisible", "KeepVisible", true, false},
        {"acceptRevisions", "AcceptRevisions", true, false},
        {"disableAddins", "DisableAddins", false, true},
        {"preventOverlap", "PreventOverlap", true, false},
        {"password", "Password", QStringLiteral("open sesame"), QStringLiteral("other")},
        {"unprotectPassword", "UnprotectPassword", QStringLiteral("unlock"), QStringLiteral("relock")},
        {"isoName", "ISOName", QStringLiteral("Revision"), QStringLiteral("Rev")},
        {"isoIncrement", "ISOIncrement", QStringLiteral("0.1"), QStringLiteral("1.0")},
        {"appVersion", "AppVersion", 3, 5},
        {"RestartDocCount", "RestartDocCount", 250, 7},
        {"autoKillSeconds", "AutoKillSeconds", 30, 600},
        {"ExeLocation", "ExeLocation", QStringLiteral("/opt/x/run"), QStringLiteral("/opt/y/run")},
        {"restartFilename", "RestartFileName", QStringLiteral("/x/restart.txt"), QStringLiteral("/y/restart.txt")},
        {"linkReport", "LinkReport", true, false},
    };
    for (const Binding &b : bindings) {
        SCOPED_TRACE(b.control);
        const QString name = QString::fromLatin1(b.control);
        ASSERT_TRUE(settings()->setProperty(b.property, b.loaded));
        form->loadSettings();
        EXPECT_EQ(shown(name), b.loaded);
        EXPECT_FALSE(form->hasChanged());

        edit(name, b.edited);
        form->saveSettings(settings());
        EXPECT_EQ(settings()->property(b.property), b.edited);
    }
}

TEST_F(DefaultOfficeMain, LoadingFillsGapsInTheSettings)
{
    struct Case
    {
        const char *name;
        bool fromFile;
        int lines;
    };
    // The grid as the source and no lines: three empty rows; a list file: none.
    for (const Case &c : {Case{"grid", false, 3}, Case{"list file", true, 0}}) {
        SCOPED_TRACE(c.name);
        settings()->SearchLines->Clear(); // the grid frees its lines when it is rebuilt
        settings()->CheckFromFile = c.fromFile;
        settings()->SearchType = -1;
        settings()->Ranges = 0;
        form->loadSettings();
        EXPECT_EQ(settings()->lineCount(), c.lines);
        EXPECT_EQ(control<QComboBox>(QStringLiteral("searchType"))->currentText(), QStringLiteral("Normal search"));
        // Only "Cells", the product's default look-in part.
        EXPECT_EQ(shown(QStringLiteral("lookInType")), 1);
    }
    EXPECT_TRUE(control<QWidget>(QStringLiteral("lblLookIn"))->property("text").toString().endsWith(QStringLiteral(" (1)")));
}

TEST_F(DefaultOfficeMain, EachFileModeEnablesItsOwnControls)
{
    const QStringList scan = {"lblStartFolder", "startFolder", "btnSelectSharepointURL", "lblFileType", "fileType",
                              "lblStartDate", "lblEndDate", "dtStartDate", "dtStartTime", "dtEndDate", "dtEndTime"};
    const QStringList textFile = {"listFilename"};
    const QStringList typed = {"btnImportOpenFiles", "ListOfFiles", "btnAddSharepointURL"};
    const QStringList radios = {"scanForFiles", "useTextFile", "useListOfFiles"};
    const QList<QStringList> enabledBy = {scan, textFile, typed};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        control<QRadioButton>(radios[mode])->click();
        EXPECT_EQ(form->getFileMode(), mode);
        EXPECT_TRUE(form->hasChanged());
        for (int other = 0; other < 3; ++other)
            for (const QString &name : enabledBy[other])
                EXPECT_EQ(control(name)->isEnabled(), other == mode) << name.toStdString();
        form->saveSettings(settings());
        EXPECT_EQ(settings()->FileMode, mode);
    }
    // The subfolder box belongs to no mode.
    EXPECT_TRUE(control(QStringLiteral("search_subdir"))->isEnabled());
}

TEST_F(DefaultOfficeMain, DroppingASettingsFileAndAFolderAtOnce)
{
    const QString zdx = settingsFile(QStringLiteral("drop.zdx"), QStringLiteral("*.dropped"));
    const QString folder = testenv::makeTempDir(QStringLiteral("books"));
    control<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(4);
    form->handleDroppedFiles({zdx, folder});
    EXPECT_EQ(settings()->current_filename(), zdx);
    EXPECT_EQ(settings()->FileType, QStringLiteral("*.dropped"));
    EXPECT_EQ(shown(QStringLiteral("ListOfFiles")), folder + QStringLiteral("/*.*"));
    EXPECT_EQ(form->getFileMode(), 2);
    EXPECT_EQ(control<QTabWidget>(QStringLiteral("PageControl"))->currentWidget()->objectName(),
              QStringLiteral("sheetFiles"));
}

TEST_F(DefaultOfficeMain, OpeningAWorkbookAddsItToTheListAndWarns)
{
    const QString book = testenv::writeFile(dir + QStringLiteral("/book.xlsx"), "x");
    form->openFile(book);
    EXPECT_EQ(shown(QStringLiteral("ListOfFiles")), book);
    EXPECT_EQ(form->getFileMode(), 2);
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown.first().request.text,
              QStringLiteral("The Open command is ONLY to open Zandrel settings files (.ZDX)\r\nUse the Files To Process "
                             "tab to tell Zandrel where your Microsoft Excel files are."));
    EXPECT_EQ(presenter.shown.first().request.helpContext, 220);
}

TEST_F(DefaultOfficeMain, AQuotedListFileNameLosesItsQuotes)
{
    QLineEdit *edits[] = {control<widgets::TBrowseEdit>(QStringLiteral("listFilename"))->lineEdit(),
                          control<QLineEdit>(QStringLiteral("editFromFilename"))};
    for (QLineEdit *edit : edits) {
        edit->setText(QStringLiteral("\"/my files/list.txt\""));
        EXPECT_EQ(edit->text(), QStringLiteral("/my files/list.txt"));
    }
}

TEST_F(DefaultOfficeMain, ARunningWorkerLocksTheRunButtonsAndTheMonitor)
{
    auto *tabs = control<QTabWidget>(QStringLiteral("PageControl"));
    auto *search = control<QPushButton>(QStringLiteral("btnSearch"));
    auto *replace = control<QPushButton>(QStringLiteral("btnReplace"));
    tabs->setCurrentWidget(control(QStringLiteral("goSheet")));
    EXPECT_TRUE(form->monitorActive());
    tabs->setCurrentIndex(0);
    EXPECT_FALSE(form->monitorActive());

    form->increaseThreadCount();
    tabs->setCurrentWidget(control(QStringLiteral("goSheet")));
    EXPECT_FALSE(search->isEnabled());
    EXPECT_FALSE(replace->isEnabled());
    EXPECT_FALSE(form->monitorActive());

    form->reduceThreadCount();
    EXPECT_TRUE(search->isEnabled());
    EXPECT_TRUE(replace->isEnabled());
    EXPECT_TRUE(form->monitorActive());
}

TEST_F(DefaultOfficeMain, SearchAndReplaceStartRunsWithTheirOwnCopyOfTheLines)
{
    form->loadSettings(); // three empty lines
    settings()->line(0)->Search_Box = QStringLiteral("old");
    settings()->line(0)->Replace_Box = QStringLiteral("new");
    control<QLineEdit>(QStringLiteral("isoName"))->setText(QStringLiteral("Revision"));
    form->eachCommandLineParam(QStringLiteral("/report=/tmp/Report.xml"));

    form->findChild<QPushButton *>(QStringLiteral("btnSearch"))->click();
    form->findChild<QAction *>(QStringLiteral("Replace"))->trigger();
    ASSERT_EQ(form->runs.size(), 2u);
    EXPECT_TRUE(form->runs[0].justFind);
    EXPECT_FALSE(form->runs[1].justFind);
    TSettingsBaseWithList *run = form->runs[1].settings.settings();
    EXPECT_EQ(run->ISOName, QStringLiteral("Revision"));
    EXPECT_EQ(run->reportFilename, QStringLiteral("/tmp/Report.xml"));
    ASSERT_EQ(run->lineCount(), 3);
    EXPECT_NE(run->line(0), settings()->line(0));
    EXPECT_EQ(run->line(0)->Search_Box, QStringLiteral("old"));
    EXPECT_EQ(run->line(0)->Replace_Box, QStringLiteral("new"));
}

TEST_F(DefaultOfficeMain, ABlankListFileNameStopsTheStart)
{
    control<QRadioButton>(QStringLiteral("checkFromFile"))->click();
    control<QLineEdit>(QStringLiteral("editFromFilename"))->setText(QStringLiteral("   "));
    try {
        form->buttonReplaceClick(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Search/replace list filename is blank"));
    }
    EXPECT_TRUE(form->runs.empty());
}

TEST_F(DefaultOfficeMain, TheOfficeApplicationPanelFollowsTheMonitor)
{
    auto *panel = control(QStringLiteral("pnlOfficeRunning"));
    form->show();
    form->officeRunning = true;
    form->tick();
    EXPECT_FALSE(panel->isHidden());
    form->officeRunning = false;
    form->tick();
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(DefaultOfficeMain, TheStartFolderBoxShowsALibraryAddressWithoutItsCredentials)
{
    auto *box = control<widgets::TBrowseEdit>(QStringLiteral("startFolder"));
    const struct
    {
        const char *stored;
        const char *shown;
    } cases[] = {
        {"http://ann:s3cret@127.0.0.1:8080/Shared%20Documents/", "http://127.0.0.1:8080/Shared%20Documents/"},
        {"https://ann@sp.example/sites/a/Lib/", "https://sp.example/sites/a/Lib/"},
        {"http://sp.example/sites/a/Lib/", "http://sp.example/sites/a/Lib/"},
        {"/data/in", "/data/in"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        settings()->setStartFolder(QString::fromUtf8(c.stored));
        form->loadSettings();
        EXPECT_EQ(box->text(), QString::fromUtf8(c.shown));
        EXPECT_FALSE(form->hasChanged());
        // Kept in memory while the box shows that address: the run signs in with it.
        form->saveSettings(settings());
        EXPECT_EQ(settings()->getStartFolder(), QString::fromUtf8(c.stored));
    }

    // Another address typed into the box is taken as typed.
    settings()->setStartFolder(QStringLiteral("http://ann:s3cret@127.0.0.1:8080/lib/"));
    form->loadSettings();
    box->setText(QStringLiteral("http://127.0.0.1:8080/other/"));
    form->saveSettings(settings());
    EXPECT_EQ(settings()->getStartFolder(), QStringLiteral("http://127.0.0.1:8080/other/"));
}

TEST_F(DefaultOfficeMain, SettingsSentByEmailCarryNoPasswords)
{
    control<QLineEdit>(QStringLiteral("password"))->setText(QStringLiteral("open sesame"));
    control<QLineEdit>(QStringLiteral("unprotectPassword"))->setText(QStringLiteral("unlock"));
    TEmailAttachments files;
    QString name;
    QString version;
    form->attachments(files, name, version);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().second, 1);
    EXPECT_TRUE(files.first().first.endsWith(QStringLiteral("/send_to_settings.zdx")));
    EXPECT_EQ(QFileInfo(QFileInfo(files.first().first).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    const QByteArray text = testenv::readFile(files.first().first);
    EXPECT_FALSE(text.contains("open sesame"));
    EXPECT_FALSE(text.contains("unlock"));
    EXPECT_EQ(name, QStringLiteral("Microsoft Excel"));
    EXPECT_EQ(version, QStringLiteral("(Unknown - couldn't create Nobody.Application object)"));
    // The window keeps its passwords.
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("password"))->text(), QStringLiteral("open sesame"));
}

TEST_F(DefaultOfficeMain, CommandLinePathsGoToTheTypedList)
{
    const QString folder = testenv::makeTempDir(QStringLiteral("cmdline"));
    for (const QString &p : {folder, QStringLiteral("/data/*.xlsx"), QStringLiteral("-debug"),
                             QStringLiteral("/REPORT=/tmp/Out.XML")})
        form->eachCommandLineParam(p);
    EXPECT_EQ(shown(QStringLiteral("ListOfFiles")),
              folder + QStringLiteral("/*.*\n/data/*.xlsx\n-debug"));
    EXPECT_EQ(form->getFileMode(), 2);
    EXPECT_EQ(form->reportFilename, QStringLiteral("/tmp/Out.XML"));
    EXPECT_TRUE(presenter.shown.isEmpty());

    // A value longer than 255 characters is refused, never cut.
    form->eachCommandLineParam(QStringLiteral("/report=") + QString(256, QLatin1Char('r')));
    EXPECT_EQ(form->reportFilename, QStringLiteral("/tmp/Out.XML"));
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(presenter.shown.first().request.text.startsWith(QStringLiteral("Invalid command line parameter /report=")));
}

// Option changes mark the document modified; the date and time pickers and the restart file
// do not.
TEST_F(DefaultOfficeMain, WhichChangesMarkTheDocumentModified)
{
    struct Change
    {
        const char *control;
        QVariant value;
        bool marks;
    };
    const Change changes[] = {
        {"startFolder", QStringLiteral("/elsewhere"), true},
        {"ExeLocation", QStringLiteral("/opt/x"), true},
        {"listFilename", QStringLiteral("/l.txt"), true},
        {"ListOfFiles", QStringLiteral("/a.xlsx"), true},
        {"fileType", QStringLiteral("*.xlsm"), true},
        {"RestartDocCount", 5, true},
        {"isoIncrement", QStringLiteral("0.5"), true},
        {"dtStartDate", 45001.0, false},
        {"dtEndTime.checked", true, false},
        {"restartFilename", QStringLiteral("/r.txt"), false},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.control);
        form->SetHasChanged(false);
        edit(QString::fromLatin1(c.control), c.value);
        EXPECT_EQ(form->hasChanged(), c.marks);
    }
    // Boxes mark it when the user clicks them.
    form->SetHasChanged(false);
    control<QCheckBox>(QStringLiteral("backupMode"))->click();
    EXPECT_TRUE(form->hasChanged());
}

TEST_F(DefaultOfficeMain, TheBlockIdIsTakenOnceFromTheOlderRegistry)
{
    const QString key = QStringLiteral("SOFTWARE\\Velmora\\Zandrel");
    {
        TRegistry reg(store);
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(QStringLiteral("BlockID"), QStringLiteral("B-17"));
    }
    form.reset();
    freshStart();
    form.reset(new TTestOfficeForm);
    form->afterConstruction();
    EXPECT_EQ(form->blockId(), QStringLiteral("B-17"));
    EXPECT_FALSE(store->keyExists(platform::RegistryRoot::CurrentUser, key));
}

TEST_F(DefaultOfficeMain, TheLookInPopupTicksEveryPartWithoutTouchingTheLines)
{
    form->loadSettings();
    const int lineRanges = settings()->line(0)->Ranges;
    form->findChild<QAction *>(QStringLiteral("Checkall1"))->trigger();
    EXPECT_EQ(shown(QStringLiteral("lookInType")), 0x1FFF);
    EXPECT_TRUE(control<QWidget>(QStringLiteral("lblLookIn"))->property("text").toString().endsWith(QStringLiteral(" (13)")));
    EXPECT_EQ(settings()->line(0)->Ranges, lineRanges);
    form->findChild<QAction *>(QStringLiteral("Uncheckall1"))->trigger();
    EXPECT_EQ(shown(QStringLiteral("lookInType")), 0);
    EXPECT_TRUE(presenter.shown.isEmpty());
}

TEST_F(DefaultOfficeMain, ImportAppendsToTheGridWhichBecomesTheSourceAndExportWritesIt)
{
    settings()->CheckFromFile = true;
    settings()->SearchLines->Clear();
    form->loadSettings(); // a list file as the source: no rows
    const QString file = testenv::writeFile(dir + QStringLiteral("/lines.csv"), "x");
    script({mrOk});
    answerFileDialog(file);
    form->importButtonClick(); // the button row is disabled while the list file is the source
    EXPECT_TRUE(control<QRadioButton>(QStringLiteral("checkFromGrid"))->isChecked());
    EXPECT_TRUE(form->hasChanged());

    script({mrOk});
    answerFileDialog(dir + QStringLiteral("/out.csv"));
    control<QPushButton>(QStringLiteral("exportButton"))->click();
    EXPECT_TRUE(control<QPushButton>(QStringLiteral("exportButton"))->isEnabled());
    EXPECT_EQ(form->exported, dir + QStringLiteral("/out.csv"));
    EXPECT_EQ(form->exportedFinds, QStringList{QStringLiteral("lines.csv")});
}

TEST_F(DefaultOfficeMain, SharePointButtonsTakeTheSignedInAddress)
{
    // The dialog starts from an address the user copied; OK gives it with the credentials,
    // which neither the box nor the list shows and the settings get whole, whatever the user
    // name and password hold.
    const QString shown = QStringLiteral("http://sp.example/sites/a/Lib/");
    QGuiApplication::clipboard()->setText(shown);
    const struct
    {
        const char *user;
        const char *password;
    } cases[] = {
        {"ann", "pw"},
        {"ann@corp.example", "pa/ss"},
        {"ann", "p@ss:w#rd?"},
        {"ann", "50% off"},
        {"ann", "a%2Fb%zz"},
        {"änn", "pässwört €"},
    };
    auto *box = control<widgets::TBrowseEdit>(QStringLiteral("startFolder"));
    auto *list = control<QPlainTextEdit>(QStringLiteral("ListOfFiles"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password);
        const QString user = QString::fromUtf8(c.user);
        const QString password = QString::fromUtf8(c.password);
        presenter.whileShown = [&](const TDialogRequest &request) {
            auto *auth = qobject_cast<TfrmSharePointAuth *>(request.form);
            if (request.kind != TDialogRequest::Form || !auth)
                return;
            auth->edtUserName->setText(user);
            auth->edtPassword->setText(password);
        };
        const auto expectCredentials = [&](const QString &address) {
            QString gotUser, gotPassword;
            EXPECT_EQ(SharePointUrlSplitCredentials(address, gotUser, gotPassword), shown);
            EXPECT_EQ(gotUser, user);
            EXPECT_EQ(gotPassword, password);
        };

        // The dialog starts from the copied address, not from the previous case's.
        control<QRadioButton>(QStringLiteral("scanForFiles"))->click();
        box->setText(QString());
        script({mrOk, mrOk});
        control<QPushButton>(QStringLiteral("btnSelectSharepointURL"))->click();
        EXPECT_EQ(box->text(), shown);

        control<QRadioButton>(QStringLiteral("useListOfFiles"))->click();
        list->setPlainText(QStringLiteral("/data/a.xlsx"));
        script({mrOk, mrOk});
        control<QPushButton>(QStringLiteral("btnAddSharepointURL"))->click();
        EXPECT_EQ(list->toPlainText(), QStringLiteral("/data/a.xlsx\n") + shown);

        form->saveSettings(settings());
        expectCredentials(settings()->getStartFolder());
        const QStringList lines = settings()->ListOfFiles.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines.at(0), QStringLiteral("/data/a.xlsx"));
        expectCredentials(lines.at(1));
        for (const QString &text : {box->text(), list->toPlainText()}) {
            EXPECT_FALSE(text.contains(password));
            EXPECT_FALSE(text.contains(sharepoint::encodeCredential(password)));
        }
    }

    // Cancel changes nothing.
    presenter.whileShown = {};
    script({mrCancel});
    control<QPushButton>(QStringLiteral("btnAddSharepointURL"))->click();
    EXPECT_EQ(list->toPlainText(), QStringLiteral("/data/a.xlsx\n") + shown);
}

TEST_F(DefaultOfficeMain, TheListOfFilesShowsLibraryAddressesWithoutTheirCredentials)
{
    // Loaded from settings, each address line is shown without its credentials and goes back
    // whole; a line the user rewrote is taken as it now reads.
    const QString stored = QStringLiteral("/data/a.xlsx\n"
                                          "http://ann:s3cret@127.0.0.1:8080/Shared%20Documents/*.xlsx\n"
                                          "https://bob:p%2Fw%40x@sp.example/sites/a/Lib/b.xlsx\n"
                                          "http://sp.example/plain/");
    settings()->ListOfFiles = stored;
    form->loadSettings();
    auto *list = control<QPlainTextEdit>(QStringLiteral("ListOfFiles"));
    EXPECT_EQ(list->toPlainText(), QStringLiteral("/data/a.xlsx\n"
                                                  "http://127.0.0.1:8080/Shared%20Documents/*.xlsx\n"
                                                  "https://sp.example/sites/a/Lib/b.xlsx\n"
                                                  "http://sp.example/plain/"));
    EXPECT_FALSE(form->hasChanged());
    form->saveSettings(settings());
    EXPECT_EQ(settings()->ListOfFiles, stored);

    list->setPlainText(list->toPlainText().replace(QStringLiteral("b.xlsx"), QStringLiteral("c.xlsx")));
    form->saveSettings(settings());
    EXPECT_EQ(settings()->ListOfFiles, QStringLiteral("/data/a.xlsx\n"
                                                      "http://ann:s3cret@127.0.0.1:8080/Shared%20Documents/*.xlsx\n"
                                                      "https://sp.example/sites/a/Lib/c.xlsx\n"
                                                      "http://sp.example/plain/"));
}
