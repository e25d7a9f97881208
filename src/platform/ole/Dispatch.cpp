/*
 * Packs each get, put or call into one Invocation and hands it to the subclass's invoke, so every
 * implementation answers all three through a single override.
 */
#include "platform/ole/Dispatch.h"

namespace ole {

Dispatch::~Dispatch() = default;

Variant Dispatch::get(const QString &name, const VariantList &args, const NamedArguments &named)
{
    return invoke({InvokeKind::Get, name, args, named, Variant()});
}

void Dispatch::put(const QString &name, const Variant &value, const VariantList &args, const NamedArguments &named)
{
    invoke({InvokeKind::Put, name, args, named, value});
}

Variant Dispatch::call(const QString &name, const VariantList &args, const NamedArguments &named)
{
    return invoke({InvokeKind::Call, name, args, named, Variant()});
}

} // namespace ole
