#pragma once
// The client of SharePoint's Lists web service ("_vti_bin/Lists.asmx" below a site): SOAP 1.2,
// document/literal, over the WebDAV transport's session (its sign-in and TLS rules hold).
// Every operation the service publishes is declared, in the service's order and with its
// parameter names; one table (ListsOperations) describes them and one invoker sends them.
// The program itself calls GetListCollection, GetListItems, CheckOutFile, UndoCheckOut and
// CheckInFile.
//
//     dav::Session session;
//     session.setCredentials(user, password);
//     auto lists = GetListsSoap(false, "https://host/sites/a/_vti_bin/Lists.asmx", session);
//     bool ok = lists->CheckOutFile(url, "true", QString());   // raises on a fault

#include "platform/rtl/Exceptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <memory>
#include <variant>

namespace dav {
class Session;
}

// The service's target namespace; every SOAPAction is this followed by the operation's name.
extern const QString SharePointSoapNamespace;
// The namespace of the "guid" type the service description uses for GUID parameters.
extern const QString WsdlTypesNamespace;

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

// A raw XML fragment handed to or returned by the service as it is (CAML queries, field
// definitions, the answers the program does not read). Sent, it must be well-formed.
struct TXMLData
{
    QString XML;
};

// A date of the service. As text "yyyymmdd hh:nn:ss" (20210203 04:05:06); a text that is no
// such date reads as a null value.
struct TSPDateTime
{
    QDateTime Value;
    QString toText() const;
    static TSPDateTime fromText(const QString &text);
    bool operator==(const TSPDateTime &) const = default;
};
Q_DECLARE_METATYPE(TSPDateTime)

// Records of the service's answers. Their properties take the XML attribute, or else the child
// element, of the same name; a property whose XML name differs says so in a class info
// "xml:<property>".

