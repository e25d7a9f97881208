#include "sheetserver/model/WorkbookSession.h"

#include "sheetserver/model/CellFormats.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/RowsColumns.h"

#include <QFileInfo>

#include <cstring>

namespace sheet {

WorkbookSession::WorkbookSession(std::weak_ptr<WorkbookHost> host, QString fullName, QString name, bool readOnly)
    : m_host(std::move(host)), m_fullName(std::move(fullName)), m_name(std::move(name)), m_readOnly(readOnly)
{
}

WorkbookSession::~WorkbookSession() = default;

void WorkbookSession::load(const QString &path, const ole::Variant &password)
{
    const ooxml::Result r = QFileInfo(path).isDir()
                                ? ooxml::Result::failure(ooxml::Result::FileNotFound, path, QStringLiteral("a folder"))
                                : m_doc.open(path);
    if (!r) {
        switch (r.code()) {
        case ooxml::Result::FileNotFound:
            raiseAppError(QStringLiteral("Sorry, we couldn't find %1. Is it possible it was moved, renamed or deleted?").arg(path));
        case ooxml::Result::UnsupportedFormat:
        case ooxml::Result::TooLarge:
            raiseAppError(r.applicationText());
        case ooxml::Result::Encrypted:
            // We cannot decrypt packages: any password given is one we cannot use.
            if (!password.isMissing() && !password.isEmptyNullOrNothing() && !password.toString().isEmpty())
                raiseAppError(QStringLiteral("The password you supplied is not correct."));
            raiseAppError(QStringLiteral("'%1' is protected with a password and cannot be opened without it.")
                              .arg(QFileInfo(path).fileName()));
        default:
            raiseAppError(QStringLiteral("Unable to read file"));
        }
    }
    m_open = true;
    // As the application does with a workbook in use by another instance: it opens read-only,
    // so its changes cannot be lost to the other one's save, nor the other's to ours.
    ooxml::Package &package = m_doc.document().package();
    if (package.isLockedElsewhere())
        m_readOnly = true;
    if (m_readOnly)
        package.unlock();
    const ooxml::XmlNames &n = m_doc.workbook().names();
    const pugi::xml_node root = m_doc.workbook().part().root();
    const int activeTab = n.child(n.child(root, "bookViews"), "workbookView").attribute("activeTab").as_int(0);
    m_activeSheet = activeTab >= 0 && activeTab < sheetCount() ? activeTab : 0;
}

void WorkbookSession::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_formats.reset();
    m_hidden.clear();
    m_folded.clear(nullptr);
    m_searchTexts.clear();
    m_codeProject.keep({}, nullptr);
    m_doc.close();
    if (const auto host = application())
        host->workbookClosed(*this);
}

void WorkbookSession::checkOpen() const
{
    if (!m_open)
        raiseDisconnected();
}

QString WorkbookSession::path() const
{
    return isNew() ? QString() : QFileInfo(m_fullName).absolutePath();
}

void WorkbookSession::savedAs(const QString &fullName)
{
    m_fullName = fullName;
    m_name = QFileInfo(fullName).fileName();
    m_readOnly = false;
}

void WorkbookSession::markChanged()
{
    m_dirty = true;
    m_hidden.clear();
}

void WorkbookSession::activate()
{
    if (const auto host = application())
        host->activate(*this);
}

bool WorkbookSession::isActive() const
{
    const auto host = application();
    return host && host->isActive(*this);
}

ole::DispatchPtr WorkbookSession::workbookObject() const
{
    const auto objects = m_objects.lock();
    if (!objects)
        raiseDisconnected();
    return objects->workbookObject();
}

ole::DispatchPtr WorkbookSession::worksheetObject(int position) const
{
    const auto objects = m_objects.lock();
    if (!objects)
        raiseDisconnected();
    return objects->worksheetObject(position);
}

bool WorkbookSession::isWorksheet(int index) const
{
    const auto &sheets = const_cast<ooxml::SpreadsheetDocument &>(m_doc).workbook().sheets();
    return index >= 0 && std::size_t(index) < sheets.size() && sheets[std::size_t(index)].kind == ooxml::SheetInfo::Kind::Worksheet;
}

