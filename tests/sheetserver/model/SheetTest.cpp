/*
 * Holds the helpers shared by the sheet tests: finding and copying fixture workbooks, walking the
 * automation object model, catching raised errors as values, and fixtures that run the application
 * either in this process or in a separate server process. copyOf puts each fixture into a fresh
 * temporary directory, so a test can save without changing the stored file.
 */
#include "SheetTest.h"

#include "ZipCompare.h"

#include "platform/ole/Automation.h"
#include "platform/process/Process.h"
#include "sheetserver/model/Application.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace sheettest {

QString fixture(const char *name, bool ooxmlData)
{
    // ooxmlData chooses the data folder of the ooxml tests, found relative to the test-data
    // directory.
    const QString folder = ooxmlData ? QStringLiteral(ZANDREL_TEST_DATA "/../../ooxml/data") : QStringLiteral(ZANDREL_TEST_DATA);
    return QFileInfo(folder + QLatin1Char('/') + QString::fromUtf8(name)).absoluteFilePath();
}

QString copyOf(const char *name, bool ooxmlData)
{
    const QString to = testenv::makeTempDir() + QLatin1Char('/') + QString::fromUtf8(name);
    EXPECT_TRUE(QFile::copy(fixture(name, ooxmlData), to)) << name;
    // The copy is made readable and writable by its owner, so a later Save can overwrite it
    // whatever permissions the fixture file has.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return to;
}

QStringList replaceEveryShapeByPicture(const ole::DispatchPtr &shapes)
{
    QStringList names;
    // Goes from the last shape to the first, so deleting a shape never moves the index of one
    // still to visit, and prepend then returns the names in first-to-last order.
    for (int i = shapes->get(QStringLiteral("Count")).toInt(); i >= 1; --i) {
        const ole::DispatchPtr old = object(shapes, "Item", {i});
        // The picture takes the old shape's position and size and is stored inside the workbook.
        ole::NamedArguments named = {{QStringLiteral("LinkToFile"), false}, {QStringLiteral("SaveWithDocument"), true}};
        for (const char *p : {"Left", "Top", "Width", "Height"})
            named.append({QString::fromLatin1(p), old->get(QString::fromLatin1(p))});
        const ole::DispatchPtr picture =
            shapes->call(QStringLiteral("AddPicture"), {fixture("shape_picture.png")}, named).toDispatch();
        const ole::Variant name = old->get(QStringLiteral("Name"));
        picture->put(QStringLiteral("Name"), name);
        names.prepend(name.toString());
        old->call(QStringLiteral("Delete"));
        // Once Delete has run, reading the old shape's Name must raise an error.
        EXPECT_NE(raised([&] { old->get(QStringLiteral("Name")); }).message, QStringLiteral("no error")) << name.toString().toStdString();
    }
    return names;
}

ole::DispatchPtr object(const ole::DispatchPtr &from, const char *name, const ole::VariantList &args)
{
    return from->get(QString::fromLatin1(name), args).toDispatch();
}

ole::DispatchPtr workbooks(const ole::DispatchPtr &app)
{
    return object(app, "Workbooks");
}

ole::DispatchPtr cell(const ole::DispatchPtr &book, int sheet, int row, int column)
{
    return object(object(book, "Worksheets", {sheet}), "Cells", {row, column});
}

// Turns an exception into a value: an OLE error keeps its error code, any other Exception gets
// code 0, and no exception gives the message "no error" with an empty class name; other exception
// types still propagate.
Raised raised(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EOleSysError &e) {
        return {e.Message(), e.ErrorCode(), QString::fromLatin1(e.ClassName())};
    } catch (const Exception &e) {
        return {e.Message(), 0, QString::fromLatin1(e.ClassName())};
    }
    return {QStringLiteral("no error"), 0, QString()};
}

namespace {
const QString SearchProgId = QStringLiteral("SheetSearch.InProc");
}

void InProcApplication::SetUp()
{
    ole::registerInprocServer(m_progId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    app = ole::createObject(m_progId);
}

void InProcApplication::TearDown()
{
    app->call(QStringLiteral("Quit"));
    ole::registerInprocServer(m_progId, nullptr);
}

ole::DispatchPtr InProcApplication::open(const QString &path)
{
    return workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
}

void ServerApplication::SetUp()
{
    // Writes a class table that names the sheetserver binary for the ProgId and points the
    // environment variable at it, so that createObject can start that server.
    const QString classes = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/classes.ini"),
                                               QStringLiteral("[%1]\nclass=%1.16\nserver=" ZANDREL_BIN_DIR "/sheetserver\n").arg(m_progId).toUtf8());
    qputenv("ZANDREL_AUTOMATION_CLASSES", classes.toUtf8());
    app = ole::createObject(m_progId);
    // The process id is kept so TearDown can wait for the process or terminate it.
    pid = ole::serverProcessId(app);
}

void ServerApplication::TearDown()
{
    // Quit may throw when the server has already died; after the reference is dropped the process
    // gets three seconds to exit before it is terminated.
    try {
        app->call(QStringLiteral("Quit"));
    } catch (const Exception &) {
        // The server is gone already: a failure the test has reported.
    }
    app.reset();
    if (!process::waitForExit(pid, 3000))
        process::terminate(pid);
}

// Reads one field of /proc/<pid>/status, so a line "VmRSS: 2048 kB" gives 2048 / 1024 = 2.0, and
// returns -1 when the file cannot be opened or the key is missing.
double processStatusMiB(qint64 pid, const char *key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(qsizetype(std::strlen(key)) + 1).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

void SearchBook::SetUp()
{
    ole::registerInprocServer(SearchProgId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    reopen();
}

void SearchBook::TearDown()
{
    app->call(QStringLiteral("Quit"));
    ole::registerInprocServer(SearchProgId, nullptr);
}

// Quits any running application, then creates a new one and opens a new copy of search.xlsx, so
// each call starts again from the unchanged fixture.
void SearchBook::reopen()
{
    if (app)
        app->call(QStringLiteral("Quit"));
    app = ole::createObject(SearchProgId);
    path = copyOf("search.xlsx");
    book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
}

ole::DispatchPtr SearchBook::sheet(const char *name)
{
    return object(book, "Worksheets", {QString::fromLatin1(name)});
}

ole::DispatchPtr SearchBook::range(const char *sheetName, const char *address)
{
    return object(sheet(sheetName), "Range", {QString::fromLatin1(address)});
}

// Builds a Python script that loads the workbook with openpyxl and prints "ref=" followed by repr
// of the value for each listed cell, then runs it through runPythonReader and returns what it
// printed.
QString openpyxlCells(const QString &path, const QString &sheet, const QStringList &cells)
{
    QString code = QStringLiteral("import openpyxl\nwb = openpyxl.load_workbook(path)\nws = wb[%1]\n")
                       .arg(QLatin1Char('"') + sheet + QLatin1Char('"'));
    code += QStringLiteral("for ref in %1:\n    print(ref + '=' + repr(ws[ref].value))\n")
                .arg(QLatin1String("['") + cells.join(QLatin1String("','")) + QLatin1String("']"));
    return ziptest::runPythonReader(path, code);
}

} // namespace sheettest
