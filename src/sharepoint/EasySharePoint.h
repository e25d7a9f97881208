#pragma once
// TEasySharePoint: a SharePoint client bound to one working address with its credentials, its
// remember-login flag and its default failure policy, so that each operation takes only what
// varies per call. The rest of the program uses this class (TSharePoint stays below it).
//
//     TEasySharePoint sp(QStringLiteral("https://user:pass@host/sites/a/Lib/x.xlsx"), true, ebShowMessage, false, false);
//     sp.Download(localCopy, false, true, ebDefault);   // ebDefault: the client's own policy
//
// The address, typed or percent-encoded, is kept in its wire form (UrlWithCredentials; see
// SharePointUri.h) and split into the address without credentials, the user name and the
// password; all operations use its UNC form.

#include "sharepoint/SharePoint.h"

class TEasySharePoint : public TSharePoint
{
    Q_OBJECT
public:
    // An empty address gives a client without working address.
    TEasySharePoint(const QString &AUrlWithCredentials, bool ARememberLogin, TErrorBehavior AErrorBehavior,
                    bool AMultiThreaded, bool AShowWorkProgress);

    // Stores the address as given; an address without credentials clears the stored ones.
    void SetGenericWorkingUrl(const QString &AUrlWithOrWithoutCredentials, bool ARememberLogin,
                              TErrorBehavior AErrorBehavior);
    void SetWorkingUrl(const QString &AUrlWithCredentials, bool ARememberLogin, TErrorBehavior AErrorBehavior);
    void ClearWorkingUrl();

    QString UserName() const { return FUserName; }
    QString Password() const { return FPassword; }
    QString UrlNoCredentials() const { return FUrlNoCredentials; }
    QString UrlWithCredentials() const { return FUrlWithCredentials; }
    QString UNC() const { return FUNC; }
    TErrorBehavior ErrorBehavior() const { return FErrorBehavior; }

    // The operations on the working address. ebDefault stands for the client's own policy.
    using TSharePoint::Auth;
    bool Auth(TErrorBehavior AErrorBehavior, bool AForce);
    using TSharePoint::Upload;
    bool Upload(const QString &ALocalFile, bool AFailIfExists, TErrorBehavior AErrorBehavior);
    using TSharePoint::Download;
    bool Download(const QString &ALocalFile, bool AFailIfExists, bool APreserveFileDate, TErrorBehavior AErrorBehavior);
    using TSharePoint::DeleteFile;
    bool DeleteFile(TErrorBehavior AErrorBehavior);
    using TSharePoint::RenameFile;
    bool RenameFile(const QString &ALocalFile, TErrorBehavior AErrorBehavior);
    using TSharePoint::GetFileDate;
    bool GetFileDate(platform::FileTimes &ATimes, TErrorBehavior AErrorBehavior);
    using TSharePoint::SetFileDate;
    bool SetFileDate(const platform::FileTimes &ATimes, TErrorBehavior AErrorBehavior);
    // Enumerates the working path itself (a folder with a file mask).
    using TSharePoint::FindFirst;
    bool FindFirst(int AAttr, TSharePointSearchRec &ASearchRec, TErrorBehavior AErrorBehavior);
    // A spec with "\" or "/" is enumerated as it is; a bare mask in the working path's folder.
    bool FindFirst(const QString &AFileSpec, int AAttr, TSharePointSearchRec &ASearchRec, TErrorBehavior AErrorBehavior);
    using TSharePoint::CheckOutFile;
    bool CheckOutFile(TErrorBehavior AErrorBehavior);
    using TSharePoint::UndoCheckOut;
    bool UndoCheckOut(TErrorBehavior AErrorBehavior);
    using TSharePoint::CheckInFile;
    // Comment "Checked in by <program> from Velmora".
    bool CheckInFile(TSharePointCheckingType ACheckinType, TErrorBehavior AErrorBehavior);
    using TSharePoint::RequiresCheckout;
    bool RequiresCheckout();

private:
    TErrorBehavior resolved(TErrorBehavior AErrorBehavior) const;

    QString FUserName;
    QString FPassword;
    QString FUrlNoCredentials;
    QString FUrlWithCredentials;
    QString FUNC;
    bool FRememberLogin = true;
    TErrorBehavior FErrorBehavior = ebIgnore;
};