// One list (library) of GetListCollection; the program reads Name, RequireCheckout and
// ItemCount.
struct TSPList
{
    Q_GADGET
    Q_PROPERTY(QString DocTemplateUrl MEMBER DocTemplateUrl)
    Q_PROPERTY(QString DefaultViewUrl MEMBER DefaultViewUrl)
    Q_PROPERTY(QString MobileDefaultViewUrl MEMBER MobileDefaultViewUrl)
    Q_PROPERTY(QString ID MEMBER ID)
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(QString Description MEMBER Description)
    Q_PROPERTY(QString ImageUrl MEMBER ImageUrl)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(int BaseType MEMBER BaseType)
    Q_PROPERTY(QString FeatureId MEMBER FeatureId)
    Q_PROPERTY(int ServerTemplate MEMBER ServerTemplate)
    Q_PROPERTY(TSPDateTime Created MEMBER Created)
    Q_PROPERTY(TSPDateTime Modified MEMBER Modified)
    Q_PROPERTY(TSPDateTime LastDeleted MEMBER LastDeleted)
    Q_PROPERTY(int Version MEMBER Version)
    Q_PROPERTY(QString Direction MEMBER Direction)
    Q_PROPERTY(QString ThumbnailSize MEMBER ThumbnailSize)
    Q_PROPERTY(QString WebImageWidth MEMBER WebImageWidth)
    Q_PROPERTY(QString WebImageHeight MEMBER WebImageHeight)
    Q_PROPERTY(qint64 Flags MEMBER Flags)
    Q_PROPERTY(int ItemCount MEMBER ItemCount)
    Q_PROPERTY(QString AnonymousPermMask MEMBER AnonymousPermMask)
    Q_PROPERTY(QString RootFolder MEMBER RootFolder)
    Q_PROPERTY(int ReadSecurity MEMBER ReadSecurity)
    Q_PROPERTY(int WriteSecurity MEMBER WriteSecurity)
    Q_PROPERTY(QString Author MEMBER Author)
    Q_PROPERTY(QString EventSinkAssembly MEMBER EventSinkAssembly)
    Q_PROPERTY(QString EventSinkClass MEMBER EventSinkClass)
    Q_PROPERTY(QString EventSinkData MEMBER EventSinkData)
    Q_PROPERTY(QString EmailAlias MEMBER EmailAlias)
    Q_PROPERTY(QString WebFullUrl MEMBER WebFullUrl)
    Q_PROPERTY(QString WebId MEMBER WebId)
    Q_PROPERTY(QString SendToLocation MEMBER SendToLocation)
    Q_PROPERTY(QString ScopeId MEMBER ScopeId)
    Q_PROPERTY(int MajorVersionLimit MEMBER MajorVersionLimit)
    Q_PROPERTY(int MajorWithMinorVersionsLimit MEMBER MajorWithMinorVersionsLimit)
    Q_PROPERTY(QString WorkFlowId MEMBER WorkFlowId)
    Q_PROPERTY(bool HasUniqueScopes MEMBER HasUniqueScopes)
    Q_PROPERTY(bool NoThrottleListOperations MEMBER NoThrottleListOperations)
    Q_PROPERTY(bool HasRelatedLists MEMBER HasRelatedLists)
    Q_PROPERTY(bool Followable MEMBER Followable)
    Q_PROPERTY(bool AllowDeletion MEMBER AllowDeletion)
    Q_PROPERTY(bool AllowMultiResponses MEMBER AllowMultiResponses)
    Q_PROPERTY(bool EnableAttachments MEMBER EnableAttachments)
    Q_PROPERTY(bool EnableModeration MEMBER EnableModeration)
    Q_PROPERTY(bool EnableVersioning MEMBER EnableVersioning)
    Q_PROPERTY(bool HasExternalDataSource MEMBER HasExternalDataSource)
    Q_PROPERTY(bool Hidden MEMBER Hidden)
    Q_PROPERTY(bool MultipleDataList MEMBER MultipleDataList)
    Q_PROPERTY(bool Ordered MEMBER Ordered)
    Q_PROPERTY(bool ShowUser MEMBER ShowUser)
    Q_PROPERTY(bool EnablePeopleSelector MEMBER EnablePeopleSelector)
    Q_PROPERTY(bool EnableResourceSelector MEMBER EnableResourceSelector)
    Q_PROPERTY(bool EnableMinorVersion MEMBER EnableMinorVersion)
    Q_PROPERTY(bool RequireCheckout MEMBER RequireCheckout)
    Q_PROPERTY(bool ThrottleListOperations MEMBER ThrottleListOperations)
    Q_PROPERTY(bool ExcludeFromOfflineClient MEMBER ExcludeFromOfflineClient)
    Q_PROPERTY(bool CanOpenFileAsync MEMBER CanOpenFileAsync)
    Q_PROPERTY(bool EnableFolderCreation MEMBER EnableFolderCreation)
    Q_PROPERTY(bool IrmEnabled MEMBER IrmEnabled)
    Q_PROPERTY(bool IsApplicationList MEMBER IsApplicationList)
    Q_PROPERTY(bool PreserveEmptyValues MEMBER PreserveEmptyValues)
    Q_PROPERTY(bool StrictTypeCoercion MEMBER StrictTypeCoercion)
    Q_PROPERTY(bool EnforceDataValidation MEMBER EnforceDataValidation)
    Q_PROPERTY(int MaxItemsPerThrottledOperation MEMBER MaxItemsPerThrottledOperation)
public:
    QString DocTemplateUrl, DefaultViewUrl, MobileDefaultViewUrl, ID, Title, Description, ImageUrl;
    QString Name; // internal name, the listName of GetListItems
    int BaseType = 0;
    QString FeatureId;
    int ServerTemplate = 0;
    TSPDateTime Created, Modified, LastDeleted;
    int Version = 0;
    QString Direction, ThumbnailSize, WebImageWidth, WebImageHeight;
    qint64 Flags = 0;
    int ItemCount = 0;
    QString AnonymousPermMask, RootFolder;
    int ReadSecurity = 0, WriteSecurity = 0;
    QString Author, EventSinkAssembly, EventSinkClass, EventSinkData, EmailAlias, WebFullUrl, WebId, SendToLocation,
        ScopeId;
    int MajorVersionLimit = 0, MajorWithMinorVersionsLimit = 0;
    QString WorkFlowId;
    bool HasUniqueScopes = false, NoThrottleListOperations = false, HasRelatedLists = false, Followable = false,
         AllowDeletion = false, AllowMultiResponses = false, EnableAttachments = false, EnableModeration = false,
         EnableVersioning = false, HasExternalDataSource = false, Hidden = false, MultipleDataList = false,
         Ordered = false, ShowUser = false, EnablePeopleSelector = false, EnableResourceSelector = false,
         EnableMinorVersion = false, RequireCheckout = false, ThrottleListOperations = false,
         ExcludeFromOfflineClient = false, CanOpenFileAsync = false, EnableFolderCreation = false,
         IrmEnabled = false, IsApplicationList = false, PreserveEmptyValues = false, StrictTypeCoercion = false,
         EnforceDataValidation = false;
    int MaxItemsPerThrottledOperation = 0;
};

