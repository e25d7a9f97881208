#pragma once
// A workbook package: the workbook part and, on demand, its worksheets, shared strings and
// styles. Opening reads only the package's directory, its content types, its relationships and
// the workbook part; a worksheet is parsed when first asked for, the shared strings once, and
// parts nobody asks for (drawings, charts, pivot caches) never.

#include "sheetserver/ooxml/Document.h"
#include "sheetserver/ooxml/SharedStrings.h"
#include "sheetserver/ooxml/Styles.h"
#include "sheetserver/ooxml/WorkbookPart.h"
#include "sheetserver/ooxml/Worksheet.h"

#include <map>
#include <memory>

namespace ooxml {

class SpreadsheetDocument
{
public:
    SpreadsheetDocument();
    ~SpreadsheetDocument();
    SpreadsheetDocument(const SpreadsheetDocument &) = delete;
    SpreadsheetDocument &operator=(const SpreadsheetDocument &) = delete;

    // The failures of Document::open; UnsupportedFormat for a binary workbook package (.xlsb);
    // Unreadable when the package has no readable workbook part; DamagedPart when the package's
    // or the workbook's relationships are there but cannot be read.
    [[nodiscard]] Result open(const QString &path, const QString &password = QString());
    void close();
    bool isOpen() const { return m_workbook != nullptr; }
    QString fileName() const { return m_doc.fileName(); }

    Document &document() { return m_doc; }
    WorkbookPart &workbook() { return *m_workbook; }
    const std::string &workbookPartName() const { return m_workbookPart; }
    // The workbook part's content type: tells .xlsx, .xlsm, .xltx, .xltm and .xlam apart.
    const std::string &workbookContentType() const { return m_workbookType; }

    int sheetCount() const { return int(m_workbook->sheets().size()); }
    // The worksheet at a position of the sheet list (from 0), parsed on first use; null for a
    // chart or dialog sheet, or with the reason in *error when its part cannot be read.
    Worksheet *worksheet(int index, Result *error = nullptr);
    Worksheet *worksheet(std::string_view name, Result *error = nullptr);

    // The shared strings, for a cell that names an entry (create false) or a text to be added
    // (create true). Null when the workbook has none and create is false; created with create,
    // as a new part with its relationship and content type. A table that the workbook names
    // and the package lacks is damage to a cell naming an entry (MissingPart), and with create
    // gives null (the text then goes into its cell).
    SharedStrings *sharedStrings(bool create = false, Result *error = nullptr);
    // The shared strings the workbook has, read on first use, for a caller that reads no entry
    // a cell names: a table named and missing is no damage here. The reason in *error when
    // there is none to be had.
    SharedStrings *existingSharedStrings(Result *error = nullptr);
    Styles *styles(Result *error = nullptr);

    bool isModified() const { return m_doc.isModified(); }

    // Saves (see Package). Cell changes first make the workbook recalculate on load when a
    // cached result may be stale after them: a formula changed, or a value changed in a
    // workbook with formulas (references are not followed, so any formula may read the cell).
    // A workbook without formulas keeps its calculation properties. A formula that went away
    // drops the calculation chain (a chain naming a cell without a formula is a broken workbook).
    [[nodiscard]] Result save();
    [[nodiscard]] Result saveAs(const QString &path);

private:
    void prepareSave();
    void dropUnusedSharedStrings();
    bool hasCellFormulas();
    // Adds each sheet's uses of each entry to uses (and the sheets counted to *sheets); false
    // when some sheet's cells cannot be counted.
    bool countSharedStringUses(std::vector<int> &uses, std::vector<Worksheet *> *sheets);
    std::unique_ptr<SharedStrings> makeSharedStrings(XmlPart &part);

    Document m_doc;
    std::string m_workbookPart;
    std::string m_workbookType;
    std::string m_codeProjectPart; // the code project the workbook had when opened, if any
    std::unique_ptr<WorkbookPart> m_workbook;
    std::map<std::string, std::unique_ptr<Worksheet>> m_sheets; // by part name
    std::unique_ptr<SharedStrings> m_strings;
    bool m_stringsLooked = false;
    std::string m_stringsPart; // the table the workbook names, once looked for
    Result m_stringsDamage;    // why that table could not be read
    bool m_stringsMissing = false; // it is not in the package
    std::unique_ptr<Styles> m_styles;
};

} // namespace ooxml
