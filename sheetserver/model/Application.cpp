/*
 * Implements the automation Application object as a member table, built once, that maps each
 * property and method name to a lambda over the Application. Flags and settings live in its State,
 * workbooks in a shared ApplicationSession, and effects on the server go through the
 * ApplicationHost callbacks, any of which may be empty. Objects it returns (Workbooks, AddIns,
 * Range, Worksheet and the rest) are made fresh on each call and share the session, so they all
 * see the same workbooks. ActiveSheet, ActiveCell, Selection and Cells resolve through the active
 * workbook session.
 */
#include "sheetserver/model/Application.h"

#include "platform/ole/OleErrors.h"
#include "sheetserver/model/AddIns.h"
#include "sheetserver/model/ErrorCheckingOptions.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Range.h"
#include "sheetserver/model/ReplaceFormat.h"
#include "sheetserver/model/TestHooks.h"
#include "sheetserver/model/VBE.h"
#include "sheetserver/model/Workbook.h"
#include "sheetserver/model/Workbooks.h"
#include "sheetserver/model/Worksheet.h"

namespace sheet {

namespace {

// Reported by Version unless a test hook supplies a non-empty one.
constexpr const char *kVersion = "16.0";

using Table = ole::MemberTable<Application>;

// A Boolean state member with get and put.
void addFlag(Table &table, const char *name, bool Application::State::*field)
{
    // A pointer to a State member lets one helper define both get and put for each Boolean; put
    // converts whatever it is given with toBool.
    table.get(QString::fromLatin1(name), {}, [field](Application &a, const ole::Arguments &) { return ole::Variant(a.state().*field); })
        .put(QString::fromLatin1(name), {}, [field](Application &a, const ole::Arguments &, const ole::Variant &v) {
            a.state().*field = v.toBool();
        });
}

// Union(Arg1, ..., Arg30): the parts in order; only the first two are required.
constexpr auto kUnion = ole::params({"Arg1",  "Arg2",  "Arg3",  "Arg4",  "Arg5",  "Arg6",  "Arg7",  "Arg8",
                                     "Arg9",  "Arg10", "Arg11", "Arg12", "Arg13", "Arg14", "Arg15", "Arg16",
                                     "Arg17", "Arg18", "Arg19", "Arg20", "Arg21", "Arg22", "Arg23", "Arg24",
                                     "Arg25", "Arg26", "Arg27", "Arg28", "Arg29", "Arg30"});

const Table &members()
{
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Version"), {}, [](Application &a, const ole::Arguments &) { return ole::Variant(a.version()); });
        t.get(QStringLiteral("Visible"), {}, [](Application &a, const ole::Arguments &) { return ole::Variant(a.state().visible); });
        addFlag(t, "DisplayAlerts", &Application::State::displayAlerts);
        addFlag(t, "ScreenUpdating", &Application::State::screenUpdating);
        addFlag(t, "EnableEvents", &Application::State::enableEvents);
        addFlag(t, "EnableAutoRecover", &Application::State::enableAutoRecover);
        addFlag(t, "AskToUpdateLinks", &Application::State::askToUpdateLinks);
        addFlag(t, "CalculateBeforeSave", &Application::State::calculateBeforeSave);
        t.get(QStringLiteral("AutomationSecurity"), {},
              [](Application &a, const ole::Arguments &) { return ole::Variant(a.state().automationSecurity); })
            .put(QStringLiteral("AutomationSecurity"), {}, [](Application &a, const ole::Arguments &, const ole::Variant &v) {
                const int level = v.toInt();
                // Only levels 1 to 3 are accepted; any other raises InvalidArg and keeps the old
                // level.
                if (level < 1 || level > 3)
                    ole::raiseSysError(ole::hr::InvalidArg);
                a.state().automationSecurity = level;
            });
        t.get(QStringLiteral("ApplicationSecurity"), {},
              [](Application &a, const ole::Arguments &) { return ole::Variant(a.state().applicationSecurity); })
            .put(QStringLiteral("ApplicationSecurity"), {}, [](Application &a, const ole::Arguments &, const ole::Variant &v) {
                // Stored as given, with no range check.
                a.state().applicationSecurity = v.toInt();
            });
        t.get(QStringLiteral("Calculation"), {}, [](Application &a, const ole::Arguments &) { return ole::Variant(a.state().calculation); })
            .put(QStringLiteral("Calculation"), {}, [](Application &a, const ole::Arguments &, const ole::Variant &v) {
                // Any other value raises an application error and leaves the mode as it was.
                const int mode = v.toInt();
                // automatic, manual, semiautomatic
                if (mode != -4105 && mode != -4135 && mode != 2)
                    raiseAppError(QStringLiteral("Unable to set the Calculation property of the Application class"));
                a.state().calculation = mode;
            });
        t.get(QStringLiteral("ErrorCheckingOptions"), {}, [](Application &a, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<ErrorCheckingOptions>(
                a.session())));
        });
        t.get(QStringLiteral("Workbooks"), {}, [](Application &a, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(
                std::make_shared<Workbooks>(a.session())));
        });
        t.get(QStringLiteral("AddIns"), {}, [](Application &a, const ole::Arguments &) {
            return ole::Variant(
                ole::DispatchPtr(std::make_shared<AddIns>(a.session())));
        });
        t.get(QStringLiteral("VBE"), {}, [](Application &a, const ole::Arguments &) {
            // Every VBE object shares the one EditorState that editor() creates on first use.
            return ole::Variant(ole::DispatchPtr(std::make_shared<VBE>(a.editor())));
        });
        t.get(QStringLiteral("ActiveWorkbook"), {}, [](Application &a, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(a.activeWorkbook()));
        });
        t.get(QStringLiteral("ActiveSheet"), {}, [](Application &a, const ole::Arguments &) {
            const std::shared_ptr<WorkbookSession> book = a.activeSession();
            // Nothing when no workbook is active or the active one has no sheets.
            if (!book || book->sheetCount() == 0)
                return ole::Variant::nothing();
            return ole::Variant(ole::DispatchPtr(std::make_shared<Worksheet>(book, book->activeSheet())));
        });
        t.get(QStringLiteral("ActiveCell"), {}, [](Application &a, const ole::Arguments &) {
            const std::shared_ptr<WorkbookSession> book = a.activeSession();
            // Nothing unless the active sheet is a worksheet; otherwise a one-cell range at the
            // selection's active cell.
            if (!book || !book->isWorksheet(book->activeSheet()))
                return ole::Variant::nothing();
            const ooxml::CellRef cell = book->selection(book->activeSheet()).activeCell;
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(book, book->activeSheet(), ooxml::CellRange{cell, cell})));
        });
        t.get(QStringLiteral("Selection"), {}, [](Application &a, const ole::Arguments &) {
            const std::shared_ptr<WorkbookSession> book = a.activeSession();
            if (!book || !book->isWorksheet(book->activeSheet()))
                return ole::Variant::nothing();
            // Carries every area of the selection, not just the active cell.
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(book, book->activeSheet(), book->selection(book->activeSheet()).areas)));
        });
        // Cells with arguments reaches Range.Item of the active sheet (the default member).
        t.get(QStringLiteral("Cells"), {}, [](Application &a, const ole::Arguments &) {
            const std::shared_ptr<WorkbookSession> book = a.activeSession();
            if (!book || !book->isWorksheet(book->activeSheet()))
                raiseAppError(QStringLiteral("Method 'Cells' of object '_Global' failed"));
            // Spans the whole sheet, from row 1, column 1 to the largest row and column; with no
            // active worksheet the call raises the error above.
            const ooxml::CellRange all{{1, 1}, {ooxml::CellRef::MaxRow, ooxml::CellRef::MaxColumn}};
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(book, book->activeSheet(), all)));
        });
        t.method(QStringLiteral("Union"), kUnion, [](Application &, const ole::Arguments &a) {
            const QString failure = QStringLiteral("Method 'Union' of object '_Application' failed");
            const Range *first = nullptr;
            Areas areas;
            // Every argument is walked in order and missing ones are skipped; the first range
            // fixes the session and sheet the others must match.
            for (qsizetype i = 0; i < a.count(); ++i) {
                const ole::Variant &part = a.at(i);
                if (part.isMissing())
                    continue;
                const auto *range = part.type() == ole::Variant::Type::Dispatch ? dynamic_cast<const Range *>(part.toDispatch().get()) : nullptr;
                // Every part must be a range of one and the same sheet.
                if (!range || (first && (range->session() != first->session() || range->sheetPosition() != first->sheetPosition())))
                    raiseAppError(failure);
                if (!first)
                    first = range;
                // Areas are gathered in argument order, and unionAreas then combines them.
                areas.insert(areas.end(), range->areas().begin(), range->areas().end());
            }
            // At least one range plus both Arg1 and Arg2 are required: Union(r1, , r3) fails
            // because Arg2 is missing, even though two ranges were given.
            if (!first || !a.has(kUnion["Arg1"]) || !a.has(kUnion["Arg2"]))
                raiseAppError(failure);
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(first->session(), first->sheetPosition(), unionAreas(areas))));
        });
        t.get(QStringLiteral("ReplaceFormat"), {}, [](Application &a, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<CellFormat>(a.session())));
        });
        // A headless server has no window to bring forward.
        t.method(QStringLiteral("Activate"), {}, [](Application &, const ole::Arguments &) { return ole::Variant(); });
        t.method(QStringLiteral("Quit"), {}, [](Application &a, const ole::Arguments &) {
            // With no quit callback the workbooks close here; if the callback returns false,
            // nothing closes now.
            if (!a.host().quit || a.host().quit())
                a.closeAll();
            return ole::Variant();
        });
        t.put(QStringLiteral("Visible"), {}, [](Application &a, const ole::Arguments &, const ole::Variant &v) {
            // The host is told after the state changes; in the server's main, this keeps the
            // server alive while Visible is true.
            a.state().visible = v.toBool();
            if (a.host().visibleChanged)
                a.host().visibleChanged(a.state().visible);
        });
        return t;
    }();
    return table;
}

} // namespace

// m_session reads m_host.connection, so m_host must be initialized first, that is, declared before
// m_session.
Application::Application(ApplicationHost host)
    : m_host(std::move(host)), m_session(std::make_shared<ApplicationSession>(m_host.connection))
{
}

Application::~Application() = default;

ole::Variant Application::dispatch(const ole::Invocation &invocation)
{
    return members().invoke(*this, invocation);
}

const std::shared_ptr<EditorState> &Application::editor()
{
    // Made on first use and then kept for the life of the Application.
    if (!m_editor)
        m_editor = std::make_shared<EditorState>();
    return m_editor;
}

QString Application::version() const
{
    // A non-empty test-hook version overrides kVersion.
    if (const TestHooks *hooks = TestHooks::active(); hooks && !hooks->version().isEmpty())
        return hooks->version();
    return QString::fromLatin1(kVersion);
}

} // namespace sheet
