// The run thread's SharePoint steps: a document named by its address is fetched into a
// working copy of the run's own, processed like any local workbook, and put back only when
// the run saved it. Rows and log lines name the address without credentials.

#include "engine/RunSharePoint.h"
#include "engine/officeThread.h"

#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "platform/rtl/Format.h"
#include "settings/SettingsSharePoint.h"
#include "settings/settings.h"
#include "sharepoint/EasySharePoint.h"

#include <QFile>

void TOfficeThread::createSharePointClient()
{
    freeSharePointClient();
    FSharePoint = new TEasySharePoint(QString(), true, ebIgnore, false, false);
    // The client calls these on the GUI thread, with this thread waiting.
    FSharePoint->OnStartWork = [this](QObject *sender, const QString &work) {
        FSharePointWork = work;
        if (IStatusWindow *w = statusForm.load())
            w->SPStartWork(sender, work);
    };
    FSharePoint->OnProgressWork = [this](QObject *sender, const QString &work) {
        FSharePointWork = work;
        if (IStatusWindow *w = statusForm.load())
            w->SPProgressWork(sender, work);
    };
    FSharePoint->OnFinishWork = [this](QObject *sender) {
        if (IStatusWindow *w = statusForm.load())
            w->SPFinishWork(sender);
    };
}

void TOfficeThread::freeSharePointClient()
{
    delete FSharePoint;
    FSharePoint = nullptr;
}

bool TOfficeThread::SharePointCheckCurrentFileName()
{
    if (!runsharepoint::isAddress(currentFilename) || !IsPlainSharePointAddress(currentFilename)) {
        FSharePointUrlNoCredentials.clear();
        FSharePointUrlWithCredentials.clear();
        return true;
    }
    FSharePointUrlNoCredentials = SharePointUrlSplitCredentials(currentFilename, FSharePointUser, FSharePointPass);
    FSharePointUrlWithCredentials.clear();
    FSharePointUNC = SharePointUrlToUnc(FSharePointUrlNoCredentials);
    if (FSharePointUser.isEmpty() || FSharePointPass.isEmpty()) {
        QString url = FSharePointUrlNoCredentials;
        if (runsharepoint::askCredentials(url)) {
            SharePointUrlSplitCredentials(url, FSharePointUser, FSharePointPass);
        } else {
            FSharePointUser.clear();
            FSharePointPass.clear();
        }
    }
    if (FSharePointUser.isEmpty() || FSharePointPass.isEmpty()) {
        addErrorFile(FSharePointUNC + QStringLiteral(" - skipped because no user/pass provided for SharePoint"));
        return false;
    }
    const QString copy = runsharepoint::workingCopyName(FSharePointUrlNoCredentials);
    if (copy.isEmpty()) {
        addErrorFile(FSharePointUrlNoCredentials + QStringLiteral(" - no temporary folder for its working copy"));
        return false;
    }
    if (!FSharePoint)
        createSharePointClient();
    // Failures become the file's error row; a dialog per file would stop an unattended run.
    FSharePoint->SetWorkingUrl(SharePointUrlWithCredentials(FSharePointUrlNoCredentials, FSharePointUser, FSharePointPass),
                               true, ebIgnore);
    if (!FSharePoint->Download(copy, false, true, ebDefault)) {
        addErrorFile(FSharePointUrlNoCredentials + QStringLiteral(" (") + FSharePointUNC
                     + QStringLiteral(") - error downloading from SharePoint: ") + FSharePoint->GetErrors());
        QFile::remove(copy);
        return false;
    }
    currentFilename = copy;
    FSharePointUrlWithCredentials = FSharePoint->UrlWithCredentials();
    runsharepoint::rememberCredentials(FSharePointUrlWithCredentials);
    platform::FileTimes times;
    FSharePointCopyWritten = GetFileDate(copy, times) && times.lastWrite ? *times.lastWrite : 0;
    LogMsg(QStringLiteral("SharePointCheckCurrentFileName returning: True for \"") + currentFilename + QLatin1Char('"'),
           lvDebug);
    return true;
}

void TOfficeThread::uploadCurrentFile(const platform::FileTimes &times)
{
    if (FSharePointUrlNoCredentials.isEmpty() || !FSharePoint)
        return;
    // The working copy is uploaded when the run saved it, whether or not it counted the
    // changes; a save that failed leaves the copy as downloaded and nothing goes back.
    platform::FileTimes now;
    const bool saved = GetFileDate(currentFilename, now) && now.lastWrite && *now.lastWrite != FSharePointCopyWritten;
    bool uploaded = false;
    if (!settings->justfind && saved) {
        LogMsg(QStringLiteral("  uploading ") + FSharePointUrlNoCredentials, lvDebug);
        uploaded = FSharePoint->Upload(currentFilename, false, ebDefault);
        if (!uploaded)
            addErrorFile(Format(QStringLiteral("SHAREPOINT file - \"%s\" processed but upload failed: %s"),
                                {FSharePointUrlNoCredentials, FSharePoint->GetErrors()}));
    }
    QFile::remove(currentFilename);

    auto keepTimes = [this](const platform::FileTimes &kept) {
        if (!FSharePoint->SetFileDate(kept, ebDefault))
            addErrorFile(QStringLiteral("Error setting sharepoint file date times: ") + FSharePoint->GetErrors());
    };
    // The times of a document left untouched are the library's own already.
    if (uploaded && settings->RetainFileDates)
        keepTimes(times);
    else if (uploaded && settings->RetainLastAccess)
        keepTimes(platform::FileTimes{std::nullopt, std::nullopt, times.lastAccess});
}
