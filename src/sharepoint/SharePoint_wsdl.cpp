/*
 * Speaks the SOAP 1.2 Lists web service. A table built once describes each operation's parameters,
 * their kinds and the result kind. invoke uses that table to check the arguments and build the
 * request envelope, sends it over a dav::Session, and cuts the result element's inner XML out of
 * the answer. The ListsSoap wrappers either return that XML as TXMLData or as text, or parse it
 * into an Element tree and fill Qt gadget records from it by property name. Faults become
 * ERemotableException and transport failures become Exception. GetListsSoap makes the client,
 * either for the address given or for the endpoint named by a service description.
 */
#include "sharepoint/SharePoint_wsdl.h"

#include "sharepoint/DavTransport.h"
#include "sharepoint/SharePointErrors.h"

#include <QBuffer>
#include <QHash>
#include <QMetaProperty>
#include <QXmlStreamReader>

#include <optional>

// The default namespace of each request's operation element, and the namespace resultXml requires
// of the result element.
const QString SharePointSoapNamespace = QStringLiteral("http://schemas.microsoft.com/sharepoint/soap/");
// Given to the Guid parameter featureID as its type namespace.
const QString WsdlTypesNamespace = QStringLiteral("http://microsoft.com/wsdl/types/");

namespace {

// The SOAP 1.2 envelope namespace. Requests are built in it, and raiseFault reads only fault parts
// in it.
const QString soapEnvelopeNs = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");

// ---- the operations

using K = TListsValueKind;

// A parameter sent under its own name, of string kind unless told otherwise, with no type
// namespace.
TListsParameter p(const char *name, K kind = K::String)
{
    return {QLatin1String(name), kind, QLatin1String(name), QString()};
}

// A parameter declared with a trailing "_" ("contains_", "message_"): it is sent under the
// service's name, without it.
TListsParameter renamed(const char *name, K kind)
{
    QString sent = QLatin1String(name);
    sent.chop(1);
    return {QLatin1String(name), kind, sent, QString()};
}

// resultRequired starts false; makeOperations sets it afterwards from the result kind.
TListsOperation op(const char *name, QList<TListsParameter> parameters, K result = K::XmlData)
{
    return {QLatin1String(name), std::move(parameters), result, false};
}

QList<TListsOperation> makeOperations()
{
    // Parameters that many operations share are declared once and reused in the table below.
    const TListsParameter listName = p("listName"), viewName = p("viewName"), query = p("query", K::XmlData),
                          viewFields = p("viewFields", K::XmlData), rowLimit = p("rowLimit"),
                          queryOptions = p("queryOptions", K::XmlData), contains = renamed("contains_", K::XmlData),
                          knowledge = p("knowledge", K::XmlData), updates = p("updates", K::XmlData),
                          contentTypeId = p("contentTypeId"), newFields = p("newFields", K::XmlData),
                          updateFields = p("updateFields", K::XmlData), deleteFields = p("deleteFields", K::XmlData),
                          newDocument = p("newDocument", K::XmlData), addToView = p("addToView");
    TListsParameter featureID = p("featureID", K::Guid);
    featureID.typeNamespace = WsdlTypesNamespace;
    // Each parameter list gives the order the arguments must come in and the order their elements
    // are written. An operation with no result kind given answers XmlData.
    QList<TListsOperation> all = {
        op("GetList", {listName}),
        op("GetListAndView", {listName, viewName}),
        op("DeleteList", {listName}, K::None),
        op("AddList", {listName, p("description"), p("templateID", K::Integer)}),
        op("AddListFromFeature", {listName, p("description"), featureID, p("templateID", K::Integer)}),
        op("UpdateList", {listName, p("listProperties", K::XmlData), newFields, updateFields, deleteFields, p("listVersion")}),
        op("GetListCollection", {}),
        op("GetListItems", {listName, viewName, query, viewFields, rowLimit, queryOptions, p("webID")}),
        op("GetListItemChanges", {listName, viewFields, p("since"), contains}),
        op("GetListItemChangesWithKnowledge",
           {listName, viewName, query, viewFields, rowLimit, queryOptions, p("syncScope"), knowledge, contains}),
        op("GetListItemChangesSinceToken",
           {listName, viewName, query, viewFields, rowLimit, queryOptions, p("changeToken"), contains}),
        op("UpdateListItems", {listName, updates}),
        op("UpdateListItemsWithKnowledge", {listName, updates, p("syncScope"), knowledge}),
        op("AddDiscussionBoardItem", {listName, renamed("message_", K::Bytes)}),
        op("AddWikiPage", {p("strListName"), p("listRelPageUrl"), p("wikiContent")}),
        op("GetVersionCollection", {p("strlistID"), p("strlistItemID"), p("strFieldName")}),
        op("AddAttachment", {listName, p("listItemID"), p("fileName"), p("attachment", K::Bytes)}, K::String),
        op("GetAttachmentCollection", {listName, p("listItemID")}),
        op("DeleteAttachment", {listName, p("listItemID"), p("url")}, K::None),
        op("CheckOutFile", {p("pageUrl"), p("checkoutToLocal"), p("lastmodified")}, K::Boolean),
        op("UndoCheckOut", {p("pageUrl")}, K::Boolean),
        op("CheckInFile", {p("pageUrl"), p("comment"), p("CheckinType")}, K::Boolean),
        op("GetListContentTypes", {listName, contentTypeId}),
        op("GetListContentTypesAndProperties",
           {listName, contentTypeId, p("propertyPrefix"), p("includeWebProperties", K::Boolean)}),
        op("GetListContentType", {listName, contentTypeId}),
        op("CreateContentType",
           {listName, p("displayName"), p("parentType"), p("fields", K::XmlData), p("contentTypeProperties", K::XmlData), addToView},
           K::String),
        op("UpdateContentType",
           {listName, contentTypeId, p("contentTypeProperties", K::XmlData), newFields, updateFields, deleteFields, addToView}),
        op("DeleteContentType", {listName, contentTypeId}),
        op("UpdateContentTypeXmlDocument", {listName, contentTypeId, newDocument}),
        op("UpdateContentTypesXmlDocument", {listName, newDocument}),
        op("DeleteContentTypeXmlDocument", {listName, contentTypeId, p("documentUri")}),
        op("ApplyContentTypeToList", {p("webUrl"), contentTypeId, listName}),
    };
    // The answers the upload depends on: without them a check-out or check-in cannot be told
    // from one that did nothing.
    for (TListsOperation &o : all)
        o.resultRequired = o.result == K::Boolean;
    return all;
}

// ---- the envelope

bool holdsKind(const TListsValue &value, K kind)
{
    // K::None matches no value, so an operation can never take a parameter of that kind.
    switch (kind) {
    case K::String: return std::holds_alternative<QString>(value);
    case K::Boolean: return std::holds_alternative<bool>(value);
    case K::Integer: return std::holds_alternative<int>(value);
    case K::Bytes: return std::holds_alternative<QByteArray>(value);
    case K::Guid: return std::holds_alternative<QUuid>(value);
    case K::XmlData: return std::holds_alternative<TXMLData>(value);
    case K::None: break;
    }
    return false;
}

// A fragment is sent as it is, so it must not break the envelope it goes into.
void checkFragment(const TListsOperation &operation, const TListsParameter &parameter, const QString &xml)
{
    // The fragment is wrapped in one element, so several top elements, bare text or nothing at all
    // are all accepted. Namespace processing is off, so prefixes declared outside the fragment
    // cause no error. Reading to the end is what finds the errors.
    QXmlStreamReader reader(QStringLiteral("<f>") + xml + QStringLiteral("</f>"));
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        throw Exception(QStringLiteral("The XML of %1 for %2 is not well-formed: %3")
                            .arg(parameter.sentAs, operation.name, reader.errorString()));
}

QString valueText(const TListsOperation &operation, const TListsParameter &parameter, const TListsValue &value)
{
    switch (parameter.kind) {
    // Text is escaped, so "<" and "&" travel as entities. XML fragments are inserted raw after
    // checkFragment and become elements of the request.
    case K::String: return std::get<QString>(value).toHtmlEscaped();
    case K::Boolean: return std::get<bool>(value) ? QStringLiteral("true") : QStringLiteral("false");
    case K::Integer: return QString::number(std::get<int>(value));
    // Bytes are sent as Base64, and GUIDs are sent without braces.
    case K::Bytes: return QString::fromLatin1(std::get<QByteArray>(value).toBase64());
    case K::Guid: return std::get<QUuid>(value).toString(QUuid::WithoutBraces);
    case K::XmlData: {
        const QString xml = std::get<TXMLData>(value).XML;
        checkFragment(operation, parameter, xml);
        return xml;
    }
    case K::None: break;
    }
    return QString();
}

QByteArray envelope(const TListsOperation &operation, const QList<TListsValue> &arguments)
{
    // The count and the kinds are checked before anything is built, so a mismatch throws without
    // sending a request; such a mismatch is an error in the calling code, not on the server.
    if (arguments.size() != operation.parameters.size())
        throw Exception(QStringLiteral("PROGRAMMING ERROR: %1 takes %2 arguments, not %3")
                            .arg(operation.name).arg(operation.parameters.size()).arg(arguments.size()));
    QString body;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const TListsParameter &parameter = operation.parameters.at(i);
        if (!holdsKind(arguments.at(i), parameter.kind))
            throw Exception(QStringLiteral("PROGRAMMING ERROR: argument %1 of %2 is of another kind")
                                .arg(parameter.name, operation.name));
        // Each argument becomes an element under the name it is sent as. For UndoCheckOut the body
        // is "<pageUrl>…</pageUrl>", which ends up inside "<UndoCheckOut xmlns=…>".
        body += u'<' + parameter.sentAs + u'>' + valueText(operation, parameter, arguments.at(i)) + QStringLiteral("</")
                + parameter.sentAs + u'>';
    }
    // The envelope is built as text and encoded to UTF-8, which matches the encoding its
    // declaration names.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                        "<soap12:Envelope xmlns:soap12=\"%1\"><soap12:Body>"
                                        "<%2 xmlns=\"%3\">%4</%2></soap12:Body></soap12:Envelope>")
                             .arg(soapEnvelopeNs, operation.name, SharePointSoapNamespace, body);
    return text.toUtf8();
}

