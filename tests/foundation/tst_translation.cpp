/*
 * Tests the translation layer: escaping and unescaping of language-file values, numbered texts
 * looked up through the installed string loader, and filling a dialog's widgets from the file
 * section named after its class. Most tests copy a language file from the test data into a
 * temporary folder, so write-backs and deleted folders never touch the data. Each test installs
 * its loader through LoaderScope, which puts library mode back when the scope ends, so later tests
 * start from built-in texts. TestForm gives the window tests known English texts to compare
 * against. The last test swaps loaders while worker threads keep translating.
 */
#include "foundation/core/LoadStrings.h"
#include "foundation/core/ZqIniFiles.h"
#include "foundation/gui/TranslationAdapters.h"
#include "platform/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Copies a file from the test data's lang folder into a temporary folder under the same name and
// returns the copy's path, so tests may save to it or remove its folder.
QString copyOfData(const QString &name)
{
    const QString dir = testenv::makeTempDir(QStringLiteral("tr"));
    const QString target = dir + QLatin1Char('/') + name;
    testenv::writeFile(target, testenv::readFile(testenv::dataPath(ZANDREL_TEST_DATA, QStringLiteral("lang/") + name)));
    return target;
}

// Installs a loader for one test and goes back to library mode afterwards.
class LoaderScope
{
public:
    // The scope keeps its own reference to the loader it installs, so a test can call
    // setWriteBack, writeBackValue or MakeUntranslatable on the same object that TranslateStr and
    // TranslateFmt use.
    explicit LoaderScope(const QString &fileName) : loader(std::make_shared<TStringLoader>(fileName))
    {
        SetStringLoader(loader);
    }
    // Installing null returns to library mode; because this runs in the destructor, the reset also
    // happens when a fatal ASSERT ends the test early.
    ~LoaderScope() { SetStringLoader(nullptr); }
    std::shared_ptr<TStringLoader> loader;
};

// A dialog with a widget of each kind the translation adapters handle. Object names are the keys
// inside the section named by vclClassName. GetPreviousName answers oldName for renamedBtn and the
// name itself for every other widget, so the renamed button's translation is looked up under its
// older key.
class TestForm : public QDialog, public ITranslatableForm
{
public:
    TestForm()
    {
        setObjectName(QStringLiteral("TestForm"));
        setWindowTitle(QStringLiteral("Test window"));
        auto *layout = new QVBoxLayout(this);
        // Names each widget and puts it into the layout. Being generic, it returns the pointer
        // with its own type, so the members can be assigned without a cast.
        auto add = [&](auto *w, const char *name) {
            w->setObjectName(QString::fromLatin1(name));
            layout->addWidget(w);
            return w;
        };
        lblName = add(new QLabel(QStringLiteral("&Name"), this), "lblName");
        lblEmpty = add(new QLabel(this), "lblEmpty");
        okBtn = add(new QPushButton(QStringLiteral("OK"), this), "okBtn");
        okBtn->setToolTip(QStringLiteral("Save changes"));
        cancelBtn = add(new QPushButton(QStringLiteral("Cancel"), this), "cancelBtn");
        keepBtn = add(new QPushButton(QStringLiteral("Keep"), this), "keepBtn");
        emptyBtn = add(new QPushButton(QStringLiteral("Empty translation"), this), "emptyBtn");
        missingBtn = add(new QPushButton(QStringLiteral("Not in the file"), this), "missingBtn");
        renamedBtn = add(new QPushButton(QStringLiteral("Renamed"), this), "renamedBtn");
        grpOptions = add(new QGroupBox(QStringLiteral("Options"), this), "grpOptions");
        // Parented to the group box instead of the layout, so its caption is only translated if
        // the loader reaches widgets nested below other widgets.
        chkCase = new QCheckBox(QStringLiteral("Match case"), grpOptions);
        chkCase->setObjectName(QStringLiteral("chkCase"));
        edtFind = add(new QLineEdit(QStringLiteral("find"), this), "edtFind");
        // A password field: the tests expect its text to be neither translated nor recorded in the
        // language file.
        edtPassword = add(new QLineEdit(QStringLiteral("s3cret"), this), "edtPassword");
        edtPassword->setEchoMode(QLineEdit::Password);
        cmbType = add(new QComboBox(this), "cmbType");
        cmbType->addItems({QStringLiteral("Plain"), QStringLiteral("Tressel"), QStringLiteral("Regular expression"),
                           QStringLiteral("Fourth"), QStringLiteral("Fifth")});
        // The selection is on the last of five items, beyond what a shorter translated list
        // covers, so the item tests can check that completing the list keeps index 4.
        cmbType->setCurrentIndex(4);
        lstParts = add(new QListWidget(this), "lstParts");
        lstParts->addItems({QStringLiteral("Cells"), QStringLiteral("Headers")});
        // Checks the second item so the item tests can see that translating the list keeps check
        // states.
        lstParts->item(1)->setCheckState(Qt::Checked);
        tabs = add(new QTabWidget(this), "tabs");
        // Created without a parent; addTab takes ownership, and the object name is the key for the
        // tab's caption and hint.
        tabGeneral = new QWidget;
        tabGeneral->setObjectName(QStringLiteral("tabGeneral"));
        tabs->addTab(tabGeneral, QStringLiteral("General"));
        mnuFile = new QMenu(QStringLiteral("&File"), this);
        mnuFile->setObjectName(QStringLiteral("mnuFile"));
        actOpen = new QAction(QStringLiteral("&Open..."), mnuFile);
        actOpen->setObjectName(QStringLiteral("actOpen"));
        mnuFile->addAction(actOpen);
        // A toolkit dialog rather than the native one, so its own child widgets exist. Its title
        // and name filters are translated, while its inner combo boxes must not be recorded.
        dlgOpen = new QFileDialog(this, QStringLiteral("Choose a file"));
        dlgOpen->setObjectName(QStringLiteral("dlgOpen"));
        dlgOpen->setOption(QFileDialog::DontUseNativeDialog);
        dlgOpen->setNameFilters({QStringLiteral("Workbooks (*.xlsx)"), QStringLiteral("All files (*)")});
    }

