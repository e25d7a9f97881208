#pragma once
// Helpers of the object-model tests: fixtures (ours and the package tests'), objects by member
// path, and checks of the errors a member raises.

#include "platform/ole/Dispatch.h"
#include "platform/rtl/Exceptions.h"
#include "support/TestEnv.h"

#include <QString>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for QString comparisons.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace sheettest {

// A copy of a fixture in a fresh folder (the fixtures themselves are never written).
// ooxmlData: one of the package tests' fixtures.
QString copyOf(const char *name, bool ooxmlData = false);
QString fixture(const char *name, bool ooxmlData = false);

// object->get(name, args) as an object.
ole::DispatchPtr object(const ole::DispatchPtr &from, const char *name, const ole::VariantList &args = {});
// Application.Workbooks.
ole::DispatchPtr workbooks(const ole::DispatchPtr &app);
// The cell object of a workbook's worksheet (1-based).
ole::DispatchPtr cell(const ole::DispatchPtr &book, int sheet, int row, int column);

// The message and code of what f raised; "no error" when it raised nothing.
struct Raised
{
    QString message;
    HRESULT code = 0;
    QString className;
};
Raised raised(const std::function<void()> &f);

// The object model in this process (through the automation layer's in-process server) with a
// copy of the search fixture open: its sheets Find, Order, Locked, NoPassword and Hidden.
class SearchBook : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh application with a fresh copy of the fixture.
    void reopen();

    ole::DispatchPtr sheet(const char *name);
    ole::DispatchPtr range(const char *sheetName, const char *address);

    ole::DispatchPtr app, book;
    QString path;
};

// A fresh application of the object model in this process, under a ProgID of the test's own,
// quit after each test.
class InProcApplication : public ::testing::Test
{
protected:
    explicit InProcApplication(QString progId) : m_progId(std::move(progId)) {}
    void SetUp() override;
    void TearDown() override;
    // Workbooks.Open(path).
    ole::DispatchPtr open(const QString &path);

    ole::DispatchPtr app;

private:
    QString m_progId;
};

// A sheetserver process started through the class registry under a ProgID of the test's own
// (the class file names the server built beside the tests), quit after each test.
class ServerApplication : public ::testing::Test
{
protected:
    explicit ServerApplication(QString progId) : m_progId(std::move(progId)) {}
    void SetUp() override;
    void TearDown() override;

    ole::DispatchPtr app;
    qint64 pid = 0;

private:
    QString m_progId;
};

// A line of a process's /proc status in MiB ("VmHWM" the peak, "VmRSS" now); -1 when it cannot
// be read.
double processStatusMiB(qint64 pid, const char *key);

// The engine's picture replacement over a Shapes collection, last to first: a new picture
// where each shape was, given the old one's name, and the old shape deleted (which must then
// be gone). Returns the old names in the collection's order.
QStringList replaceEveryShapeByPicture(const ole::DispatchPtr &shapes);

// Python with openpyxl prints the cells of a workbook: "Sheet!A1=value" lines.
QString openpyxlCells(const QString &path, const QString &sheet, const QStringList &cells);

} // namespace sheettest
