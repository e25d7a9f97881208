#include "sharepoint/SharePoint_wsdl.h"

#include "sharepoint/DavTransport.h"
#include "sharepoint/SharePointErrors.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

const QString SharePointSoapNamespace = QStringLiteral("http://schemas.microsoft.com/sharepoint/soap/");

namespace {

const QString soapEnvelopeNs = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
const QString rowsetNs = QStringLiteral("#RowsetSchema");

QByteArray envelope(const QString &operation, const QList<std::pair<QString, QString>> &parameters)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeNamespace(soapEnvelopeNs, QStringLiteral("soap12"));
    xml.writeStartElement(soapEnvelopeNs, QStringLiteral("Envelope"));
    xml.writeStartElement(soapEnvelopeNs, QStringLiteral("Body"));
    xml.writeDefaultNamespace(SharePointSoapNamespace);
    xml.writeStartElement(SharePointSoapNamespace, operation);
    for (const auto &[name, value] : parameters)
        xml.writeTextElement(SharePointSoapNamespace, name, value);
    xml.writeEndDocument();
    return out;
}

// All text inside the current element (its children included); the reader ends on its end.
// The first xml:lang met is handed out.
QString collectText(QXmlStreamReader &xml, QString *lang = nullptr)
{
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QStringView l = xml.attributes().value(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("lang"));
            if (lang && lang->isEmpty() && !l.isEmpty())
                *lang = l.toString();
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isCharacters()) {
            text += xml.text();
        }
    }
    return text.trimmed();
}

[[noreturn]] void raiseFault(const QByteArray &answer)
{
    ERemotableException fault(QStringLiteral("The Lists service answered with a fault"));
    QXmlStreamReader xml(answer);
    while (!xml.atEnd()) {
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

// The attributes of an element, by name.
QHash<QString, QString> attributesOf(const QXmlStreamReader &xml)
{
    QHash<QString, QString> result;
    for (const QXmlStreamAttribute &a : xml.attributes())
        result.insert(a.name().toString(), a.value().toString());
    return result;
}

} // namespace

QString TSPDateTime::toText() const
{
    return Value.toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
}

TSPDateTime TSPDateTime::fromText(const QString &text)
{
    QString t = text;
    t.insert(6, u'/'); // after the month first, so the year's position stays
    t.insert(4, u'/');
    TSPDateTime result;
    result.Value = QDateTime::fromString(t, QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    return result;
}

ListsSoap::ListsSoap(dav::Session &session, const QString &endpoint) : m_session(session), m_endpoint(endpoint) {}

QByteArray ListsSoap::call(const QString &operation, const QList<std::pair<QString, QString>> &parameters)
{
    QByteArray answer;
    const dav::Reply reply = m_session.soap(m_endpoint, SharePointSoapNamespace + operation,
                                            envelope(operation, parameters), answer);
    if (reply.curlCode == 0 && answer.contains("Fault") && reply.status >= 400)
        raiseFault(answer);
    const quint32 code = sharepoint::errorCodeFor(reply, sharepoint::CallContext::File);
    if (code != 0)
        throw Exception(QStringLiteral("%1 at %2: %3").arg(operation, m_endpoint,
                                                           sharepoint::systemMessage(code, sharepoint::errorDetailFor(reply, code))));
    return answer;
}

bool ListsSoap::booleanResult(const QString &operation, const QByteArray &answer)
{
    QXmlStreamReader xml(answer);
    const QString result = operation + QStringLiteral("Result");
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == result)
            return xml.readElementText().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    throw Exception(QStringLiteral("The Lists service's answer to %1 holds no %2").arg(operation, result));
}

QList<QList<TSPList>> ListsSoap::GetListCollection()
{
    const QByteArray answer = call(QStringLiteral("GetListCollection"), {});
    QList<QList<TSPList>> groups;
    QXmlStreamReader xml(answer);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"Lists") {
            groups.append(QList<TSPList>());
        } else if (xml.isStartElement() && xml.name() == u"List" && !groups.isEmpty()) {
            TSPList list;
            list.attributes = attributesOf(xml);
            list.Name = list.attributes.value(QStringLiteral("Name"));
            list.Title = list.attributes.value(QStringLiteral("Title"));
            list.RequireCheckout = list.attributes.value(QStringLiteral("RequireCheckout")).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
            list.ItemCount = list.attributes.value(QStringLiteral("ItemCount")).toInt();
            groups.last().append(list);
        }
    }
    if (groups.isEmpty() || groups.first().isEmpty())
        throw Exception(QStringLiteral("The Lists service at %1 answered with no lists").arg(m_endpoint));
    return groups;
}

QList<TSPListItem> ListsSoap::GetListItems(const QString &listName, const QString &viewName, const QString &query,
                                           const QString &viewFields, const QString &rowLimit,
                                           const QString &queryOptions, const QString &webID)
{
    const QByteArray answer = call(QStringLiteral("GetListItems"),
                                   {{QStringLiteral("listName"), listName}, {QStringLiteral("viewName"), viewName},
                                    {QStringLiteral("query"), query}, {QStringLiteral("viewFields"), viewFields},
                                    {QStringLiteral("rowLimit"), rowLimit}, {QStringLiteral("queryOptions"), queryOptions},
                                    {QStringLiteral("webID"), webID}});
    QList<TSPListItem> rows;
    QXmlStreamReader xml(answer);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"row" && xml.namespaceUri() == rowsetNs) {
            TSPListItem item;
            item.attributes = attributesOf(xml);
            item.ows_FileRef = item.attributes.value(QStringLiteral("ows_FileRef"));
            rows.append(item);
        }
    }
    return rows;
}

bool ListsSoap::CheckOutFile(const QString &pageUrl, const QString &checkoutToLocal, const QString &lastmodified)
{
    const QString op = QStringLiteral("CheckOutFile");
    return booleanResult(op, call(op, {{QStringLiteral("pageUrl"), pageUrl},
                                       {QStringLiteral("checkoutToLocal"), checkoutToLocal},
                                       {QStringLiteral("lastmodified"), lastmodified}}));
}

bool ListsSoap::UndoCheckOut(const QString &pageUrl)
{
    const QString op = QStringLiteral("UndoCheckOut");
    return booleanResult(op, call(op, {{QStringLiteral("pageUrl"), pageUrl}}));
}

bool ListsSoap::CheckInFile(const QString &pageUrl, const QString &comment, const QString &CheckinType)
{
    const QString op = QStringLiteral("CheckInFile");
    return booleanResult(op, call(op, {{QStringLiteral("pageUrl"), pageUrl}, {QStringLiteral("comment"), comment},
                                       {QStringLiteral("CheckinType"), CheckinType}}));
}

std::unique_ptr<ListsSoap> GetListsSoap(bool AUseWsdl, const QString &AAddress, dav::Session &AHttp)
{
    Q_UNUSED(AUseWsdl);
    if (AAddress.isEmpty())
        throw Exception(QStringLiteral("PROGRAMMING ERROR: No URL provided."));
    if (!AAddress.contains(QLatin1String("/_vti_bin/")))
        throw Exception(QStringLiteral("BAD URL: it must be of the managing kind (containing \"/_vti_bin/\" )."));
    return std::make_unique<ListsSoap>(AHttp, AAddress);
}
