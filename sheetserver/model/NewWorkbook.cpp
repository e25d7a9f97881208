/*
 * Writes a minimal new workbook package to a file. Six fixed XML parts, each given the same XML
 * declaration, are zipped into a newly created or truncated archive. The parts are a content-types
 * table, the package relationships, a workbook with one sheet named Sheet1, its relationships to
 * the worksheet and styles, an empty worksheet, and a styles part with one font, two fills, one
 * border and one cell format. On any failure the archive is discarded and error gets a message
 * that names the path.
 */
#include "sheetserver/model/NewWorkbook.h"

#include <QFile>

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace sheet {

namespace {

// One package part: its path inside the zip and its XML body without the declaration.
struct Entry
{
    const char *name;
    std::string_view xml;
};

// Prepended to every part as it is written, so the bodies in kEntries leave it out.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Parts in the order writers put them; the worksheet is the only sheet, selected and active.
const Entry kEntries[] = {
    {"[Content_Types].xml",
     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
     "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
     "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
     "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
     "</Types>"},
    {"_rels/.rels",
     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
     "</Relationships>"},
    {"xl/workbook.xml",
     "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
     "<workbookPr/><bookViews><workbookView/></bookViews>"
     "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets><calcPr calcId=\"191029\"/></workbook>"},
    {"xl/_rels/workbook.xml.rels",
     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
     "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
     "</Relationships>"},
    {"xl/worksheets/sheet1.xml",
     "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
     "<dimension ref=\"A1\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
     "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"
     "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>"},
    {"xl/styles.xml",
     "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
     "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Liberation Sans\"/><family val=\"2\"/></font></fonts>"
     "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
     "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
     "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
     "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
     "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
     "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>"},
};

} // namespace

bool writeNewWorkbook(const QString &path, QString *error)
{
    int code = 0;
    // ZIP_TRUNCATE empties any archive already at path, so the new workbook replaces an older file
    // instead of adding its parts to it.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // error is written without a null check on every failure path, so callers must pass a valid
    // pointer.
    if (!z) {
        *error = QStringLiteral("Cannot create %1").arg(path);
        return false;
    }
    for (const Entry &e : kEntries) {
        // Each part's bytes are the declaration followed by its body; the string is local, which
        // is why a heap copy is handed to libzip below.
        std::string bytes(kDeclaration);
        bytes += e.xml;
        // libzip reads the buffer only at zip_close and frees it then (the last argument).
        char *copy = static_cast<char *>(std::malloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        zip_source_t *source = zip_source_buffer(z, copy, bytes.size(), 1);
        // zip_file_add takes over the source only when it succeeds. On failure the source is freed
        // here, which also frees copy, and the partly built archive is discarded, so no file is
        // written.
        if (!source || zip_file_add(z, e.name, source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source)
                zip_source_free(source);
            zip_discard(z);
            *error = QStringLiteral("Cannot write %1").arg(path);
            return false;
        }
    }
    // Errors in writing the file show up here, after every part has been added, and libzip's own
    // message is appended to error.
    if (zip_close(z) < 0) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, QString::fromUtf8(zip_strerror(z)));
        zip_discard(z);
        return false;
    }
    // On success error is left untouched.
    return true;
}

} // namespace sheet