    // Names the file section that holds this window's texts. The section is also where write-back
    // records missing window texts.
    QString vclClassName() const override { return QStringLiteral("TTestForm"); }
    QString GetPreviousName(const QString &name) const override
    {
        return name == QLatin1String("renamedBtn") ? QStringLiteral("oldName") : name;
    }

    QLabel *lblName, *lblEmpty;
    QPushButton *okBtn, *cancelBtn, *keepBtn, *emptyBtn, *missingBtn, *renamedBtn;
    QGroupBox *grpOptions;
    QCheckBox *chkCase;
    QLineEdit *edtFind, *edtPassword;
    QComboBox *cmbType;
    QListWidget *lstParts;
    QTabWidget *tabs;
    QWidget *tabGeneral;
    QMenu *mnuFile;
    QAction *actOpen;
    QFileDialog *dlgOpen;
};

// Collects every item text in order so a whole list can be compared in one expectation.
QStringList comboItems(const QComboBox *cb)
{
    QStringList items;
    for (int i = 0; i < cb->count(); ++i)
        items.append(cb->itemText(i));
    return items;
}

} // namespace

// ---- Escapes ------------------------------------------------------------------------------

TEST(Translation, UnescapeReadsEscapes)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Line1\\nLine2\\t\\101"), QStringLiteral("Line1\nLine2\tA")},
        {QStringLiteral("\\q and \\8"), QStringLiteral("\\q and \\8")},
        {QStringLiteral("C:\\temp"), QStringLiteral("C:\temp")},
        {QStringLiteral("a\\\\b"), QStringLiteral("a\\b")},
        {QStringLiteral("\\a\\b\\e\\f\\v\\r"), QStringLiteral("\a\b\x1b\f\v\r")},
        {QStringLiteral("\\351t\\351"), QStringLiteral(u"\u00e9t\u00e9")}, // a byte through Windows-1252
        {QStringLiteral("\\200\\201"), QStringLiteral(u"\u20ac\u0081")},   // the euro sign, and a hole of the page
        {QStringLiteral("\\000x"), QString(QChar(0)) + QLatin1Char('x')},
    };
    for (const auto &[escaped, text] : cases)
        EXPECT_EQ(UnescapeTranslation(escaped), text) << escaped.toStdString();
}

