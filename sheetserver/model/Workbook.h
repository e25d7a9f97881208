#pragma once
// An open workbook: its package (parts parsed on demand), its name and place, whether it has
// unsaved changes, and workbook settings that are saved with it.

#include "sheetserver/model/ModelObject.h"
#include "sheetserver/model/SearchTexts.h"
#include "sheetserver/model/WildcardMatcher.h"
#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ooxml {
class VbaProject;
}

namespace sheet {

class Application;
class CellFormats;
class HiddenRowsColumns;

// A protection element that Unprotect removed in this session, with the password that lifted
// it, so that Protect can put it back exactly.
struct RemovedProtection
{
    std::string xml;
    QString password;
    bool hadPassword = false;
};

// Where the selection and the active cell of a worksheet are (as its view shows them).
struct SheetSelection
{
    std::vector<ooxml::CellRange> areas;
    ooxml::CellRef activeCell;
};

class Workbook : public ModelObject
{
public:
    // fullName empty: a new workbook called name, with its package in a scratch file.
    Workbook(std::weak_ptr<Application> application, QString fullName, QString name, bool readOnly);
    ~Workbook() override;

    // Opens the package at path; the application's error when it cannot be opened.
    void load(const QString &path, const ole::Variant &password);

    bool isOpen() const { return m_open; }
    // Raises "The object invoked has disconnected from its clients" once the workbook is closed.
    void checkOpen() const;

    QString name() const { return m_name; }
    QString fullName() const { return m_fullName.isEmpty() ? m_name : m_fullName; }
    QString path() const;
    bool isNew() const { return m_fullName.isEmpty(); }
    bool isSaved() const { return !m_dirty; }
    void setSaved(bool saved);
    // A cell or setting changed: Saved becomes False.
    void markChanged();
    bool isReadOnly() const { return m_readOnly; }
    std::shared_ptr<Application> application() const;

    // xlUpdateLinksUserSetting 1, never 2, always 3; kept in the package on save.
    int updateLinks() const { return m_updateLinks; }
    void setUpdateLinks(int value);
    // An attribute of the workbook protection element ("lockWindows", "lockStructure").
    bool protectionFlag(const char *attribute) const;

    ooxml::SpreadsheetDocument &document() { return m_doc; }
    int sheetCount() const { return m_doc.sheetCount(); }
    // The worksheet part at a position of the sheet list (from 0); raises when it cannot be read
    // or is no worksheet.
    ooxml::Worksheet &sheetPart(int index);
    bool isWorksheet(int index) const;
    QString sheetName(int index) const;
    // Positions in the sheet list of the worksheets (chart and dialog sheets left out).
    QList<int> worksheetPositions() const;

    int activeSheet() const { return m_activeSheet; }
    void setActiveSheet(int index) { m_activeSheet = index; }

    // The number formats, quote prefixes and locks of the cells' formats.
    CellFormats &cellFormats();

    // The text of a shared-string entry, read from the table each time (a table of 500,000
    // texts as QStrings would take more memory than the table itself).
    QString sharedText(int index);
    // The entry's text folded for matching under `options` (WildcardMatcher::fold), kept for
    // the options last asked, as UTF-8 in one buffer: a search line reads each cell up to three
    // times, and a run has many lines. The view holds until the next call.
    std::u32string_view foldedSharedText(int index, WildcardMatcher::Options options);
    // The folded search texts of a sheet's other cells (numbers, formulas, formatted texts),
    // brought in line with the sheet's cells and `options`.
    SearchTexts &searchTexts(const ooxml::Worksheet &sheet, WildcardMatcher::Options options);
    // Forgets every search text: formulas were rewritten outside cell writes (a sheet renamed).
    void dropSearchTexts() { m_searchTexts.clear(); }

    // The code project read from a package entry, kept until the workbook closes: the engine
    // reads and changes one module in several calls. Null when that entry was not read yet.
    std::shared_ptr<ooxml::VbaProject> codeProject(const std::string &entry) const
    {
        return entry == m_codeProjectEntry ? m_codeProject : nullptr;
    }
    void keepCodeProject(const std::string &entry, std::shared_ptr<ooxml::VbaProject> project)
    {
        m_codeProjectEntry = entry;
        m_codeProject = std::move(project);
    }

    // The hidden rows and columns of a worksheet, read again after any change.
    const HiddenRowsColumns &hiddenRowsColumns(int sheetPosition);

    // A worksheet's selection and active cell: as the file's sheet view has them until a range
    // is activated or selected.
    SheetSelection &selection(int sheetPosition);

    // Protection elements removed by Unprotect, per worksheet position and of the workbook.
    std::map<int, RemovedProtection> &removedSheetProtection() { return m_removedSheetProtection; }
    std::optional<RemovedProtection> &removedWorkbookProtection() { return m_removedWorkbookProtection; }

    void save();
    // fileFormat: the application's format number, or missing to follow the file's extension.
    void saveAs(const QString &fileName, const ole::Variant &fileFormat);
    // Closes without saving; the workbook leaves the application's list.
    void close();

protected:
    const char *className() const override { return "Workbook"; }
    ole::Variant dispatch(const ole::Invocation &invocation) override;
    QString hookFile(const ole::Invocation &invocation) const override;

private:
    void writeTo(const QString &path);
    void applySettings();

    std::weak_ptr<Application> m_application;
    ooxml::SpreadsheetDocument m_doc;
    QString m_fullName;
    QString m_name;
    bool m_readOnly = false;
    bool m_open = false;
    bool m_dirty = false;
    int m_activeSheet = 0;
    int m_updateLinks = 1;      // xlUpdateLinksUserSetting; 2 never, 3 always
    int m_savedUpdateLinks = 1; // as the package holds it
    std::unique_ptr<CellFormats> m_formats;
    std::map<int, SheetSelection> m_selections;
    std::map<int, std::unique_ptr<HiddenRowsColumns>> m_hidden;
    std::size_t m_sharedTextsSeen = 0; // entries changed in place that the folded texts know of
    void dropSharedTexts();
    void forgetChangedSharedTexts(const ooxml::SharedStrings &strings);
    // Folded entries in one buffer; an entry not folded yet has the offset NotFolded.
    static constexpr std::uint32_t NotFolded = 0xFFFFFFFFu;
    struct FoldedEntry
    {
        std::uint32_t offset = NotFolded;
        std::uint32_t length = 0;
    };
    WildcardMatcher::Options m_foldOptions;
    std::vector<FoldedEntry> m_foldedEntries;
    std::string m_foldedChars; // UTF-8; a lone surrogate encoded like any other code point
    // By sheet: a sheet's texts follow its own cell summaries, so a sheet moved or added keeps
    // or starts its own, and one deleted leaves an entry that no later sheet can take for its
    // own (summary readings are numbered across sheets).
    std::map<const ooxml::Worksheet *, std::unique_ptr<SearchTexts>> m_searchTexts;
    std::string m_codeProjectEntry;
    std::shared_ptr<ooxml::VbaProject> m_codeProject;
    std::map<int, RemovedProtection> m_removedSheetProtection;
    std::optional<RemovedProtection> m_removedWorkbookProtection;
};

} // namespace sheet