// ---- the answer

// All text inside the current element (its children included); the reader ends on its end.
// The first xml:lang met is handed out.
QString collectText(QXmlStreamReader &xml, QString *lang = nullptr)
{
    QString text;
    // The reader stands on the element's start tag when this is called, hence depth 1; depth
    // reaches 0 at the matching end tag.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QStringView l = xml.attributes().value(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("lang"));
            // Only the first non-empty xml:lang is kept, and only when a place for it was given.
            if (lang && lang->isEmpty() && !l.isEmpty())
                *lang = l.toString();
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isCharacters()) {
            text += xml.text();
        }
    }
    // Leading and trailing space is removed. Text from nested elements is joined with nothing in
    // between.
    return text.trimmed();
}

[[noreturn]] void raiseFault(const QByteArray &answer)
{
    // The fault starts with a fixed message, which the reason replaces when the answer has one.
    ERemotableException fault(QStringLiteral("The Lists service answered with a fault"));
    QXmlStreamReader xml(answer);
    while (!xml.atEnd()) {
        // Only elements in the envelope namespace are taken. collectText reads each one to its
        // end, so the texts of a part's children, such as a Code's value and subcode, are joined
        // into one string and not visited again by this loop.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.namespaceUri() != soapEnvelopeNs)
            continue;
        const QString name = xml.name().toString();
        if (name == u"Code")
            fault.FaultCode = collectText(xml);
        else if (name == u"Reason")
            fault.FaultReason = collectText(xml, &fault.FaultReasonLang);
        else if (name == u"Detail")
            fault.FaultDetail = collectText(xml);
        else if (name == u"Node")
            fault.FaultNode = collectText(xml);
        else if (name == u"Role")
            fault.FaultRole = collectText(xml);
    }
    if (!fault.FaultReason.isEmpty())
        fault.setMessage(fault.FaultReason);
    throw fault;
}

