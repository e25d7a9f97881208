#pragma once
// One table per object-model class: each member with its name, what it answers (get/call,
// put) and its parameters. A member's parameters are declared once, in the documented order,
// with what a left-out argument reads as; the dispatcher maps named arguments to positions from
// that declaration, and the member's body reads each argument by its declared name, which the
// compiler turns into the position (a name the declaration lacks does not compile). A member's
// function sees every declared parameter; one the caller left out arrives as Error 0x80020004
// (Variant::isMissing()), or as its declared default through Arguments::value().
//
//     // Range.Address(RowAbsolute, ColumnAbsolute, ReferenceStyle, External, RelativeTo)
//     constexpr auto kAddress = ole::params({{"RowAbsolute", true}, {"ColumnAbsolute", true},
//                                            {"ReferenceStyle", 1}, {"External", false}, "RelativeTo"});
//
//     static const ole::MemberTable<Range> &members() {
//         static const auto table = ole::MemberTable<Range>()
//             .get("Value", {}, [](Range &r, const ole::Arguments &) { return r.value(); })
//             .put("Value", {}, [](Range &r, const ole::Arguments &, const ole::Variant &v) { r.setValue(v); })
//             .get("Address", kAddress, [](Range &r, const ole::Arguments &a) {
//                 return r.address(a.value(kAddress["RowAbsolute"]).toBool(), a.value(kAddress["ColumnAbsolute"]).toBool());
//             });
//         return table;
//     }
//     ole::Variant invoke(const ole::Invocation &i) override { return members().invoke(*this, i); }

#include "platform/ole/Dispatch.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace ole {

// What a body reads through Arguments::value() for an argument the caller left out: a Boolean,
// integer or floating value, or (none declared) Empty.
class Default
{
public:
    constexpr Default() = default;
    constexpr Default(bool v) : m_kind(Kind::Bool), m_int(v) {}
    constexpr Default(int v) : m_kind(Kind::Int), m_int(v) {}
    constexpr Default(double v) : m_kind(Kind::Double), m_double(v) {}

    Variant value() const;

private:
    enum class Kind : unsigned char { None, Bool, Int, Double };
    Kind m_kind = Kind::None;
    int m_int = 0;
    double m_double = 0;
};

// One parameter in a member's declaration: "After" or {"MatchCase", false}. Names are ASCII.
struct Param
{
    constexpr Param() = default;
    constexpr Param(const char *name, Default fallback = {}) : name(name), fallback(fallback) {}

    std::string_view name;
    Default fallback;
};

// Where a body reads one argument: its position and its declared default.
struct Arg
{
    qsizetype position;
    Default fallback;
};

// A member's parameters in the documented order; a parameter's position is its place in it.
// Made by params(), which refuses (at compile time) a name declared twice, in any case, since
// named arguments are matched without regard to case.
template <std::size_t N>
class Params
{
public:
    consteval explicit Params(const Param (&list)[N])
    {
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = 0; j < i; ++j)
                if (sameName(list[i].name, list[j].name))
                    throw "a parameter is declared twice";
            m_params[i] = list[i];
        }
    }

    // The argument of the parameter called `name` (exactly as declared).
    consteval Arg operator[](std::string_view name) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (m_params[i].name == name)
                return Arg{qsizetype(i), m_params[i].fallback};
        throw "no parameter of this name is declared";
    }

    static constexpr std::size_t size() { return N; }
    constexpr const Param &at(std::size_t i) const { return m_params[i]; }

private:
    static constexpr bool sameName(std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            if (lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    }

    std::array<Param, N> m_params{};
};

template <std::size_t N>
consteval Params<N> params(const Param (&list)[N])
{
    return Params<N>(list);
}

// A member without parameters: written {} in the table.
struct NoParams
{
};

class Arguments
{
public:
    explicit Arguments(VariantList values) : m_values(std::move(values)) {}

