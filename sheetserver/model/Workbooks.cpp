#include "sheetserver/model/Workbooks.h"

#include "sheetserver/model/ApplicationSession.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Protection.h"
#include "sheetserver/model/Workbook.h"

namespace sheet {

namespace {

using Table = ole::MemberTable<Workbooks>;

ole::Variant object(const std::shared_ptr<Workbook> &book)
{
    return ole::Variant(ole::DispatchPtr(book));
}

constexpr auto kItem = ole::params({"Index"});
// Nothing here prompts, refreshes links or runs code, so UpdateLinks, Notify, Editable and the
// text-import arguments change nothing.
constexpr auto kOpen = ole::params({"FileName", "UpdateLinks", {"ReadOnly", false}, "Format", "Password",
                                    "WriteResPassword", "IgnoreReadOnlyRecommended", "Origin", "Delimiter", "Editable",
                                    "Notify", "Converter", "AddToMru", "Local", "CorruptLoad"});
constexpr auto kAdd = ole::params({"Template"});

// A workbook just opened for change that has a password to modify keeps open only when the
// password matches; otherwise it is closed again, unchanged, and the open fails. (Opened read-only
// it needs no such password, as in the application.)
void openForChange(Workbook &book, const ole::Variant &writeResPassword)
{
    try {
        checkWriteReservation(*book.session(), writeResPassword);
    } catch (...) {
        book.close();
        throw;
    }
}

} // namespace

ole::Variant Workbooks::dispatch(const ole::Invocation &invocation)
{
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](Workbooks &w, const ole::Arguments &) {
            return ole::Variant(int(w.m_app->listedWorkbooks().size()));
        });
        t.get(QStringLiteral("Item"), kItem, [](Workbooks &w, const ole::Arguments &a) {
            const auto books = w.m_app->listedWorkbooks();
            if (a[kItem["Index"]].type() == ole::Variant::Type::String) {
                for (const auto &book : books)
                    if (book->name().compare(a[kItem["Index"]].toString(), Qt::CaseInsensitive) == 0)
                        return object(book);
                raiseBadIndex();
            }
            const int index = a[kItem["Index"]].toInt();
            if (index < 1 || std::size_t(index) > books.size())
                raiseBadIndex();
            return object(books[std::size_t(index - 1)]);
        });
        t.method(QStringLiteral("Open"), kOpen,
                 [](Workbooks &w, const ole::Arguments &a) {
                     const QString fileName = a.value(kOpen["FileName"]).toString();
                     const bool readOnly = a.value(kOpen["ReadOnly"]).toBool();
                     const std::size_t wasOpen = w.m_app->workbooks().size();
                     const auto book = w.m_app->openWorkbook(fileName, readOnly, a[kOpen["Password"]]);
                     // Opened read-only because another client holds the file: no password to
                     // modify is asked, as for any read-only open.
                     if (!book->session()->isReadOnly() && w.m_app->workbooks().size() > wasOpen)
                         openForChange(*book, a[kOpen["WriteResPassword"]]);
                     return object(book);
                 });
        t.method(QStringLiteral("Add"), kAdd,
                 [](Workbooks &w, const ole::Arguments &) { return object(w.m_app->addWorkbook()); });
        // The caller's workbooks only: another client's are not in its collection.
        t.method(QStringLiteral("Close"), {}, [](Workbooks &w, const ole::Arguments &) {
            w.m_app->closeWorkbooksOf(w.m_app->callingConnection());
            return ole::Variant();
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

QString Workbooks::hookFile(const ole::Invocation &invocation) const
{
    return fileNameArgument(invocation);
}

} // namespace sheet
