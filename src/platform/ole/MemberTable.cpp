/*
 * Resolves late-bound requests against a table of members keyed by lower-cased name. Before
 * running a member's stored getter or putter, it maps positional and named arguments onto that
 * member's declared parameter list; lookup and argument failures raise EOleSysError.
 */
#include "platform/ole/MemberTable.h"

#include "platform/ole/OleErrors.h"

namespace ole {

Variant Default::value() const
{
    switch (m_kind) {
    case Kind::Bool:
        // Booleans share m_int, so any nonzero value reads as true.
        return Variant(m_int != 0);
    case Kind::Int:
        return Variant(m_int);
    case Kind::Double:
        return Variant(m_double);
    case Kind::None:
        break;
    }
    return Variant();
}

MemberTableBase::Member &MemberTableBase::member(const QString &name)
{
    // Finds or creates the entry, so a get and a put registered under one name, in any case, fill
    // the same Member; the stored name keeps the first spelling.
    const QString key = name.toLower();
    auto it = m_index.constFind(key);
    if (it != m_index.constEnd())
        return m_members[*it];
    m_index.insert(key, m_members.size());
    m_members.push_back(Member{name, {}, {}, {}, {}});
    return m_members.back();
}

void MemberTableBase::addGet(const QString &name, const QStringList &params, Getter getter)
{
    Member &m = member(name);
    m.getParams = params;
    m.getter = std::move(getter);
}

void MemberTableBase::addPut(const QString &name, const QStringList &params, Putter putter)
{
    Member &m = member(name);
    m.putParams = params;
    m.putter = std::move(putter);
}

bool MemberTableBase::hasMember(const QString &name) const
{
    return m_index.contains(name.toLower());
}

// Positional arguments first, then named ones on their declared positions; every declared
// position not given is Error 0x80020004.
static VariantList mapArguments(const QStringList &params, const Invocation &inv)
{
    if (inv.args.size() > params.size())
        raiseSysError(hr::BadParamCount);
    VariantList values = inv.args;
    // Pads to the declared length so a body may read any parameter; for example, params {A, B, C}
    // with args [x] and named C=z gives [x, missing, z].
    while (values.size() < params.size())
        values.append(Variant::missing());
    for (const auto &[name, value] : inv.named) {
        qsizetype position = -1;
        for (qsizetype i = 0; i < params.size(); ++i) {
            if (params[i].compare(name, Qt::CaseInsensitive) == 0) {
                position = i;
                break;
            }
        }
        if (position < 0)
            raiseSysError(hr::UnknownName);
        // A named argument may not restate a position already filled positionally: with args [x],
        // naming A raises Invalid number of parameters.
        if (position < inv.args.size())
            raiseSysError(hr::BadParamCount);
        values[position] = value;
    }
    return values;
}

Variant MemberTableBase::invoke(Dispatch &self, const Invocation &invocation) const
{
    const QString &name = invocation.name.isEmpty() ? m_defaultMember : invocation.name;
    auto it = m_index.constFind(name.toLower());
    if (it == m_index.constEnd())
        raiseSysError(hr::UnknownName);
    const Member &m = m_members[*it];

    if (invocation.kind == InvokeKind::Put) {
        if (!m.putter)
            raiseSysError(hr::MemberNotFound);
        m.putter(self, Arguments(mapArguments(m.putParams, invocation)), invocation.value);
        return Variant();
    }
    if (!m.getter)
        raiseSysError(hr::MemberNotFound);
    // For Cells(1, 1), Cells declares no parameters, so it is read with none and (1, 1) goes to
    // the result's default member. When named arguments are present this path is skipped, and
    // mapArguments rejects the count instead.
    if (m.getParams.isEmpty() && !invocation.args.isEmpty() && invocation.named.isEmpty()) {
        const Variant result = m.getter(self, Arguments({}));
        const DispatchPtr object = result.type() == Variant::Type::Dispatch ? result.toDispatch() : nullptr;
        if (!object)
            raiseSysError(hr::BadParamCount);
        return object->invoke({invocation.kind, QString(), invocation.args, {}, Variant()});
    }
    return m.getter(self, Arguments(mapArguments(m.getParams, invocation)));
}

} // namespace ole
