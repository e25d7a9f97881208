// Code modules: Workbook.VBProject, its components and their code, on a project made by an
// independent writer (data/vbaproject.py); what the server saved is read back by that script's
// own reader (olefile and its own decompressor).

#include "SheetTest.h"
#include "VbaScript.h"
#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "platform/process/Process.h"
#include "sheetserver/model/Application.h"
#include "sheetserver/model/CodeModule.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace ole;
using namespace sheettest;

namespace {

const QString ProgId = QStringLiteral("SheetVba.InProc");

// A macro workbook with the script's project, in a fresh folder; locked without a password, or
// locked with one when one is given.
QString makeXlsm(bool locked = false, int codePage = 1252, const QString &password = QString())
{
    // Each call makes a new temporary folder, so the fixed name "macros.xlsm" never clashes
    // between cases, and two calls always give two different paths, which the two-workbook test
    // relies on.
    const QString path = testenv::makeTempDir() + QStringLiteral("/macros.xlsm");
    // The script gets its "xlsm" mode, the output path and the code page to write the project in;
    // with no argument the project uses 1252.
    QStringList args{QStringLiteral("xlsm"), path, QStringLiteral("--codepage"), QString::number(codePage)};
    if (locked)
        args << QStringLiteral("--locked");
    // isNull, not isEmpty: a default QString passes no password at all, while an empty but
    // non-null string would still add "--password" with an empty value.
    if (!password.isNull())
        args << QStringLiteral("--password") << password;
    // The script prints nothing when it succeeds, so any output is its error and fails this check;
    // the path is returned either way.
    EXPECT_EQ(vbatest::runScript(args), QString());
    return path;
}

// The project as the independent reader sees it: modules by name, stream hashes by path.
struct Dump
{
    // modules maps each module name to the reader's object for it, with fields such as "source"
    // and "offset"; streams maps stream paths to hashes, so two equal values mean an unchanged
    // stream.
    QJsonObject modules, streams;
    QString vbaProjectStream;
    // The reader decodes these values only when it can, so tests compare the whole object before
    // and after a save rather than single fields.
    QJsonObject project; // the PROJECT stream's protection values, decoded
};
// Runs the script's "dump" mode and parses the JSON it prints; a given password is passed on so
// the reader can report whether it matches the stored one.
Dump dump(const QString &path, const QString &password = QString())
{
    QStringList args{QStringLiteral("dump"), path};
    if (!password.isNull())
        args << QStringLiteral("--password") << password;
    const QString text = vbatest::runScript(args);
    // Text that is not JSON parses to an empty object, and the next check then prints the script's
    // raw output.
    const QJsonObject all = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_FALSE(all.isEmpty()) << text.toStdString();
    Dump d;
    // The reader lists modules as an array; keying them by "name" lets tests look one up and
    // compare whole module objects. With a duplicate name the last entry would win.
    for (const QJsonValue m : all[QStringLiteral("modules")].toArray())
        d.modules[m[QStringLiteral("name")].toString()] = m.toObject();
    d.streams = all[QStringLiteral("streams")].toObject();
    d.vbaProjectStream = all[QStringLiteral("vba_project")].toString();
    d.project = all[QStringLiteral("project")].toObject();
    return d;
}

// Gives an empty array when the file cannot be opened, so a missing file compares unequal to any
// non-empty snapshot instead of throwing.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QString Module1Code = QStringLiteral("Option Explicit\r\n\r\n' Caf\u00e9 cr\u00e8me\r\nSub Greet()\r\n    MsgBox \"Hello from Acme Ltd\"\r\nEnd Sub");

class VbaBook : public sheettest::InProcApplication
{
protected:
    VbaBook() : InProcApplication(ProgId) {}
    // Follows book, VBProject, VBComponents(component) and CodeModule in that order; the component
    // argument goes to VBComponents as it is.
    static DispatchPtr codeModule(const DispatchPtr &book, const QString &component)
    {
        return object(object(object(book, "VBProject"), "VBComponents", {component}), "CodeModule");
    }
    static QString allLines(const DispatchPtr &module)
    {
        return module->get(QStringLiteral("Lines"), {1, module->get(QStringLiteral("CountOfLines"))}).toString();
    }
    // What the engine does for a locked project: the project-properties command of the code
    // editor, then the password typed into the window it opened. What OK answered.
    bool unlockThroughEditor(const DispatchPtr &book, const QString &password)
    {
        // The window that Execute opens belongs to whichever project is ActiveVBProject when it
        // runs, so that project has to be set first.
        const DispatchPtr editor = object(app, "VBE");
        editor->put(QStringLiteral("ActiveVBProject"), Variant(object(book, "VBProject")));
        const DispatchPtr command = object(editor, "CommandBars")
                                        ->call(QStringLiteral("FindControl"), {}, {{QStringLiteral("Id"), 2578}})
                                        .toDispatch();
        // Confirms that FindControl found the control that was asked for before it is run.
        EXPECT_EQ(command->get(QStringLiteral("Id")).toInt(), 2578);
        command->call(QStringLiteral("Execute"));
        const DispatchPtr windows = object(editor, "Windows");
        // Exactly one window may be open after Execute, the password window; the case where a
        // second Execute replaces it is tested on its own.
        EXPECT_EQ(windows->get(QStringLiteral("Count")).toInt(), 1);
        // The window is looked up by its caption, which carries the project's name, AcmeProject.
        const DispatchPtr window = object(windows, "Item", {QStringLiteral("AcmeProject Password")});
        EXPECT_EQ(window->get(QStringLiteral("Caption")).toString(), QStringLiteral("AcmeProject Password"));
        window->put(QStringLiteral("Password"), password);
        // OK returns whether the typed password unlocked the project; whatever it returned, the
        // window must have closed, which the count check below asserts.
        const bool unlocked = window->call(QStringLiteral("OK")).toBool();
        EXPECT_EQ(windows->get(QStringLiteral("Count")).toInt(), 0);
        return unlocked;
    }
};

} // namespace