QString WorkbookSession::sheetName(int index) const
{
    const auto &sheets = const_cast<ooxml::SpreadsheetDocument &>(m_doc).workbook().sheets();
    if (index < 0 || std::size_t(index) >= sheets.size())
        return QString();
    return QString::fromStdString(sheets[std::size_t(index)].name);
}

QList<int> WorkbookSession::worksheetPositions() const
{
    QList<int> positions;
    for (int i = 0; i < sheetCount(); ++i)
        if (isWorksheet(i))
            positions.append(i);
    return positions;
}

ooxml::Worksheet &WorkbookSession::sheetPart(int index)
{
    checkOpen();
    ooxml::Result error;
    ooxml::Worksheet *sheet = m_doc.worksheet(index, &error);
    if (!sheet)
        raiseAppError(error ? QStringLiteral("Sheet %1 is not a worksheet").arg(index + 1) : error.message());
    return *sheet;
}

bool WorkbookSession::protectionFlag(const char *attribute) const
{
    const pugi::xml_attribute a =
        const_cast<ooxml::SpreadsheetDocument &>(m_doc).workbook().workbookProtection().attribute(attribute);
    return a && (std::strcmp(a.value(), "1") == 0 || std::strcmp(a.value(), "true") == 0);
}

CellFormats &WorkbookSession::cellFormats()
{
    if (!m_formats)
        m_formats = std::make_unique<CellFormats>(m_doc);
    return *m_formats;
}

QString WorkbookSession::sharedText(int index)
{
    const ooxml::SharedStrings *strings = m_doc.sharedStrings();
    if (!strings || index < 0 || index >= strings->size())
        return QString();
    const std::string text = strings->text(index);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void WorkbookSession::dropSharedTexts()
{
    m_folded.clear(m_doc.isOpen() ? m_doc.sharedStrings() : nullptr);
}

SearchTexts &WorkbookSession::searchTexts(const ooxml::Worksheet &sheet, WildcardMatcher::Options options)
{
    std::unique_ptr<SearchTexts> &texts = m_searchTexts[&sheet];
    if (!texts)
        texts = std::make_unique<SearchTexts>();
    texts->update(sheet, options);
    return *texts;
}

void WorkbookSession::dropSearchTexts()
{
    m_searchTexts.clear();
}

const HiddenRowsColumns &WorkbookSession::hiddenRowsColumns(int sheetPosition)
{
    std::unique_ptr<HiddenRowsColumns> &hidden = m_hidden[sheetPosition];
    if (!hidden)
        hidden = std::make_unique<HiddenRowsColumns>(sheetPart(sheetPosition));
    return *hidden;
}

SheetSelection &WorkbookSession::selection(int sheetPosition)
{
    const auto found = m_selections.find(sheetPosition);
    if (found != m_selections.end())
        return found->second;
    SheetSelection &selection = m_selections[sheetPosition];
    selection.activeCell = {1, 1};
    // The selection the workbook was saved with: the first sheet view's, A1 when it has none.
    if (isWorksheet(sheetPosition)) {
        ooxml::XmlPart &part = sheetPart(sheetPosition).partOutsideRows();
        const ooxml::XmlNames &n = part.main();
        const pugi::xml_node view = n.child(n.child(part.root(), "sheetViews"), "sheetView");
        for (pugi::xml_node sel = n.child(view, "selection"); sel; sel = n.next(sel, "selection")) {
            const ooxml::CellRef active = ooxml::CellRef::parse(sel.attribute("activeCell").value());
            if (!active.isValid())
                continue;
            selection.activeCell = active;
            for (const QString &area : QString::fromUtf8(sel.attribute("sqref").value()).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QByteArray bytes = area.toLatin1();
                const ooxml::CellRange range = ooxml::CellRange::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
                if (range.first.isValid() && range.last.isValid())
                    selection.areas.push_back(range);
            }
            break;
        }
    }
    if (selection.areas.empty())
        selection.areas.push_back({selection.activeCell, selection.activeCell});
    return selection;
}

} // namespace sheet
