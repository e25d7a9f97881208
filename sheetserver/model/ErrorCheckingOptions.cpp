/*
 * Exposes one read-write property, BackgroundChecking, through a member table built once on the
 * first call. Both accessors go straight to the application session's state, so every
 * ErrorCheckingOptions object of one session sees the same value.
 */
#include "sheetserver/model/ErrorCheckingOptions.h"

#include "sheetserver/model/ApplicationSession.h"

namespace sheet {

ole::Variant ErrorCheckingOptions::dispatch(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<ErrorCheckingOptions>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("BackgroundChecking"), {},
              [](ErrorCheckingOptions &o, const ole::Arguments &) { return ole::Variant(o.m_app->state().backgroundChecking); })
            .put(QStringLiteral("BackgroundChecking"), {}, [](ErrorCheckingOptions &o, const ole::Arguments &, const ole::Variant &v) {
                // Any variant is stored through toBool, with no type check.
                o.m_app->state().backgroundChecking = v.toBool();
            });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
