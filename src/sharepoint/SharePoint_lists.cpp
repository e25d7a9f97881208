// The Lists web service as TSharePoint uses it: finding a file's endpoint, whether its library
// requires check-out (both cached for the process), and check-out, undo and check-in, each with
// its work frame, error entries and report.

#include "sharepoint/SharePoint.h"

#include "platform/rtl/Exceptions.h"
#include "sharepoint/DavTransport.h"
#include "sharepoint/SharePointModule_p.h"
#include "sharepoint/SharePointUri.h"
#include "sharepoint/SharePoint_wsdl.h"

using namespace sharepoint;

namespace {

// Every Lists endpoint lies under this folder, and an address containing it already points into
// the service area.
const QString vtiBin = QStringLiteral("/_vti_bin/");
const QString listsAsmx = QStringLiteral("Lists.asmx");

// The folder address one level up ("http://h/a/b/" -> "http://h/a/"); empty above the root.
QString parentFolder(const QString &folder, const QString &root)
{
    // The walk stops at the root, so the probes never go above the host.
    if (folder.size() <= root.size())
        return QString();
    // The search starts before the trailing "/", so it finds the slash that ends the parent: for
    // ".../a/b/" it stops just after "a".
    const qsizetype slash = folder.lastIndexOf(u'/', folder.size() - 2);
    return slash >= 0 ? folder.left(slash + 1) : QString();
}

// Scheme, host and port with "/": the root of an address.
QString rootOf(const QString &url)
{
    const Uri uri(url);
    // The port appears only when the address names one.
    return uri.protocol + QStringLiteral("://") + uri.host + (uri.port.isEmpty() ? QString() : u':' + uri.port) + u'/';
}

// The web-service client: one session with the caller's credentials per call.
class ListsWebService : public ISharePointLists
{
public:
    bool CheckOutFile(const QString &url, const QString &user, const QString &password) override
    {
        // checkoutToLocal is sent as "true", and lastmodified is sent empty.
        return withClient(url, user, password, [&](ListsSoap &s) { return s.CheckOutFile(url, QStringLiteral("true"), QString()); });
    }
    bool UndoCheckOut(const QString &url, const QString &user, const QString &password) override
    {
        return withClient(url, user, password, [&](ListsSoap &s) { return s.UndoCheckOut(url); });
    }
    bool CheckInFile(const QString &url, const QString &comment, const QString &user, const QString &password,
                     TSharePointCheckingType type) override
    {
        // The check-in type is sent as the service's number: minor 0, major 1, overwrite 2. Any
        // other value throws before a request is made.
        QString typeText;
        switch (type) {
        case spctMinorCheckin: typeText = QStringLiteral("0"); break;
        case spctMajorChecking: typeText = QStringLiteral("1"); break;
        case spctOverwriteCheckin: typeText = QStringLiteral("2"); break;
        default: throw Exception(QStringLiteral("Not implemented: ") + QString::number(int(type)));
        }
        return withClient(url, user, password, [&](ListsSoap &s) { return s.CheckInFile(url, comment, typeText); });
    }

private:
    template<class Call>
    bool withClient(const QString &url, const QString &user, const QString &password, Call call)
    {
        // Each call gets a new session holding only these credentials. The endpoint is found with
        // that session, from the cache or by probing, before the call is made.
        dav::Session session;
        session.setCredentials(user, password);
        const auto lists = GetListsSoap(false, TSharePoint::FileUrlToListUrl(url, session), session);
        return call(*lists);
    }
};

// The built-in client. installedLists is what SharePointLists hands out, and it starts as this
// client.
ListsWebService webService;
ISharePointLists *installedLists = &webService;

} // namespace

ISharePointLists *SharePointLists()
{
    return installedLists;
}

ISharePointLists *SetSharePointLists(ISharePointLists *lists)
{
    // Installs another client and returns the one it replaces. A null pointer puts the built-in
    // client back.
    return std::exchange(installedLists, lists ? lists : &webService);
}

QString TSharePoint::FileUrlToListUrl(const QString &AUrl, dav::Session &AHttp)
{
    const QString url = NormalizeSharePointUrl(AUrl);
    // An address already inside "/_vti_bin/" is used as it is when it names Lists.asmx. Otherwise
    // its last segment is replaced by Lists.asmx.
    const qsizetype bin = url.indexOf(vtiBin);
    if (bin >= 0)
        return url.indexOf(vtiBin + listsAsmx) >= 0 ? url : url.left(url.lastIndexOf(u'/') + 1) + listsAsmx;

    const QString root = rootOf(url);
    const QString folder = url.left(url.lastIndexOf(u'/') + 1);
    Module &m = module();
    {
        // Keys are upper-cased folders, so letter case does not matter. The lookup walks from the
        // file's folder up to just below the root, so a file in an already resolved folder, or in
        // a folder below one, is answered without a request.
        QMutexLocker lock(&m.lock);
        for (QString f = folder; !f.isEmpty() && f.size() > root.size(); f = parentFolder(f, root)) {
            const auto it = m.listUrlCache.constFind(f.toUpper());
            if (it != m.listUrlCache.constEnd())
                return it.value();
        }
    }
    // A library folder is never a site of its own: the probes start one folder above it.
    for (QString f = parentFolder(folder, root); !f.isEmpty(); f = parentFolder(f, root)) {
        const QString endpoint = f + QStringLiteral("_vti_bin/") + listsAsmx;
        try {
            // GetListCollection serves as the probe: it throws unless the folder answers as a site
            // that holds lists.
            GetListsSoap(false, endpoint, AHttp)->GetListCollection();
        } catch (const std::exception &) {
            continue; // not a site, or not one we may read: try the next folder up
        }
        QMutexLocker lock(&m.lock);
        // The endpoint is stored under the file's folder, not the site's. The lock covers only the
        // cache and is never held across a request.
        m.listUrlCache.insert(folder.toUpper(), endpoint);
        return endpoint;
    }
    // When no folder answers, the result is an empty endpoint, which GetListsSoap refuses.
    return QString();
}

