#pragma once
// Workbook.Connections and its WorkbookConnection objects, with their OLEDBConnection and
// ODBCConnection, on the workbook's connections part. Objects name a connection by its id,
// which stays put while names change.
//
// Also the connection texts that query tables and external pivot caches report: the
// application prefixes the stored source with its kind ("ODBC;DSN=...", "OLEDB;Provider=...",
// "TEXT;/path/file.csv", "URL;http://..."); the part stores it without.

#include "sheetserver/model/WorkbookChild.h"

#include <QString>

#include <functional>

namespace ooxml {
class ConnectionsPart;
}

namespace sheet {

class Connections : public WorkbookChild
{
public:
    using WorkbookChild::WorkbookChild;

protected:
    const char *className() const override { return "Connections"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;
};

class WorkbookConnection : public WorkbookChild
{
public:
    WorkbookConnection(std::shared_ptr<WorkbookSession> session, unsigned id) : WorkbookChild(std::move(session)), m_id(id) {}

protected:
    const char *className() const override { return "WorkbookConnection"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    unsigned m_id;
};

// OLEDBConnection or ODBCConnection of a WorkbookConnection: the same members on the same
// element, told apart only by the name the application gives them.
class DataConnection : public WorkbookChild
{
public:
    DataConnection(std::shared_ptr<WorkbookSession> session, unsigned id, bool oleDb)
        : WorkbookChild(std::move(session)), m_id(id), m_oleDb(oleDb)
    {
    }

protected:
    const char *className() const override { return m_oleDb ? "OLEDBConnection" : "ODBCConnection"; }
    ole::Variant dispatchMember(const ole::Invocation &invocation) override;

private:
    unsigned m_id;
    bool m_oleDb;
};

// The position (from 0) of the item that a collection's Item(Index) names: a number from 1 or a
// name compared without case (nameAt gives the name of a position); "Invalid index." when
// there is no such item.
qsizetype itemPosition(qsizetype count, const std::function<QString(qsizetype)> &nameAt, const ole::Variant &index);

// The source of connection id with the prefix of its kind; raises when the workbook has no
// such connection.
QString connectionText(WorkbookSession &book, unsigned id);
// Stores text, which must carry the prefix of the connection's kind, as its source; a text
// equal to the stored one changes nothing.
void setConnectionText(WorkbookSession &book, unsigned id, const QString &text);
// The kind of connection id as a query type (1 ODBC, 2 DAO, 4 web, 5 OLE DB, 6 text, 7 ADO).
int connectionQueryType(WorkbookSession &book, unsigned id);

} // namespace sheet