// Tab, CR and backslash get letter escapes, and a control character without one gets three octal
// digits, as \001 shows. Characters above 127, DEL included, are left as they are.
TEST(Translation, EscapeRoundTrips)
{
    EXPECT_EQ(EscapeTranslation(QStringLiteral("a\tb\rc\\d") + QChar(1)), QStringLiteral("a\\tb\\rc\\\\d\\001"));
    EXPECT_EQ(EscapeTranslation(QStringLiteral(u"\u00e9\u20ac\x7f")), QStringLiteral(u"\u00e9\u20ac\x7f"));

    // Every code point below 300, plus CJK text and literal backslash sequences. Escaping must
    // leave no character below 32, and unescaping must give back the exact input. That includes
    // the literal \n and \101, whose backslashes therefore have to be escaped.
    QString all;
    for (int c = 0; c < 300; ++c)
        all += QChar(c);
    all += QStringLiteral(u"\u4e2d\u6587 \\n \\101");
    const QString escaped = EscapeTranslation(all);
    for (const QChar c : escaped)
        EXPECT_GE(c.unicode(), 32) << "control character left in " << escaped.toStdString();
    EXPECT_EQ(UnescapeTranslation(escaped), all);
}

// A backslash followed by a digit commits to an octal code. Fewer than three digits, a non-octal
// digit among them, a value above 377, or a lone trailing backslash each throw. The message is the
// reason, a blank line, and then the whole value.
TEST(Translation, MalformedEscapesRaiseWithTheValue)
{
    const std::pair<const char *, const char *> cases[] = {
        {"x\\400", "\\OOO Maximum octal value is \\377:"},
        {"\\18", "\\OOO You must specify all 3 octal digits (Leading zeros are required)"},
        {"\\1a1", "\\OOO You must specify all 3 octal digits (Leading zeros are required)"},
        {"ends in \\", "Trailing \\ needs to be followed by another \\ or 3 Octal digits"},
        {"ends in \\12", "\\OOO Expecting 3 trailing octal digits"},
        {"\\7", "\\OOO Expecting 3 trailing octal digits"},
    };
    for (const auto &[value, reason] : cases) {
        try {
            UnescapeTranslation(QString::fromUtf8(value));
            // Reached only when no exception was thrown; the loop goes on with the next case
            // either way.
            ADD_FAILURE() << "no error for " << value;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(reason) + QStringLiteral("\r\n\r\n") + QString::fromUtf8(value));
            EXPECT_EQ(e.HelpContext(), 530);
        }
    }
}

// ---- Numbered texts -----------------------------------------------------------------------

TEST(Translation, LibraryModeAnswersBuiltInTexts)
{
    // With no loader installed, GetStringLoader answers a library-mode loader and returns that
    // same object on repeated calls. Built-in texts come back unchanged, and TranslateFmt formats
    // them.
    SetStringLoader(nullptr);
    const std::shared_ptr<TStringLoader> loader = GetStringLoader();
    EXPECT_TRUE(loader->myIsLibrary());
    EXPECT_EQ(GetStringLoader(), loader);
    EXPECT_EQ(TranslateStr(100, QStringLiteral("Files: %s")), QStringLiteral("Files: %s"));
    EXPECT_EQ(TranslateFmt(101, QStringLiteral("%d files"), {3}), QStringLiteral("3 files"));
    // An argument that does not fit the placeholder gives FormatErr, the number, a colon and the
    // unformatted built-in text, rather than an exception.
    EXPECT_EQ(TranslateFmt(12, QStringLiteral("Count %d"), {QStringLiteral("text")}), QStringLiteral("FormatErr(12):Count %d"));
}

// Stored values are unescaped when read (103, 104). An absent number or a negative one answers the
// built-in text. Number 102's stored value cannot be unescaped, and TranslateStr passes that
// exception on, unlike TranslateFmt below.
TEST(Translation, NumberedTextsFromTheFile)
{
    LoaderScope scope(copyOfData(QStringLiteral("German.ini")));
    EXPECT_FALSE(scope.loader->myIsLibrary());
    EXPECT_EQ(TranslateStr(103, QStringLiteral("x")), QStringLiteral("Zeile1\nZeile2\tA"));
    EXPECT_EQ(TranslateStr(104, QStringLiteral("x")), QStringLiteral("C:\temp\\quelle"));
    EXPECT_EQ(TranslateStr(999, QStringLiteral("Built in")), QStringLiteral("Built in"));
    EXPECT_EQ(TranslateStr(-1, QStringLiteral("Never translated")), QStringLiteral("Never translated"));
    EXPECT_THROW(TranslateStr(102, QStringLiteral("End")), Exception);
}

