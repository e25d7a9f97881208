#pragma once
// Detects a second running copy of the program: the first copy to start holds an exclusive
// claim for a moment and then a shared one for the rest of its life, so a copy that cannot
// take the exclusive claim knows that another one runs. The lock belongs to the open file
// description, so it goes away with the process however the process ends.

#include <QString>

namespace platform {

class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Opens (creating when missing, never following a link) and locks `lockFile`. Returns false
    // only when the file cannot be opened at all; otherwise otherInstanceRunning() tells the answer.
    bool acquire(const QString &lockFile);
    void release();

    bool isHeld() const { return m_fd >= 0; }
    // True when another process held the lock when acquire() ran.
    bool otherInstanceRunning() const { return m_otherRunning; }
    QString errorString() const { return m_error; }

private:
    int m_fd = -1;
    bool m_otherRunning = false;
    QString m_error;
};

} // namespace platform
