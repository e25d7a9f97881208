#include "sheetserver/model/Workbooks.h"

#include "sheetserver/model/ApplicationSession.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Workbook.h"

namespace sheet {

namespace {

using Table = ole::MemberTable<Workbooks>;

ole::Variant object(const std::shared_ptr<Workbook> &book)
{
    return ole::Variant(ole::DispatchPtr(book));
}

} // namespace

ole::Variant Workbooks::dispatch(const ole::Invocation &invocation)
{
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](Workbooks &w, const ole::Arguments &) {
            return ole::Variant(int(w.m_app->workbooks().size()));
        });
        t.get(QStringLiteral("Item"), {QStringLiteral("Index")}, [](Workbooks &w, const ole::Arguments &a) {
            const auto &books = w.m_app->workbooks();
            if (a[0].type() == ole::Variant::Type::String) {
                for (const auto &book : books)
                    if (book->name().compare(a[0].toString(), Qt::CaseInsensitive) == 0)
                        return object(book);
                raiseBadIndex();
            }
            const int index = a[0].toInt();
            if (index < 1 || std::size_t(index) > books.size())
                raiseBadIndex();
            return object(books[std::size_t(index - 1)]);
        });
        // Parameters in the application's order, so that named arguments land where they
        // belong. Nothing here prompts, refreshes links or runs code, so UpdateLinks, Notify,
        // Editable and the text-import arguments change nothing.
        t.method(QStringLiteral("Open"),
                 {QStringLiteral("FileName"), QStringLiteral("UpdateLinks"), QStringLiteral("ReadOnly"),
                  QStringLiteral("Format"), QStringLiteral("Password"), QStringLiteral("WriteResPassword"),
                  QStringLiteral("IgnoreReadOnlyRecommended"), QStringLiteral("Origin"), QStringLiteral("Delimiter"),
                  QStringLiteral("Editable"), QStringLiteral("Notify"), QStringLiteral("Converter"),
                  QStringLiteral("AddToMru"), QStringLiteral("Local"), QStringLiteral("CorruptLoad")},
                 [](Workbooks &w, const ole::Arguments &a) {
                     const QString fileName = a.value(0).toString();
                     return object(w.m_app->openWorkbook(fileName, a.value(2, false).toBool(), a[4]));
                 });
        t.method(QStringLiteral("Add"), {QStringLiteral("Template")},
                 [](Workbooks &w, const ole::Arguments &) { return object(w.m_app->addWorkbook()); });
        t.method(QStringLiteral("Close"), {}, [](Workbooks &w, const ole::Arguments &) {
            w.m_app->closeAll();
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