TEST_F(VbaBook, ReadsTheProjectItsComponentsAndTheirCode)
{
    const DispatchPtr book = open(makeXlsm());
    const DispatchPtr project = object(book, "VBProject");
    EXPECT_EQ(project->get(QStringLiteral("Name")).toString(), QStringLiteral("AcmeProject"));
    EXPECT_EQ(project->get(QStringLiteral("Protection")).toInt(), 0);
    const DispatchPtr components = object(project, "VBComponents");
    // ASSERT rather than EXPECT: the loop below reads five entries of expected, and a different
    // count would only produce confusing failures.
    ASSERT_EQ(components->get(QStringLiteral("Count")).toInt(), 5);

    // Attribute lines and a class's property block are not part of the code.
    const struct
    {
        const char *name;
        int type;
        QString code;
    } expected[] = {
        {"ThisWorkbook", 100, QString()},
        {"Sheet1", 100, QString()},
        {"Module1", 1, Module1Code},
        {"Class1", 2, QStringLiteral("Public Owner As String\r\nConst Company = \"Acme Ltd\"")},
        {"Form1", 3, QStringLiteral("Private Sub UserForm_Click()\r\n    Me.Caption = \"Acme\"\r\nEnd Sub")},
    };
    // Items are numbered from 1, hence i + 1; the order checked is ThisWorkbook, Sheet1, Module1,
    // Class1, Form1.
    for (int i = 0; i < 5; ++i) {
        const DispatchPtr component = object(components, "Item", {i + 1});
        EXPECT_EQ(component->get(QStringLiteral("Name")).toString(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(component->get(QStringLiteral("Type")).toInt(), expected[i].type) << expected[i].name;
        EXPECT_EQ(allLines(object(component, "CodeModule")), expected[i].code) << expected[i].name;
    }
    // By name without regard to case, through the default member.
    const DispatchPtr module = codeModule(book, QStringLiteral("module1"));
    // Six lines: Option Explicit, a blank line, the accented comment, Sub Greet(), the MsgBox line
    // and End Sub.
    EXPECT_EQ(module->get(QStringLiteral("CountOfLines")).toInt(), 6);
    EXPECT_EQ(module->get(QStringLiteral("Lines"), {4, 2}).toString(), QStringLiteral("Sub Greet()\r\n    MsgBox \"Hello from Acme Ltd\""));
    // A count that runs past the end is clipped instead of raising: Lines(6, 10) on a six-line
    // module gives only "End Sub".
    EXPECT_EQ(module->get(QStringLiteral("Lines"), {6, 10}).toString(), QStringLiteral("End Sub"));

    // Index 6 is one past Count; an unknown name fails too, and its message is checked on the next
    // line.
    EXPECT_EQ(raised([&] { object(components, "Item", {6}); }).code, HRESULT(0x800A0009));
    EXPECT_EQ(raised([&] { object(components, "Item", {QStringLiteral("Module9")}); }).message, QStringLiteral("Subscript out of range"));
    // Line numbers start at 1, so a start of 0 raises.
    EXPECT_EQ(raised([&] { module->get(QStringLiteral("Lines"), {0, 1}); }).code, HRESULT(0x800A0005));
    // Reading the project and its code must not mark the workbook as changed.
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
}

TEST_F(VbaBook, ReplacedCodeIsSavedForTheApplicationToCompileAnew)
{
    const QString path = makeXlsm();
    const QString original = testenv::makeTempDir() + QStringLiteral("/original.xlsm");
    // An untouched copy, so that the zip entries of the saved file can be compared with those of
    // the file as it was made.
    QFile::copy(path, original);
    // The independent reader's view before any change, compared stream by stream after the save.
    const Dump before = dump(path);

    // What the engine does with a module whose text changed.
    const DispatchPtr book = open(path);
    const DispatchPtr module = codeModule(book, QStringLiteral("Module1"));
    // A second CodeModule object for the same module must see edits made through the first, which
    // the check after the insert proves.
    const DispatchPtr sameModule = codeModule(book, QStringLiteral("Module1"));
    QString text = allLines(module);
    text.replace(QStringLiteral("Acme Ltd"), QStringLiteral("Zenith plc \u00e9"));
    // Deletes every line, then inserts the edited text in one call; the CRLF breaks inside text
    // split it back into separate lines.
    module->call(QStringLiteral("DeleteLines"), {1, module->get(QStringLiteral("CountOfLines"))});
    EXPECT_EQ(module->get(QStringLiteral("CountOfLines")).toInt(), 0);
    module->call(QStringLiteral("InsertLines"), {1, text});
    EXPECT_EQ(allLines(sameModule), text);
    // The edit marks the workbook as unsaved, so the Save below really writes.
    EXPECT_FALSE(book->get(QStringLiteral("Saved")).toBool());
    book->call(QStringLiteral("Save"));
    book->call(QStringLiteral("Close"));

    const Dump after = dump(path);
    const QJsonObject saved = after.modules[QStringLiteral("Module1")].toObject();
    // The saved source gets the Attribute VB_Name line in front of the code and a CRLF after it,
    // the same shape ModuleText.source() produces.
    EXPECT_EQ(saved[QStringLiteral("source")].toString(), QStringLiteral("Attribute VB_Name = \"Module1\"\r\n") + text + QStringLiteral("\r\n"));
    // This and the exact vba_project value below pin the form Module1 is saved in, which the test
    // name ties to the application compiling the code anew.
    EXPECT_EQ(saved[QStringLiteral("offset")].toInt(), 0);
    EXPECT_EQ(after.vbaProjectStream, QStringLiteral("cc61ffff000000"));
    // Each listed stream, PROJECT and the other modules among them, must hash the same as before;
    // only streams not listed here may change.
    for (const char *stream : {"PROJECT", "PROJECTwm", "VBA/__SRP_0", "VBA/ThisWorkbook", "VBA/Sheet1", "VBA/Class1", "VBA/Form1", "Form1/f"})
        EXPECT_EQ(after.streams[QLatin1String(stream)], before.streams[QLatin1String(stream)]) << stream;
    for (const char *name : {"ThisWorkbook", "Sheet1", "Class1"})
        EXPECT_EQ(after.modules[QLatin1String(name)], before.modules[QLatin1String(name)]) << name;
    // In the package only xl/vbaProject.bin may differ from the untouched copy; every other entry
    // must be identical.
    const auto changed = ziptest::differingEntries(original, path);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.begin()->first, "xl/vbaProject.bin");

    // Read back by the server after reopening.
    EXPECT_EQ(allLines(codeModule(open(path), QStringLiteral("Module1"))), text);
}

TEST_F(VbaBook, TheProjectsCodePageDecidesTheText)
{
    const struct
    {
        int codePage;
        QString note, replacement;
    } cases[] = {
        {1252, QStringLiteral("' Caf\u00e9 cr\u00e8me"), QStringLiteral("' \u00c0 bient\u00f4t")},
        {1251, QStringLiteral("' \u041f\u0440\u0438\u0432\u0435\u0442"), QStringLiteral("' \u041f\u043e\u043a\u0430")},
    };
    for (const auto &c : cases) {
        const QString path = makeXlsm(false, c.codePage);
        const DispatchPtr book = open(path);
        const DispatchPtr module = codeModule(book, QStringLiteral("Module1"));
        EXPECT_EQ(module->get(QStringLiteral("Lines"), {3, 1}).toString(), c.note) << c.codePage;
        module->call(QStringLiteral("DeleteLines"), {3, 1});
        module->call(QStringLiteral("InsertLines"), {3, c.replacement});
        // Close with true saves before closing, so no separate Save is needed.
        book->call(QStringLiteral("Close"), {true});
        EXPECT_TRUE(dump(path).modules[QStringLiteral("Module1")][QStringLiteral("source")].toString().contains(
            QStringLiteral("\r\n") + c.replacement + QStringLiteral("\r\nSub Greet()")))
            << c.codePage;
    }
}

TEST_F(VbaBook, ReadingOnlyLeavesTheFileByteIdentical)
{
    const QString path = makeXlsm();
    const QByteArray before = fileBytes(path);
    const DispatchPtr book = open(path);
    // Reading Protection, reading every module's code and deleting zero lines must all count as no
    // change.
    object(book, "VBProject")->get(QStringLiteral("Protection"));
    for (const char *name : {"ThisWorkbook", "Sheet1", "Module1", "Class1", "Form1"}) {
        const DispatchPtr module = codeModule(book, QLatin1String(name));
        allLines(module);
        // A count of 0 deletes nothing and leaves Saved true, as checked below.
        module->call(QStringLiteral("DeleteLines"), {1, 0});
    }
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    // Saving a workbook with no change writes a file with the same bytes as before.
    book->call(QStringLiteral("Save"));
    EXPECT_EQ(fileBytes(path), before);
}

TEST(ModuleText, EditsLinesAndKeepsTheHiddenHeader)
{
    // A class module header: the VERSION, BEGIN...END block and Attribute lines are kept by
    // source() but are not counted among the lines.
    const QString header = QStringLiteral("VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1  'True\r\nEND\r\nAttribute VB_Name = \"C\"\r\n");
    const struct
    {
        const char *name;
        std::function<void(sheet::ModuleText &)> edit;
        QString code; // the lines after the edit, joined
    } cases[] = {
        {"nothing", [](sheet::ModuleText &) {}, QStringLiteral("a\r\nb\r\nc")},
        {"insert in the middle", [](sheet::ModuleText &t) { t.insertLines(2, QStringLiteral("x")); }, QStringLiteral("a\r\nx\r\nb\r\nc")},
        {"insert past the end appends", [](sheet::ModuleText &t) { t.insertLines(9, QStringLiteral("x\r\ny")); },
         QStringLiteral("a\r\nb\r\nc\r\nx\r\ny")},
        {"LF and CR separate inserted lines too", [](sheet::ModuleText &t) { t.insertLines(1, QStringLiteral("x\ny\rz")); },
         QStringLiteral("x\r\ny\r\nz\r\na\r\nb\r\nc")},
        {"delete some", [](sheet::ModuleText &t) { t.deleteLines(2, 2); }, QStringLiteral("a")},
        {"delete all, insert new", [](sheet::ModuleText &t) { t.deleteLines(1, 3); t.insertLines(1, QStringLiteral("n")); },
         QStringLiteral("n")},
        {"delete none", [](sheet::ModuleText &t) { t.deleteLines(4, 0); }, QStringLiteral("a\r\nb\r\nc")},
    };
    for (const auto &c : cases) {
        // Every case starts from a fresh text of the three lines a, b and c, ending in CRLF.
        sheet::ModuleText text(header + QStringLiteral("a\r\nb\r\nc\r\n"));
        c.edit(text);
        // lines(1, n) with n set to the size of lines() returns all lines joined by CRLF, with no
        // break after the last.
        EXPECT_EQ(text.lines(1, int(text.lines().size())), c.code) << c.name;
        // Whatever the edit did, source() puts the header back in front of the lines and ends them
        // with CRLF.
        EXPECT_EQ(text.source(), header + c.code + QStringLiteral("\r\n")) << c.name;
    }

    sheet::ModuleText text(header + QStringLiteral("a\r\nb\r\n"));
    EXPECT_EQ(raised([&] { text.deleteLines(2, 2); }).code, HRESULT(0x800A0005));
    EXPECT_EQ(raised([&] { text.insertLines(0, QStringLiteral("x")); }).code, HRESULT(0x800A0005));
    // Both failed edits leave the text exactly as it was.
    EXPECT_EQ(text.source(), header + QStringLiteral("a\r\nb\r\n"));
    // A module with nothing but attributes has no lines.
    EXPECT_TRUE(sheet::ModuleText(QStringLiteral("Attribute VB_Name = \"M\"\r\n")).lines().isEmpty());
}

TEST_F(VbaBook, LockedProjectListsItsComponentsButRefusesTheirCode)
{
    // Locked without a password: the project stores no hash, so no password opens it.
    const QString path = makeXlsm(true);
    const QByteArray before = fileBytes(path);
    const DispatchPtr book = open(path);
    const DispatchPtr project = object(book, "VBProject");
    // Protection is 1 while the project is locked, yet its name and component list stay readable.
    EXPECT_EQ(project->get(QStringLiteral("Protection")).toInt(), 1);
    EXPECT_EQ(project->get(QStringLiteral("Name")).toString(), QStringLiteral("AcmeProject"));
    const DispatchPtr components = object(project, "VBComponents");
    EXPECT_EQ(components->get(QStringLiteral("Count")).toInt(), 5);
    EXPECT_EQ(object(components, "Item", {3})->get(QStringLiteral("Name")).toString(), QStringLiteral("Module1"));
    // Neither an empty nor a non-empty password opens it, and after each refusal the project is
    // still locked and its code still refused.
    for (const QString &password : {QString(), QStringLiteral("Geheim")}) {
        EXPECT_FALSE(unlockThroughEditor(book, password));
        EXPECT_EQ(project->get(QStringLiteral("Protection")).toInt(), 1);
        const Raised r = raised([&] { codeModule(book, QStringLiteral("Module1"))->get(QStringLiteral("CountOfLines")); });
        EXPECT_EQ(r.message, QStringLiteral("Can't perform operation since the project is protected"));
        EXPECT_EQ(r.code, HRESULT(0x800AC471));
    }
    // Failed unlock attempts leave nothing to save, so the file keeps its bytes.
    book->call(QStringLiteral("Save"));
    EXPECT_EQ(fileBytes(path), before);
}

TEST_F(VbaBook, TheProjectPasswordUnlocksForTheSessionAndTheFileStaysLocked)
{
    // The accented letter makes the comparison cover text outside ASCII as well.
    const QString password = QStringLiteral("Geheim \u00e9");
    const struct
    {
        const char *name;
        QString typed;
        bool unlocks;
    } cases[] = {
        {"right password", password, true},
        {"other case", QStringLiteral("geheim \u00e9"), false},
        {"nothing typed", QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file for each case, locked with this password.
        const QString path = makeXlsm(false, 1252, password);
        const QByteArray bytesBefore = fileBytes(path);
        const Dump before = dump(path, password);
        // Preconditions checked by the independent reader: the project is not visible and the
        // stored password matches, so a failure below is the server's, not the fixture's.
        ASSERT_FALSE(before.project[QStringLiteral("visible")].toBool());
        ASSERT_TRUE(before.project[QStringLiteral("password_matches")].toBool());

        const DispatchPtr book = open(path);
        const DispatchPtr project = object(book, "VBProject");
        EXPECT_EQ(project->get(QStringLiteral("Protection")).toInt(), 1);
        // Only the exact password unlocks: the same word in another case and an empty entry both
        // fail.
        EXPECT_EQ(unlockThroughEditor(book, c.typed), c.unlocks);
        EXPECT_EQ(project->get(QStringLiteral("Protection")).toInt(), c.unlocks ? 0 : 1);
        const DispatchPtr module = codeModule(book, QStringLiteral("Module1"));
        // After a refused unlock, editing raises, the workbook stays saved and Save rewrites
        // nothing; the case ends here.
        if (!c.unlocks) {
            EXPECT_EQ(raised([&] { module->call(QStringLiteral("InsertLines"), {1, QStringLiteral("' x")}); }).code,
                      HRESULT(0x800AC471));
            EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
            book->call(QStringLiteral("Save"));
            EXPECT_EQ(fileBytes(path), bytesBefore);
            book->call(QStringLiteral("Close"));
            continue;
        }
        EXPECT_EQ(allLines(module), Module1Code);
        module->call(QStringLiteral("InsertLines"), {1, QStringLiteral("' Zenith")});
        book->call(QStringLiteral("Save"));
        book->call(QStringLiteral("Close"));

        // Read back by the independent reader: the code changed, the project is as locked as it
        // was, with the same password.
        const Dump after = dump(path, password);
        EXPECT_EQ(after.modules[QStringLiteral("Module1")][QStringLiteral("source")].toString(),
                  QStringLiteral("Attribute VB_Name = \"Module1\"\r\n' Zenith\r\n") + Module1Code + QStringLiteral("\r\n"));
        // An identical PROJECT stream and identical decoded protection values: the saved file is
        // locked as before, with the same password.
        EXPECT_EQ(after.streams[QStringLiteral("PROJECT")], before.streams[QStringLiteral("PROJECT")]);
        EXPECT_EQ(after.project, before.project);
        // Reopened, the project is locked again.
        const DispatchPtr again = open(path);
        EXPECT_EQ(object(again, "VBProject")->get(QStringLiteral("Protection")).toInt(), 1);
        EXPECT_EQ(raised([&] { allLines(codeModule(again, QStringLiteral("Module1"))); }).code, HRESULT(0x800AC471));
        again->call(QStringLiteral("Close"));
    }
}

// Two workbooks whose projects share a name: the password window is the one of the project
// that was active when the command ran, whichever workbook is active, and a window that a later
// command replaced takes no password. Programs tell the projects apart by FileName.
TEST_F(VbaBook, ThePasswordWindowUnlocksExactlyTheProjectItWasOpenedFor)
{
    const QString second = testenv::makeTempDir() + QStringLiteral("/other.xlsm");
    // Two calls give two folders; copying one file to a second path yields two projects both named
    // AcmeProject and locked with the same password.
    ASSERT_TRUE(QFile::copy(makeXlsm(false, 1252, QStringLiteral("Geheim")), second));
    const DispatchPtr first = open(makeXlsm(false, 1252, QStringLiteral("Geheim")));
    const DispatchPtr last = open(second);
    const auto project = [](const DispatchPtr &book) { return object(book, "VBProject"); };
    // FileName equals the workbook's FullName, the only property here that tells the two projects
    // apart.
    for (const DispatchPtr &book : {first, last})
        EXPECT_EQ(project(book)->get(QStringLiteral("FileName")).toString(), book->get(QStringLiteral("FullName")).toString());

    // Unlocking the first project leaves the second one locked.
    EXPECT_TRUE(unlockThroughEditor(first, QStringLiteral("Geheim")));
    EXPECT_EQ(project(first)->get(QStringLiteral("Protection")).toInt(), 0);
    EXPECT_EQ(project(last)->get(QStringLiteral("Protection")).toInt(), 1);

    const DispatchPtr editor = object(app, "VBE");
    editor->put(QStringLiteral("ActiveVBProject"), Variant(project(last)));
    const DispatchPtr command =
        object(editor, "CommandBars")->call(QStringLiteral("FindControl"), {}, {{QStringLiteral("Id"), 2578}}).toDispatch();
    command->call(QStringLiteral("Execute"));
    // The window opened by the first Execute is kept so that it can be tried after the second
    // Execute replaces it.
    const DispatchPtr replaced = object(object(editor, "Windows"), "Item", {1});
    command->call(QStringLiteral("Execute"));
    // A password put into the replaced window raises instead of reaching the project, which stays
    // locked.
    EXPECT_EQ(raised([&] { replaced->put(QStringLiteral("Password"), QStringLiteral("Geheim")); }).code, HRESULT(0x80010108));
    EXPECT_EQ(project(last)->get(QStringLiteral("Protection")).toInt(), 1);
    // A window opened afresh for the active project still unlocks it.
    EXPECT_TRUE(unlockThroughEditor(last, QStringLiteral("Geheim")));
    EXPECT_EQ(project(last)->get(QStringLiteral("Protection")).toInt(), 0);
}

TEST_F(VbaBook, TheEditorOpensNoPasswordWindowForAnUnlockedProject)
{
    const DispatchPtr book = open(makeXlsm());
    const DispatchPtr editor = object(app, "VBE");
    // Until a project is set, ActiveVBProject holds nothing.
    EXPECT_TRUE(editor->get(QStringLiteral("ActiveVBProject")).isEmptyNullOrNothing());
    editor->put(QStringLiteral("ActiveVBProject"), Variant(object(book, "VBProject")));
    EXPECT_EQ(object(editor, "ActiveVBProject")->get(QStringLiteral("Name")).toString(), QStringLiteral("AcmeProject"));
    const DispatchPtr bars = object(editor, "CommandBars");
    // FindControl returns nothing for Id 2579; only 2578 is found.
    EXPECT_TRUE(bars->call(QStringLiteral("FindControl"), {}, {{QStringLiteral("Id"), 2579}}).isEmptyNullOrNothing());
    // For a project that is not locked, Execute opens no window at all.
    bars->call(QStringLiteral("FindControl"), {}, {{QStringLiteral("Id"), 2578}}).toDispatch()->call(QStringLiteral("Execute"));
    EXPECT_EQ(object(editor, "Windows")->get(QStringLiteral("Count")).toInt(), 0);
    EXPECT_EQ(raised([&] { object(object(editor, "Windows"), "Item", {1}); }).code, HRESULT(0x8002000B));
    // ActiveVBProject takes only a project object; a project's name as a string is refused.
    EXPECT_EQ(raised([&] { editor->put(QStringLiteral("ActiveVBProject"), QStringLiteral("AcmeProject")); }).code,
              HRESULT(0x800A0005));
}

TEST_F(VbaBook, MacroFreeWorkbookShowsEmptyDocumentModulesAndRefusesCode)
{
    const QString path = copyOf("search.xlsx");
    const QByteArray before = fileBytes(path);
    const DispatchPtr book = open(path);
    const DispatchPtr project = object(book, "VBProject");
    // A workbook without a project still reports one, named VBAProject and not locked.
    EXPECT_EQ(project->get(QStringLiteral("Name")).toString(), QStringLiteral("VBAProject"));
    EXPECT_EQ(project->get(QStringLiteral("Protection")).toInt(), 0);
    const DispatchPtr components = object(project, "VBComponents");
    const int count = components->get(QStringLiteral("Count")).toInt();
    // One document component for the workbook plus one for each worksheet.
    EXPECT_EQ(count, 1 + object(book, "Worksheets")->get(QStringLiteral("Count")).toInt());
    EXPECT_EQ(object(components, "Item", {1})->get(QStringLiteral("Name")).toString(), QStringLiteral("ThisWorkbook"));
    EXPECT_EQ(object(components, "Item", {2})->get(QStringLiteral("Name")).toString(), QStringLiteral("Sheet1"));
    for (int i = 1; i <= count; ++i) {
        const DispatchPtr component = object(components, "Item", {i});
        EXPECT_EQ(component->get(QStringLiteral("Type")).toInt(), 100);
        EXPECT_EQ(allLines(object(component, "CodeModule")), QString());
    }
    const DispatchPtr module = codeModule(book, QStringLiteral("ThisWorkbook"));
    // Deleting zero lines is accepted, but inserting code is refused, with a message about the
    // workbook being macro-free.
    module->call(QStringLiteral("DeleteLines"), {1, 0});
    const Raised r = raised([&] { module->call(QStringLiteral("InsertLines"), {1, QStringLiteral("Sub X()")}); });
    EXPECT_EQ(r.code, HRESULT(0x800A03EC));
    EXPECT_TRUE(r.message.contains(QStringLiteral("macro-free"))) << r.message.toStdString();
    // The refused insert leaves the workbook saved, so Save keeps the file's bytes.
    EXPECT_TRUE(book->get(QStringLiteral("Saved")).toBool());
    book->call(QStringLiteral("Save"));
    EXPECT_EQ(fileBytes(path), before);
}

TEST_F(VbaBook, MacroFreeWorkbookNamesItsModulesByTheirCodeNames)
{
    const QString path = testenv::makeTempDir() + QStringLiteral("/named.xlsx");
    // Sets code names on the workbook ("Book") and the first sheet ("Data"), and none on the
    // second sheet.
    ASSERT_EQ(ziptest::runPythonReader(path, QStringLiteral("import xlsxwriter\nwb = xlsxwriter.Workbook(path)\n"
                                                            "wb.set_vba_name('Book')\nws = wb.add_worksheet('First')\n"
                                                            "ws.set_vba_name('Data')\nwb.add_worksheet('Second')\nwb.close()\n")),
              QString());
    const DispatchPtr components = object(object(open(path), "VBProject"), "VBComponents");
    QStringList names;
    for (int i = 1; i <= components->get(QStringLiteral("Count")).toInt(); ++i)
        names << object(components, "Item", {i})->get(QStringLiteral("Name")).toString();
    // Code names that were set are used; a sheet without one is named Sheet followed by its
    // position, here Sheet2.
    EXPECT_EQ(names, (QStringList{"Book", "Data", "Sheet2"}));
}

TEST(VbaServer, CodeModulesAcrossTheServerProcess)
{
    // A class file mapping the ProgId to the sheetserver binary, so the application runs in its
    // own process instead of in-process.
    const QString classes = testenv::writeFile(testenv::root() + QStringLiteral("/sheetvba-classes.ini"),
                                               "[SheetVba.Application]\nclass=SheetVba.Application.16\nserver=" ZANDREL_BIN_DIR
                                               "/sheetserver\n");
    // Set before createObject, which is expected to find SheetVba.Application through this file.
    qputenv("ZANDREL_AUTOMATION_CLASSES", classes.toUtf8());
    DispatchPtr app = createObject(QStringLiteral("SheetVba.Application"));
    // The server's process id, kept so the test can wait for that process after Quit.
    const qint64 pid = serverProcessId(app);
    const QString path = makeXlsm();
    DispatchPtr book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
    const DispatchPtr module = object(object(object(book, "VBProject"), "VBComponents", {QStringLiteral("Module1")}), "CodeModule");
    EXPECT_EQ(module->get(QStringLiteral("Lines"), {1, module->get(QStringLiteral("CountOfLines"))}).toString(), Module1Code);
    module->call(QStringLiteral("InsertLines"), {7, QStringLiteral("' changed")});
    // Close with true saves the workbook inside the server process.
    book->call(QStringLiteral("Close"), {true});
    app->call(QStringLiteral("Quit"));
    // Drops the last reference before waiting, so nothing keeps the server alive.
    app.reset();
    // Waits up to 3000 ms for the server to exit and ends it otherwise; the reader below then
    // checks the file the server wrote.
    if (!process::waitForExit(pid, 3000))
        process::terminate(pid);
    EXPECT_TRUE(dump(path).modules[QStringLiteral("Module1")][QStringLiteral("source")].toString().endsWith(
        QStringLiteral("End Sub\r\n' changed\r\n")));
}