// One row of GetListItems: ows_FileRef is "id;#server-relative path without leading /".
struct TSPListItem
{
    Q_GADGET
    Q_PROPERTY(QString ows_DocIcon MEMBER ows_DocIcon)
    Q_PROPERTY(QString ows_LinkFilename MEMBER ows_LinkFilename)
    Q_PROPERTY(QString ows_Modified MEMBER ows_Modified)
    Q_PROPERTY(QString ows_Editor MEMBER ows_Editor)
    Q_PROPERTY(QString ows_MetaInfo MEMBER ows_MetaInfo)
    Q_PROPERTY(QString ows__ModerationStatus MEMBER ows__ModerationStatus)
    Q_PROPERTY(QString ows__Level MEMBER ows__Level)
    Q_PROPERTY(QString ows_Last_x0020_Modified MEMBER ows_Last_x0020_Modified)
    Q_PROPERTY(QString ows_ID MEMBER ows_ID)
    Q_PROPERTY(QString ows_UniqueId MEMBER ows_UniqueId)
    Q_PROPERTY(QString ows_owshiddenversion MEMBER ows_owshiddenversion)
    Q_PROPERTY(QString ows_FSObjType MEMBER ows_FSObjType)
    Q_PROPERTY(QString ows_Created_x0020_Date MEMBER ows_Created_x0020_Date)
    Q_PROPERTY(QString ows_ProgId MEMBER ows_ProgId)
    Q_PROPERTY(QString ows_FileLeafRef MEMBER ows_FileLeafRef)
    Q_PROPERTY(QString ows_PermMask MEMBER ows_PermMask)
    Q_PROPERTY(QString ows_CheckoutUser MEMBER ows_CheckoutUser)
    Q_PROPERTY(QString ows_FileRef MEMBER ows_FileRef)
public:
    QString ows_DocIcon, ows_LinkFilename, ows_Modified, ows_Editor, ows_MetaInfo, ows__ModerationStatus, ows__Level,
        ows_Last_x0020_Modified, ows_ID, ows_UniqueId, ows_owshiddenversion, ows_FSObjType, ows_Created_x0020_Date,
        ows_ProgId, ows_FileLeafRef, ows_PermMask, ows_CheckoutUser, ows_FileRef;
};

// The rows of GetListItems (the "data" element of "listitems").
struct TSPListItems
{
    QList<TSPListItem> data;
};

struct TSPGetListItemsResult
{
    TSPListItems ListItems; // the element "listitems"
};

// A field a field refers to (a lookup's or a computed field's sources).
struct TSPFieldRef
{
    Q_GADGET
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString ID MEMBER ID)
public:
    QString Name, ID;
};

// One field of a list, as GetList describes it.
struct TSPListField
{
    Q_GADGET
    Q_CLASSINFO("xml:_Type", "Type")
    Q_CLASSINFO("xml:_Default", "Default")
    Q_PROPERTY(QString ID MEMBER ID)
    Q_PROPERTY(QString _Type MEMBER _Type)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString StaticName MEMBER StaticName)
    Q_PROPERTY(QString DisplayName MEMBER DisplayName)
    Q_PROPERTY(QString ColName MEMBER ColName)
    Q_PROPERTY(QString SourceID MEMBER SourceID)
    Q_PROPERTY(bool Required MEMBER Required)
    Q_PROPERTY(bool ReadOnly MEMBER ReadOnly)
    Q_PROPERTY(bool Hidden MEMBER Hidden)
    Q_PROPERTY(bool FromBaseType MEMBER FromBaseType)
    Q_PROPERTY(QString _Default MEMBER _Default)
