// The run thread's SharePoint steps: a document named by its address is fetched into a
// working copy of the run's own, processed like any local workbook, and put back only when
// the run saved it. The address is kept in wire form (FSharePointUrlWithCredentials); rows
// and log lines name it in display form without credentials (FSharePointUrlNoCredentials).

#include "engine/RunSharePoint.h"
#include "engine/officeThread.h"

#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "platform/rtl/Format.h"
#include "settings/SettingsSharePoint.h"
#include "settings/settings.h"
#include "sharepoint/EasySharePoint.h"
#include "sharepoint/SharePointUri.h"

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
    // A run that ends inside a document (cancelled, failed) leaves no working copy behind.
    if (!FSharePointUrlWithCredentials.isEmpty())
        runsharepoint::removeWorkingCopy(SharePointUrlNoCredentials(FSharePointUrlWithCredentials));
    delete FSharePoint;
    FSharePoint = nullptr;
}

bool TOfficeThread::SharePointCheckCurrentFileName()
{
    const QString wire = sharepoint::wireAddress(currentFilename);
    if (!runsharepoint::isAddress(currentFilename) || !IsPlainSharePointAddress(wire)) {
        FSharePointUrlNoCredentials.clear();
        FSharePointUrlWithCredentials.clear();
        return true;
    }
    const QString wireNoCredentials = SharePointUrlSplitCredentials(wire, FSharePointUser, FSharePointPass);
    FSharePointUrlNoCredentials = sharepoint::displayAddress(wireNoCredentials);
    FSharePointUrlWithCredentials.clear();
    FSharePointUNC = SharePointUrlToUnc(wireNoCredentials);
    const QString shownUnc = sharepoint::percentDecode(FSharePointUNC);
    if (FSharePointUser.isEmpty() || FSharePointPass.isEmpty()) {
        QString url = wireNoCredentials;
        if (runsharepoint::askCredentials(url)) {
            SharePointUrlSplitCredentials(url, FSharePointUser, FSharePointPass);
        } else {
            FSharePointUser.clear();
            FSharePointPass.clear();
        }
    }
    if (FSharePointUser.isEmpty() || FSharePointPass.isEmpty()) {
        addErrorFile(shownUnc + QStringLiteral(" - skipped because no user/pass provided for SharePoint"));
        return false;
    }
    const QString copy = runsharepoint::workingCopyName(wireNoCredentials);
    if (copy.isEmpty()) {
        addErrorFile(FSharePointUrlNoCredentials + QStringLiteral(" - no temporary folder for its working copy"));
        return false;
    }
    if (!FSharePoint)
        createSharePointClient();
    FSharePointUrlWithCredentials = SharePointUrlWithCredentials(wireNoCredentials, FSharePointUser, FSharePointPass);
    // Failures become the file's error row; a dialog per file would stop an unattended run.
    FSharePoint->SetWorkingUrl(FSharePointUrlWithCredentials, true, ebIgnore);
    if (!FSharePoint->Download(copy, false, true, ebDefault)) {
        addErrorFile(FSharePointUrlNoCredentials + QStringLiteral(" (") + shownUnc
                     + QStringLiteral(") - error downloading from SharePoint: ") + FSharePoint->GetErrors());
        runsharepoint::removeWorkingCopy(wireNoCredentials);
        FSharePointUrlWithCredentials.clear();
        return false;
    }
    currentFilename = copy;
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
    if (!settings->justfind && saved) {
        LogMsg(QStringLiteral("  uploading ") + FSharePointUrlNoCredentials, lvDebug);
        if (!FSharePoint->Upload(currentFilename, false, ebDefault))
            addErrorFile(Format(QStringLiteral("SHAREPOINT file - \"%s\" processed but upload failed: %s"),
                                {FSharePointUrlNoCredentials, FSharePoint->GetErrors()}));
    }
    runsharepoint::removeWorkingCopy(SharePointUrlNoCredentials(FSharePointUrlWithCredentials));

    // Every library document the run processed keeps the times asked for, whether or not it
    // went back (a search run reads it, and the library marks that as an access).
    auto keepTimes = [this](const platform::FileTimes &kept) {
        if (!FSharePoint->SetFileDate(kept, ebDefault))
            addErrorFile(QStringLiteral("Error setting sharepoint file date times: ") + FSharePoint->GetErrors());
    };
    if (settings->RetainLastAccess)
        keepTimes(platform::FileTimes{std::nullopt, std::nullopt, times.lastAccess});
    if (!settings->justfind && settings->RetainFileDates)
        keepTimes(times);
}
