#pragma once
// The client of SharePoint's Lists web service ("_vti_bin/Lists.asmx" below a site): SOAP 1.2,
// document/literal, over the WebDAV transport's session (its sign-in and TLS rules hold). Only
// the operations the program calls are here: the list collection, the items of a list, and
// check-out, undo and check-in of a document.
//
//     dav::Session session;
//     session.setCredentials(user, password);
//     auto lists = GetListsSoap(false, "https://host/sites/a/_vti_bin/Lists.asmx", session);
//     bool ok = lists->CheckOutFile(url, "true", QString());   // raises on a fault

#include "platform/rtl/Exceptions.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace dav {
class Session;
}

// The service's target namespace; every SOAPAction is this followed by the operation's name.
extern const QString SharePointSoapNamespace;

// A SOAP fault of the service.
class ERemotableException : public Exception
{
public:
    using Exception::Exception;
    const char *ClassName() const override { return "ERemotableException"; }
    std::shared_ptr<Exception> clone() const override { return std::make_shared<ERemotableException>(*this); }
    [[noreturn]] void raise() const override { throw *this; }

    QString FaultActor;
    QString FaultCode;
    QString FaultDetail;
    QString FaultReason;
    QString FaultReasonLang;
    QString FaultNode;
    QString FaultRole;
};

// One list (library) of GetListCollection. The attributes the program does not read stay in
// `attributes` by their names.
struct TSPList
{
    QString Name; // internal name, the listName of GetListItems
    QString Title;
    bool RequireCheckout = false;
    int ItemCount = 0;
    QHash<QString, QString> attributes;
};

// One row of GetListItems: ows_FileRef is "id;#server-relative path without leading /".
struct TSPListItem
{
    QString ows_FileRef;
    QHash<QString, QString> attributes;
};

// A date of the service: text "yyyymmdd hh:nn:ss".
struct TSPDateTime
{
    QDateTime Value;
    QString toText() const;
    static TSPDateTime fromText(const QString &text);
};

class ListsSoap
{
public:
    ListsSoap(dav::Session &session, const QString &endpoint);

    // The groups of lists; the site's lists are the first group. An empty collection raises.
    QList<QList<TSPList>> GetListCollection();
    QList<TSPListItem> GetListItems(const QString &listName, const QString &viewName, const QString &query,
                                    const QString &viewFields, const QString &rowLimit, const QString &queryOptions,
                                    const QString &webID);
    bool CheckOutFile(const QString &pageUrl, const QString &checkoutToLocal, const QString &lastmodified);
    bool UndoCheckOut(const QString &pageUrl);
    bool CheckInFile(const QString &pageUrl, const QString &comment, const QString &CheckinType);

    QString endpoint() const { return m_endpoint; }

private:
    // Sends one operation with its string parameters (in order) and returns the answer's
    // body; a fault or a transport failure raises.
    QByteArray call(const QString &operation, const QList<std::pair<QString, QString>> &parameters);
    bool booleanResult(const QString &operation, const QByteArray &answer);

    dav::Session &m_session;
    QString m_endpoint;
};

// The client of `address`, which must contain "/_vti_bin/". With AUseWsdl the address would
// name the service description; every caller passes false and the address is the endpoint.
std::unique_ptr<ListsSoap> GetListsSoap(bool AUseWsdl, const QString &AAddress, dav::Session &AHttp);
