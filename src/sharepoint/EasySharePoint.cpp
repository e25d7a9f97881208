#include "sharepoint/EasySharePoint.h"

#include "foundation/core/StdRegistry.h"
#include "sharepoint/SharePointUri.h"

TEasySharePoint::TEasySharePoint(const QString &AUrlWithCredentials, bool ARememberLogin,
                                 TErrorBehavior AErrorBehavior, bool AMultiThreaded, bool AShowWorkProgress)
    : TSharePoint(AMultiThreaded, AShowWorkProgress)
{
    CheckUrlLimits(sharepoint::wireAddress(AUrlWithCredentials));
    SetWorkingUrl(AUrlWithCredentials, ARememberLogin, AErrorBehavior);
}

void TEasySharePoint::SetGenericWorkingUrl(const QString &AUrlWithOrWithoutCredentials, bool ARememberLogin,
                                           TErrorBehavior AErrorBehavior)
{
    // Typed or encoded, the address is kept in its one wire form.
    FUrlWithCredentials = sharepoint::wireAddress(AUrlWithOrWithoutCredentials);
    FUrlNoCredentials = GetUrlNoCredentials(FUrlWithCredentials, FUserName, FPassword);
    FUNC = GetUNCFromURL(FUrlNoCredentials);
    FRememberLogin = ARememberLogin;
    FErrorBehavior = AErrorBehavior;
}

void TEasySharePoint::SetWorkingUrl(const QString &AUrlWithCredentials, bool ARememberLogin,
                                    TErrorBehavior AErrorBehavior)
{
    SetGenericWorkingUrl(AUrlWithCredentials, ARememberLogin, AErrorBehavior);
}

void TEasySharePoint::ClearWorkingUrl()
{
    SetWorkingUrl(QString(), true, FErrorBehavior);
}

TErrorBehavior TEasySharePoint::resolved(TErrorBehavior AErrorBehavior) const
{
    return AErrorBehavior == ebDefault ? FErrorBehavior : AErrorBehavior;
}

bool TEasySharePoint::Auth(TErrorBehavior AErrorBehavior, bool AForce)
{
    return TSharePoint::Auth(FUNC, FUserName, FPassword, FRememberLogin, resolved(AErrorBehavior), AForce);
}

bool TEasySharePoint::Upload(const QString &ALocalFile, bool AFailIfExists, TErrorBehavior AErrorBehavior)
{
    return TSharePoint::Upload(ALocalFile, FUNC, FUserName, FPassword, AFailIfExists, FRememberLogin,
                               resolved(AErrorBehavior));
}

bool TEasySharePoint::Download(const QString &ALocalFile, bool AFailIfExists, bool APreserveFileDate,
                               TErrorBehavior AErrorBehavior)
{
    return TSharePoint::Download(FUNC, ALocalFile, FUserName, FPassword, AFailIfExists, APreserveFileDate,
                                 FRememberLogin, resolved(AErrorBehavior));
}

bool TEasySharePoint::DeleteFile(TErrorBehavior AErrorBehavior)
{
    return TSharePoint::DeleteFile(FUNC, FUserName, FPassword, FRememberLogin, resolved(AErrorBehavior));
}

bool TEasySharePoint::RenameFile(const QString &ALocalFile, TErrorBehavior AErrorBehavior)
{
    return TSharePoint::RenameFile(ALocalFile, FUNC, FUserName, FPassword, FRememberLogin, resolved(AErrorBehavior));
}

bool TEasySharePoint::GetFileDate(platform::FileTimes &ATimes, TErrorBehavior AErrorBehavior)
{
    return TSharePoint::GetFileDate(FUNC, FUserName, FPassword, ATimes, FRememberLogin, resolved(AErrorBehavior));
}

bool TEasySharePoint::SetFileDate(const platform::FileTimes &ATimes, TErrorBehavior AErrorBehavior)
{
    return TSharePoint::SetFileDate(FUNC, FUserName, FPassword, ATimes, FRememberLogin, resolved(AErrorBehavior));
}

bool TEasySharePoint::FindFirst(int AAttr, TSharePointSearchRec &ASearchRec, TErrorBehavior AErrorBehavior)
{
    return TSharePoint::FindFirst(FUNC, FUserName, FPassword, AAttr, ASearchRec, FRememberLogin,
                                  resolved(AErrorBehavior));
}

bool TEasySharePoint::FindFirst(const QString &AFileSpec, int AAttr, TSharePointSearchRec &ASearchRec,
                                TErrorBehavior AErrorBehavior)
{
    QString spec = AFileSpec;
    if (!spec.contains(u'\\') && !spec.contains(u'/'))
        spec = FUNC.left(FUNC.lastIndexOf(u'\\') + 1) + spec;
    return TSharePoint::FindFirst(spec, FUserName, FPassword, AAttr, ASearchRec, FRememberLogin,
                                  resolved(AErrorBehavior));
}

bool TEasySharePoint::CheckOutFile(TErrorBehavior AErrorBehavior)
{
    return TSharePoint::CheckOutFile(FUNC, FUserName, FPassword, resolved(AErrorBehavior));
}

bool TEasySharePoint::UndoCheckOut(TErrorBehavior AErrorBehavior)
{
    return TSharePoint::UndoCheckOut(FUNC, FUserName, FPassword, resolved(AErrorBehavior));
}

bool TEasySharePoint::CheckInFile(TSharePointCheckingType ACheckinType, TErrorBehavior AErrorBehavior)
{
    return TSharePoint::CheckInFile(FUNC, QStringLiteral("Checked in by ") + GetProgramName() + QStringLiteral(" from Velmora"),
                                    FUserName, FPassword, ACheckinType, resolved(AErrorBehavior));
}

bool TEasySharePoint::RequiresCheckout()
{
    return TSharePoint::RequiresCheckout(FUNC, FUserName, FPassword);
}
