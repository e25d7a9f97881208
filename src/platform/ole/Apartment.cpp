/*
 * Keeps per-thread state for the automation layer: a count of nested Apartments, the call hooks,
 * and weak references to connections opened inside one. Ending the outermost Apartment drops each
 * connection still alive and clears the list. callWithHooks brackets each call with the hooks, and
 * checkUsable refuses calls from another thread or on a dropped connection.
 */
#include "platform/ole/Apartment.h"

#include "platform/ole/Connection_p.h"
#include "platform/ole/OleErrors.h"

#include <vector>

namespace ole {

namespace {

struct ThreadState
{
    int apartments = 0;
    std::function<void()> before, after;
    // Weak, so a connection whose last proxy went is not kept alive; expired entries are pruned at
    // each registration.
    std::vector<std::weak_ptr<detail::Connection>> connections;
};

ThreadState &threadState()
{
    thread_local ThreadState state;
    return state;
}

} // namespace

Apartment::Apartment()
{
    ++threadState().apartments;
}

Apartment::~Apartment()
{
    ThreadState &state = threadState();
    // Nested Apartments: with two, the inner one's end takes the count from 2 to 1 and returns
    // without dropping anything.
    if (--state.apartments > 0)
        return;
    for (const auto &weak : state.connections) {
        if (auto connection = weak.lock())
            connection->drop();
    }
    state.connections.clear();
}

bool Apartment::isEntered()
{
    return threadState().apartments > 0;
}

void setCallHook(std::function<void()> before, std::function<void()> after)
{
    ThreadState &state = threadState();
    state.before = std::move(before);
    state.after = std::move(after);
}

namespace detail {

void Connection::checkUsable() const
{
    if (std::this_thread::get_id() != m_owner)
        raiseSysError(hr::WrongThread);
    if (m_dropped)
        raiseSysError(hr::RpcServerUnavailable);
}

Variant callWithHooks(const std::function<Variant()> &call)
{
    ThreadState &state = threadState();
    if (state.before)
        state.before();
    Variant result;
    try {
        result = call();
    } catch (...) {
        // The after hook runs on failure too, so what before took is given back before the
        // exception goes on.
        if (state.after)
            state.after();
        throw;
    }
    if (state.after)
        state.after();
    return result;
}

void registerWithThread(const std::shared_ptr<Connection> &connection)
{
    ThreadState &state = threadState();
    // Outside any Apartment nothing is recorded, so no Apartment's end drops such a connection.
    if (state.apartments == 0)
        return;
    auto &list = state.connections;
    std::erase_if(list, [](const std::weak_ptr<Connection> &w) { return w.expired(); });
    list.push_back(connection);
}

} // namespace detail
} // namespace ole
