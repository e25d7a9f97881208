// A small automation server whose root object can be scripted by tests: values of every kind,
// named arguments, nested objects and collections, application errors, a member that never
// returns, one that throws what it should not, and one that ends the process.

#include "platform/ole/AutomationServer.h"
#include "platform/ole/MemberTable.h"
#include "platform/ole/OleErrors.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace ole;

namespace {

// Counts the Child objects alive in this process. LiveChildren reports it, so tests can check
// whether releasing references on the client frees the server objects.
std::atomic<int> g_liveChildren{0};

constexpr auto kItem = params({"Index"});
constexpr auto kValue = params({"Value"});
// Describe's eight slots, named A to H.
constexpr auto kDescribe = params({"A", "B", "C", "D", "E", "F", "G", "H"});
constexpr auto kChild = params({"Name"});
constexpr auto kSame = params({"A", "B"});
// Code has a default value, so a Fail call without it still throws with that code.
constexpr auto kFail = params({{"Code", int(0x800A03EC)}, "Description", "Source"});

class Child : public Dispatch
{
public:
    // The child holds its parent's pointer, so a Root stays alive while a client holds any child
    // made by Child.
    Child(QString name, DispatchPtr parent) : m_name(std::move(name)), m_parent(std::move(parent)) { ++g_liveChildren; }
    ~Child() override { --g_liveChildren; }

    Variant invoke(const Invocation &i) override
    {
        // Built once, on the first invoke, and shared by all Child instances. The lambdas receive
        // the instance as an argument and capture nothing.
        static const auto table = MemberTable<Child>()
            .get(QStringLiteral("Name"), {}, [](Child &c, const Arguments &) { return Variant(c.m_name); })
            .get(QStringLiteral("Parent"), {}, [](Child &c, const Arguments &) { return Variant(c.m_parent); });
        return table.invoke(*this, i);
    }

private:
    QString m_name;
    DispatchPtr m_parent;
};

// A collection: Count, and Item (its default member) by 1-based index.
class Items : public Dispatch
{
public:
    Items()
    {
        // These children have no parent, so the collection does not keep a Root alive through
        // them.
        for (const char *name : {"first", "second", "third"})
            m_items.append(std::make_shared<Child>(QString::fromLatin1(name), nullptr));
    }

    Variant invoke(const Invocation &i) override
    {
        static const auto table = MemberTable<Items>()
            .get(QStringLiteral("Count"), {}, [](Items &c, const Arguments &) { return Variant(int(c.m_items.size())); })
            .get(QStringLiteral("Item"), kItem, [](Items &c, const Arguments &a) {
                // Indices are 1-based: Item(1) gives "first" and Item(3) gives "third", while 0 or
                // 4 throw with source "Items".
                const int index = a[kItem["Index"]].toInt();
                if (index < 1 || index > c.m_items.size())
                    throw EOleException(QStringLiteral("The index is out of range."), HRESULT(0x8002000B),
                                        QStringLiteral("Items"), QString(), 0);
                return Variant(DispatchPtr(c.m_items[index - 1]));
            });
        return table.invoke(*this, i);
    }

private:
    QList<std::shared_ptr<Child>> m_items;
};

class Root : public Dispatch
{
public:
    // The server is held by reference and has to outlive this object; KeepAlive and Quit act on
    // it.
    explicit Root(AutomationServer &server) : m_server(server) {}

