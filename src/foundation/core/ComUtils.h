#pragma once
// Small COM operations: the result check in its three modes, the silent exception of the
// raising mode, finding the running instance of an automation server, and the mail layer's
// clean-up.

#include "platform/ole/Dispatch.h"
#include "platform/rtl/Exceptions.h"

#include <QString>

#include <cstdint>

// A silent abort: exception displays and the run thread's error handler skip it.
class EComCallFailed : public EAbort
{
public:
    EComCallFailed() : EAbort(QStringLiteral("COM Operation Failed")) {}
    const char *ClassName() const override { return "EComCallFailed"; }
    std::shared_ptr<Exception> clone() const override { return std::make_shared<EComCallFailed>(*this); }
    [[noreturn]] void raise() const override { throw *this; }
};

// Mode 0: the platform check (EOleSysError with the system's text for a failing code), result
// false. Mode 1: EComCallFailed for a failing code, else false. Mode 2: whether the code fails,
// never raising. A failing code is a negative HRESULT. Any other mode raises "Not Implemented".
bool CheckComResult(HRESULT hr, std::uint8_t mode);

// The running object registered for the ProgID, checked with the mode: nil when mode 2 reports
// it is not running. An unknown ProgID raises in every mode.
ole::DispatchPtr GetActiveObjectByProgID(const QString &progId, std::uint8_t mode);

// The mail layer hands messages to the desktop mail client and holds no mail session, so there
// is nothing to clean up.
void MapiUtilsCleanup();
