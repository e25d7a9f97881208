#pragma once
// The workbook's external links (xl/externalLinks/externalLinkN.xml, listed by the workbook's
// externalReferences): links to other workbooks (externalBook, whose relationship names the
// file), DDE links (ddeLink: service, topic and items) and OLE links (oleLink: a program id,
// a relationship naming the document, and items). Cached values are never touched.

#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <string>
#include <vector>

namespace ooxml {

struct ExternalLink
{
    enum class Kind { Book, Dde, Ole };

    Kind kind = Kind::Book;
    std::string part;              // the externalLink part
    std::string relationshipId;    // in the part's relationships (Book, Ole)
    std::string target;            // the relationship's Target as written (Book, Ole); ddeTopic (Dde)
    std::string server;            // progId (Ole) or ddeService (Dde)
    std::vector<std::string> items; // oleItem / ddeItem names
};

class ExternalLinks
{
public:
    explicit ExternalLinks(SpreadsheetDocument &document) : m_doc(document) {}

    // In the order of the workbook's externalReferences; parts that cannot be read are left out.
    std::vector<ExternalLink> links();

    // Points a link at another document: the relationship's Target (Book, Ole) or the topic
    // (Dde). Returns false when it named that already.
    bool setTarget(const ExternalLink &link, std::string_view target);
    // The program id (Ole) or service (Dde).
    bool setServer(const ExternalLink &link, std::string_view server);
    bool renameItem(const ExternalLink &link, std::string_view oldName, std::string_view newName);

private:
    pugi::xml_node linkElement(const ExternalLink &link, XmlPart **part);

    SpreadsheetDocument &m_doc;
};

} // namespace ooxml