    Variant invoke(const Invocation &i) override { return members().invoke(*this, i); }

private:
    static const MemberTable<Root> &members()
    {
        // Value has a getter and a setter under one name and stores any Variant. It starts empty
        // until a put.
        static const auto table = MemberTable<Root>()
            .get(QStringLiteral("Value"), {}, [](Root &r, const Arguments &) { return r.m_value; })
            .put(QStringLiteral("Value"), {}, [](Root &r, const Arguments &, const Variant &v) { r.m_value = v; })
            .method(QStringLiteral("Echo"), kValue, [](Root &, const Arguments &a) { return a[kValue["Value"]]; })
            .method(QStringLiteral("TypeName"), kValue,
                    [](Root &, const Arguments &a) { return Variant(Variant::typeName(a[kValue["Value"]].type())); })
            .method(QStringLiteral("Describe"), kDescribe,
                    [](Root &, const Arguments &a) {
                        // Each slot up to a.count() becomes its text, or "-" when it is marked
                        // missing, and the results are joined with commas; slots 1, missing and
                        // "x" give "1,-,x".
                        QStringList parts;
                        for (qsizetype k = 0; k < a.count(); ++k)
                            parts.append(a.at(k).isMissing() ? QStringLiteral("-") : a.at(k).toString());
                        return Variant(parts.join(QLatin1Char(',')));
                    })
            .get(QStringLiteral("Self"), {}, [](Root &r, const Arguments &) { return Variant(r.shared_from_this()); })
            .method(QStringLiteral("Child"), kChild, [](Root &r, const Arguments &a) {
                // Each call makes a new Child whose parent is this Root. shared_from_this works
                // because main creates the Root through make_shared.
                return Variant(DispatchPtr(std::make_shared<Child>(a.value(kChild["Name"]).toString(), r.shared_from_this())));
            })
            .get(QStringLiteral("LiveChildren"), {}, [](Root &, const Arguments &) { return Variant(g_liveChildren.load()); })
            .get(QStringLiteral("Items"), {}, [](Root &r, const Arguments &) {
                // The collection is made on the first Items get and then reused, so repeated gets
                // return the same object.
                if (!r.m_items)
                    r.m_items = std::make_shared<Items>();
                return Variant(DispatchPtr(r.m_items));
            })
            .method(QStringLiteral("Same"), kSame,
                    [](Root &, const Arguments &a) { return Variant(a[kSame["A"]].toDispatch() == a[kSame["B"]].toDispatch()); })
            .method(QStringLiteral("Fail"), kFail,
                    [](Root &, const Arguments &a) -> Variant {
                        // Throws with the caller's description, code and source, plus a fixed help
                        // file and help context 17. Code passes through toInt64 and is then cast
                        // to HRESULT.
                        throw EOleException(a.value(kFail["Description"]).toString(), HRESULT(a.value(kFail["Code"]).toInt64()),
                                            a.value(kFail["Source"]).toString(), QStringLiteral("help.chm"), 17);
                    })
            .method(QStringLiteral("Reject"), {}, [](Root &, const Arguments &) -> Variant {
                // A system error whose code is CallRejected, together with that code's system
                // text.
                throw EOleSysError(systemErrorText(hr::CallRejected), hr::CallRejected);
            })
            .method(QStringLiteral("Hang"), {}, [](Root &, const Arguments &) -> Variant {
                // Never returns. It sleeps in one-second steps instead of spinning, so client
                // timeouts can be tested without a busy core.
                for (;;)
                    std::this_thread::sleep_for(std::chrono::seconds(1));
            })
            .method(QStringLiteral("Crash"), {}, [](Root &, const Arguments &) -> Variant {
                // An exception of a type other than the OLE error classes.
                throw std::runtime_error("unexpected");
            })
            .method(QStringLiteral("Die"), {}, [](Root &, const Arguments &) -> Variant { ::_exit(3); })
            .get(QStringLiteral("Pid"), {}, [](Root &, const Arguments &) { return Variant(std::int64_t(::getpid())); })
            .put(QStringLiteral("KeepAlive"), {}, [](Root &r, const Arguments &, const Variant &v) {
                // Forwards the flag to the server, which owns the keep-alive state.
                r.m_server.setKeepAlive(v.toBool());
            })
            .method(QStringLiteral("Quit"), {}, [](Root &r, const Arguments &) {
                // Asks the server to end and returns an empty Variant to the caller.
                r.m_server.requestQuit();
                return Variant();
            });
        // A function-local static, so the table is built once even when several threads call this
        // for the first time at once.
        return table;
    }

    AutomationServer &m_server;
    Variant m_value;
    std::shared_ptr<Items> m_items;
};

} // namespace

int main(int argc, char **argv)
{
    // The factory creates the root object as a shared_ptr; Self and Child rely on that through
    // shared_from_this.
    return runAutomationServer(argc, argv, QStringLiteral("oleserver"), QStringLiteral("1.0"),
                               [](AutomationServer &server, const ServerOptions &) -> DispatchPtr {
                                   return std::make_shared<Root>(server);
                               });
}