void raiseForReply(const QString &what, const QString &address, const dav::Reply &reply)
{
    // Transport and HTTP failures are read as for a file. Code 0 lets the reply go on to be
    // parsed.
    const quint32 code = sharepoint::errorCodeFor(reply, sharepoint::CallContext::File);
    if (code != 0)
        throw Exception(QStringLiteral("%1 at %2: %3").arg(what, address,
                                                           sharepoint::systemMessage(code, sharepoint::errorDetailFor(reply, code))));
}

// The XML inside the result element, as the service wrote it; nullopt without that element.
std::optional<QString> resultXml(const QString &answer, const QString &resultElement)
{
    // The answer is read again from the text itself, so the offsets found index straight into
    // answer.
    QXmlStreamReader xml(answer);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != resultElement
            || xml.namespaceUri() != SharePointSoapNamespace)
            continue;
        // The offset just past the start tag, where the inner XML begins.
        const qint64 start = xml.characterOffset();
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement())
                ++depth;
            else if (xml.isEndElement())
                --depth;
        }
        const qint64 end = xml.characterOffset();
        if (end == start) // <XResult/>
            return QString();
        // After the matching end, the offset lies just past the end tag, and lastIndexOf('<')
        // steps back to where that tag starts. The slice is the inner XML exactly, nested markup
        // included: "<XResult><a/></XResult>" gives "<a/>".
        return answer.mid(start, answer.lastIndexOf(u'<', end - 1) - start);
    }
    // nullopt only when the answer holds no such element at all; an empty element gives an empty
    // string.
    return std::nullopt;
}

