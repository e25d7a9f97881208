/*
 * Runs every call past the optional test hooks and then the class's own dispatch. Also reads a
 * call's FileName argument, either by name or as the first positional argument.
 */
#include "sheetserver/model/ModelObject.h"

#include "sheetserver/model/TestHooks.h"

namespace sheet {

ole::Variant ModelObject::invoke(const ole::Invocation &invocation)
{
    // The hook is called before dispatch, so it sees the call before the member runs. It gets the
    // class name and the file that hookFile picks.
    if (TestHooks *hooks = TestHooks::active())
        hooks->beforeCall(QString::fromLatin1(className()), invocation, hookFile(invocation));
    return dispatch(invocation);
}

// The base picks no file and returns an empty name; subclasses override this.
QString ModelObject::hookFile(const ole::Invocation &) const
{
    return QString();
}

QString fileNameArgument(const ole::Invocation &invocation)
{
    try {
        return fileNameArgumentOrRaise(invocation);
    } catch (const Exception &) {
        return QString(); // not text: the member itself reports that
    }
}

QString fileNameArgumentOrRaise(const ole::Invocation &invocation)
{
    // A named FileName, matched without regard to case, is used before any positional one. A named
    // argument whose value is missing gives an empty name.
    for (const auto &[name, value] : invocation.named)
        if (name.compare(QLatin1String("FileName"), Qt::CaseInsensitive) == 0)
            return value.isMissing() ? QString() : value.toString();
    if (!invocation.args.isEmpty() && !invocation.args.first().isMissing())
        return invocation.args.first().toString();
    return QString();
}

} // namespace sheet
