/*
 * Serves a workbook's data connections through the Connections, WorkbookConnection and
 * DataConnection objects over the connections part. Objects hold only the session and a
 * connection's id, and each member finds the part and the connection element again, so a
 * connection removed between calls raises the object error. A connection text is the kind's prefix
 * followed by the source attribute; setConnectionText checks the prefix against the current kind
 * and stores only the rest. Writes go through setAttribute, which marks the part and the workbook
 * changed only when setAttributeText reports a change.
 */
#include "sheetserver/model/Connections.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/ConnectionsPart.h"

namespace sheet {

namespace {

using ooxml::ConnectionKind;
using ooxml::ConnectionsPart;

const QString ObjectError = QStringLiteral("Application-defined or object-defined error");

// pugixml gives an empty string for a missing attribute, so an absent value reads as empty text.
QString textOf(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The connections part of an open workbook; null when it has none.
std::unique_ptr<ConnectionsPart> connectionsOf(WorkbookSession &book)
{
    // find returns null both when the workbook has no connections part and when finding it fails;
    // only a failed result, which tests false, raises, and a missing part gives null.
    ooxml::Result error;
    ooxml::XmlPart *part = ConnectionsPart::find(book.document(), &error);
    if (!part) {
        if (!error)
            raiseAppError(error.message());
        return nullptr;
    }
    return std::make_unique<ConnectionsPart>(*part);
}

// The connection element of id, raising when it is gone.
pugi::xml_node connectionNode(WorkbookSession &book, unsigned id, std::unique_ptr<ConnectionsPart> &part)
{
    // The part is handed back so that the caller can go on using it to edit the node, which lives
    // in that part's XML.
    part = connectionsOf(book);
    const pugi::xml_node node = part ? part->byId(id) : pugi::xml_node();
    if (!node)
        raiseAppError(ObjectError);
    return node;
}

// The prefix by which the application tells the kinds apart in connection texts.
QString prefixOf(ConnectionKind kind)
{
    // Odbc and Dao share one prefix; kinds not named here get the OLE DB prefix, and None gets
    // none.
    switch (kind) {
    case ConnectionKind::Odbc:
    case ConnectionKind::Dao:
        return QStringLiteral("ODBC;");
    case ConnectionKind::Web:
        return QStringLiteral("URL;");
    case ConnectionKind::Text:
        return QStringLiteral("TEXT;");
    case ConnectionKind::None:
        return QString();
    default:
        return QStringLiteral("OLEDB;");
    }
}

void setAttribute(WorkbookSession &book, ConnectionsPart &part, pugi::xml_node node, const char *name, const QString &value)
{
    // Both marks are set only when setAttributeText reports that it changed the attribute, so
    // writing the same value leaves the workbook unchanged.
    if (ooxml::setAttributeText(node, name, value.toStdString())) {
        part.part().setChanged();
        book.markChanged();
    }
}

// Stores the source text of a connection; text without the kind's prefix.
void setSource(WorkbookSession &book, ConnectionsPart &part, pugi::xml_node node, const QString &text)
{
    const ConnectionKind kind = ConnectionsPart::kind(node);
    const char *attribute = ConnectionsPart::sourceAttribute(kind);
    if (!attribute)
        raiseAppError(ObjectError);
    // The source element is looked up first without creating it.
    const pugi::xml_node source = part.sourceElement(node, false);
    // Nothing is written when the text already matches, and also when there is no source element
    // and the text is empty, so clearing a source that does not exist creates no element.
    // Otherwise the element is created if needed and the attribute is set.
    if (text == textOf(source.attribute(attribute).value()) && (source || text.isEmpty()))
        return;
    setAttribute(book, part, part.sourceElement(node, true), attribute, text);
}

// OLEDBConnection and ODBCConnection: which connections have which.
bool isOleDb(ConnectionKind kind)
{
    return kind == ConnectionKind::OleDb || kind == ConnectionKind::Ado || kind == ConnectionKind::FileDatabase ||
           kind == ConnectionKind::Dsp;
}
bool isOdbc(ConnectionKind kind)
{
    return kind == ConnectionKind::Odbc || kind == ConnectionKind::Dao;
}

// XlConnectionType of a connection element.
int connectionType(ConnectionKind kind)
{
    // The OLE DB and ODBC groups are tested first, so the switch only decides among the remaining
    // kinds.
    if (isOleDb(kind))
        return 1;
    if (isOdbc(kind))
        return 2;
    switch (kind) {
    case ConnectionKind::Text:
        return 4;
    case ConnectionKind::Web:
        return 5;
    default:
        return 9; // no source
    }
}

constexpr auto kItem = ole::params({"Index"});

} // namespace

ole::Variant Connections::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Connections>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](Connections &c, const ole::Arguments &) {
            const auto part = connectionsOf(*c.m_session);
            // A workbook without a connections part has 0 connections.
            return ole::Variant(part ? int(part->connections().size()) : 0);
        });
        t.get(QStringLiteral("Item"), kItem, [](Connections &c, const ole::Arguments &a) {
            const auto part = connectionsOf(*c.m_session);
            const std::vector<pugi::xml_node> list = part ? part->connections() : std::vector<pugi::xml_node>();
            // itemPosition raises for an index that finds nothing, so the position used here is
            // inside the list; with no part the list is empty and every index raises.
            const pugi::xml_node found = list[std::size_t(itemPosition(
                qsizetype(list.size()), [&](qsizetype i) { return textOf(list[std::size_t(i)].attribute("name").value()); }, a[kItem["Index"]]))];
            // The object keeps the connection's id, not its position, so it stays bound to the
            // same connection when others are added or removed.
            return ole::Variant(ole::DispatchPtr(std::make_shared<WorkbookConnection>(c.m_session, found.attribute("id").as_uint())));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant WorkbookConnection::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<WorkbookConnection>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](WorkbookConnection &c, const ole::Arguments &) {
            std::unique_ptr<ConnectionsPart> part;
            return ole::Variant(textOf(connectionNode(*c.m_session, c.m_id, part).attribute("name").value()));
        }).put(QStringLiteral("Name"), {}, [](WorkbookConnection &c, const ole::Arguments &, const ole::Variant &v) {
            std::unique_ptr<ConnectionsPart> part;
            const pugi::xml_node node = connectionNode(*c.m_session, c.m_id, part);
            const QString name = v.toString();
            // A name that is empty or only whitespace is refused.
            if (name.trimmed().isEmpty())
                raiseAppError(ObjectError);
            // Names must differ without regard to case from every other connection's name; the
            // connection itself is skipped, so changing only the case of its own name is accepted.
            for (pugi::xml_node other : part->connections())
                if (other != node && textOf(other.attribute("name").value()).compare(name, Qt::CaseInsensitive) == 0)
                    raiseAppError(QStringLiteral("That name is already taken. Try a different one."));
            setAttribute(*c.m_session, *part, node, "name", name);
        });
        t.get(QStringLiteral("Type"), {}, [](WorkbookConnection &c, const ole::Arguments &) {
            std::unique_ptr<ConnectionsPart> part;
            return ole::Variant(connectionType(ConnectionsPart::kind(connectionNode(*c.m_session, c.m_id, part))));
        });
        t.get(QStringLiteral("OLEDBConnection"), {}, [](WorkbookConnection &c, const ole::Arguments &) {
            std::unique_ptr<ConnectionsPart> part;
            // For a connection of another kind the property returns an empty object reference
            // rather than raising.
            if (!isOleDb(ConnectionsPart::kind(connectionNode(*c.m_session, c.m_id, part))))
                return ole::Variant(ole::DispatchPtr());
            return ole::Variant(ole::DispatchPtr(std::make_shared<DataConnection>(c.m_session, c.m_id, true)));
        });
        t.get(QStringLiteral("ODBCConnection"), {}, [](WorkbookConnection &c, const ole::Arguments &) {
            std::unique_ptr<ConnectionsPart> part;
            if (!isOdbc(ConnectionsPart::kind(connectionNode(*c.m_session, c.m_id, part))))
                return ole::Variant(ole::DispatchPtr());
            return ole::Variant(ole::DispatchPtr(std::make_shared<DataConnection>(c.m_session, c.m_id, false)));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant DataConnection::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<DataConnection>;
    // SourceConnectionFile is the connection file the connection was made from (odcFile),
    // SourceDataFile the data file itself (sourceFile).
    static const auto fileMember = [](Table &t, const QString &member, const char *attribute) {
        // Each property made by fileMember reads and writes one attribute of the connection
        // element itself; a missing attribute reads as empty text.
        t.get(member, {}, [attribute](DataConnection &c, const ole::Arguments &) {
            std::unique_ptr<ConnectionsPart> part;
            return ole::Variant(textOf(connectionNode(*c.m_session, c.m_id, part).attribute(attribute).value()));
        }).put(member, {}, [attribute](DataConnection &c, const ole::Arguments &, const ole::Variant &v) {
            std::unique_ptr<ConnectionsPart> part;
            const pugi::xml_node node = connectionNode(*c.m_session, c.m_id, part);
            setAttribute(*c.m_session, *part, node, attribute, v.toString());
        });
    };
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Connection"), {}, [](DataConnection &c, const ole::Arguments &) {
            return ole::Variant(connectionText(*c.m_session, c.m_id));
        }).put(QStringLiteral("Connection"), {}, [](DataConnection &c, const ole::Arguments &, const ole::Variant &v) {
            setConnectionText(*c.m_session, c.m_id, v.toString());
        });
        fileMember(t, QStringLiteral("SourceConnectionFile"), "odcFile");
        fileMember(t, QStringLiteral("SourceDataFile"), "sourceFile");
        return t;
    }();
    return table.invoke(*this, invocation);
}

