#pragma once
// What the file operations need of SharePoint's Lists web service: checking a document out,
// undoing that, and checking it in. The upload uses them when a library refuses to overwrite a
// document that is not checked out.

#include <QString>

// The check-in types of the service, sent as "0", "1" and "2".
enum TSharePointCheckingType { spctMinorCheckin, spctMajorChecking, spctOverwriteCheckin };

class ISharePointLists
{
public:
    virtual ~ISharePointLists() = default;
    // Each returns the service's answer or raises (a fault, a transport failure, no endpoint);
    // the caller records what was raised. AUrl is an http or https address without credentials.
    virtual bool CheckOutFile(const QString &AUrl, const QString &AUserName, const QString &APassword) = 0;
    virtual bool UndoCheckOut(const QString &AUrl, const QString &AUserName, const QString &APassword) = 0;
    virtual bool CheckInFile(const QString &AUrl, const QString &AComment, const QString &AUserName,
                             const QString &APassword, TSharePointCheckingType ACheckinType) = 0;
};

// The installed client: the Lists web-service client unless another was installed. The caller
// keeps ownership of what it installs; null puts back the web-service client. Returns the
// previous one.
ISharePointLists *SharePointLists();
ISharePointLists *SetSharePointLists(ISharePointLists *lists);