    // The argument as the caller gave it (Error 0x80020004 when left out).
    const Variant &operator[](Arg a) const { return m_values.at(a.position); }
    bool has(Arg a) const { return a.position < m_values.size() && !m_values[a.position].isMissing(); }
    // The argument, or the declared default when it was left out.
    Variant value(Arg a) const { return has(a) ? m_values[a.position] : a.fallback.value(); }

    // Members whose parameters are all alike (Arg1 ... Arg30) go through them in order.
    qsizetype count() const { return m_values.size(); }
    const Variant &at(qsizetype i) const { return m_values.at(i); }

private:
    VariantList m_values;
};

class MemberTableBase
{
public:
    using Getter = std::function<Variant(Dispatch &self, const Arguments &args)>;
    using Putter = std::function<void(Dispatch &self, const Arguments &args, const Variant &value)>;

    // Answers a get or call (the same request) / a put of the named member.
    void addGet(const QString &name, const QStringList &params, Getter getter);
    void addPut(const QString &name, const QStringList &params, Putter putter);
    // The member an empty name reaches; "Item" unless set.
    void setDefaultMember(const QString &name) { m_defaultMember = name; }

    // Unknown member: "Unknown name"; a member without the requested kind: "Member not found";
    // too many arguments: "Invalid number of parameters"; an unknown named argument: "Unknown
    // name". A get with arguments of a member that takes none applies them to the default
    // member of its result (as Cells(1, 1) does).
    Variant invoke(Dispatch &self, const Invocation &invocation) const;

    bool hasMember(const QString &name) const;

protected:
    template <std::size_t N>
    static QStringList names(const Params<N> &params)
    {
        QStringList list;
        list.reserve(qsizetype(N));
        for (std::size_t i = 0; i < N; ++i)
            list.append(QString::fromLatin1(params.at(i).name.data(), qsizetype(params.at(i).name.size())));
        return list;
    }

private:
    struct Member
    {
        QString name;
        QStringList getParams, putParams;
        Getter getter;
        Putter putter;
    };
    Member &member(const QString &name);

    std::vector<Member> m_members;
    QHash<QString, std::size_t> m_index; // lower-cased name -> member
    QString m_defaultMember = QStringLiteral("Item");
};

template <class T>
class MemberTable : public MemberTableBase
{
public:
    using TypedGetter = std::function<Variant(T &self, const Arguments &args)>;
    using TypedPutter = std::function<void(T &self, const Arguments &args, const Variant &value)>;

    template <std::size_t N>
    MemberTable &get(const QString &name, const Params<N> &params, TypedGetter getter)
    {
        return addGetter(name, names(params), std::move(getter));
    }
    MemberTable &get(const QString &name, NoParams, TypedGetter getter) { return addGetter(name, {}, std::move(getter)); }

    template <std::size_t N>
    MemberTable &put(const QString &name, const Params<N> &params, TypedPutter putter)
    {
        return addPutter(name, names(params), std::move(putter));
    }
    MemberTable &put(const QString &name, NoParams, TypedPutter putter) { return addPutter(name, {}, std::move(putter)); }

    // A method is a get that callers write as a call.
    template <std::size_t N>
    MemberTable &method(const QString &name, const Params<N> &params, TypedGetter function)
    {
        return get(name, params, std::move(function));
    }
    MemberTable &method(const QString &name, NoParams, TypedGetter function) { return get(name, NoParams(), std::move(function)); }

    MemberTable &defaultMember(const QString &name)
    {
        setDefaultMember(name);
        return *this;
    }
    Variant invoke(T &self, const Invocation &invocation) const { return MemberTableBase::invoke(self, invocation); }

private:
    MemberTable &addGetter(const QString &name, const QStringList &params, TypedGetter getter)
    {
        addGet(name, params, [getter](Dispatch &d, const Arguments &a) { return getter(static_cast<T &>(d), a); });
        return *this;
    }
    MemberTable &addPutter(const QString &name, const QStringList &params, TypedPutter putter)
    {
        addPut(name, params, [putter](Dispatch &d, const Arguments &a, const Variant &v) {
            putter(static_cast<T &>(d), a, v);
        });
        return *this;
    }
};

} // namespace ole