// TranslateFmt formats the translation when it fits the arguments, otherwise the built-in format.
// Only when neither fits does it answer FormatErr(number): with the built-in format. A translation
// that cannot be read, like 102, also falls back instead of throwing. Case 103 shows that a text
// without placeholders is returned as translated when no arguments are given.
TEST(Translation, TranslateFmtFallsBackToBuiltInFormat)
{
    LoaderScope scope(copyOfData(QStringLiteral("German.ini")));
    struct Case
    {
        int number;
        const char *format;
        FormatArgs args;
        const char *expected;
    };
    const Case cases[] = {
        {101, "%d files", {3}, "3 Dateien"},                          // translated
        {100, "Files: %d", {3}, "Files: 3"},                          // translation does not fit
        {102, "End %d", {3}, "End 3"},                                // translation cannot be read
        {999, "%s of %d", {QStringLiteral("1"), 2}, "1 of 2"},        // no translation
        {12, "Count %d", {QStringLiteral("text")}, "FormatErr(12):Count %d"}, // nothing fits
        {101, "%d files", {QStringLiteral("x")}, "FormatErr(101):%d files"},
        {103, "no placeholder", {}, "Zeile1\nZeile2\tA"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranslateFmt(c.number, QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected))
            << c.number << " " << c.format;
}

// A missing language file does not put the loader in library mode. Lookups simply find nothing and
// answer built-in texts, and reading alone does not create the file.
TEST(Translation, MissingFileGivesEmptyTranslation)
{
    const QString file = testenv::makeTempDir(QStringLiteral("tr")) + QStringLiteral("/none.ini");
    LoaderScope scope(file);
    EXPECT_FALSE(scope.loader->myIsLibrary());
    EXPECT_EQ(TranslateStr(100, QStringLiteral("Files")), QStringLiteral("Files"));
    EXPECT_FALSE(QFile::exists(file));
}

// The encoding cache says UTF-8, but the file is not: the loader answers built-in texts.
TEST(Translation, UnreadableFileGivesLibraryMode)
{
    const QString dir = testenv::makeTempDir(QStringLiteral("tr"));
    // The encoding cache is encodings.cfg in the language file's folder, with a CodePages section
    // keyed by file name.
    testenv::writeFile(dir + QStringLiteral("/encodings.cfg"), "[CodePages]\r\nBad.ini=65001\r\n");
    testenv::writeFile(dir + QStringLiteral("/Bad.ini"), "[global]\r\n100=\xe9t\xe9\r\n");
    LoaderScope scope(dir + QStringLiteral("/Bad.ini"));
    // Unlike a missing file, a file that cannot be decoded in its recorded encoding puts the
    // loader in library mode.
    EXPECT_TRUE(scope.loader->myIsLibrary());
    EXPECT_EQ(TranslateStr(100, QStringLiteral("summer")), QStringLiteral("summer"));
}

// With write-back on, a missed lookup stores the built-in text, escaped, under its number in the
// global section and still answers the built-in text. Rereading from disk shows the entry was
// saved before the scope ended.
TEST(Translation, WriteBackAddsMissingTexts)
{
    const QString file = copyOfData(QStringLiteral("German.ini"));
    LoaderScope scope(file);
    scope.loader->setWriteBack(true);
    EXPECT_EQ(TranslateStr(500, QStringLiteral("Tab\there")), QStringLiteral("Tab\there"));
    TZqMemIniFile reread(file);
    EXPECT_EQ(reread.ReadString(QStringLiteral("global"), QStringLiteral("500"), QString()), QStringLiteral("Tab\\there"));
}

// Replacing the temporary folder with a plain file of the same path makes saving impossible. The
// failed writeBackValue then switches write-back off and the loader to library mode. Even 101,
// which the file translates, now answers its built-in text.
TEST(Translation, FailedWriteBackTurnsToLibraryMode)
{
    const QString file = copyOfData(QStringLiteral("German.ini"));
    LoaderScope scope(file);
    // The folder becomes a plain file: the language file cannot be saved any more.
    const QString folder = QFileInfo(file).absolutePath();
    QDir(folder).removeRecursively();
    testenv::writeFile(folder, "not a folder");

    scope.loader->writeBackValue(QStringLiteral("global"), QStringLiteral("7"), QStringLiteral("x"));
    EXPECT_TRUE(scope.loader->myIsLibrary());
    EXPECT_FALSE(scope.loader->writeBack());
    EXPECT_EQ(TranslateStr(101, QStringLiteral("%d files")), QStringLiteral("%d files"));
}

// ---- Windows ------------------------------------------------------------------------------

TEST(Translation, WindowTextsComeFromItsSection)
{
    const QString file = copyOfData(QStringLiteral("German.ini"));
    LoaderScope scope(file);
    TestForm form;
    // Marked before LoadForm so that the load skips keepBtn's caption, which therefore stays
    // English below.
    scope.loader->MakeUntranslatable(form.keepBtn, QStringLiteral("caption"));
    // Fills the form from its section, using keys made of object name, a dot and a property such
    // as Caption, Hint, Text or Filter, as the write-back test shows. Item lists are left alone
    // here.
    LoadForm(*scope.loader, &form);

    EXPECT_EQ(form.windowTitle(), QStringLiteral("Testfenster"));
    // Translations may differ from the English in more than words, as the added colon shows.
    EXPECT_EQ(form.lblName->text(), QStringLiteral("&Name:"));
    EXPECT_EQ(form.lblEmpty->text(), QString()); // an empty caption is not looked up
    EXPECT_EQ(form.okBtn->text(), QStringLiteral(u"&\u00dcbernehmen"));
    EXPECT_EQ(form.okBtn->toolTip(), QStringLiteral(u"\u00c4nderungen speichern"));
    EXPECT_EQ(form.cancelBtn->text(), QStringLiteral("Cancel"));
    // The original tooltip was empty, yet a stored hint is applied, unlike an empty caption.
    EXPECT_EQ(form.cancelBtn->toolTip(), QStringLiteral(u"Abbrechen und schlie\u00dfen")); // empty hint looked up
    EXPECT_EQ(form.keepBtn->text(), QStringLiteral("Keep"));
    // Neither an empty stored value nor a name absent from the section changes the widget's text.
    EXPECT_EQ(form.emptyBtn->text(), QStringLiteral("Empty translation"));
    EXPECT_EQ(form.missingBtn->text(), QStringLiteral("Not in the file"));
    // Found through GetPreviousName under the button's older key.
    EXPECT_EQ(form.renamedBtn->text(), QStringLiteral(u"Fr\u00fcherer Name"));
    EXPECT_EQ(form.grpOptions->title(), QStringLiteral("Optionen"));
    EXPECT_EQ(form.chkCase->text(), QStringLiteral(u"Gro\u00df-/Kleinschreibung"));
    EXPECT_EQ(form.edtFind->text(), QStringLiteral("suchen"));
    // The password keeps its text even though a Text entry could be looked up for line edits.
    EXPECT_EQ(form.edtPassword->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(form.tabs->tabText(0), QStringLiteral("Allgemein"));
    EXPECT_EQ(form.tabs->tabToolTip(0), QStringLiteral("Allgemeine Einstellungen"));
    EXPECT_EQ(form.mnuFile->title(), QStringLiteral("&Datei"));
    EXPECT_EQ(form.actOpen->text(), QStringLiteral(u"\u00d6&ffnen"));
    EXPECT_EQ(form.actOpen->toolTip(), QStringLiteral(u"Datei \u00f6ffnen"));
    EXPECT_EQ(form.dlgOpen->windowTitle(), QStringLiteral(u"Datei w\u00e4hlen"));
    EXPECT_EQ(form.dlgOpen->nameFilters(),
              (QStringList{QStringLiteral("Arbeitsmappen (*.xlsx)"), QStringLiteral("Alle Dateien (*)")}));
    // LoadForm also sets the window's font family, which NamedSectionForAnyWidget checks is not
    // applied by LoadFormStrings.
    EXPECT_EQ(form.font().family(), QStringLiteral("MS Shell Dlg 2"));
    // Item lists are translated on request only.
    EXPECT_EQ(form.cmbType->itemText(0), QStringLiteral("Plain"));

    // Nothing was written: the file is as it was.
    EXPECT_EQ(testenv::readFile(file), testenv::readFile(testenv::dataPath(ZANDREL_TEST_DATA, QStringLiteral("lang/German.ini"))));
}

// A translator's build records the window's English texts in the file; never a password.
TEST(Translation, WriteBackRecordsMissingWindowTexts)
{
    const QString file = testenv::makeTempDir(QStringLiteral("tr")) + QStringLiteral("/New.ini");
    // The file starts with nothing but an empty global section, so every non-empty window text is
    // missing from it and gets recorded.
    testenv::writeFile(file, "[global]\r\n");
    LoaderScope scope(file);
    scope.loader->setWriteBack(true);
    TestForm form;
    LoadForm(*scope.loader, &form);
    // LoadCombos is called as well, so any combo box reachable from the form, including those
    // inside the file dialog, has a chance to be recorded.
    LoadCombos(*scope.loader, &form);

    TZqMemIniFile reread(file);
    QStringList lines;
    reread.ReadSectionValues(QStringLiteral("TTestForm"), lines);
    // The window title goes under the window's own object name. The file dialog's name filters are
    // joined with ;; into one value.
    for (const char *line : {"TestForm.Caption=Test window", "okBtn.Caption=OK", "okBtn.Hint=Save changes",
                             "edtFind.Text=find", "actOpen.Caption=&Open...", "tabGeneral.Caption=General",
                             "dlgOpen.Filter=Workbooks (*.xlsx);;All files (*)"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    // Neither the password text nor the empty label caption may appear, and the empty cancelBtn
    // hint must not be recorded either.
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QLatin1String("s3cret")));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QLatin1String("lblEmpty")));
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QLatin1String("cancelBtn.Hint")));
    // Combo boxes of the file dialog are the toolkit's: nothing of theirs is recorded.
    EXPECT_FALSE(testenv::readFile(file).contains("Combo"));
}

