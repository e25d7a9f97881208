#pragma once
// Not part of the API: what proxies of one connection share, in-process or remote.

#include "platform/ole/Dispatch.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace ole::detail {

class Connection
{
public:
    Connection() : m_owner(std::this_thread::get_id()) {}
    virtual ~Connection() = default;

    // Marks the connection dropped; callable from any thread.
    virtual void drop() { m_dropped = true; }
    bool isDropped() const { return m_dropped; }
    // The server's process id (0 in-process).
    virtual qint64 serverPid() const { return 0; }

    // Raises when this thread may not use the connection, or when it was dropped.
    void checkUsable() const;

private:
    std::thread::id m_owner;
    std::atomic<bool> m_dropped{false};
};

class Proxy : public Dispatch
{
public:
    virtual Connection &connection() const = 0;
};

// Runs a call between the thread's hooks (the after hook runs on failure too).
Variant callWithHooks(const std::function<Variant()> &call);

// Lets the thread's Apartment drop this connection when it ends.
void registerWithThread(const std::shared_ptr<Connection> &connection);

} // namespace ole::detail