public:
    QString ID;
    QString _Type; // the attribute "Type"
    QString Name, StaticName, DisplayName, ColName, SourceID;
    bool Required = false, ReadOnly = false, Hidden = false, FromBaseType = false;
    QString _Default; // the element "Default": the field's default value
    QList<TSPFieldRef> FieldRefs;
};

// The regional settings of the list's site.
struct TSPRegionalSettings
{
    Q_GADGET
    Q_PROPERTY(int Language MEMBER Language)
    Q_PROPERTY(int Locale MEMBER Locale)
    Q_PROPERTY(int AdvanceHijri MEMBER AdvanceHijri)
    Q_PROPERTY(int CalendarType MEMBER CalendarType)
    Q_PROPERTY(bool Time24 MEMBER Time24)
    Q_PROPERTY(int TimeZone MEMBER TimeZone)
    Q_PROPERTY(int SortOrder MEMBER SortOrder)
    Q_PROPERTY(bool Presence MEMBER Presence)
public:
    int Language = 0, Locale = 0, AdvanceHijri = 0, CalendarType = 0;
    bool Time24 = false;
    int TimeZone = 0, SortOrder = 0;
    bool Presence = false;
};

struct TSPServerSettings
{
    Q_GADGET
    Q_PROPERTY(QString ServerVersion MEMBER ServerVersion)
    Q_PROPERTY(bool RecycleBinEnabled MEMBER RecycleBinEnabled)
    Q_PROPERTY(QString ServerRelativeUrl MEMBER ServerRelativeUrl)
public:
    QString ServerVersion;
    bool RecycleBinEnabled = false;
    QString ServerRelativeUrl;
};

// The list GetList describes: its attributes, fields and settings.
struct TSPListData : TSPList
{
    QList<TSPListField> Fields;
    TSPRegionalSettings RegionalSettings;
    TSPServerSettings ServerSettings;
};

struct TSPGetListResult
{
    TSPListData List;
};

// What the service's operations take and give.
enum class TListsValueKind { None, String, Boolean, Integer, Bytes, Guid, XmlData };

struct TListsParameter
{
    QString name;         // the C++ parameter's name
    TListsValueKind kind;
    QString sentAs;       // the element name on the wire (the name unless renamed)
    QString typeNamespace; // where the parameter's XML type is declared, when not the service's
};

// One operation of the service.
struct TListsOperation
{
    QString name;
    QList<TListsParameter> parameters;
    TListsValueKind result = TListsValueKind::None;
    // An answer without its result element is an error (else the result is empty).
    bool resultRequired = false;

    QString soapAction() const { return SharePointSoapNamespace + name; }
    QString resultElement() const { return name + QStringLiteral("Result"); }
};

// The 32 operations in the service's order.
const QList<TListsOperation> &ListsOperations();
const TListsOperation &ListsOperation(const QString &name);

using TListsValue = std::variant<QString, bool, int, QByteArray, QUuid, TXMLData>;

class ListsSoap
{
public:
    ListsSoap(dav::Session &session, const QString &endpoint);