TEST(Translation, WindowWithoutLanguageFileKeepsItsTexts)
{
    // An empty file name gives a loader under which loading a window or its lists changes no text.
    LoaderScope scope{QString()};
    TestForm form;
    LoadForm(*scope.loader, &form);
    LoadCombos(*scope.loader, &form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Test window"));
    EXPECT_EQ(form.okBtn->text(), QStringLiteral("OK"));
    EXPECT_EQ(comboItems(form.cmbType).first(), QStringLiteral("Plain"));
    // The font family is set even without a language file.
    EXPECT_EQ(form.font().family(), QStringLiteral("MS Shell Dlg 2"));
}

// LoadFormStrings works on any widget with a section given by name, here in lower case, so section
// names are matched without regard to case.
TEST(Translation, NamedSectionForAnyWidget)
{
    LoaderScope scope(copyOfData(QStringLiteral("German.ini")));
    QWidget window;
    auto *ok = new QPushButton(QStringLiteral("OK"), &window);
    ok->setObjectName(QStringLiteral("okBtn"));
    LoadFormStrings(*scope.loader, &window, QStringLiteral("ttestform"));
    EXPECT_EQ(ok->text(), QStringLiteral(u"&\u00dcbernehmen"));
    // Unlike LoadForm, this call does not change the window's font family.
    EXPECT_NE(window.font().family(), QStringLiteral("MS Shell Dlg 2"));
}

// The translated list for cmbType has fewer items than the combo. The leading items are replaced,
// the English remainder is kept, and selection and check states survive. Both completed lists are
// written back with escaped \r\n between items, although write-back was never switched on.
TEST(Translation, ShortItemListIsCompletedAndWrittenBack)
{
    const QString file = copyOfData(QStringLiteral("German.ini"));
    LoaderScope scope(file);
    TestForm form;
    LoadCombos(*scope.loader, &form);
    LoadCheckListBox(*scope.loader, form.lstParts);

    EXPECT_EQ(comboItems(form.cmbType), (QStringList{QStringLiteral("Normal"), QStringLiteral("Tressel"),
                                                     QStringLiteral(u"Regul\u00e4rer Ausdruck"),
                                                     QStringLiteral("Fourth"), QStringLiteral("Fifth")}));
    EXPECT_EQ(form.cmbType->currentIndex(), 4);
    EXPECT_EQ(form.lstParts->item(0)->text(), QStringLiteral("Zellen"));
    EXPECT_EQ(form.lstParts->item(1)->text(), QStringLiteral("Kopfzeilen"));
    EXPECT_EQ(form.lstParts->item(1)->checkState(), Qt::Checked);

    TZqMemIniFile reread(file);
    EXPECT_EQ(reread.ReadString(QStringLiteral("TTestForm"), QStringLiteral("cmbType.items"), QString()),
              QStringLiteral(u"Normal\\r\\nTressel\\r\\nRegul\u00e4rer Ausdruck\\r\\nFourth\\r\\nFifth"));
    EXPECT_EQ(reread.ReadString(QStringLiteral("TTestForm"), QStringLiteral("lstParts.items"), QString()),
              QStringLiteral("Zellen\\r\\nKopfzeilen"));
}

// A completed item list is saved in the encoding the file was read in, comments kept.
TEST(Translation, ItemWriteBackKeepsEncodingAndComments)
{
    // The section holds two items for a five-item combo, so loading must complete and save the
    // list. The comment lines and umlauts show whether comments and characters survive each
    // encoding.
    const QString text = QStringLiteral(u"; Kommentar f\u00fcr \u00dcbersetzer\r\n[TTestForm]\r\n; Liste\r\n"
                                        u"cmbType.items=Gr\u00f6\u00dfe\\r\\nBreite\r\n");
    const QStringList expectedLines = {
        QStringLiteral(u"; Kommentar f\u00fcr \u00dcbersetzer"), QStringLiteral("[TTestForm]"), QStringLiteral("; Liste"),
        QStringLiteral(u"cmbType.items=Gr\u00f6\u00dfe\\r\\nBreite\\r\\nRegular expression\\r\\nFourth\\r\\nFifth")};
    struct Case
    {
        const char *name;
        platform::TextEncoding encoding;
    };
    const Case cases[] = {
        {"utf8-bom", platform::TextEncoding::utf8(true)},
        {"utf8", platform::TextEncoding::utf8(false)},
        {"utf16le", platform::TextEncoding::utf16LE()},
        {"utf16be", platform::TextEncoding::utf16BE()},
        {"windows-1252", platform::TextEncoding::fromCodePage(1252)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = testenv::makeTempDir(QStringLiteral("enc")) + QStringLiteral("/German.ini");
        // A BOM, where the encoding has one, is written ahead of the encoded text exactly as a
        // translator's editor would save it.
        testenv::writeFile(file, c.encoding.bom() + c.encoding.encode(text));
        LoaderScope scope(file);
        TestForm form;
        // LoadCombo handles a single combo box; the save must keep the BOM and encoding the file
        // was read with.
        LoadCombo(*scope.loader, form.cmbType);
        EXPECT_EQ(form.cmbType->itemText(0), QStringLiteral(u"Gr\u00f6\u00dfe"));

        const QByteArray bytes = testenv::readFile(file);
        const QByteArray bom = c.encoding.bom();
        // The saved file must start with the same BOM, and a file read without one must not gain a
        // UTF-8 BOM.
        ASSERT_TRUE(bytes.startsWith(bom));
        if (bom.isEmpty()) {
            EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
        }
        // Decodes the bytes after the BOM in the original encoding; a save in another encoding
        // would give lines that do not match.
        const QStringList lines = c.encoding.decode(QByteArrayView(bytes).sliced(bom.size())).split(QStringLiteral("\r\n"));
        qsizetype at = 0;
        // Each expected line must appear after the previous one, so order is checked while other
        // lines in between are allowed. A line that is missing makes found -1, fails the check,
        // and restarts the search at 0.
        for (const QString &line : expectedLines) {
            const qsizetype found = lines.indexOf(line, at);
            EXPECT_GE(found, at) << line.toStdString();
            at = found + 1;
        }
    }
}

// ---- Threads ------------------------------------------------------------------------------

// Workers translate while the GUI thread installs one loader after another.
TEST(Translation, LoaderSwapsWhileWorkersTranslate)
{
    const QString file = copyOfData(QStringLiteral("German.ini"));
    // Either answer is right, depending on which loader a worker sees. The count only goes up for
    // an answer that is neither the translation nor the built-in text.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            while (!stop) {
                const QString s = TranslateFmt(101, QStringLiteral("%d files"), {2});
                if (s != QLatin1String("2 Dateien") && s != QLatin1String("2 files"))
                    ++wrong;
            }
        });
    // Even rounds install a loader for the copied file and odd rounds one without a file, so
    // workers alternate between translated and built-in answers. Each write-back saves the file
    // the workers may be reading at that moment.
    for (int i = 0; i < 40; ++i) {
        auto loader = std::make_shared<TStringLoader>(i % 2 ? QString() : file);
        loader->setWriteBack(true);
        SetStringLoader(loader);
        // Write-backs on this thread while workers read the same file.
        loader->writeBackValue(QStringLiteral("global"), QString::number(1000 + i), QStringLiteral("x"));
    }
    // Workers are stopped and joined before library mode is restored, so none is still translating
    // when the loader is reset.
    stop = true;
    for (auto &w : workers)
        w.join();
    SetStringLoader(nullptr);
    EXPECT_EQ(wrong, 0);
}
