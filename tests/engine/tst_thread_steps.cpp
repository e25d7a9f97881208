// The protection and hidden-line steps of the spreadsheet run against a small scripted object
// model, so that each call the run makes, its arguments and their order can be checked:
// which Unprotect and Protect forms are used for which version and settings, how far rows
// and columns are walked, and the order in which they are hidden again.

#include "tst_thread_support.h"

#include "officethread_support.h"

#include "platform/ole/Dispatch.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <optional>

using namespace threadtest;

namespace {

// An object whose members are functions of the test; every call and put is journalled.
class Scripted : public ole::Dispatch
{
public:
    using Member = std::function<ole::Variant(const ole::Invocation &)>;

    // The journal is not owned. It must outlive every scripted object that writes to it; here it
    // is the Model's member.
    Scripted(QString name, QStringList *journal) : m_name(std::move(name)), m_journal(journal) {}

    // Names are stored lower-cased and looked up lower-cased, so "unprotect" finds "Unprotect". It
    // returns *this so several on calls can be chained.
    Scripted &on(const QString &member, Member m)
    {
        m_members.insert(member.toLower(), std::move(m));
        return *this;
    }

    ole::Variant invoke(const ole::Invocation &inv) override
    {
        const auto it = m_members.constFind(inv.name.toLower());
        if (it == m_members.constEnd())
            throw Exception(QStringLiteral("Unknown name ") + inv.name);
        // invoke itself writes nothing to the journal. Only members that call note appear there,
        // which keeps reads of flags and counts out of the expected call lists.
        return it.value()(inv);
    }

    // "Name.Member(args)" (texts in quotes), with "=value" for a put.
    void note(const ole::Invocation &inv) const
    {
        // Only strings are quoted. Unprotect("open") keeps its quotes, while a true flag prints as
        // True, as in DrawingObjects=True.
        const auto text = [](const ole::Variant &v) {
            return v.type() == ole::Variant::Type::String ? QLatin1Char('"') + v.toString() + QLatin1Char('"')
                                                          : v.toString();
        };
        QStringList args;
        for (const ole::Variant &a : inv.args)
            args << text(a);
        // Named arguments follow the positional ones as name=value, in the order the invocation
        // carries them.
        for (const auto &n : inv.named)
            args << n.first + QLatin1Char('=') + text(n.second);
        QString line = m_name + QLatin1Char('.') + inv.name + QLatin1Char('(') + args.join(QLatin1Char(',')) +
                       QLatin1Char(')');
        // A put adds its unquoted value after the closing parenthesis, giving lines such as
        // Used.Rows(8).Hidden()=True.
        if (inv.kind == ole::InvokeKind::Put)
            line += QLatin1Char('=') + inv.value.toString();
        m_journal->append(line);
    }

private:
    QString m_name;
    QStringList *m_journal;
    QHash<QString, Member> m_members;
};

struct Sheet
{
    QString name;
    // The three protection flags of the sheet. A true value in any of them makes the sheet count
    // as protected.
    bool contents = false, drawings = false, scenarios = false;
    bool flagsFail = false;           // reading the three flags raises
    QString password;                 // what Unprotect wants
    std::optional<QPair<int, int>> lastCell; // none: SpecialCells raises
    QSet<int> hiddenRows, hiddenColumns;
    // Zero means no row fails. Otherwise every Rows(k) with k at or above this row raises. Columns
    // never fail.
    int failingRow = 0;               // Rows(k) raises from this row on
};

// A workbook of scripted sheets in a scripted application.
class Model
{
public:
    explicit Model(QList<Sheet> sheets, const QString &version = QStringLiteral("16.0"))
        : sheets(std::move(sheets))
    {
        // The application answers only Version, which picks the branches the run takes for old and
        // new servers.
        auto app = std::make_shared<Scripted>(QStringLiteral("App"), &journal);
        app->on(QStringLiteral("Version"), [version](const ole::Invocation &) { return ole::Variant(version); });
        application = ole::Variant(ole::DispatchPtr(app));

        auto book = std::make_shared<Scripted>(QStringLiteral("Book"), &journal);
        // The lambda gets a raw pointer to note through. A shared_ptr captured in the object's own
        // member would keep the object alive for ever.
        Scripted *b = book.get();
        // These lambdas hold this, so a Model must stay where it was built; copying or moving it
        // would leave them pointing at the old one.
        book->on(QStringLiteral("Worksheets"), [this](const ole::Invocation &inv) {
            // With no arguments, Worksheets gives a collection with Count and Item. With an index,
            // it gives that sheet directly.
            if (inv.args.isEmpty()) {
                auto all = std::make_shared<Scripted>(QStringLiteral("Worksheets"), &journal);
                all->on(QStringLiteral("Count"),
                        [this](const ole::Invocation &) { return ole::Variant(int(this->sheets.size())); });
                all->on(QStringLiteral("Item"),
                        [this](const ole::Invocation &item) { return sheetObject(item.args.at(0).toInt()); });
                return ole::Variant(ole::DispatchPtr(all));
            }
            return sheetObject(inv.args.at(0).toInt());
        });
        book->on(QStringLiteral("Unprotect"), [this, b](const ole::Invocation &inv) {
            b->note(inv);
            // With no argument the given password is an empty string. So against an empty
            // bookPassword both Unprotect() and Unprotect("") succeed, and both are journalled.
            const QString given = inv.args.isEmpty() ? QString() : inv.args.at(0).toString();
            if (given != bookPassword)
                throw Exception(QStringLiteral("The password you supplied is not correct."));
            return ole::Variant();
        });
        workbook = ole::Variant(ole::DispatchPtr(book));
    }

