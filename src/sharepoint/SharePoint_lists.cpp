// The three Lists web-service calls of TSharePoint. The service client itself is installed
// through SetSharePointLists; here each call gets its work frame, its error entries and its
// report.

#include "sharepoint/SharePoint.h"

#include "platform/rtl/Exceptions.h"

bool TSharePoint::runListsCall(const QString &AOperation, const QString &AUrl, TErrorBehavior AErrorBehavior,
                               const std::function<bool(const QString &url)> &ACall)
{
    const QString url = NormalizeSharePointUrl(AUrl);
    StartWork(AOperation);
    bool ok = false;
    try {
        try {
            if (!SharePointLists())
                throw Exception(QStringLiteral("No client of the SharePoint Lists web service is available, so ")
                                + AOperation + QStringLiteral(" cannot be done"));
            ok = ACall(url);
            if (!ok)
                FErrors.append(AOperation + QStringLiteral(": the server refused the request"));
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            AddExceptionError(e);
            ok = false;
        }
        if (!ok)
            ReportFailure(AOperation, AUrl, nullptr, AErrorBehavior);
    } catch (...) {
        FinishWork(false);
        throw;
    }
    FinishWork(ok);
    return ok;
}

bool TSharePoint::CheckOutFile(const QString &AUrl, const QString &AUserName, const QString &APassword,
                               TErrorBehavior AErrorBehavior)
{
    return runListsCall(QStringLiteral("CheckOutFile"), AUrl, AErrorBehavior, [&](const QString &url) {
        return SharePointLists()->CheckOutFile(url, AUserName, APassword);
    });
}

bool TSharePoint::UndoCheckOut(const QString &AUrl, const QString &AUserName, const QString &APassword,
                               TErrorBehavior AErrorBehavior)
{
    return runListsCall(QStringLiteral("UndoCheckOut"), AUrl, AErrorBehavior, [&](const QString &url) {
        return SharePointLists()->UndoCheckOut(url, AUserName, APassword);
    });
}

bool TSharePoint::CheckInFile(const QString &AUrl, const QString &AComment, const QString &AUserName,
                              const QString &APassword, TSharePointCheckingType ACheckinType,
                              TErrorBehavior AErrorBehavior)
{
    return runListsCall(QStringLiteral("CheckInFile"), AUrl, AErrorBehavior, [&](const QString &url) {
        return SharePointLists()->CheckInFile(url, AComment, AUserName, APassword, ACheckinType);
    });
}
