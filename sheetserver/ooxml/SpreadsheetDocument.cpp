#include "sheetserver/ooxml/SpreadsheetDocument.h"

#include "sheetserver/ooxml/PartName.h"
#include "sheetserver/ooxml/Signatures.h"

#include <unordered_set>

namespace ooxml {

namespace {

constexpr std::string_view kEmptySharedStrings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" uniqueCount=\"0\"></sst>";

} // namespace

SpreadsheetDocument::SpreadsheetDocument() = default;
SpreadsheetDocument::~SpreadsheetDocument() = default;

Result SpreadsheetDocument::open(const QString &path, const QString &password)
{
    close();
    Result r = m_doc.open(path, password);
    if (!r)
        return r;
    const auto fail = [&](Result::Code code, const QString &detail, const std::string &part = {}) {
        const Result failure = Result::failure(code, path, detail, QString::fromStdString(part));
        close();
        return failure;
    };
    // Relationships that cannot be read would make a workbook without sheets of one with
    // damaged data: refused, naming the part.
    const auto damaged = [&](const Result &failure) {
        const Result refused = Result::failure(failure.isMemoryRefusal() ? failure.code() : Result::DamagedPart, path,
                                               failure.detail(), failure.part(), failure.offset());
        close();
        return refused;
    };
    const auto office = m_doc.relationships("/", &r).firstOfType(reltype::OfficeDocument);
    if (!r)
        return damaged(r);
    if (!office || office->part.empty())
        return fail(Result::Unreadable, QStringLiteral("the package names no workbook part"));
    m_workbookPart = office->part;
    m_workbookType = m_doc.contentTypes().contentType(m_workbookPart);
    if (m_workbookType == contenttype::BinaryWorkbook || partname::extension(m_workbookPart) == "bin")
        return fail(Result::UnsupportedFormat, QStringLiteral("a binary workbook"), m_workbookPart);
    XmlPart *part = m_doc.part(m_workbookPart, &r);
    if (!part)
        return fail(r.isMemoryRefusal() ? r.code() : Result::Unreadable, r.detail(), m_workbookPart);
    if (!part->main().is(part->root(), "workbook"))
        return fail(Result::Unreadable, QStringLiteral("the workbook part holds no workbook"), m_workbookPart);
    Relationships &workbookRels = m_doc.relationships(m_workbookPart, &r);
    if (!r)
        return damaged(r);
    m_workbook = std::make_unique<WorkbookPart>(*part, workbookRels);
    if (const auto project = workbookRels.firstOfType("vbaProject"))
        m_codeProjectPart = project->part;
    return Result();
}

void SpreadsheetDocument::close()
{
    m_sheets.clear();
    m_strings.reset();
    m_stringsLooked = false;
    m_stringsPart.clear();
    m_stringsDamage = Result();
    m_stringsMissing = false;
    m_styles.reset();
    m_workbook.reset();
    m_workbookPart.clear();
    m_workbookType.clear();
    m_codeProjectPart.clear();
    m_doc.close();
}

Worksheet *SpreadsheetDocument::worksheet(int index, Result *error)
{
    if (!m_workbook || index < 0 || index >= sheetCount())
        return nullptr;
    const SheetInfo &info = m_workbook->sheets()[std::size_t(index)];
    if (info.kind != SheetInfo::Kind::Worksheet || info.partName.empty())
        return nullptr;
    if (const auto it = m_sheets.find(info.partName); it != m_sheets.end())
        return it->second.get();
    XmlPart *part = m_doc.part(info.partName, error);
    if (!part)
        return nullptr;
    auto sheet = std::make_unique<Worksheet>(*part, [this](bool create) { return sharedStrings(create); });
    return m_sheets.emplace(info.partName, std::move(sheet)).first->second.get();
}

Worksheet *SpreadsheetDocument::worksheet(std::string_view name, Result *error)
{
    if (!m_workbook)
        return nullptr;
    const auto &sheets = m_workbook->sheets();
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (QString::fromStdString(sheets[i].name).compare(QString::fromUtf8(name.data(), qsizetype(name.size())), Qt::CaseInsensitive) == 0)
            return worksheet(int(i), error);
    return nullptr;
}

std::unique_ptr<SharedStrings> SpreadsheetDocument::makeSharedStrings(XmlPart &part)
{
    auto strings = std::make_unique<SharedStrings>(part);
    strings->setUseCounter([this](std::vector<int> &uses) { return countSharedStringUses(uses, nullptr); });
    return strings;
}

SharedStrings *SpreadsheetDocument::existingSharedStrings(Result *error)
{
    if (m_strings || !m_workbook)
        return m_strings.get();
    if (m_stringsLooked) {
        // Asked for again: every caller that needs a table that is there and cannot be read
        // learns of it.
        if (!m_stringsDamage.ok() && !m_stringsMissing)
            m_doc.noteDamage(m_stringsDamage);
    } else {
        m_stringsLooked = true;
        const auto rel = m_doc.relationships(m_workbookPart).firstOfType(reltype::SharedStrings);
        if (rel && !rel->part.empty()) {
            m_stringsPart = rel->part;
            // A table that is named and not there is damage only to a cell that names one of its
            // entries (see sharedStrings): writers name one that no cell uses.
            m_stringsMissing = !m_doc.hasPart(rel->part);
            if (m_stringsMissing)
                m_stringsDamage = Result::failure(Result::MissingPart, fileName(), QStringLiteral("no such part"), QString::fromStdString(rel->part));
            else if (XmlPart *part = m_doc.part(rel->part, &m_stringsDamage))
                m_strings = makeSharedStrings(*part);
            if (m_strings && m_doc.memory().isExhausted()) {
                m_strings.reset();
                m_stringsDamage = m_doc.memory().refusal(fileName(), QStringLiteral("the shared strings need more memory than a workbook may use"),
                                                         QString::fromStdString(rel->part));
                m_doc.noteDamage(m_stringsDamage);
            }
        }
    }
    if (error && !m_stringsDamage.ok())
        *error = m_stringsDamage;
    return m_strings.get();
}

SharedStrings *SpreadsheetDocument::sharedStrings(bool create, Result *error)
{
    if (SharedStrings *strings = existingSharedStrings(error); strings || !m_workbook)
        return strings;
    if (m_stringsMissing && !create) {
        // A cell naming an entry of a table that is not there: its text is unknown.
        m_doc.noteDamage(m_stringsDamage);
        return nullptr;
    }
    // A table the workbook names is never replaced by a new one: one that is there and could
    // not be read would lose its entries with the next save, and the workbook's relationship
    // already names the missing one. Texts written then go into their cells.
    if (!create || !m_stringsPart.empty())
        return nullptr;
    // None yet: a new table beside the workbook part.
    const std::string name = partname::folder(m_workbookPart) + "sharedStrings.xml";
    XmlPart *part = m_doc.createPart(name, contenttype::SharedStrings, kEmptySharedStrings);
    if (!part)
        return nullptr;
    m_doc.relationships(m_workbookPart).add(std::string(reltype::TransitionalBase) + std::string(reltype::SharedStrings), name);
    m_strings = makeSharedStrings(*part);
    return m_strings.get();
}

Styles *SpreadsheetDocument::styles(Result *error)
{
    if (m_styles || !m_workbook)
        return m_styles.get();
    const auto rel = m_doc.relationships(m_workbookPart).firstOfType(reltype::Styles);
    if (!rel || rel->part.empty()) {
        if (error)
            *error = Result::failure(Result::MissingPart, fileName(), QStringLiteral("the workbook has no styles"));
        return nullptr;
    }
    if (!m_doc.hasPart(rel->part))
        m_doc.noteMissingTarget(rel->part);
    if (XmlPart *part = m_doc.part(rel->part, error))
        m_styles = std::make_unique<Styles>(*part);
    return m_styles.get();
}

void SpreadsheetDocument::prepareSave()
{
    bool cellsChanged = false, formulasChanged = false;
    for (const auto &[name, sheet] : m_sheets) {
        cellsChanged = cellsChanged || sheet->cellsChanged();
        formulasChanged = formulasChanged || sheet->formulasChanged();
    }
    if (cellsChanged) {
        if (formulasChanged || hasCellFormulas())
            m_workbook->setFullCalcOnLoad();
        dropUnusedSharedStrings();
    }
    if (!m_codeProjectPart.empty()) {
        // Signatures of the code go with any change to it, and with the project itself.
        const auto project = m_doc.relationships(m_workbookPart).firstOfType("vbaProject");
        const std::string kept = project && !project->part.empty() && m_doc.hasPart(project->part) ? project->part : std::string();
        if (kept.empty() || m_doc.isPartChanged(kept))
            signatures::removeCodeSignatures(m_doc, kept);
    }
    if (formulasChanged) {
        Relationships &rels = m_doc.relationships(m_workbookPart);
        if (const auto chain = rels.firstOfType("calcChain")) {
            rels.remove(chain->id);
            if (!chain->part.empty())
                m_doc.removePart(chain->part);
        }
    }
}

bool SpreadsheetDocument::hasCellFormulas()
{
    for (int i = 0; i < sheetCount(); ++i) {
        const SheetInfo &info = m_workbook->sheets()[std::size_t(i)];
        if (info.kind == SheetInfo::Kind::Chartsheet)
            continue;
        // A sheet whose cells we do not read, or cannot read, may hold formulas.
        const Worksheet *sheet = info.kind == SheetInfo::Kind::Worksheet ? worksheet(i) : nullptr;
        if (!sheet || sheet->hasFormulas())
            return true;
    }
    return false;
}

bool SpreadsheetDocument::countSharedStringUses(std::vector<int> &uses, std::vector<Worksheet *> *sheets)
{
    // Sheets may share one part, and so its cells: each part is counted (and later renumbered)
    // once, as renumbering a part twice would give its cells other entries.
    std::unordered_set<const Worksheet *> counted;
    for (int i = 0; i < sheetCount(); ++i) {
        const SheetInfo &info = m_workbook->sheets()[std::size_t(i)];
        if (info.kind == SheetInfo::Kind::Chartsheet)
            continue;
        // A sheet of a kind whose cells we do not read, or one that cannot be read, may use
        // any entry: nothing is counted.
        Worksheet *sheet = info.kind == SheetInfo::Kind::Worksheet ? worksheet(i) : nullptr;
        if (!sheet)
            return false;
        if (!counted.insert(sheet).second)
            continue;
        sheet->countSharedStrings(uses);
        if (sheets)
            sheets->push_back(sheet);
    }
    // A cell that names an entry that does not exist leaves the counts in doubt.
    return !m_strings || uses.size() <= std::size_t(m_strings->size());
}

// A text a replace took out of every cell must not live on in the table (nor make it grow with
// every run): entries no cell uses are dropped.
void SpreadsheetDocument::dropUnusedSharedStrings()
{
    if (!m_strings)
        return;
    std::vector<int> uses(std::size_t(m_strings->size()), 0);
    std::vector<Worksheet *> sheets;
    if (!countSharedStringUses(uses, &sheets))
        return;
    const std::vector<int> newIndex = m_strings->removeUnused(uses);
    if (newIndex.empty())
        return;
    for (Worksheet *sheet : sheets)
        sheet->renumberSharedStrings(newIndex);
}

Result SpreadsheetDocument::save()
{
    return saveAs(fileName());
}

Result SpreadsheetDocument::saveAs(const QString &path)
{
    if (!m_workbook)
        return Result::failure(Result::InvalidArgument, path, QStringLiteral("no workbook is open"));
    prepareSave();
    return m_doc.saveAs(path);
}

} // namespace ooxml
