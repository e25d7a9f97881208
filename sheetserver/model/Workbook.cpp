#include "sheetserver/model/Workbook.h"

#include "sheetserver/model/Application.h"
#include "sheetserver/model/CellFormats.h"
#include "sheetserver/model/Connections.h"
#include "sheetserver/model/DocumentProperties.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/LinkSources.h"
#include "sheetserver/model/Names.h"
#include "sheetserver/model/PivotCache.h"
#include "sheetserver/model/Protection.h"
#include "sheetserver/model/Queries.h"
#include "sheetserver/model/RowsColumns.h"
#include "sheetserver/model/VBProject.h"
#include "sheetserver/model/Worksheet.h"
#include "sheetserver/model/Worksheets.h"
#include "sheetserver/ooxml/ElementOrder.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

namespace sheet {

namespace {

using Table = ole::MemberTable<Workbook>;

// The workbook formats we write: the application's format number, extension and content type.
struct Format
{
    int number;
    const char *extension;
    std::string_view contentType;
    bool macros;
};
const Format kFormats[] = {
    {51, "xlsx", ooxml::contenttype::Workbook, false},      {52, "xlsm", ooxml::contenttype::WorkbookMacro, true},
    {54, "xltx", ooxml::contenttype::Template, false},      {53, "xltm", ooxml::contenttype::TemplateMacro, true},
    {55, "xlam", ooxml::contenttype::AddIn, true},
};

const Format *formatByNumber(int number)
{
    for (const Format &f : kFormats)
        if (f.number == number)
            return &f;
    return nullptr;
}

const Format *formatByExtension(const QString &suffix)
{
    for (const Format &f : kFormats)
        if (suffix.compare(QLatin1String(f.extension), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// workbookPr's updateLinks attribute and the application's values for it.
int updateLinksFromText(std::string_view text)
{
    if (text == "never")
        return 2;
    if (text == "always")
        return 3;
    return 1;
}

ole::Variant worksheetsOf(Workbook &b)
{
    return ole::Variant(ole::DispatchPtr(std::make_shared<Worksheets>(std::static_pointer_cast<Workbook>(b.shared_from_this()))));
}

constexpr auto kSaveAs = ole::params({"FileName", "FileFormat", "Password", "WriteResPassword", "ReadOnlyRecommended",
                                      "CreateBackup", "AccessMode", "ConflictResolution", "AddToMru", "TextCodepage",
                                      "TextVisualLayout", "Local"});
constexpr auto kClose = ole::params({{"SaveChanges", false}, "FileName", "RouteWorkbook"});
constexpr auto kUnprotect = ole::params({"Password"});
constexpr auto kLinkSources = ole::params({"Type"});
constexpr auto kChangeLink = ole::params({"Name", "NewName", "Type"});

const Table &members()
{
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.name()); });
        t.get(QStringLiteral("FullName"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.fullName()); });
        t.get(QStringLiteral("Path"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.path()); });
        t.get(QStringLiteral("Saved"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.isSaved()); })
            .put(QStringLiteral("Saved"), {}, [](Workbook &b, const ole::Arguments &, const ole::Variant &v) {
                b.setSaved(v.toBool());
            });
        t.get(QStringLiteral("ReadOnly"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.isReadOnly()); });
        t.method(QStringLiteral("Save"), {}, [](Workbook &b, const ole::Arguments &) {
            b.save();
            return ole::Variant();
        });
        t.method(QStringLiteral("SaveAs"), kSaveAs,
                 [](Workbook &b, const ole::Arguments &a) {
                     if (!a.has(kSaveAs["FileName"]))
                         raiseAppError(QStringLiteral("SaveAs method of Workbook class failed"));
                     b.saveAs(a[kSaveAs["FileName"]].toString(), a[kSaveAs["FileFormat"]]);
                     return ole::Variant();
                 });
        t.method(QStringLiteral("Close"), kClose,
                 [](Workbook &b, const ole::Arguments &a) {
                     // No prompt ever: a workbook closed without SaveChanges True is not saved.
                     if (a.value(kClose["SaveChanges"]).toBool()) {
                         if (a.has(kClose["FileName"]))
                             b.saveAs(a[kClose["FileName"]].toString(), ole::Variant::missing());
                         else
                             b.save();
                     }
                     b.close();
                     return ole::Variant();
                 });
        t.get(QStringLiteral("Worksheets"), {}, [](Workbook &b, const ole::Arguments &) { return worksheetsOf(b); });
        t.get(QStringLiteral("Names"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Names>(std::static_pointer_cast<Workbook>(b.shared_from_this()))));
        });
        t.get(QStringLiteral("Sheets"), {}, [](Workbook &b, const ole::Arguments &) { return worksheetsOf(b); });
        t.get(QStringLiteral("VBProject"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<VBProject>(std::static_pointer_cast<Workbook>(b.shared_from_this()))));
        });
        t.get(QStringLiteral("ActiveSheet"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Worksheet>(
                std::static_pointer_cast<Workbook>(b.shared_from_this()), b.activeSheet())));
        });
        t.method(QStringLiteral("Activate"), {}, [](Workbook &b, const ole::Arguments &) {
            if (const auto app = b.application())
                app->activate(std::static_pointer_cast<Workbook>(b.shared_from_this()));
            return ole::Variant();
        });
        t.get(QStringLiteral("UpdateLinks"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.updateLinks()); })
            .put(QStringLiteral("UpdateLinks"), {}, [](Workbook &b, const ole::Arguments &, const ole::Variant &v) {
                b.setUpdateLinks(v.toInt());
            });
        t.method(QStringLiteral("Unprotect"), kUnprotect, [](Workbook &b, const ole::Arguments &a) {
            unprotectWorkbook(b, a[kUnprotect["Password"]]);
            return ole::Variant();
        });
        t.method(QStringLiteral("Protect"), kProtectWorkbook,
                 [](Workbook &b, const ole::Arguments &a) {
                     protectWorkbook(b, a);
                     return ole::Variant();
                 });
        t.get(QStringLiteral("ProtectWindows"), {},
              [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.protectionFlag("lockWindows")); });
        t.get(QStringLiteral("ProtectStructure"), {},
              [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.protectionFlag("lockStructure")); });
        t.get(QStringLiteral("Connections"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Connections>(std::static_pointer_cast<Workbook>(b.shared_from_this()))));
        });
        t.method(QStringLiteral("PivotCaches"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<PivotCaches>(std::static_pointer_cast<Workbook>(b.shared_from_this()))));
        });
        t.get(QStringLiteral("Queries"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Queries>(std::static_pointer_cast<Workbook>(b.shared_from_this()))));
        });
        t.get(QStringLiteral("BuiltinDocumentProperties"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<DocumentProperties>(std::static_pointer_cast<Workbook>(b.shared_from_this()), true)));
        });
        t.get(QStringLiteral("CustomDocumentProperties"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<DocumentProperties>(std::static_pointer_cast<Workbook>(b.shared_from_this()), false)));
        });
        t.method(QStringLiteral("LinkSources"), kLinkSources,
                 [](Workbook &b, const ole::Arguments &a) { return linkSources(b, a[kLinkSources["Type"]]); });
        t.method(QStringLiteral("ChangeLink"), kChangeLink,
                 [](Workbook &b, const ole::Arguments &a) {
                     changeLink(b, a[kChangeLink["Name"]].toString(), a[kChangeLink["NewName"]].toString(), a[kChangeLink["Type"]]);
                     return ole::Variant();
                 });
        return t;
    }();
    return table;
}

} // namespace

