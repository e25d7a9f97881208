#pragma once
// Per-thread set-up of the automation layer and the per-thread call hook.
//
// An object is bound to the thread that got it: a call from another thread raises
// EOleSysError 0x8001010E; releasing it (dropping the last reference) is allowed anywhere.
// When the outermost Apartment of a thread ends, every server connection that thread opened
// inside it is dropped, so a forgotten proxy can never keep a server alive.

#include <functional>

namespace ole {

class Apartment
{
public:
    Apartment();
    ~Apartment();
    Apartment(const Apartment &) = delete;
    Apartment &operator=(const Apartment &) = delete;

    // Whether the calling thread is inside an Apartment.
    static bool isEntered();
};

// Called on this thread before every call is sent and after its reply (or its failure) came
// back; the worker threads pass their pause gate here. Empty functions remove the hook.
void setCallHook(std::function<void()> before, std::function<void()> after);

} // namespace ole