    TSPGetListResult GetList(const QString &listName);
    TXMLData GetListAndView(const QString &listName, const QString &viewName);
    void DeleteList(const QString &listName);
    TXMLData AddList(const QString &listName, const QString &description, int templateID);
    TXMLData AddListFromFeature(const QString &listName, const QString &description, const QUuid &featureID,
                                int templateID);
    TXMLData UpdateList(const QString &listName, const TXMLData &listProperties, const TXMLData &newFields,
                        const TXMLData &updateFields, const TXMLData &deleteFields, const QString &listVersion);
    // The groups of lists; the site's lists are the first group. An empty collection raises.
    QList<QList<TSPList>> GetListCollection();
    TSPGetListItemsResult GetListItems(const QString &listName, const QString &viewName, const TXMLData &query,
                                       const TXMLData &viewFields, const QString &rowLimit,
                                       const TXMLData &queryOptions, const QString &webID);
    TXMLData GetListItemChanges(const QString &listName, const TXMLData &viewFields, const QString &since,
                                const TXMLData &contains_);
    TXMLData GetListItemChangesWithKnowledge(const QString &listName, const QString &viewName, const TXMLData &query,
                                             const TXMLData &viewFields, const QString &rowLimit,
                                             const TXMLData &queryOptions, const QString &syncScope,
                                             const TXMLData &knowledge, const TXMLData &contains_);
    TXMLData GetListItemChangesSinceToken(const QString &listName, const QString &viewName, const TXMLData &query,
                                          const TXMLData &viewFields, const QString &rowLimit,
                                          const TXMLData &queryOptions, const QString &changeToken,
                                          const TXMLData &contains_);
    TXMLData UpdateListItems(const QString &listName, const TXMLData &updates);
    TXMLData UpdateListItemsWithKnowledge(const QString &listName, const TXMLData &updates, const QString &syncScope,
                                          const TXMLData &knowledge);
    TXMLData AddDiscussionBoardItem(const QString &listName, const QByteArray &message_);
    TXMLData AddWikiPage(const QString &strListName, const QString &listRelPageUrl, const QString &wikiContent);
    TXMLData GetVersionCollection(const QString &strlistID, const QString &strlistItemID, const QString &strFieldName);
    QString AddAttachment(const QString &listName, const QString &listItemID, const QString &fileName,
                          const QByteArray &attachment);
    TXMLData GetAttachmentCollection(const QString &listName, const QString &listItemID);
    void DeleteAttachment(const QString &listName, const QString &listItemID, const QString &url);
    bool CheckOutFile(const QString &pageUrl, const QString &checkoutToLocal, const QString &lastmodified);
    bool UndoCheckOut(const QString &pageUrl);
    bool CheckInFile(const QString &pageUrl, const QString &comment, const QString &CheckinType);
    TXMLData GetListContentTypes(const QString &listName, const QString &contentTypeId);
    TXMLData GetListContentTypesAndProperties(const QString &listName, const QString &contentTypeId,
                                              const QString &propertyPrefix, bool includeWebProperties);
    TXMLData GetListContentType(const QString &listName, const QString &contentTypeId);
    QString CreateContentType(const QString &listName, const QString &displayName, const QString &parentType,
                              const TXMLData &fields, const TXMLData &contentTypeProperties, const QString &addToView);
    TXMLData UpdateContentType(const QString &listName, const QString &contentTypeId,
                               const TXMLData &contentTypeProperties, const TXMLData &newFields,
                               const TXMLData &updateFields, const TXMLData &deleteFields, const QString &addToView);
    TXMLData DeleteContentType(const QString &listName, const QString &contentTypeId);
    TXMLData UpdateContentTypeXmlDocument(const QString &listName, const QString &contentTypeId,
                                          const TXMLData &newDocument);
    TXMLData UpdateContentTypesXmlDocument(const QString &listName, const TXMLData &newDocument);
    TXMLData DeleteContentTypeXmlDocument(const QString &listName, const QString &contentTypeId,
                                          const QString &documentUri);
    TXMLData ApplyContentTypeToList(const QString &webUrl, const QString &contentTypeId, const QString &listName);

    // Sends one operation with its arguments (in the table's order and kinds) and returns the
    // inner XML of its result element (empty without one, when that is allowed). A fault or
    // a transport failure raises.
    QString invoke(const TListsOperation &operation, const QList<TListsValue> &arguments);

    QString endpoint() const { return m_endpoint; }

private:
    template<class... Args>
    QString call(const char *operation, const Args &...arguments)
    {
        return invoke(ListsOperation(QLatin1String(operation)), {TListsValue(arguments)...});
    }

    dav::Session &m_session;
    QString m_endpoint;
};

// The client of `address`, which must contain "/_vti_bin/". With AUseWsdl the address names
// the service description ("...Lists.asmx?WSDL"), which is read for the endpoint of the
// service "Lists" at its port "ListsSoap12"; otherwise the address is the endpoint.
std::unique_ptr<ListsSoap> GetListsSoap(bool AUseWsdl, const QString &AAddress, dav::Session &AHttp);