    // Each call builds a new object for a sheet counted from 1. Its members reach sheets[index -
    // 1] by reference, so changes persist across objects as long as the list is not reallocated.
    ole::Variant sheetObject(int index)
    {
        Sheet &s = sheets[index - 1];
        auto sheet = std::make_shared<Scripted>(s.name, &journal);
        Scripted *o = sheet.get();
        for (const char *flag : {"ProtectContents", "ProtectDrawingObjects", "ProtectScenarios"})
            sheet->on(QLatin1String(flag), [&s, flag](const ole::Invocation &) {
                // flagsFail makes every one of the three reads raise, as a server does when the
                // property cannot be read.
                if (s.flagsFail)
                    throw Exception(QStringLiteral("Unable to get the property"));
                const QLatin1String f(flag);
                return ole::Variant(f == QLatin1String("ProtectContents")         ? s.contents
                                    : f == QLatin1String("ProtectDrawingObjects") ? s.drawings
                                                                                  : s.scenarios);
            });
        sheet->on(QStringLiteral("Name"), [&s](const ole::Invocation &) { return ole::Variant(s.name); });
        sheet->on(QStringLiteral("Unprotect"), [&s, o](const ole::Invocation &inv) {
            o->note(inv);
            // A missing argument compares as an empty string. The right password clears all three
            // flags; a wrong one raises the same message as the real server.
            if (inv.args.value(0).toString() != s.password)
                throw Exception(QStringLiteral("The password you supplied is not correct."));
            s.contents = s.drawings = s.scenarios = false;
            return ole::Variant();
        });
        // Protect only journals and does not set the flags back, so the tests judge reprotection
        // by the calls made, not by the sheet's state.
        sheet->on(QStringLiteral("Protect"), [o](const ole::Invocation &inv) {
            o->note(inv);
            return ole::Variant();
        });
        sheet->on(QStringLiteral("Cells"), [this, &s](const ole::Invocation &) {
            auto cells = std::make_shared<Scripted>(s.name + QStringLiteral(".Cells"), &journal);
            cells->on(QStringLiteral("SpecialCells"), [this, &s](const ole::Invocation &) {
                // A sheet with no lastCell acts as an empty sheet, whose SpecialCells call raises.
                if (!s.lastCell)
                    throw Exception(QStringLiteral("No cells were found."));
                auto cell = std::make_shared<Scripted>(QStringLiteral("LastCell"), &journal);
                const QPair<int, int> at = *s.lastCell;
                cell->on(QStringLiteral("Row"), [at](const ole::Invocation &) { return ole::Variant(at.first); });
                cell->on(QStringLiteral("Column"), [at](const ole::Invocation &) { return ole::Variant(at.second); });
                return ole::Variant(ole::DispatchPtr(cell));
            });
            return ole::Variant(ole::DispatchPtr(cells));
        });
        // Rows and Columns come from one loop, and each gives a line object bound to the matching
        // hidden set.
        for (const bool rows : {true, false})
            sheet->on(rows ? QStringLiteral("Rows") : QStringLiteral("Columns"), [this, &s, rows](const ole::Invocation &inv) {
                const int k = inv.args.at(0).toInt();
                if (rows && s.failingRow && k >= s.failingRow)
                    throw Exception(QStringLiteral("Unable to get the Rows property"));
                QSet<int> &hidden = rows ? s.hiddenRows : s.hiddenColumns;
                auto line = std::make_shared<Scripted>(
                    s.name + (rows ? QStringLiteral(".Rows(") : QStringLiteral(".Columns(")) + QString::number(k) +
                        QLatin1Char(')'),
                    &journal);
                Scripted *l = line.get();
                // Reading Hidden is not journalled. A put is journalled and adds the line to the
                // set or takes it out.
                line->on(QStringLiteral("Hidden"), [&hidden, k, l](const ole::Invocation &inv) {
                    if (inv.kind != ole::InvokeKind::Put)
                        return ole::Variant(hidden.contains(k));
                    l->note(inv);
                    if (inv.value.toBool())
                        hidden.insert(k);
                    else
                        hidden.remove(k);
                    return ole::Variant();
                });
                return ole::Variant(ole::DispatchPtr(line));
            });
        return ole::Variant(ole::DispatchPtr(sheet));
    }

