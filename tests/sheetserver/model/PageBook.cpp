/*
 * Sets up the PageBook fixture: it registers an in-process server for a fixed ProgId, creates the
 * application through it and opens a fresh temporary copy of the fixture workbook, while TearDown
 * quits the application and removes the registration.
 */
#include "PageBook.h"

#include "platform/ole/Automation.h"
#include "sheetserver/model/Application.h"

namespace sheettest {

namespace {
const QString ProgId = QStringLiteral("SheetPageBook.InProc");
}

void PageBook::SetUp()
{
    ole::registerInprocServer(ProgId, [] { return ole::DispatchPtr(std::make_shared<sheet::Application>()); });
    app = ole::createObject(ProgId);
    path = copyOf(m_fixture);
    book = workbooks(app)->call(QStringLiteral("Open"), {path}).toDispatch();
}

void PageBook::TearDown()
{
    app->call(QStringLiteral("Quit"));
    ole::registerInprocServer(ProgId, nullptr);
}

// Looks up a sheet by passing its name as the argument of Worksheets.
ole::DispatchPtr PageBook::sheet(const char *name)
{
    return object(book, "Worksheets", {QString::fromLatin1(name)});
}

void PageBook::saveAndClose()
{
    book->call(QStringLiteral("Save"));
    book->call(QStringLiteral("Close"), {false});
}

} // namespace sheettest