// An element of an answer, with prefixes dropped from its name and its attributes' names:
// the service's records are known by local names, and a raw fragment may use prefixes
// declared outside it.
struct Element
{
    // The local name. attributes are keyed by local name, text holds only this element's own
    // character data, and children keep document order.
    QString name;
    QHash<QString, QString> attributes;
    QString text;
    QList<Element> children;

    // Returns the first child with that name, or null.
    const Element *child(QStringView n) const
    {
        for (const Element &c : children)
            if (c.name == n)
                return &c;
        return nullptr;
    }
};

QString localName(QStringView qualified)
{
    // Keeps everything after the first colon: "z:row" gives "row", and a name without a colon
    // stays as it is.
    const qsizetype colon = qualified.indexOf(u':');
    return (colon >= 0 ? qualified.mid(colon + 1) : qualified).toString();
}

// The transport refuses answers nested deeper than dav::MaxAnswerDepth; the bound here keeps
// the recursion safe whatever text comes in.
Element readElement(QXmlStreamReader &xml, int depth = 1)
{
    if (depth > dav::MaxAnswerDepth)
        throw Exception(QStringLiteral("The Lists service's answer is nested deeper than %1 elements").arg(dav::MaxAnswerDepth));
    Element e;
    // Attributes whose local names are equal under different prefixes overwrite one another, and
    // the last one is kept.
    e.name = localName(xml.qualifiedName());
    for (const QXmlStreamAttribute &a : xml.attributes())
        e.attributes.insert(localName(a.qualifiedName()), a.value().toString());
    // Reads up to this element's own end, recursing into each child. Text between children is
    // joined into this element's text.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement())
            e.children.append(readElement(xml, depth + 1));
        else if (xml.isCharacters())
            e.text += xml.text();
        else if (xml.isEndElement())
            break;
    }
    return e;
}

// A fragment of an answer as a tree under one element of its own.
Element parseFragment(const QString &operation, const QString &xml)
{
    // The fragment is wrapped in <r>, so several top elements or bare text parse as one tree, with
    // bare text landing in the root. Namespace processing is off, so prefixes declared outside the
    // fragment are accepted.
    QXmlStreamReader reader(QStringLiteral("<r>") + xml + QStringLiteral("</r>"));
    reader.setNamespaceProcessing(false);
    // Moves onto <r>, the start tag that readElement expects to stand on.
    reader.readNextStartElement();
    Element root = readElement(reader);
    // The error is checked after reading, so a broken fragment throws instead of yielding the part
    // read so far.
    if (reader.hasError())
        throw Exception(QStringLiteral("The Lists service's answer to %1 is not well-formed XML: %2")
                            .arg(operation, reader.errorString()));
    return root;
}

void registerRecordTypes()
{
    // A function-local static, so the converter from text to TSPDateTime is registered once, on
    // first use, before any property of that type is written.
    static const bool registered = QMetaType::registerConverter<QString, TSPDateTime>(&TSPDateTime::fromText);
    Q_UNUSED(registered);
}

// Fills the properties of a record from the attributes or child elements of the same name.
void readRecord(const Element &e, const QMetaObject &meta, void *record)
{
    registerRecordTypes();
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        QString xmlName = QLatin1String(property.name());
        // A class info named "xml:<property>" gives the XML name when it differs from the
        // property's name.
        const int info = meta.indexOfClassInfo(QByteArray("xml:") + property.name());
        if (info >= 0)
            xmlName = QLatin1String(meta.classInfo(info).value());
        QString value;
        // An attribute wins over a child element of the same name, and a child's text is trimmed.
        // A property named by neither is left untouched.
        if (const auto it = e.attributes.constFind(xmlName); it != e.attributes.constEnd())
            value = it.value();
        else if (const Element *c = e.child(xmlName))
            value = c->text.trimmed();
        else
            continue;
        // A value of another kind (a number that is none) leaves the property at its default.
        property.writeOnGadget(record, value);
    }
}