// A convenience form that builds its own session with the given credentials.
QString TSharePoint::FileUrlToListUrl(const QString &AUrl, const QString &AUserName, const QString &APassword)
{
    dav::Session session;
    session.setCredentials(AUserName, APassword);
    return FileUrlToListUrl(AUrl, session);
}

bool TSharePoint::RequiresCheckout(const QString &AUrl, const QString &AUserName, const QString &APassword)
{
    try {
        const QString url = NormalizeSharePointUrl(AUrl);
        dav::Session session;
        session.setCredentials(AUserName, APassword);
        const QString endpoint = FileUrlToListUrl(url, session);
        // The site: the endpoint without "_vti_bin/Lists.asmx".
        const QString site = endpoint.left(endpoint.lastIndexOf(vtiBin) + 1);
        Module &m = module();
        {
            QMutexLocker lock(&m.lock);
            // The check-out cache is keyed by upper-cased site. The walk tries the file's folder
            // and then each parent, dropping one segment at a time until nothing is left, so it
            // meets the key of any cached site above the file.
            for (QString key = url.left(url.lastIndexOf(u'/') + 1).toUpper(); !key.isEmpty() && key != u"/";) {
                const auto it = m.checkoutCache.constFind(key);
                if (it != m.checkoutCache.constEnd())
                    return it.value();
                key.chop(1);
                key = key.left(key.lastIndexOf(u'/') + 1);
            }
        }
        const auto lists = GetListsSoap(false, endpoint, session);
        // Rows name files by their server-relative path, so the address's root goes in front.
        const QString root = rootOf(url);
        // The file is matched by its decoded address, compared without regard to case.
        const QString wanted = percentDecode(url);
        const QList<QList<TSPList>> collection = lists->GetListCollection();
        // Only the first group of lists is searched; GetListCollection throws when that group is
        // empty. Lists with no items are skipped, since they cannot hold the file.
        for (const TSPList &list : collection.first()) {
            if (list.ItemCount <= 0)
                continue;
            const TSPGetListItemsResult items =
                lists->GetListItems(list.Name, QString(), TXMLData(), TXMLData(), QString(), TXMLData(), QString());
            for (const TSPListItem &row : items.ListItems.data) {
                // A row's file reference is read from after its first "#"; a reference without one
                // is taken whole.
                const QString path = row.ows_FileRef.mid(row.ows_FileRef.indexOf(u'#') + 1);
                if (percentDecode(root + path).compare(wanted, Qt::CaseInsensitive) != 0)
                    continue;
                QMutexLocker lock(&m.lock);
                // The answer from the file's list is cached for the whole site, so later files
                // under that site get it without a request.
                m.checkoutCache.insert(site.toUpper(), list.RequireCheckout);
                return list.RequireCheckout;
            }
        }
    } catch (const EAbort &) {
        // An abort passes on to the caller. Any other failure is recorded, and the answer is
        // false. A file found in no list also gives false and is not cached.
        throw;
    } catch (const std::exception &e) {
        AddExceptionError(e);
    }
    return false;
}

bool TSharePoint::runListsCall(const QString &AOperation, const QString &AUrl, TErrorBehavior AErrorBehavior,
                               const std::function<bool(const QString &url)> &ACall)
{
    // The call receives the normalized address, while the report names the address as it was
    // given.
    const QString url = NormalizeSharePointUrl(AUrl);
    StartWork(AOperation);
    bool ok = false;
    try {
        try {
            ok = ACall(url);
            // A false answer from the service carries no reason of its own, so one is added to
            // FErrors.
            if (!ok)
                FErrors.append(AOperation + QStringLiteral(": the server refused the request"));
        } catch (const EAbort &) {
            // Aborts pass through untouched.
            throw;
        } catch (const std::exception &e) {
            // Other exceptions become error entries and count as a failure.
            AddExceptionError(e);
            ok = false;
        }
        if (!ok)
            ReportFailure(AOperation, AUrl, nullptr, AErrorBehavior);
    } catch (...) {
        // The outer handler closes the work frame as failed when an abort, or ReportFailure
        // itself, throws.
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
        // The call goes through SharePointLists(), so an installed replacement client takes it.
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