Workbook::Workbook(std::weak_ptr<Application> application, QString fullName, QString name, bool readOnly)
    : m_application(std::move(application)), m_fullName(std::move(fullName)), m_name(std::move(name)), m_readOnly(readOnly)
{
}

Workbook::~Workbook() = default;

std::shared_ptr<Application> Workbook::application() const
{
    return m_application.lock();
}

void Workbook::load(const QString &path, const ole::Variant &password)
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
    m_savedUpdateLinks = m_updateLinks = updateLinksFromText(m_doc.workbook().workbookPr().attribute("updateLinks").value());
    const int activeTab = n.child(n.child(root, "bookViews"), "workbookView").attribute("activeTab").as_int(0);
    m_activeSheet = activeTab >= 0 && activeTab < sheetCount() ? activeTab : 0;
}

void Workbook::checkOpen() const
{
    if (!m_open)
        raiseDisconnected();
}

QString Workbook::path() const
{
    return isNew() ? QString() : QFileInfo(m_fullName).absolutePath();
}

bool Workbook::isWorksheet(int index) const
{
    const auto &sheets = const_cast<ooxml::SpreadsheetDocument &>(m_doc).workbook().sheets();
    return index >= 0 && std::size_t(index) < sheets.size() && sheets[std::size_t(index)].kind == ooxml::SheetInfo::Kind::Worksheet;
}

