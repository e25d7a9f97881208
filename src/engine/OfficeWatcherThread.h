#pragma once
// Runs beside a run and keeps the Office security-notice window in front, so that the user
// sees it instead of a run that seems to hang. Started by the run thread for the duration of a
// run, told to stop and waited for at its end; it does not free itself.
//
// The notice window is looked for through a finder. This platform has no such window, so the
// default finder never finds one: the loop, its pace and its end are real, the search is not.

#include "foundation/gui/GUISynchronizableThread.h"
#include "foundation/core/ZqApplication.h"

#include <QString>

#include <memory>

class INoticeWindowFinder
{
public:
    virtual ~INoticeWindowFinder() = default;
    // Brings the top-level notice window with that title to the front. Returns false when
    // there is none; otherwise sets *raised and *foreground to whether either step worked.
    virtual bool raiseNoticeWindow(const QString &title, bool *raised, bool *foreground) = 0;
};

class TOfficeWatcherThread : public TGUISynchronizableThread
{
    Q_OBJECT
public:
    // applicationId: the application id of the run's settings class (it names the
    // application's notice window). A null finder takes the platform's.
    explicit TOfficeWatcherThread(TVelmoraApplication applicationId,
                                  std::unique_ptr<INoticeWindowFinder> finder = nullptr);
    ~TOfficeWatcherThread() override;

    // The notice window's title for an application id; raises "Not implemented: " for an
    // application that has none.
    static QString noticeWindowTitle(TVelmoraApplication applicationId);

protected:
    void Execute() override;

private:
    TVelmoraApplication FApplicationId;
    std::unique_ptr<INoticeWindowFinder> FFinder;
};
