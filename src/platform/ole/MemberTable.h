#pragma once
// One table per object-model class: each member with its name, what it answers (get/call,
// put) and its parameter names in the documented order, so that named arguments land on
// their positions. A member's function sees every declared parameter; one the caller left
// out arrives as Error 0x80020004 (Variant::isMissing()).
//
//     static const ole::MemberTable<Range> &members() {
//         static const auto table = ole::MemberTable<Range>()
//             .get("Value", {}, [](Range &r, const ole::Arguments &) { return r.value(); })
//             .put("Value", {}, [](Range &r, const ole::Arguments &, const ole::Variant &v) { r.setValue(v); })
//             .get("Find", {"What", "After", "LookIn"}, &Range::find);
//         return table;
//     }
//     ole::Variant invoke(const ole::Invocation &i) override { return members().invoke(*this, i); }

#include "platform/ole/Dispatch.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <vector>

namespace ole {

class Arguments
{
public:
    explicit Arguments(VariantList values) : m_values(std::move(values)) {}
    qsizetype count() const { return m_values.size(); }
    // The argument at a declared position (Error 0x80020004 when left out).
    const Variant &operator[](qsizetype i) const { return m_values.at(i); }
    bool has(qsizetype i) const { return i < m_values.size() && !m_values[i].isMissing(); }
    // The argument, or the default when it was left out.
    Variant value(qsizetype i, const Variant &defaultValue = Variant()) const
    {
        return has(i) ? m_values[i] : defaultValue;
    }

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

    MemberTable &get(const QString &name, const QStringList &params, TypedGetter getter)
    {
        addGet(name, params, [getter](Dispatch &d, const Arguments &a) { return getter(static_cast<T &>(d), a); });
        return *this;
    }
    MemberTable &put(const QString &name, const QStringList &params, TypedPutter putter)
    {
        addPut(name, params, [putter](Dispatch &d, const Arguments &a, const Variant &v) {
            putter(static_cast<T &>(d), a, v);
        });
        return *this;
    }
    // A method is a get that callers write as a call.
    MemberTable &method(const QString &name, const QStringList &params, TypedGetter function)
    {
        return get(name, params, std::move(function));
    }
    MemberTable &defaultMember(const QString &name)
    {
        setDefaultMember(name);
        return *this;
    }
    Variant invoke(T &self, const Invocation &invocation) const { return MemberTableBase::invoke(self, invocation); }
};

} // namespace ole