template<class Record>
Record readRecord(const Element &e)
{
    Record record;
    // Record must be a gadget with a staticMetaObject; its default values stand in for missing
    // ones.
    readRecord(e, Record::staticMetaObject, &record);
    return record;
}

// The children of e named `list` and there those named `item`, each as a Record.
template<class Record>
QList<Record> readList(const Element &e, QStringView list, QStringView item)
{
    QList<Record> records;
    // For GetListItems this is the "data" child of listitems and each "row" inside it. Other
    // children are skipped, and a missing list element gives an empty list.
    if (const Element *l = e.child(list))
        for (const Element &c : l->children)
            if (c.name == item)
                records.append(readRecord<Record>(c));
    return records;
}

QString textOf(const QString &operation, const QString &xml)
{
    // Only the fragment's own top-level text counts, and text inside elements is dropped; an
    // answer of "true" gives "true".
    return parseFragment(operation, xml).text;
}

TXMLData xmlOf(const QString &xml)
{
    // The XML is returned as the service wrote it, without parsing.
    return TXMLData{xml};
}

} // namespace

// ---- public

const QList<TListsOperation> &ListsOperations()
{
    // The table is built once, on first use, and shared for the rest of the process.
    static const QList<TListsOperation> all = makeOperations();
    return all;
}

const TListsOperation &ListsOperation(const QString &name)
{
    // A linear search by exact name. An unknown name is an error in the calling code.
    for (const TListsOperation &o : ListsOperations())
        if (o.name == name)
            return o;
    throw Exception(QStringLiteral("PROGRAMMING ERROR: the Lists service has no operation ") + name);
}

QString TSPDateTime::toText() const
{
    // Produces the service's form, date and time as "yyyyMMdd hh:mm:ss".
    return Value.toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
}