QString Workbook::sheetName(int index) const
{
    const auto &sheets = const_cast<ooxml::SpreadsheetDocument &>(m_doc).workbook().sheets();
    if (index < 0 || std::size_t(index) >= sheets.size())
        return QString();
    return QString::fromStdString(sheets[std::size_t(index)].name);
}

QList<int> Workbook::worksheetPositions() const
{
    QList<int> positions;
    for (int i = 0; i < sheetCount(); ++i)
        if (isWorksheet(i))
            positions.append(i);
    return positions;
}

ooxml::Worksheet &Workbook::sheetPart(int index)
{
    checkOpen();
    ooxml::Result error;
    ooxml::Worksheet *sheet = m_doc.worksheet(index, &error);
    if (!sheet)
        raiseAppError(error ? QStringLiteral("Sheet %1 is not a worksheet").arg(index + 1) : error.message());
    return *sheet;
}

void Workbook::setSaved(bool saved)
{
    m_dirty = !saved;
}

void Workbook::setUpdateLinks(int value)
{
    if (value < 1 || value > 3)
        raiseAppError(QStringLiteral("Unable to set the UpdateLinks property of the Workbook class"));
    if (value != m_updateLinks)
        markChanged();
    m_updateLinks = value;
}

bool Workbook::protectionFlag(const char *attribute) const
{
    const pugi::xml_attribute a =
        const_cast<ooxml::SpreadsheetDocument &>(m_doc).workbook().workbookProtection().attribute(attribute);
    return a && (std::strcmp(a.value(), "1") == 0 || std::strcmp(a.value(), "true") == 0);
}

// Workbook settings that live in the package go into the workbook part before a save; one
// that ends as the package had it leaves the part alone.
void Workbook::applySettings()
{
    if (m_updateLinks == m_savedUpdateLinks)
        return;
    ooxml::WorkbookPart &wb = m_doc.workbook();
    pugi::xml_node pr = wb.workbookPr();
    if (!pr)
        pr = ooxml::order::insertInOrder(wb.part().root(), wb.names(), ooxml::order::Workbook, "workbookPr");
    pr.remove_attribute("updateLinks");
    if (m_updateLinks != 1)
        pr.append_attribute("updateLinks").set_value(m_updateLinks == 2 ? "never" : "always");
    wb.part().setChanged();
    m_savedUpdateLinks = m_updateLinks;
}

void Workbook::writeTo(const QString &path)
{
    applySettings();
    const bool samePlace = QFileInfo(path) == QFileInfo(m_doc.fileName());
    // Nothing changed: the file on disk already is the workbook.
    if (samePlace && !m_doc.isModified()) {
        m_dirty = false;
        return;
    }
    const ooxml::Result r = samePlace ? m_doc.save() : m_doc.saveAs(path);
    // A save may drop shared strings no cell uses and renumber the others.
    dropSharedTexts();
    if (!r)
        raiseAppError(QStringLiteral("The workbook could not be saved: %1").arg(r.message()));
    m_dirty = false;
}

