// Member tables and in-process servers: what an object model sees of a late-bound call, and
// that in-process objects keep the thread binding, hooks and error texts of remote ones.

#include "platform/ole/Automation.h"
#include "platform/ole/MemberTable.h"
#include "platform/ole/OleErrors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace ole;

namespace {

// Shared parameter declarations. In kFind, LookIn and MatchCase carry defaults of -4163 and false,
// while What and After have none, so the tables and bodies below all read the same positions.
constexpr auto kFind = params({"What", "After", {"LookIn", -4163}, {"MatchCase", false}});
constexpr auto kValue = params({"Value"});
constexpr auto kOther = params({"Other"});
constexpr auto kIndex = params({"Index"});

// Sheet answers late-bound calls through one member table and records what Find received, so a
// test can compare the raw arguments a body sees with what the caller sent.
class Sheet : public Dispatch
{
public:
    Variant invoke(const Invocation &i) override
    {
        // The table is built on the first call and then shared by every Sheet. Each body gets the
        // Sheet the call reached, so state lives in the object. Name has both a get and a put
        // entry but WriteOnly only a put, which is why reading WriteOnly fails.
        static const auto table = MemberTable<Sheet>()
            .method(QStringLiteral("Find"), kFind,
                    [](Sheet &s, const Arguments &a) {
                        // Stores the raw arguments by declared position, so a left-out one stays
                        // Variant::missing() here even when it has a default.
                        s.lastArguments = {a[kFind["What"]], a[kFind["After"]], a[kFind["LookIn"]], a[kFind["MatchCase"]]};
                        // value() applies the declared default, so Find called with only "a"
                        // returns -4163.
                        return Variant(a.value(kFind["LookIn"]).toInt());
                    })
            .get(QStringLiteral("Name"), {}, [](Sheet &s, const Arguments &) { return Variant(s.name); })
            .put(QStringLiteral("Name"), {}, [](Sheet &s, const Arguments &, const Variant &v) { s.name = v.toString(); })
            .put(QStringLiteral("WriteOnly"), {}, [](Sheet &, const Arguments &, const Variant &) {})
            .method(QStringLiteral("Fail"), {}, [](Sheet &, const Arguments &) -> Variant {
                // A member's own EOleException reaches the caller as that exception, with its text
                // and source. The std::logic_error thrown by Oops instead comes back as a system
                // error.
                throw EOleException(QStringLiteral("Sheet is protected."), HRESULT(0x800A03EC), QStringLiteral("App"),
                                    QString(), 0);
            })
            .method(QStringLiteral("Oops"), {}, [](Sheet &, const Arguments &) -> Variant { throw std::logic_error("bug"); })
            .method(QStringLiteral("Convert"), kValue,
                    [](Sheet &, const Arguments &a) { return Variant(a[kValue["Value"]].toInt()); })
            .method(QStringLiteral("IsMe"), kOther,
                    [](Sheet &s, const Arguments &a) { return Variant(a[kOther["Other"]].toDispatch().get() == &s); });
        return table.invoke(*this, i);
    }

    QString name = QStringLiteral("Sheet1");
    VariantList lastArguments;
};

class Book : public Dispatch
{
public:
    // Two sheets, with the second renamed Sheet2. Item takes a 1-based index, so Item(1) is
    // sheets[0] and Item(2) is sheets[1].
    Book() : sheets{std::make_shared<Sheet>(), std::make_shared<Sheet>()} { sheets[1]->name = QStringLiteral("Sheet2"); }

    Variant invoke(const Invocation &i) override
    {
        static const auto table = MemberTable<Book>()
            .get(QStringLiteral("Item"), kIndex,
                 [](Book &b, const Arguments &a) { return Variant(DispatchPtr(b.sheets.at(a[kIndex["Index"]].toInt() - 1))); })
            .get(QStringLiteral("Count"), {}, [](Book &b, const Arguments &) { return Variant(int(b.sheets.size())); });
        return table.invoke(*this, i);
    }

    QList<std::shared_ptr<Sheet>> sheets;
};

class Inproc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        book = std::make_shared<Book>();
        // The factory hands out the fixture's own Book, so tests can inspect the very objects the
        // caller reached through the automation layer.
        registerInprocServer(QStringLiteral("Test.Book"), [this] { return DispatchPtr(book); });
        // The lowercase ProgID still finds the class registered as Test.Book.
        root = createObject(QStringLiteral("test.book"));
    }
    // A null factory removes the registration, so the next SetUp registers afresh.
    void TearDown() override { registerInprocServer(QStringLiteral("Test.Book"), nullptr); }

    // An empty name asks for the default member, and with Book's table that reaches Item, so
    // sheet(1) is sheets[0].
    DispatchPtr sheet(int index) { return root->get(QString(), {index}).toDispatch(); }

    std::shared_ptr<Book> book;
    DispatchPtr root;
};