qsizetype itemPosition(qsizetype count, const std::function<QString(qsizetype)> &nameAt, const ole::Variant &index)
{
    // A string index is a name matched without regard to case, and the first match wins; anything
    // else is read as a 1-based number. Example: with 3 connections, 3 gives position 2, while 0
    // or 4 raise.
    if (index.type() == ole::Variant::Type::String) {
        for (qsizetype i = 0; i < count; ++i)
            if (nameAt(i).compare(index.toString(), Qt::CaseInsensitive) == 0)
                return i;
    } else if (const int number = index.toInt(); number >= 1 && number <= count) {
        return number - 1;
    }
    // Reached when no name matched or the number was out of range.
    raiseBadIndex();
}

QString connectionText(WorkbookSession &book, unsigned id)
{
    std::unique_ptr<ConnectionsPart> part;
    const pugi::xml_node node = connectionNode(book, id, part);
    const ConnectionKind kind = ConnectionsPart::kind(node);
    const char *attribute = ConnectionsPart::sourceAttribute(kind);
    // A kind with no source attribute has no connection text at all, not even a prefix.
    if (!attribute)
        return QString();
    // Without a source element the attribute reads as empty, which leaves just the prefix.
    // Example: an ODBC connection whose source holds "DSN=Sales" gives "ODBC;DSN=Sales".
    return prefixOf(kind) + textOf(part->sourceElement(node, false).attribute(attribute).value());
}

