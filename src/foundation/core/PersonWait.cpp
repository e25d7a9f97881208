/*
 * Counts the live TPersonWait objects on the GUI thread and bumps a generation number at each
 * construction and destruction. The notifier singleton emits started only when the count goes from
 * zero to one.
 */
#include "foundation/core/PersonWait.h"

namespace {
int g_count = 0;           // GUI thread only
quint64 g_generation = 0;
} // namespace

TPersonWait::TPersonWait()
{
    ++g_generation;
    if (++g_count == 1)
        Q_EMIT TPersonWaitNotifier::instance().started();
}

TPersonWait::~TPersonWait()
{
    --g_count;
    ++g_generation;
}

int TPersonWait::count()
{
    return g_count;
}

quint64 TPersonWait::generation()
{
    return g_generation;
}

TPersonWaitNotifier &TPersonWaitNotifier::instance()
{
    static auto *notifier = new TPersonWaitNotifier;
    return *notifier;
}