TEST_F(Inproc, ArgumentsMapToDeclaredPositions)
{
    const DispatchPtr s = sheet(1);
    struct Case
    {
        const char *name;
        VariantList args;
        NamedArguments named;
        VariantList seen;
    } cases[] = {
        {"positional", {QStringLiteral("a"), 1}, {}, {QStringLiteral("a"), 1, Variant::missing(), Variant::missing()}},
        {"named in any order and case",
         {QStringLiteral("a")},
         {{QStringLiteral("matchcase"), true}, {QStringLiteral("LOOKIN"), -4123}},
         {QStringLiteral("a"), Variant::missing(), -4123, true}},
        {"explicitly missing", {Variant::missing(), Variant::missing(), 3}, {}, {Variant::missing(), Variant::missing(), 3, Variant::missing()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Upper-case FIND reaches Find. In the second case, matchcase and LOOKIN match their
        // parameters regardless of case and land at positions 3 and 2.
        s->call(QStringLiteral("FIND"), c.args, c.named);
        // s is sheet(1), so the recorded arguments are on sheets[0].
        EXPECT_EQ(book->sheets[0]->lastArguments, c.seen);
    }
    EXPECT_EQ(s->call(QStringLiteral("Find"), {QStringLiteral("a")}).toInt(), -4163) << "a left-out argument takes its default";
}

TEST_F(Inproc, MisfitCallsRaiseTheSystemErrors)
{
    const DispatchPtr s = sheet(2);
    struct Case
    {
        const char *text;
        HRESULT code;
        std::function<void()> call;
    } cases[] = {
        {"Unknown name", hr::UnknownName, [&] { s->get(QStringLiteral("Nope")); }},
        {"Unknown name", hr::UnknownName, [&] { s->call(QStringLiteral("Find"), {}, {{QStringLiteral("Where"), 1}}); }},
        {"Invalid number of parameters", hr::BadParamCount, [&] { s->call(QStringLiteral("Find"), {1, 2, 3, 4, 5}); }},
        {"Invalid number of parameters", hr::BadParamCount,
         [&] { s->call(QStringLiteral("Find"), {QStringLiteral("a")}, {{QStringLiteral("What"), QStringLiteral("b")}}); }},
        {"Member not found", hr::MemberNotFound, [&] { s->get(QStringLiteral("WriteOnly")); }},
        {"Member not found", hr::MemberNotFound, [&] { s->put(QStringLiteral("Find"), 1); }},
        {"Type mismatch", hr::TypeMismatch, [&] { s->call(QStringLiteral("Convert"), {QStringLiteral("abc")}); }},
        {"The server threw an exception", hr::ServerFault, [&] { s->call(QStringLiteral("Oops")); }},
    };
    // Each misfit must raise EOleSysError with the fixed system text and code. Where is not a Find
    // parameter; five arguments exceed Find's four; What given both by position and by name is one
    // too many. A get on the put-only WriteOnly and a put on the method Find both find no member.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const EOleException &e) {
            ADD_FAILURE() << "EOleException " << qPrintable(e.Message());
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.text));
            EXPECT_EQ(e.ErrorCode(), c.code);
        }
    }
    try {
        s->call(QStringLiteral("Fail"));
        ADD_FAILURE();
    } catch (const EOleException &e) {
        // The thrown text ends with a full stop, and the message expected here is without it.
        EXPECT_EQ(e.Message(), QStringLiteral("Sheet is protected"));
        EXPECT_EQ(e.Source(), QStringLiteral("App"));
    }
}

TEST_F(Inproc, ObjectsKeepIdentityAndPassBackToTheModel)
{
    const DispatchPtr first = sheet(1);
    // Reaching the first sheet through Item, rather than through the default member, gives an
    // equal pointer.
    EXPECT_EQ(first, root->call(QStringLiteral("Item"), {1}).toDispatch());
    EXPECT_NE(first, sheet(2));
    // IsMe compares the passed object's address with the Sheet itself, so passing first back must
    // deliver the very in-process object.
    EXPECT_TRUE(first->call(QStringLiteral("IsMe"), {first}).toBool());
    EXPECT_FALSE(first->call(QStringLiteral("IsMe"), {sheet(2)}).toBool());
    // The lowercase name reaches the Name put, which writes into the object the fixture holds.
    first->put(QStringLiteral("name"), QStringLiteral("Data"));
    EXPECT_EQ(book->sheets[0]->name, QStringLiteral("Data"));
}

TEST_F(Inproc, ThreadBindingAndDropConnection)
{
    const DispatchPtr s = sheet(1);
    // From a second thread the call is refused with WrongThread, as it would be for a remote
    // object, but dropConnection is still carried out there.
    std::thread([&] {
        try {
            s->get(QStringLiteral("Name"));
            ADD_FAILURE();
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.ErrorCode(), hr::WrongThread);
        }
        dropConnection(s);
    }).join();
    // Dropping the sheet's connection also cuts root, which came from the same server, and both
    // report the remote server's text.
    for (const DispatchPtr &object : {s, root}) {
        try {
            object->get(QStringLiteral("Name"));
            ADD_FAILURE();
        } catch (const EOleSysError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("The RPC server is unavailable"));
        }
    }
    EXPECT_EQ(createObject(QStringLiteral("Test.Book"))->get(QStringLiteral("Count")).toInt(), 2)
        << "a new connection works";
}

TEST_F(Inproc, InprocClassIsNeverRunning)
{
    HRESULT failure = 0;
    // An in-process class is not found as running even while an object of it exists. The failure
    // comes back through the out-parameter instead of being thrown.
    EXPECT_FALSE(getActiveObject(QStringLiteral("Test.Book"), &failure));
    EXPECT_EQ(failure, hr::OperationUnavailable);
}

} // namespace