    // Puts the model in as the run's application and open workbook.
    void attach(TestedRun &run)
    {
        run.connection().FApplication = application;
        run.ActiveDocument = workbook;
        // A fixed file name lets the tests compare error reports as exact text.
        run.currentFilename = QStringLiteral("/books/a.xlsx");
    }

    QList<Sheet> sheets;
    QString bookPassword;
    QStringList journal;
    ole::Variant application, workbook;
};

// Only the contents flag is set, which is enough for the sheet to count as protected.
Sheet protectedSheet(const QString &name, const QString &password)
{
    Sheet s;
    s.name = name;
    s.contents = true;
    s.password = password;
    return s;
}

TEST(EmailThreadSteps, AProtectedFlagThatCannotBeReadCountsAsNotProtected)
{
    const struct
    {
        bool contents, drawings, scenarios, fail;
        bool isProtected;
    } cases[] = {
        {false, false, false, false, false}, {true, false, false, false, true},  {false, true, false, false, true},
        {false, false, true, false, true},   {true, true, true, true, false},
    };
    for (const auto &c : cases) {
        Sheet s;
        s.name = QStringLiteral("S");
        s.contents = c.contents;
        s.drawings = c.drawings;
        s.scenarios = c.scenarios;
        s.flagsFail = c.fail;
        Model model({s});
        TestedRun run;
        model.attach(run);
        EXPECT_EQ(run.sheetIsProtected(model.sheetObject(1)), c.isProtected)
            << c.contents << c.drawings << c.scenarios << c.fail;
    }
}

TEST(EmailThreadSteps, TheWorkbookIsUnprotectedWithoutPasswordThenWithTheOpenPassword)
{
    const struct
    {
        const char *version;
        const char *bookPassword;
        const char *openPassword;
        bool raises;
        QStringList calls;
    } cases[] = {
        {"16.0", "", "", false, {R"(Book.Unprotect())"}},
        {"11.0", "", "", false, {R"(Book.Unprotect(""))"}},
        {"16.0", "open", "open", false, {R"(Book.Unprotect())", R"(Book.Unprotect("open"))"}},
        {"16.0", "other", "open", true, {R"(Book.Unprotect())", R"(Book.Unprotect("open"))"}},
        {"16.0", "other", "", true, {R"(Book.Unprotect())"}},
    };
    for (const auto &c : cases) {
        Model model({}, QLatin1String(c.version));
        model.bookPassword = QLatin1String(c.bookPassword);
        TestedRun run;
        model.attach(run);
        run.settings->Password = QLatin1String(c.openPassword);
        bool raised = false;
        try {
            run.unprotectWorkbook();
        } catch (const Exception &e) {
            raised = true;
            EXPECT_EQ(e.Message(), QStringLiteral("The password you supplied is not correct."));
        }
        EXPECT_EQ(raised, c.raises) << c.version << " " << c.bookPassword;
        EXPECT_EQ(model.journal, c.calls) << c.version << " " << c.bookPassword;
    }
}

TEST(EmailThreadSteps, SheetsAreUnprotectedAndProtectedAgainAsTheySetAndTheVersionAllow)
{
    const struct
    {
        const char *version;
        const char *unprotectPassword;
        QStringList protects; // the Protect calls of sheet B
    } cases[] = {
        {"16.0", "pw", {R"(B.Protect(Password="pw"))"}},
        {"16.0", "", {R"(B.Protect(DrawingObjects=True,Contents=True))"}},
        {"11.0", "", {R"(B.Protect(Password=""))"}},
    };
    for (const auto &c : cases) {
        Sheet plain;
        plain.name = QStringLiteral("A");
        Model model({plain, protectedSheet(QStringLiteral("B"), QLatin1String(c.unprotectPassword)),
                     protectedSheet(QStringLiteral("C"), QStringLiteral("secret"))},
                    QLatin1String(c.version));
        TestedRun run;
        model.attach(run);
        officethreadtest::FakeStatusWindow status;
        run.statusForm = &status;
        // The documents-processed count is the first field of the error line, "error 3|...".
        run.documentsProcessed = 3;
        run.settings->UnprotectPassword = QLatin1String(c.unprotectPassword);

        run.recordSheetProtection();
        // Sheet A was never protected ("0"), B was unprotected with the password ("1"), and C
        // refused "secret" against the setting ("2").
        EXPECT_EQ(run.sheetStates, QStringList({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
        EXPECT_EQ(status.callsStartingWith(QStringLiteral("error")),
                  QStringList{QStringLiteral("error 3|/books/a.xlsx|/books/a.xlsx worksheet:C-The password you "
                                             "supplied is not correct.|")});

        // The journal is cleared so that only the Protect calls made by reprotectSheets are
        // compared.
        model.journal.clear();
        run.reprotectSheets();
        // Only B, in state "1", is protected again. On "16.0" the password is passed as a named
        // argument. With no password, DrawingObjects and Contents are passed instead. On "11.0" an
        // empty Password is passed.
        EXPECT_EQ(model.journal, c.protects) << c.version << " " << c.unprotectPassword;
        run.statusForm = nullptr;
    }
}

TEST(EmailThreadSteps, HiddenLinesAreShownUpToOnePastTheLastCellAndHiddenAgainInReverse)
{
    Sheet used;
    used.name = QStringLiteral("Used");
    // The last used cell is row 5, column 2.
    used.lastCell = qMakePair(5, 2);
    // Row 3 inside, 6 to 8 a run just below the last row, 10 beyond it; column 3 just beside.
    used.hiddenRows = {3, 6, 7, 8, 10};
    used.hiddenColumns = {1, 3};
    Sheet empty;
    empty.name = QStringLiteral("Empty");
    empty.hiddenRows = {1000};
    empty.hiddenColumns = {1001};
    Model model({used, empty});
    TestedRun run;
    model.attach(run);

    run.unHideRowsColumns();
    ASSERT_TRUE(run.hiddenItems.has_value());
    QStringList found;
    for (const THidden &h : *run.hiddenItems)
        found << QStringLiteral("%1:%2%3").arg(h.worksheet).arg(h.isRow ? 'R' : 'C').arg(h.index);
    // The list runs sheet by sheet, each sheet's rows before its columns, each ascending. Rows 6
    // to 8 are taken although they lie past row 5. Row 10, reached only after the visible row 9,
    // is not, and stays hidden.
    EXPECT_EQ(found, QStringList({"1:R3", "1:R6", "1:R7", "1:R8", "1:C1", "1:C3", "2:R1000"}));
    EXPECT_EQ(model.sheets[0].hiddenRows, QSet<int>{10});
    EXPECT_EQ(model.sheets[1].hiddenRows, QSet<int>{});
    // The empty sheet's SpecialCells raises, so its lines are walked to 1000: row 1000 is found,
    // but column 1001 is not.
    EXPECT_EQ(model.sheets[1].hiddenColumns, QSet<int>{1001}) << "an empty sheet is walked to 1000 only";

    model.journal.clear();
    run.reHideRowsColumns();
    EXPECT_FALSE(run.hiddenItems.has_value());
    // Lines are hidden again from the last entry back to the first: the Empty sheet's row first,
    // Used row 3 last.
    EXPECT_EQ(model.journal,
              QStringList({"Empty.Rows(1000).Hidden()=True", "Used.Columns(3).Hidden()=True",
                           "Used.Columns(1).Hidden()=True", "Used.Rows(8).Hidden()=True", "Used.Rows(7).Hidden()=True",
                           "Used.Rows(6).Hidden()=True", "Used.Rows(3).Hidden()=True"}));
    // Rows 3 and 6 to 8 are hidden again, and row 10 was never touched, so the first sheet ends as
    // it began.
    EXPECT_EQ(model.sheets[0].hiddenRows, QSet<int>({3, 6, 7, 8, 10}));
}

TEST(EmailThreadSteps, AFailingRowEndsTheRowWalkOnlyAndANewWorkbookStartsAFreshList)
{
    Sheet s;
    s.name = QStringLiteral("S");
    s.lastCell = qMakePair(20, 3);
    s.hiddenRows = {2, 9};
    s.hiddenColumns = {2};
    // Rows(5) and beyond raise. Hidden row 9 is never reached, while the column walk still runs
    // and finds column 2.
    s.failingRow = 5;
    Model model({s});
    TestedRun run;
    model.attach(run);
    run.hiddenItems.emplace();
    // A leftover entry sits in the list before the walk; it must not survive into the new
    // workbook's list.
    run.hiddenItems->emplace_back(7, 7, true); // left by a workbook that failed

    run.unHideRowsColumns();
    QStringList found;
    for (const THidden &h : *run.hiddenItems)
        found << QStringLiteral("%1:%2%3").arg(h.worksheet).arg(h.isRow ? 'R' : 'C').arg(h.index);
    EXPECT_EQ(found, QStringList({"1:R2", "1:C2"}));
}

} // namespace
