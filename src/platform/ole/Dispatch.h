#pragma once
// An automation object: late-bound property gets, puts and method calls by member name.
// Proxies of a server's objects and in-process object models implement it alike, so a caller
// never knows which one answers. Member and argument names are not case-sensitive; a get with
// arguments and a method call are the same request; an empty name is the default member (a
// collection's is Item).

#include "platform/ole/Variant.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace ole {

// Named arguments in the order the caller wrote them.
using NamedArguments = QList<QPair<QString, Variant>>;

enum class InvokeKind { Get, Put, Call };

struct Invocation
{
    InvokeKind kind = InvokeKind::Get;
    QString name;
    VariantList args;
    NamedArguments named;
    Variant value; // the new value of a put
};

class Dispatch : public std::enable_shared_from_this<Dispatch>
{
public:
    Dispatch() = default;
    Dispatch(const Dispatch &) = delete;
    Dispatch &operator=(const Dispatch &) = delete;
    virtual ~Dispatch();

    Variant get(const QString &name, const VariantList &args = {}, const NamedArguments &named = {});
    void put(const QString &name, const Variant &value, const VariantList &args = {},
             const NamedArguments &named = {});
    Variant call(const QString &name, const VariantList &args = {}, const NamedArguments &named = {});

    // Raises EOleSysError or EOleException when the member fails.
    virtual Variant invoke(const Invocation &invocation) = 0;
};

} // namespace ole