void Workbook::save()
{
    checkOpen();
    if (m_readOnly)
        raiseAppError(QStringLiteral("Cannot save as that name. Document was opened as read-only."));
    if (isNew()) {
        // A workbook never saved goes to the user's documents under its own name.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        saveAs(documents + QLatin1Char('/') + m_name + QStringLiteral(".xlsx"), ole::Variant::missing());
        return;
    }
    writeTo(m_fullName);
}

void Workbook::saveAs(const QString &fileName, const ole::Variant &fileFormat)
{
    checkOpen();
    QString target = QFileInfo(fileName).absoluteFilePath();
    const Format *format = nullptr;
    if (!fileFormat.isMissing() && !fileFormat.isEmptyNullOrNothing()) {
        format = formatByNumber(fileFormat.toInt());
        if (format && QFileInfo(target).suffix().isEmpty())
            target += QLatin1Char('.') + QLatin1String(format->extension);
    } else {
        if (QFileInfo(target).suffix().isEmpty())
            target += QStringLiteral(".xlsx");
        format = formatByExtension(QFileInfo(target).suffix());
    }
    if (!format)
        raiseAppError(QStringLiteral("This file format is not supported: ") + QFileInfo(target).fileName());
    if (const auto app = application()) {
        for (const auto &other : app->workbooks()) {
            if (other.get() != this && other->name().compare(QFileInfo(target).fileName(), Qt::CaseInsensitive) == 0)
                raiseAppError(QStringLiteral("You cannot save this workbook with the same name as another open workbook "
                                             "or add-in. Choose a different name, or close the other workbook or add-in "
                                             "before saving."));
        }
    }

    ooxml::Document &doc = m_doc.document();
    const std::string part = m_doc.workbookPartName();
    doc.contentTypes().setOverride(part, format->contentType);
    if (!format->macros) {
        // A macro-free format cannot carry the code modules: they are left out, as the
        // application does when told to save without them.
        ooxml::Relationships &rels = doc.relationships(part);
        if (const auto vba = rels.firstOfType("vbaProject")) {
            rels.remove(vba->id);
            if (!vba->part.empty())
                doc.removePart(vba->part);
        }
    }
    writeTo(target);
    m_fullName = target;
    m_name = QFileInfo(target).fileName();
    m_readOnly = false;
}

void Workbook::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_formats.reset();
    m_hidden.clear();
    m_sharedTextsSeen = 0;
    m_foldedEntries.clear();
    m_foldedChars.clear();
    m_searchTexts.clear();
    keepCodeProject({}, nullptr);
    m_doc.close();
    if (const auto app = application())
        app->workbookClosed(this);
}

void Workbook::markChanged()
{
    m_dirty = true;
    m_hidden.clear();
}

const HiddenRowsColumns &Workbook::hiddenRowsColumns(int sheetPosition)
{
    std::unique_ptr<HiddenRowsColumns> &hidden = m_hidden[sheetPosition];
    if (!hidden)
        hidden = std::make_unique<HiddenRowsColumns>(sheetPart(sheetPosition));
    return *hidden;
}

void Workbook::dropSharedTexts()
{
    if (const ooxml::SharedStrings *strings = m_doc.isOpen() ? m_doc.sharedStrings() : nullptr)
        m_sharedTextsSeen = strings->changedInPlace().size();
    m_foldedEntries.clear();
    m_foldedChars.clear();
}

// Entries changed in place since the texts were folded are folded again when next asked for.
void Workbook::forgetChangedSharedTexts(const ooxml::SharedStrings &strings)
{
    const std::vector<int> &changed = strings.changedInPlace();
    for (std::size_t i = m_sharedTextsSeen; i < changed.size(); ++i) {
        const auto index = std::size_t(changed[i]);
        if (index < m_foldedEntries.size())
            m_foldedEntries[index] = FoldedEntry();
    }
    m_sharedTextsSeen = changed.size();
}

