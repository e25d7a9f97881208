// The Lists web-service client on its own, against a scripted web server: what each operation
// sends (SOAPAction, element and parameter names), how answers become records, and the
// factory's rules.

#include "sharepoint/DavTransport.h"
#include "sharepoint/SharePoint_wsdl.h"
#include "support/FakeWebServer.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <ostream>

using testweb::FakeWebServer;

// Readable failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Path of the Lists endpoint on the fake server. It contains "/_vti_bin/", which the factory
// requires of every address it accepts. Every case's POST line is compared against it.
const QString servicePath = QStringLiteral("/sites/a/_vti_bin/Lists.asmx");

// Builds a whole SOAP 1.2 reply whose Body holds "<operation>Response" in the service namespace,
// with result pasted in as raw XML. An empty result therefore gives a response element with
// nothing inside, the shape used below to test a missing result. Example: ("GetList", "x") gives
// an envelope whose body is <GetListResponse xmlns=...>x</GetListResponse>.
QByteArray answer(const QString &operation, const QString &result)
{
    // The multi-argument arg fills both %1 places with operation and %2 with result in one pass.
    // Text inside result that looks like "%1" is therefore not replaced again.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><%1Response "
                           "xmlns=\"http://schemas.microsoft.com/sharepoint/soap/\">%2</%1Response></soap:Body>"
                           "</soap:Envelope>")
                .arg(operation, result))
        .toUtf8();
}

// Puts inner inside "<operation>Result" within the response, the element the client reads, as
// resultElement confirms below. Example: ("UndoCheckOut", "true") gives <UndoCheckOutResponse
// ...><UndoCheckOutResult>true</UndoCheckOutResult></UndoCheckOutResponse>.
QByteArray answerWithResult(const QString &operation, const QString &inner)
{
    return answer(operation, QStringLiteral("<%1Result>%2</%1Result>").arg(operation, inner));
}

// Runs the blocking client on a thread of its own while this thread serves its requests.
template<class F>
auto served(F f)
{
    // std::launch::async forces a separate thread. With deferred launch, f would run inside get()
    // on this thread, and the server this thread is meant to drive would never answer the blocking
    // client.
    auto future = std::async(std::launch::async, f);
    // Polls without blocking and runs this thread's events for up to 10 ms per round, so the fake
    // server can accept and answer. Blocking here would leave the client waiting for a reply that
    // never comes.
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // get() hands back f's value or rethrows its exception on this thread. That is what lets
    // EXPECT_THROW wrap a served call.
    return future.get();
}

// The operation element of a request body and its parameters (name and inner text).
struct SentCall
{
    // Local name and namespace URI of the first element inside the SOAP Body, i.e. the operation
    // that was sent.
    QString operation, operationNamespace;
    // Parameter names in the order they were sent, duplicates included.
    QStringList parameters;
    // Keyed by parameter name, so a repeated name keeps only the last text inserted.
    QHash<QString, QString> values;
};

// Skips to the first start element whose local name is Body, whatever its prefix. Its first child
// becomes the operation and each child of that a parameter. If Body is missing or empty, the
// returned SentCall has empty fields.
SentCall parseCall(const QByteArray &body)
{
    SentCall call;
    QXmlStreamReader xml(body);
    while (!xml.atEnd() && !(xml.isStartElement() && xml.name() == u"Body"))
        xml.readNext();
    // Moves to Body's first child start element. It returns false when Body closes without one.
    if (!xml.readNextStartElement())
        return call;
    call.operation = xml.name().toString();
    call.operationNamespace = xml.namespaceUri().toString();
    // Each call yields the next direct child of the operation, because readElementText has already
    // consumed the previous child up to its end tag. The loop stops at the operation's end tag.
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        call.parameters << name;
        // IncludeChildElements returns only the concatenated text of nested elements, without
        // their tags. An XML parameter such as query therefore has its markup stripped here, which
        // is why the raw-XML check searches the request body instead.
        call.values.insert(name, xml.readElementText(QXmlStreamReader::IncludeChildElements));
    }
    return call;
}