TSPDateTime TSPDateTime::fromText(const QString &text)
{
    QString t = text;
    // The service's compact date gets its slashes back, so "yyyyMMdd hh:mm:ss" becomes "yyyy/MM/dd
    // hh:mm:ss". Text shorter than six characters is parsed as it stands, and text that fails to
    // parse leaves Value invalid.
    if (t.size() >= 6) {
        t.insert(6, u'/'); // after the month first, so the year's position stays
        t.insert(4, u'/');
    }
    TSPDateTime result;
    result.Value = QDateTime::fromString(t, QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    return result;
}

ListsSoap::ListsSoap(dav::Session &session, const QString &endpoint) : m_session(session), m_endpoint(endpoint) {}

QString ListsSoap::invoke(const TListsOperation &operation, const QList<TListsValue> &arguments)
{
    QByteArray answer;
    // The SOAP action comes from the operation and the body from envelope, which may throw before
    // anything is sent.
    const dav::Reply reply = m_session.soap(m_endpoint, operation.soapAction(), envelope(operation, arguments), answer);
    // A SOAP fault is raised only from an answer that actually arrived (curl code 0), contains the
    // word Fault and has an HTTP error status. Every other failure goes to raiseForReply.
    if (reply.curlCode == 0 && answer.contains("Fault") && reply.status >= 400)
        raiseFault(answer);
    raiseForReply(operation.name, m_endpoint, reply);
    // Operations with no result return empty without looking at the answer.
    if (operation.result == TListsValueKind::None)
        return QString();
    const std::optional<QString> result = resultXml(QString::fromUtf8(answer), operation.resultElement());
    // A missing result element is an error only for operations marked resultRequired, which are
    // those answering Boolean. The others give an empty string.
    if (!result && operation.resultRequired)
        throw Exception(QStringLiteral("The Lists service's answer to %1 holds no %2").arg(operation.name, operation.resultElement()));
    return result.value_or(QString());
}

TSPGetListResult ListsSoap::GetList(const QString &listName)
{
    const QString op = QStringLiteral("GetList");
    // The inner XML is parsed as one tree. The List child fills the TSPList part of the result,
    // then its fields with their field references, and then its settings.
    const Element root = parseFragment(op, call("GetList", listName));
    TSPGetListResult result;
    const Element *list = root.child(u"List");
    // An answer without a List element gives a default result.
    if (!list)
        return result;
    TSPListData &data = result.List;
    readRecord(*list, TSPList::staticMetaObject, static_cast<TSPList *>(&data));
    if (const Element *fields = list->child(u"Fields")) {
        for (const Element &f : fields->children) {
            // Only Field children count, and each one keeps its FieldRefs list.
            if (f.name != u"Field")
                continue;
            TSPListField field = readRecord<TSPListField>(f);
            field.FieldRefs = readList<TSPFieldRef>(f, u"FieldRefs", u"FieldRef");
            data.Fields.append(field);
        }
    }
    if (const Element *regional = list->child(u"RegionalSettings"))
        data.RegionalSettings = readRecord<TSPRegionalSettings>(*regional);
    if (const Element *server = list->child(u"ServerSettings"))
        data.ServerSettings = readRecord<TSPServerSettings>(*server);
    return result;
}

TXMLData ListsSoap::GetListAndView(const QString &listName, const QString &viewName)
{
    return xmlOf(call("GetListAndView", listName, viewName));
}

void ListsSoap::DeleteList(const QString &listName)
{
    call("DeleteList", listName);
}

TXMLData ListsSoap::AddList(const QString &listName, const QString &description, int templateID)
{
    return xmlOf(call("AddList", listName, description, templateID));
}

TXMLData ListsSoap::AddListFromFeature(const QString &listName, const QString &description, const QUuid &featureID,
                                       int templateID)
{
    return xmlOf(call("AddListFromFeature", listName, description, featureID, templateID));
}

TXMLData ListsSoap::UpdateList(const QString &listName, const TXMLData &listProperties, const TXMLData &newFields,
                               const TXMLData &updateFields, const TXMLData &deleteFields, const QString &listVersion)
{
    return xmlOf(call("UpdateList", listName, listProperties, newFields, updateFields, deleteFields, listVersion));
}

QList<QList<TSPList>> ListsSoap::GetListCollection()
{
    const QString op = QStringLiteral("GetListCollection");
    // Each Lists element of the answer becomes a group of its List records; other elements are
    // skipped.
    const Element root = parseFragment(op, call("GetListCollection"));
    QList<QList<TSPList>> groups;
    for (const Element &group : root.children) {
        if (group.name != u"Lists")
            continue;
        QList<TSPList> lists;
        for (const Element &l : group.children)
            if (l.name == u"List")
                lists.append(readRecord<TSPList>(l));
        groups.append(lists);
    }
    // An answer with no groups, or whose first group is empty, throws, so callers may take first()
    // of the result.
    if (groups.isEmpty() || groups.first().isEmpty())
        throw Exception(QStringLiteral("The Lists service at %1 answered with no lists").arg(m_endpoint));
    return groups;
}

TSPGetListItemsResult ListsSoap::GetListItems(const QString &listName, const QString &viewName, const TXMLData &query,
                                              const TXMLData &viewFields, const QString &rowLimit,
                                              const TXMLData &queryOptions, const QString &webID)
{
    const QString op = QStringLiteral("GetListItems");
    const Element root =
        parseFragment(op, call("GetListItems", listName, viewName, query, viewFields, rowLimit, queryOptions, webID));
    TSPGetListItemsResult result;
    // Rows are read from listitems, then data, then each row. Without listitems the result stays
    // empty.
    if (const Element *items = root.child(u"listitems"))
        result.ListItems.data = readList<TSPListItem>(*items, u"data", u"row");
    return result;
}

TXMLData ListsSoap::GetListItemChanges(const QString &listName, const TXMLData &viewFields, const QString &since,
                                       const TXMLData &contains_)
{
    return xmlOf(call("GetListItemChanges", listName, viewFields, since, contains_));
}

TXMLData ListsSoap::GetListItemChangesWithKnowledge(const QString &listName, const QString &viewName,
                                                    const TXMLData &query, const TXMLData &viewFields,
                                                    const QString &rowLimit, const TXMLData &queryOptions,
                                                    const QString &syncScope, const TXMLData &knowledge,
                                                    const TXMLData &contains_)
{
    return xmlOf(call("GetListItemChangesWithKnowledge", listName, viewName, query, viewFields, rowLimit, queryOptions,
                      syncScope, knowledge, contains_));
}

TXMLData ListsSoap::GetListItemChangesSinceToken(const QString &listName, const QString &viewName,
                                                 const TXMLData &query, const TXMLData &viewFields,
                                                 const QString &rowLimit, const TXMLData &queryOptions,
                                                 const QString &changeToken, const TXMLData &contains_)
{
    return xmlOf(call("GetListItemChangesSinceToken", listName, viewName, query, viewFields, rowLimit, queryOptions,
                      changeToken, contains_));
}

TXMLData ListsSoap::UpdateListItems(const QString &listName, const TXMLData &updates)
{
    return xmlOf(call("UpdateListItems", listName, updates));
}

TXMLData ListsSoap::UpdateListItemsWithKnowledge(const QString &listName, const TXMLData &updates,
                                                 const QString &syncScope, const TXMLData &knowledge)
{
    return xmlOf(call("UpdateListItemsWithKnowledge", listName, updates, syncScope, knowledge));
}

TXMLData ListsSoap::AddDiscussionBoardItem(const QString &listName, const QByteArray &message_)
{
    return xmlOf(call("AddDiscussionBoardItem", listName, message_));
}

TXMLData ListsSoap::AddWikiPage(const QString &strListName, const QString &listRelPageUrl, const QString &wikiContent)
{
    return xmlOf(call("AddWikiPage", strListName, listRelPageUrl, wikiContent));
}

TXMLData ListsSoap::GetVersionCollection(const QString &strlistID, const QString &strlistItemID,
                                         const QString &strFieldName)
{
    return xmlOf(call("GetVersionCollection", strlistID, strlistItemID, strFieldName));
}

QString ListsSoap::AddAttachment(const QString &listName, const QString &listItemID, const QString &fileName,
                                 const QByteArray &attachment)
{
    const QString op = QStringLiteral("AddAttachment");
    // The result is the answer's top-level text, as textOf reads it.
    return textOf(op, call("AddAttachment", listName, listItemID, fileName, attachment));
}

TXMLData ListsSoap::GetAttachmentCollection(const QString &listName, const QString &listItemID)
{
    return xmlOf(call("GetAttachmentCollection", listName, listItemID));
}

void ListsSoap::DeleteAttachment(const QString &listName, const QString &listItemID, const QString &url)
{
    call("DeleteAttachment", listName, listItemID, url);
}

bool ListsSoap::CheckOutFile(const QString &pageUrl, const QString &checkoutToLocal, const QString &lastmodified)
{
    const QString op = QStringLiteral("CheckOutFile");
    // True only when the answer's text is "true" in any letter case. Any other text, empty
    // included, gives false; UndoCheckOut and CheckInFile read their answers the same way.
    return textOf(op, call("CheckOutFile", pageUrl, checkoutToLocal, lastmodified)).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool ListsSoap::UndoCheckOut(const QString &pageUrl)
{
    const QString op = QStringLiteral("UndoCheckOut");
    return textOf(op, call("UndoCheckOut", pageUrl)).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool ListsSoap::CheckInFile(const QString &pageUrl, const QString &comment, const QString &CheckinType)
{
    const QString op = QStringLiteral("CheckInFile");
    return textOf(op, call("CheckInFile", pageUrl, comment, CheckinType)).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

TXMLData ListsSoap::GetListContentTypes(const QString &listName, const QString &contentTypeId)
{
    return xmlOf(call("GetListContentTypes", listName, contentTypeId));
}

TXMLData ListsSoap::GetListContentTypesAndProperties(const QString &listName, const QString &contentTypeId,
                                                     const QString &propertyPrefix, bool includeWebProperties)
{
    return xmlOf(call("GetListContentTypesAndProperties", listName, contentTypeId, propertyPrefix, includeWebProperties));
}

TXMLData ListsSoap::GetListContentType(const QString &listName, const QString &contentTypeId)
{
    return xmlOf(call("GetListContentType", listName, contentTypeId));
}

QString ListsSoap::CreateContentType(const QString &listName, const QString &displayName, const QString &parentType,
                                     const TXMLData &fields, const TXMLData &contentTypeProperties,
                                     const QString &addToView)
{
    const QString op = QStringLiteral("CreateContentType");
    // The result is the answer's top-level text.
    return textOf(op, call("CreateContentType", listName, displayName, parentType, fields, contentTypeProperties, addToView));
}

TXMLData ListsSoap::UpdateContentType(const QString &listName, const QString &contentTypeId,
                                      const TXMLData &contentTypeProperties, const TXMLData &newFields,
                                      const TXMLData &updateFields, const TXMLData &deleteFields,
                                      const QString &addToView)
{
    return xmlOf(call("UpdateContentType", listName, contentTypeId, contentTypeProperties, newFields, updateFields,
                      deleteFields, addToView));
}

TXMLData ListsSoap::DeleteContentType(const QString &listName, const QString &contentTypeId)
{
    return xmlOf(call("DeleteContentType", listName, contentTypeId));
}

TXMLData ListsSoap::UpdateContentTypeXmlDocument(const QString &listName, const QString &contentTypeId,
                                                 const TXMLData &newDocument)
{
    return xmlOf(call("UpdateContentTypeXmlDocument", listName, contentTypeId, newDocument));
}

TXMLData ListsSoap::UpdateContentTypesXmlDocument(const QString &listName, const TXMLData &newDocument)
{
    return xmlOf(call("UpdateContentTypesXmlDocument", listName, newDocument));
}

TXMLData ListsSoap::DeleteContentTypeXmlDocument(const QString &listName, const QString &contentTypeId,
                                                 const QString &documentUri)
{
    return xmlOf(call("DeleteContentTypeXmlDocument", listName, contentTypeId, documentUri));
}

TXMLData ListsSoap::ApplyContentTypeToList(const QString &webUrl, const QString &contentTypeId, const QString &listName)
{
    return xmlOf(call("ApplyContentTypeToList", webUrl, contentTypeId, listName));
}

namespace {

// The endpoint the service description names for the service "Lists" at its port
// "ListsSoap12"; empty when it names none.
QString describedEndpoint(const QByteArray &description)
{
    QXmlStreamReader xml(description);
    // Two flags track the reader's place: inside a service named Lists, and, within that service,
    // inside a port named ListsSoap12.
    bool inService = false, inPort = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) {
            // Leaving a service or a port clears its flag, so an address outside them is ignored.
            if (xml.name() == u"service")
                inService = false;
            else if (xml.name() == u"port")
                inPort = false;
            continue;
        }
        if (!xml.isStartElement())
            continue;
        // Elements are matched by local name, so the prefix the description uses does not matter.
        const QStringView name = xml.attributes().value(QStringLiteral("name"));
        // The first address element inside that port gives the endpoint, read from its location
        // attribute.
        if (xml.name() == u"service")
            inService = name == u"Lists";
        else if (xml.name() == u"port")
            inPort = inService && name == u"ListsSoap12";
        else if (inPort && xml.name() == u"address")
            return xml.attributes().value(QStringLiteral("location")).toString();
    }
    return QString();
}

} // namespace

std::unique_ptr<ListsSoap> GetListsSoap(bool AUseWsdl, const QString &AAddress, dav::Session &AHttp)
{
    // Both checks run before any request is made; an address must point into "/_vti_bin/".
    if (AAddress.isEmpty())
        throw Exception(QStringLiteral("PROGRAMMING ERROR: No URL provided."));
    if (!AAddress.contains(QLatin1String("/_vti_bin/")))
        throw Exception(QStringLiteral("BAD URL: it must be of the managing kind (containing \"/_vti_bin/\" )."));
    // Without the description, the address given is itself the endpoint.
    if (!AUseWsdl)
        return std::make_unique<ListsSoap>(AHttp, AAddress);
    QBuffer description;
    description.open(QIODevice::WriteOnly);
    // With the description, the address is fetched and its reply checked as for a file, and the
    // answer is checked for an XML fault before the endpoint is read from it. The client is then
    // made for that endpoint, not for the address given.
    raiseForReply(QStringLiteral("The Lists service description"), AAddress, AHttp.get(AAddress, description));
    if (const QString fault = dav::xmlAnswerFault(description.data()); !fault.isEmpty())
        throw Exception(QStringLiteral("The Lists service description at %1: %2").arg(AAddress, fault));
    const QString endpoint = describedEndpoint(description.data());
    if (endpoint.isEmpty())
        throw Exception(QStringLiteral("The service description at %1 names no port ListsSoap12 of the service Lists").arg(AAddress));
    return std::make_unique<ListsSoap>(AHttp, endpoint);
}
