/*
 * Runs a loop on its own thread that about once a second asks the finder to raise the notice
 * window titled for the run's application and logs each step that failed. The constructor supplies
 * a finder that never finds a window when none is given. The destructor stops and waits for the
 * loop before the finder goes. An application id without a title raises inside Execute, which logs
 * it and ends the thread before the loop starts.
 */
#include "engine/OfficeWatcherThread.h"

#include "foundation/core/logging.h"
#include "platform/rtl/Exceptions.h"

namespace {

// No application shows a security-notice window here.
class TNoNoticeWindows : public INoticeWindowFinder
{
public:
    // The flags are left untouched, since nothing was found.
    bool raiseNoticeWindow(const QString &, bool *, bool *) override { return false; }
};

} // namespace

TOfficeWatcherThread::TOfficeWatcherThread(TVelmoraApplication applicationId,
                                           std::unique_ptr<INoticeWindowFinder> finder)
    : FApplicationId(applicationId), FFinder(finder ? std::move(finder) : std::make_unique<TNoNoticeWindows>())
{
}

TOfficeWatcherThread::~TOfficeWatcherThread()
{
    // The finder must outlive the loop: stop the thread before the members go.
    Terminate();
    wait();
}

QString TOfficeWatcherThread::noticeWindowTitle(TVelmoraApplication applicationId)
{
    QString word;
    // Any other id raises; Execute catches that and ends the thread.
    switch (int(applicationId)) {
    case 2: word = QStringLiteral("PowerPoint"); break;
    case 4: word = QStringLiteral("Word"); break;
    case 5: word = QStringLiteral("Excel"); break;
    default: throw Exception(QStringLiteral("Not implemented: "));
    }
    return QStringLiteral("Microsoft Office ") + word + QStringLiteral(" Security Notice");
}

void TOfficeWatcherThread::Execute()
{
    try {
        // The title is worked out once, before the loop.
        const QString title = noticeWindowTitle(FApplicationId);
        while (!Terminated()) {
            // Both start true so that a finder reporting a window without setting them causes no
            // error row.
            bool raised = true;
            bool foreground = true;
            if (FFinder->raiseNoticeWindow(title, &raised, &foreground)) {
                if (!raised)
                    LogMsg(QStringLiteral("Failed to bring office notification window to top"), lvError);
                if (!foreground)
                    LogMsg(QStringLiteral("Failed to set foreground office notification window"), lvError);
            }
            // One second in short steps, so that a stop request ends the thread at once.
            for (int i = 0; i < 50 && !Terminated(); ++i)
                msleep(20);
        }
    } catch (const std::exception &e) {
        // Any std::exception from the title or the finder ends the thread here after logging; it
        // is not raised again.
        LogException(lvError, QStringLiteral("Error running office watcher thread: "), e);
    }
}