// Each test gets its own fake server. Tests queue a reply with addReply before the call that needs
// it, and requests() lists what arrived, in order.
class ListsService : public ::testing::Test
{
protected:
    template<class F>
    auto withClient(F f)
    {
        // The endpoint is built on the test thread. The worker's reference capture stays valid
        // because served returns only after the worker is done.
        const QString endpoint = server.address() + servicePath;
        return served([&] {
            // A fresh session per call, created and destroyed on the worker thread that uses it.
            dav::Session session;
            // With false, the factory takes the endpoint as given and fetches no description. The
            // true form first GETs the "?WSDL" address, as the description test shows.
            return f(*GetListsSoap(false, endpoint, session));
        });
    }

    FakeWebServer server;
};

// For each operation, checks the request line, the action in content-type, the operation's
// namespace, the exact parameter names in order, and chosen parameter texts. It also checks that
// the declared operation table lists exactly these operations in this order.
TEST_F(ListsService, EveryOperationIsSentUnderTheServicesNames)
{
    // A raw query fragment. GetListItems is the eighth case, so its request is index 7, where the
    // body must hold this markup unescaped.
    const TXMLData query{QStringLiteral("<Query><Where><Eq><FieldRef Name=\"ID\"/><Value Type=\"Counter\">1</Value></Eq></Where></Query>")};
    const TXMLData xml{QStringLiteral("<x/>")};
    const QString s = QStringLiteral("s");
    // Given in braces, but the featureID text expected on the wire has none.
    const QUuid feature(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    struct Case
    {
        const char *operation;
        std::function<void(ListsSoap &)> call;
        QStringList parameters;
        // Only the listed parameters are compared by text. Byte arrays go as base64, e.g. the two
        // bytes 0x01 0x02 become "AQI=". Text such as "a < b & c" must read back unchanged after
        // XML escaping.
        QHash<QString, QString> values; // some of the texts sent
    };
    // The service's own order and parameter names.
    const QList<Case> cases = {
        {"GetList", [&](ListsSoap &l) { l.GetList(QStringLiteral("Docs")); }, {"listName"}, {{"listName", "Docs"}}},
        {"GetListAndView", [&](ListsSoap &l) { l.GetListAndView(s, s); }, {"listName", "viewName"}, {}},
        {"DeleteList", [&](ListsSoap &l) { l.DeleteList(s); }, {"listName"}, {}},
        {"AddList", [&](ListsSoap &l) { l.AddList(s, s, 101); }, {"listName", "description", "templateID"}, {{"templateID", "101"}}},
        {"AddListFromFeature", [&](ListsSoap &l) { l.AddListFromFeature(s, s, feature, 100); },
         {"listName", "description", "featureID", "templateID"},
         {{"featureID", "0f8fad5b-d9cb-469f-a165-70867728950e"}}},
        {"UpdateList", [&](ListsSoap &l) { l.UpdateList(s, xml, xml, xml, xml, s); },
         {"listName", "listProperties", "newFields", "updateFields", "deleteFields", "listVersion"}, {}},
        {"GetListCollection", [&](ListsSoap &l) { l.GetListCollection(); }, {}, {}},
        {"GetListItems", [&](ListsSoap &l) { l.GetListItems(s, s, query, xml, QStringLiteral("5"), xml, s); },
         {"listName", "viewName", "query", "viewFields", "rowLimit", "queryOptions", "webID"},
         {{"rowLimit", "5"}}},
        {"GetListItemChanges", [&](ListsSoap &l) { l.GetListItemChanges(s, xml, s, xml); },
         {"listName", "viewFields", "since", "contains"}, {}},
        {"GetListItemChangesWithKnowledge",
         [&](ListsSoap &l) { l.GetListItemChangesWithKnowledge(s, s, xml, xml, s, xml, s, xml, xml); },
         {"listName", "viewName", "query", "viewFields", "rowLimit", "queryOptions", "syncScope", "knowledge", "contains"}, {}},
        {"GetListItemChangesSinceToken",
         [&](ListsSoap &l) { l.GetListItemChangesSinceToken(s, s, xml, xml, s, xml, s, xml); },
         {"listName", "viewName", "query", "viewFields", "rowLimit", "queryOptions", "changeToken", "contains"}, {}},
        {"UpdateListItems", [&](ListsSoap &l) { l.UpdateListItems(s, xml); }, {"listName", "updates"}, {}},
        {"UpdateListItemsWithKnowledge", [&](ListsSoap &l) { l.UpdateListItemsWithKnowledge(s, xml, s, xml); },
         {"listName", "updates", "syncScope", "knowledge"}, {}},
        {"AddDiscussionBoardItem", [&](ListsSoap &l) { l.AddDiscussionBoardItem(s, QByteArray("Subject: hi")); },
         {"listName", "message"}, {{"message", "U3ViamVjdDogaGk="}}},
        {"AddWikiPage", [&](ListsSoap &l) { l.AddWikiPage(s, s, QStringLiteral("a < b & c")); },
         {"strListName", "listRelPageUrl", "wikiContent"}, {{"wikiContent", "a < b & c"}}},
        {"GetVersionCollection", [&](ListsSoap &l) { l.GetVersionCollection(s, s, s); },
         {"strlistID", "strlistItemID", "strFieldName"}, {}},
        {"AddAttachment", [&](ListsSoap &l) { l.AddAttachment(s, s, s, QByteArray("\x01\x02", 2)); },
         {"listName", "listItemID", "fileName", "attachment"}, {{"attachment", "AQI="}}},
        {"GetAttachmentCollection", [&](ListsSoap &l) { l.GetAttachmentCollection(s, s); }, {"listName", "listItemID"}, {}},
        {"DeleteAttachment", [&](ListsSoap &l) { l.DeleteAttachment(s, s, s); }, {"listName", "listItemID", "url"}, {}},
        {"CheckOutFile", [&](ListsSoap &l) { l.CheckOutFile(s, QStringLiteral("true"), QString()); },
         {"pageUrl", "checkoutToLocal", "lastmodified"}, {{"checkoutToLocal", "true"}, {"lastmodified", ""}}},
        {"UndoCheckOut", [&](ListsSoap &l) { l.UndoCheckOut(s); }, {"pageUrl"}, {}},
        {"CheckInFile", [&](ListsSoap &l) { l.CheckInFile(s, s, QStringLiteral("2")); },
         {"pageUrl", "comment", "CheckinType"}, {{"CheckinType", "2"}}},
        {"GetListContentTypes", [&](ListsSoap &l) { l.GetListContentTypes(s, s); }, {"listName", "contentTypeId"}, {}},
        {"GetListContentTypesAndProperties", [&](ListsSoap &l) { l.GetListContentTypesAndProperties(s, s, s, true); },
         {"listName", "contentTypeId", "propertyPrefix", "includeWebProperties"}, {{"includeWebProperties", "true"}}},
        {"GetListContentType", [&](ListsSoap &l) { l.GetListContentType(s, s); }, {"listName", "contentTypeId"}, {}},
        {"CreateContentType", [&](ListsSoap &l) { l.CreateContentType(s, s, s, xml, xml, s); },
         {"listName", "displayName", "parentType", "fields", "contentTypeProperties", "addToView"}, {}},
        {"UpdateContentType", [&](ListsSoap &l) { l.UpdateContentType(s, s, xml, xml, xml, xml, s); },
         {"listName", "contentTypeId", "contentTypeProperties", "newFields", "updateFields", "deleteFields", "addToView"}, {}},
        {"DeleteContentType", [&](ListsSoap &l) { l.DeleteContentType(s, s); }, {"listName", "contentTypeId"}, {}},
        {"UpdateContentTypeXmlDocument", [&](ListsSoap &l) { l.UpdateContentTypeXmlDocument(s, s, xml); },
         {"listName", "contentTypeId", "newDocument"}, {}},
        {"UpdateContentTypesXmlDocument", [&](ListsSoap &l) { l.UpdateContentTypesXmlDocument(s, xml); },
         {"listName", "newDocument"}, {}},
        {"DeleteContentTypeXmlDocument", [&](ListsSoap &l) { l.DeleteContentTypeXmlDocument(s, s, s); },
         {"listName", "contentTypeId", "documentUri"}, {}},
        {"ApplyContentTypeToList", [&](ListsSoap &l) { l.ApplyContentTypeToList(s, s, s); },
         {"webUrl", "contentTypeId", "listName"}, {}},
    };

    // Compared as ordered lists. Adding or reordering an entry in ListsOperations without changing
    // the cases here fails the test.
    QStringList declared;
    for (const TListsOperation &o : ListsOperations())
        declared << o.name;
    QStringList expected;
    for (const Case &c : cases)
        expected << QLatin1String(c.operation);
    EXPECT_EQ(declared, expected);

    // One reply is queued per case. GetListCollection gets a Lists element because its result is
    // read into records. Every other case gets "true", which also satisfies the three check
    // operations that require a Boolean.
    for (const Case &c : cases) {
        const QString operation = QLatin1String(c.operation);
        SCOPED_TRACE(c.operation);
        server.addReply(answerWithResult(operation, operation == u"GetListCollection"
                                                        ? QStringLiteral("<Lists><List Name=\"Docs\"/></Lists>")
                                                        : QStringLiteral("true")));
        // The call's return value is discarded; only what it sent is checked.
        withClient([&](ListsSoap &l) {
            c.call(l);
            return 0;
        });
        // last() is this case's request, since each case produces exactly one.
        const FakeWebServer::Request &request = server.requests().last();
        EXPECT_EQ(request.line, "POST " + servicePath.toUtf8() + " HTTP/1.1");
        // SOAP 1.2 carries the action as a parameter of content-type: the service namespace
        // followed by the operation name, e.g. ".../soap/GetList" in quotes.
        EXPECT_EQ(request.headers.value("content-type"),
                  "application/soap+xml; charset=utf-8; action=\"http://schemas.microsoft.com/sharepoint/soap/"
                      + QByteArray(c.operation) + '"');
        const SentCall sent = parseCall(request.body);
        EXPECT_EQ(sent.operation, operation);
        EXPECT_EQ(sent.operationNamespace, SharePointSoapNamespace);
        // Exact ordered comparison, so spellings like "strlistID" and "CheckinType" matter.
        // GetListCollection must send no parameters at all.
        EXPECT_EQ(sent.parameters, c.parameters);
        // value() gives an empty string for a missing key. The expectation lastmodified = "" is
        // only meaningful together with the parameter-list check, which requires the element to be
        // present.
        for (auto it = c.values.constBegin(); it != c.values.constEnd(); ++it)
            EXPECT_EQ(sent.values.value(it.key()), it.value()) << it.key().toStdString();
        // Every operation's result element is its name plus "Result".
        EXPECT_EQ(ListsOperation(operation).resultElement(), operation + QStringLiteral("Result"));
    }
    // The third parameter of AddListFromFeature, featureID, is typed in the WSDL types namespace.
    EXPECT_EQ(ListsOperation(QStringLiteral("AddListFromFeature")).parameters.at(2).typeNamespace, WsdlTypesNamespace);
    // The raw query went as XML, not as text.
    EXPECT_TRUE(server.requests().at(7).body.contains("<query><Query><Where><Eq><FieldRef Name=\"ID\"/>"));
}

// Exactly CheckOutFile, UndoCheckOut and CheckInFile require a result element; every other
// operation must not.
TEST_F(ListsService, OnlyTheCheckOperationsRequireTheirResult)
{
    for (const TListsOperation &o : ListsOperations())
        EXPECT_EQ(o.resultRequired, o.name == u"CheckOutFile" || o.name == u"UndoCheckOut" || o.name == u"CheckInFile")
            << o.name.toStdString();

    server.addReply(answerWithResult(QStringLiteral("CheckInFile"), QStringLiteral("false")));
    // A "false" result comes back as false, not as an exception.
    EXPECT_FALSE(withClient([](ListsSoap &l) { return l.CheckInFile(QStringLiteral("u"), QString(), QStringLiteral("1")); }));
    // An answer without the Boolean is no answer.
    server.addReply(answer(QStringLiteral("CheckInFile"), QString()));
    // For a result-requiring operation, a response with no Result element throws. The exception
    // crosses threads through future.get().
    EXPECT_THROW(withClient([](ListsSoap &l) { return l.CheckInFile(QStringLiteral("u"), QString(), QStringLiteral("1")); }),
                 Exception);
    // Others give an empty result.
    server.addReply(answer(QStringLiteral("GetListAndView"), QString()));
    // An operation that does not require its result gives empty XML when the element is absent.
    EXPECT_EQ(withClient([](ListsSoap &l) { return l.GetListAndView(QStringLiteral("l"), QString()).XML; }), QString());
    // Entity references in a text result are decoded: "0x0101 &amp; more" reads as "0x0101 &
    // more".
    server.addReply(answerWithResult(QStringLiteral("CreateContentType"), QStringLiteral("0x0101 &amp; more")));
    EXPECT_EQ(withClient([](ListsSoap &l) { return l.CreateContentType(QStringLiteral("l"), QString(), QString(), {}, {}, QString()); }),
              QStringLiteral("0x0101 & more"));
}

TEST_F(ListsService, AFragmentThatIsNotXmlIsRefusedBeforeAnythingIsSent)
{
    // "<Batch>" is never closed, so the fragment is not well-formed XML and the call throws.
    EXPECT_THROW(withClient([](ListsSoap &l) { return l.UpdateListItems(QStringLiteral("l"), TXMLData{QStringLiteral("<Batch>")}); }),
                 Exception);
    // The fragment is checked before sending, so the server saw no request at all.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ListsService, GetListIsReadIntoItsRecords)
{
    // One reply exercises attributes, nested Fields and FieldRefs, and the RegionalSettings and
    // ServerSettings child elements.
    server.addReply(answerWithResult(
        QStringLiteral("GetList"),
        QStringLiteral(
            "<List DocTemplateUrl=\"/sites/a/Docs/Forms/template.dotx\" ID=\"{37920121-19B2-4C77-92FF-8B3E07853114}\" "
            "Title=\"Documents\" Name=\"{37920121-19B2-4C77-92FF-8B3E07853114}\" BaseType=\"1\" ServerTemplate=\"101\" "
            "Created=\"20210203 04:05:06\" Modified=\"20241231 23:59:59\" LastDeleted=\"\" Flags=\"2684358656\" "
            "ItemCount=\"7\" RequireCheckout=\"True\" EnableVersioning=\"False\" EnableMinorVersion=\"TRUE\" "
            "MajorVersionLimit=\"500\" RootFolder=\"/sites/a/Docs\">"
            "<Fields>"
            "<Field ID=\"{fa564e0f-0c70-4ab9-b863-0177e6ddd247}\" Type=\"Text\" Name=\"Title\" DisplayName=\"Title\" "
            "Required=\"TRUE\" FromBaseType=\"TRUE\"><Default>untitled</Default></Field>"
            "<Field Type=\"Computed\" Name=\"LinkFilename\" ReadOnly=\"TRUE\"><FieldRefs><FieldRef Name=\"FileLeafRef\"/>"
            "<FieldRef Name=\"_EditMenuTableStart\" ID=\"{3c6303be-e21f-4366-80d7-d6d0a3b22c7a}\"/></FieldRefs></Field>"
            "</Fields>"
            "<RegionalSettings><Language>1031</Language><Locale>1031</Locale><AdvanceHijri>0</AdvanceHijri>"
            "<CalendarType>1</CalendarType><Time24>True</Time24><TimeZone>-60</TimeZone><SortOrder>2055</SortOrder>"
            "<Presence>True</Presence></RegionalSettings>"
            "<ServerSettings><ServerVersion>16.0.5023.1000</ServerVersion><RecycleBinEnabled>True</RecycleBinEnabled>"
            "<ServerRelativeUrl>/sites/a</ServerRelativeUrl></ServerSettings>"
            "</List>")));
    const TSPGetListResult result = withClient([](ListsSoap &l) { return l.GetList(QStringLiteral("Documents")); });
    const TSPListData &list = result.List;
    EXPECT_EQ(list.Title, QStringLiteral("Documents"));
    EXPECT_EQ(list.Name, QStringLiteral("{37920121-19B2-4C77-92FF-8B3E07853114}"));
    EXPECT_EQ(list.DocTemplateUrl, QStringLiteral("/sites/a/Docs/Forms/template.dotx"));
    EXPECT_EQ(list.RootFolder, QStringLiteral("/sites/a/Docs"));
    EXPECT_EQ(list.BaseType, 1);
    EXPECT_EQ(list.ServerTemplate, 101);
    EXPECT_EQ(list.ItemCount, 7);
    EXPECT_EQ(list.MajorVersionLimit, 500);
    // The value exceeds 2147483647, the largest 32-bit signed integer, so Flags must hold 64 bits
    // to keep it exactly.
    EXPECT_EQ(list.Flags, Q_INT64_C(2684358656));
    // Booleans are read without regard to case: "True", "TRUE" and "False" all parse.
    EXPECT_TRUE(list.RequireCheckout);
    EXPECT_TRUE(list.EnableMinorVersion);
    EXPECT_FALSE(list.EnableVersioning);
    // The "yyyyMMdd HH:mm:ss" attribute text becomes a QDateTime with those fields.
    EXPECT_EQ(list.Created.Value, QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6)));
    EXPECT_EQ(list.Modified.Value, QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    // An empty date attribute gives an invalid value rather than an error.
    EXPECT_FALSE(list.LastDeleted.Value.isValid());

    ASSERT_EQ(list.Fields.size(), 2);
    EXPECT_EQ(list.Fields[0]._Type, QStringLiteral("Text"));
    EXPECT_EQ(list.Fields[0]._Default, QStringLiteral("untitled"));
    EXPECT_EQ(list.Fields[0].ID, QStringLiteral("{fa564e0f-0c70-4ab9-b863-0177e6ddd247}"));
    EXPECT_TRUE(list.Fields[0].Required);
    EXPECT_TRUE(list.Fields[0].FromBaseType);
    // An absent boolean attribute reads as false.
    EXPECT_FALSE(list.Fields[0].ReadOnly);
    // A field with no FieldRefs element gets an empty list.
    EXPECT_TRUE(list.Fields[0].FieldRefs.isEmpty());
    EXPECT_EQ(list.Fields[1]._Type, QStringLiteral("Computed"));
    // No Default child gives an empty string.
    EXPECT_EQ(list.Fields[1]._Default, QString());
    ASSERT_EQ(list.Fields[1].FieldRefs.size(), 2);
    EXPECT_EQ(list.Fields[1].FieldRefs[1].Name, QStringLiteral("_EditMenuTableStart"));
    EXPECT_EQ(list.Fields[1].FieldRefs[1].ID, QStringLiteral("{3c6303be-e21f-4366-80d7-d6d0a3b22c7a}"));

    // These values come from child element texts, not attributes. The negative TimeZone keeps its
    // sign.
    EXPECT_EQ(list.RegionalSettings.Language, 1031);
    EXPECT_EQ(list.RegionalSettings.TimeZone, -60);
    EXPECT_EQ(list.RegionalSettings.SortOrder, 2055);
    EXPECT_TRUE(list.RegionalSettings.Time24);
    EXPECT_TRUE(list.RegionalSettings.Presence);
    EXPECT_EQ(list.ServerSettings.ServerVersion, QStringLiteral("16.0.5023.1000"));
    EXPECT_TRUE(list.ServerSettings.RecycleBinEnabled);
    EXPECT_EQ(list.ServerSettings.ServerRelativeUrl, QStringLiteral("/sites/a"));
}

TEST_F(ListsService, ListsAndRowsAreReadIntoTheirRecords)
{
    // The first List carries an extra attribute whose name merely starts with ItemCount. The
    // second has an ItemCount that is not a number.
    server.addReply(answerWithResult(
        QStringLiteral("GetListCollection"),
        QStringLiteral("<Lists><List Name=\"{1}\" Title=\"Docs\" ItemCount=\"3\" RequireCheckout=\"False\" Hidden=\"True\" "
                       "WebFullUrl=\"/sites/a\" MaxItemsPerThrottledOperation=\"5000\" ItemCountX=\"ignored\"/>"
                       "<List Name=\"{2}\" ItemCount=\"not a number\"/></Lists>")));
    const QList<QList<TSPList>> groups = withClient([](ListsSoap &l) { return l.GetListCollection(); });
    // The result is a list of groups; one Lists element yields one group holding both List
    // entries.
    ASSERT_EQ(groups.size(), 1);
    ASSERT_EQ(groups[0].size(), 2);
    EXPECT_EQ(groups[0][0].Title, QStringLiteral("Docs"));
    EXPECT_EQ(groups[0][0].ItemCount, 3);
    EXPECT_TRUE(groups[0][0].Hidden);
    EXPECT_FALSE(groups[0][0].RequireCheckout);
    EXPECT_EQ(groups[0][0].WebFullUrl, QStringLiteral("/sites/a"));
    EXPECT_EQ(groups[0][0].MaxItemsPerThrottledOperation, 5000);
    // A non-numeric ItemCount reads as 0 instead of failing the whole answer. The look-alike
    // ItemCountX did not override the first entry's 3.
    EXPECT_EQ(groups[0][1].ItemCount, 0);

    // Rows sit under rs:data as z:row elements in their rowset namespaces.
    server.addReply(answerWithResult(
        QStringLiteral("GetListItems"),
        QStringLiteral("<listitems xmlns:s=\"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882\" "
                       "xmlns:rs=\"urn:schemas-microsoft-com:rowset\" xmlns:z=\"#RowsetSchema\"><rs:data ItemCount=\"2\">"
                       "<z:row ows_FileRef=\"1;#sites/a/Docs/a.xlsx\" ows_FileLeafRef=\"1;#a.xlsx\" ows__ModerationStatus=\"0\" "
                       "ows_Last_x0020_Modified=\"1;#2024-01-02 03:04:05\" ows_CheckoutUser=\"7;#carol\" ows_FSObjType=\"1;#0\"/>"
                       "<z:row ows_FileRef=\"2;#sites/a/Docs/b.xlsx\"/></rs:data></listitems>")));
    const TSPGetListItemsResult items = withClient([](ListsSoap &l) {
        return l.GetListItems(QStringLiteral("{1}"), QString(), {}, {}, QString(), {}, QString());
    });
    ASSERT_EQ(items.ListItems.data.size(), 2);
    const TSPListItem &row = items.ListItems.data[0];
    // ows_ values are kept as raw text, including their "1;#" style prefixes.
    EXPECT_EQ(row.ows_FileRef, QStringLiteral("1;#sites/a/Docs/a.xlsx"));
    EXPECT_EQ(row.ows_FileLeafRef, QStringLiteral("1;#a.xlsx"));
    EXPECT_EQ(row.ows__ModerationStatus, QStringLiteral("0"));
    EXPECT_EQ(row.ows_Last_x0020_Modified, QStringLiteral("1;#2024-01-02 03:04:05"));
    EXPECT_EQ(row.ows_CheckoutUser, QStringLiteral("7;#carol"));
    EXPECT_EQ(row.ows_FSObjType, QStringLiteral("1;#0"));
    EXPECT_EQ(items.ListItems.data[1].ows_FileRef, QStringLiteral("2;#sites/a/Docs/b.xlsx"));
}

// Address checks happen in the factory before any network use. They apply with and without a
// description.
TEST_F(ListsService, TheFactoryRefusesAddressesThatAreNoService)
{
    dav::Session session;
    const struct
    {
        QString address;
        QString error;
    } cases[] = {
        {QString(), QStringLiteral("PROGRAMMING ERROR: No URL provided.")},
        {QStringLiteral("https://host/sites/a/Lists.asmx"),
         QStringLiteral("BAD URL: it must be of the managing kind (containing \"/_vti_bin/\" ).")},
        {QStringLiteral("https://host/sites/a/_vti_binLists.asmx"),
         QStringLiteral("BAD URL: it must be of the managing kind (containing \"/_vti_bin/\" ).")},
    };
    // Both factory modes reject the same addresses with the same messages. Even description mode
    // makes no GET for them.
    for (bool useDescription : {false, true}) {
        for (const auto &c : cases) {
            try {
                GetListsSoap(useDescription, c.address, session);
                ADD_FAILURE() << c.address.toStdString();
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message(), c.error);
            }
        }
    }
    // No case reached the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ListsService, WithTheDescriptionTheServiceIsFoundAtItsSoap12Port)
{
    // Two services each have a port named ListsSoap12, and Lists also has a SOAP 1.1 port. Only
    // the ListsSoap12 port of the service named Lists may be used. Every %1 is the fake server's
    // address, so whichever port were chosen, its request would reach this server.
    const QString description = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:soap12=\"http://schemas.xmlsoap.org/wsdl/soap12/\" "
        "targetNamespace=\"http://schemas.microsoft.com/sharepoint/soap/\">"
        "<wsdl:service name=\"Other\"><wsdl:port name=\"ListsSoap12\"><soap12:address location=\"%1/wrong/_vti_bin/Lists.asmx\"/>"
        "</wsdl:port></wsdl:service>"
        "<wsdl:service name=\"Lists\">"
        "<wsdl:port name=\"ListsSoap\"><soap:address location=\"%1/soap11/_vti_bin/Lists.asmx\"/></wsdl:port>"
        "<wsdl:port name=\"ListsSoap12\"><soap12:address location=\"%1/real/_vti_bin/Lists.asmx\"/></wsdl:port>"
        "</wsdl:service></wsdl:definitions>");
    // Replies are queued in request order: the description for the GET, then the UndoCheckOut
    // answer for the POST.
    server.addReply(description.arg(server.address()).toUtf8());
    server.addReply(answerWithResult(QStringLiteral("UndoCheckOut"), QStringLiteral("true")));
    const QString wsdl = server.address() + servicePath + QStringLiteral("?WSDL");
    EXPECT_TRUE(served([&] {
        dav::Session session;
        return GetListsSoap(true, wsdl, session)->UndoCheckOut(QStringLiteral("u"));
    }));
    // Exactly two requests: the description fetch, then the call itself.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].line, "GET " + servicePath.toUtf8() + "?WSDL HTTP/1.1");
    // The POST goes to the path of the chosen port, not to the address the description was fetched
    // from.
    EXPECT_EQ(server.requests()[1].line, "POST /real/_vti_bin/Lists.asmx HTTP/1.1");

    // A description without that port gives no client.
    server.addReply(QStringLiteral("<definitions><service name=\"Lists\"><port name=\"ListsSoap\"/></service></definitions>").toUtf8());
    // With no ListsSoap12 port in the Lists service, the exception is raised in the worker and
    // rethrown by served.
    EXPECT_THROW(served([&] {
        dav::Session session;
        return GetListsSoap(true, wsdl, session)->endpoint();
    }),
                 Exception);
}

// The service's date text "yyyyMMdd HH:mm:ss" converts both ways. Example: 3 Feb 2021 04:05:06 is
// "20210203 04:05:06".
TEST(SharePointDates, ServiceDateTexts)
{
    const struct
    {
        QDateTime value;
        QString text;
    } cases[] = {
        {QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6)), QStringLiteral("20210203 04:05:06")},
        {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), QStringLiteral("19991231 23:59:59")},
    };
    for (const auto &c : cases) {
        TSPDateTime d;
        d.Value = c.value;
        EXPECT_EQ(d.toText(), c.text);
        EXPECT_EQ(TSPDateTime::fromText(c.text).Value, c.value) << c.text.toStdString();
    }
    // Empty text, a bare year and the dashed form all give an invalid value instead of throwing.
    for (const QString &notADate : {QString(), QStringLiteral("2021"), QStringLiteral("2021-02-03 04:05:06")})
        EXPECT_FALSE(TSPDateTime::fromText(notADate).Value.isValid()) << notADate.toStdString();
}

} // namespace