void setConnectionText(WorkbookSession &book, unsigned id, const QString &text)
{
    std::unique_ptr<ConnectionsPart> part;
    const pugi::xml_node node = connectionNode(book, id, part);
    const QString prefix = prefixOf(ConnectionsPart::kind(node));
    // A text naming another kind of source would turn the connection into another kind,
    // which needs settings this text does not carry.
    if (prefix.isEmpty() || !text.startsWith(prefix, Qt::CaseInsensitive))
        raiseAppError(ObjectError);
    // The prefix check ignores case, and only the text after the prefix is stored:
    // "odbc;DSN=Sales" on an ODBC connection stores "DSN=Sales". A connection of kind None has an
    // empty prefix, so it always raises.
    setSource(book, *part, node, text.mid(prefix.size()));
}

int connectionQueryType(WorkbookSession &book, unsigned id)
{
    std::unique_ptr<ConnectionsPart> part;
    const ConnectionKind kind = ConnectionsPart::kind(connectionNode(book, id, part));
    // The listed kinds return their own enumeration value; every other kind gives 5.
    switch (kind) {
    case ConnectionKind::Odbc:
    case ConnectionKind::Dao:
    case ConnectionKind::Web:
    case ConnectionKind::OleDb:
    case ConnectionKind::Text:
    case ConnectionKind::Ado:
        return int(kind);
    default:
        return 5; // the other database kinds are reached through OLE DB
    }
}

} // namespace sheet