QString Workbook::sharedText(int index)
{
    const ooxml::SharedStrings *strings = m_doc.sharedStrings();
    if (!strings || index < 0 || index >= strings->size())
        return QString();
    const std::string text = strings->text(index);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

namespace {

// Folded texts are kept as UTF-8 (a quarter of their size as UTF-32, for texts mostly ASCII);
// any code point up to 0x10FFFF goes through, lone surrogates included, since the round trip
// only has to give back what went in.
void appendUtf8(std::u32string_view chars, std::string *out)
{
    for (const char32_t c : chars) {
        if (c < 0x80) {
            out->push_back(char(c));
        } else if (c < 0x800) {
            out->push_back(char(0xC0 | (c >> 6)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out->push_back(char(0xE0 | (c >> 12)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        } else {
            out->push_back(char(0xF0 | (c >> 18)));
            out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out->push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

void decodeUtf8(std::string_view bytes, std::u32string *out)
{
    out->clear();
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = b[i];
        if (lead < 0x80) {
            out->push_back(lead);
            ++i;
        } else if (lead < 0xE0) {
            out->push_back(char32_t((lead & 0x1F) << 6 | (b[i + 1] & 0x3F)));
            i += 2;
        } else if (lead < 0xF0) {
            out->push_back(char32_t((lead & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F)));
            i += 3;
        } else {
            out->push_back(char32_t((lead & 0x07) << 18 | (b[i + 1] & 0x3F) << 12 | (b[i + 2] & 0x3F) << 6 | (b[i + 3] & 0x3F)));
            i += 4;
        }
    }
}

} // namespace

std::u32string_view Workbook::foldedSharedText(int index, WildcardMatcher::Options options)
{
    ooxml::SharedStrings *strings = m_doc.sharedStrings();
    if (!strings || index < 0 || index >= strings->size())
        return {};
    forgetChangedSharedTexts(*strings);
    if (options != m_foldOptions) {
        m_foldOptions = options;
        m_foldedEntries.clear();
        m_foldedChars.clear();
    }
    if (std::size_t(index) >= m_foldedEntries.size())
        m_foldedEntries.resize(std::size_t(strings->size()));
    thread_local std::u32string folded;
    FoldedEntry &entry = m_foldedEntries[std::size_t(index)];
    if (entry.offset != NotFolded) {
        decodeUtf8(std::string_view(m_foldedChars).substr(entry.offset, entry.length), &folded);
        return folded;
    }
    const std::string text = strings->text(index);
    WildcardMatcher::fold(QString::fromUtf8(text.data(), qsizetype(text.size())), options, &folded);
    const std::size_t offset = m_foldedChars.size();
    appendUtf8(folded, &m_foldedChars);
    entry = {std::uint32_t(offset), std::uint32_t(m_foldedChars.size() - offset)};
    return folded;
}

SearchTexts &Workbook::searchTexts(const ooxml::Worksheet &sheet, WildcardMatcher::Options options)
{
    std::unique_ptr<SearchTexts> &texts = m_searchTexts[&sheet];
    if (!texts)
        texts = std::make_unique<SearchTexts>();
    texts->update(sheet, options);
    return *texts;
}

CellFormats &Workbook::cellFormats()
{
    if (!m_formats)
        m_formats = std::make_unique<CellFormats>(m_doc);
    return *m_formats;
}

SheetSelection &Workbook::selection(int sheetPosition)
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

ole::Variant Workbook::dispatch(const ole::Invocation &invocation)
{
    checkOpen();
    return members().invoke(*this, invocation);
}

QString Workbook::hookFile(const ole::Invocation &invocation) const
{
    if (invocation.name.compare(QLatin1String("SaveAs"), Qt::CaseInsensitive) == 0) {
        const QString target = fileNameArgument(invocation);
        if (!target.isEmpty())
            return target;
    }
    return fullName();
}

} // namespace sheet
