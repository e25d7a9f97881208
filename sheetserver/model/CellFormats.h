#pragma once
// What the object model needs to know of a cell's format (an xf of cellXfs): its number format
// (for the displayed text), whether it keeps typed text as text, and whether it is locked
// against changes on a protected sheet. Read once per format and workbook: formats are only
// ever appended, never changed, so an answer stays right for the workbook's life.
//
// Also makes formats: the cell's format with another number format, for entries that give a
// General cell a format of their own (a typed percentage).

#include "sheetserver/model/DisplayText.h"

#include <QString>

#include <map>
#include <vector>

namespace ooxml {
class SpreadsheetDocument;
class Styles;
} // namespace ooxml

namespace sheet {

struct CellFormatInfo
{
    int numFmtId = 0;
    QString formatCode; // a custom format's code; empty for built-in ids
    bool quotePrefix = false;
    bool locked = true; // the application's default: every cell is locked

    bool isText() const;
};

class CellFormats
{
public:
    explicit CellFormats(ooxml::SpreadsheetDocument &document);

    const CellFormatInfo &info(int xf);
    const DisplayOptions &displayOptions() const { return m_display; }

    // The xf that equals `xf` but for its number format, or its quote prefix; `xf` itself when
    // the workbook has no styles part to add it to.
    int withNumberFormat(int xf, int numFmtId);
    int withQuotePrefix(int xf, bool quotePrefix);

private:
    void readNumberFormats();

    ooxml::SpreadsheetDocument &m_doc;
    DisplayOptions m_display;
    bool m_codesRead = false;
    std::map<int, QString> m_codes; // custom numFmtId -> code
    std::vector<CellFormatInfo> m_infos;
    std::vector<bool> m_known;
};

} // namespace sheet
