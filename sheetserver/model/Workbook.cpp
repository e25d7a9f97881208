/*
 * Implements the scriptable workbook object. A table built once maps each member name to a lambda,
 * and dispatch() runs that table after checking that the workbook is open and that the caller may
 * use it. Child collections are built fresh on each access over the same session. Saving takes
 * this path: save() picks the target, saveAs() resolves the format, sets the workbook part's
 * content type and drops the code modules where needed, and writeTo() stores pending settings
 * before it writes or confirms the file. UpdateLinks is held here and compared with what the
 * package holds, so a value left unchanged never touches the workbook part.
 */
#include "sheetserver/model/Workbook.h"

#include "sheetserver/model/Connections.h"
#include "sheetserver/model/DocumentProperties.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/LinkSources.h"
#include "sheetserver/model/Names.h"
#include "sheetserver/model/PivotCache.h"
#include "sheetserver/model/Protection.h"
#include "sheetserver/model/Queries.h"
#include "sheetserver/model/VBProject.h"
#include "sheetserver/model/Worksheet.h"
#include "sheetserver/model/Worksheets.h"
#include "sheetserver/ooxml/ElementOrder.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace sheet {

namespace {

using Table = ole::MemberTable<Workbook>;

// The workbook formats we write: the application's format number, extension and content type.
struct Format
{
    int number;
    // Written without the leading dot; saveAs() appends it after a '.' and compares it against
    // QFileInfo::suffix().
    const char *extension;
    std::string_view contentType;
    // False makes saveAs() strip the vbaProject relationship and its part before writing.
    bool macros;
};
const Format kFormats[] = {
    {51, "xlsx", ooxml::contenttype::Workbook, false},      {52, "xlsm", ooxml::contenttype::WorkbookMacro, true},
    {54, "xltx", ooxml::contenttype::Template, false},      {53, "xltm", ooxml::contenttype::TemplateMacro, true},
    {55, "xlam", ooxml::contenttype::AddIn, true},
};

// Linear scan over the table; any number not listed, for example 56, gives nullptr, which saveAs()
// turns into the unsupported-format error.
const Format *formatByNumber(int number)
{
    for (const Format &f : kFormats)
        if (f.number == number)
            return &f;
    return nullptr;
}

// The suffix is compared without case, so "XLSM" finds the entry for 52, and "csv" finds nothing.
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
    // Any other text, including "userSet" or an empty attribute, maps to 1, the application's
    // user-setting value.
    if (text == "never")
        return 2;
    if (text == "always")
        return 3;
    return 1;
}

// Both Worksheets and Sheets answer with a new Worksheets object over this workbook's session.
ole::Variant worksheetsOf(Workbook &b)
{
    return ole::Variant(ole::DispatchPtr(std::make_shared<Worksheets>(b.session())));
}

// The handler reads only FileName and FileFormat from these.
constexpr auto kSaveAs = ole::params({"FileName", "FileFormat", "Password", "WriteResPassword", "ReadOnlyRecommended",
                                      "CreateBackup", "AccessMode", "ConflictResolution", "AddToMru", "TextCodepage",
                                      "TextVisualLayout", "Local"});
// SaveChanges defaults to false, so Close() with no arguments discards changes.
constexpr auto kClose = ole::params({{"SaveChanges", false}, "FileName", "RouteWorkbook"});
constexpr auto kUnprotect = ole::params({"Password"});
constexpr auto kLinkSources = ole::params({"Type"});
constexpr auto kChangeLink = ole::params({"Name", "NewName", "Type"});

const Table &members()
{
    // A function-local static, so the table is built on the first dispatch and shared by every
    // workbook afterwards.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.name()); });
        t.get(QStringLiteral("FullName"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.fullName()); });
        t.get(QStringLiteral("Path"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.session()->path()); });
        t.get(QStringLiteral("Saved"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.session()->isSaved()); })
            .put(QStringLiteral("Saved"), {}, [](Workbook &b, const ole::Arguments &, const ole::Variant &v) {
                // Only the flag changes; nothing is written to disk.
                b.session()->setSaved(v.toBool());
            });
        t.get(QStringLiteral("ReadOnly"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.session()->isReadOnly()); });
        t.method(QStringLiteral("Save"), {}, [](Workbook &b, const ole::Arguments &) {
            b.save();
            return ole::Variant();
        });
        t.method(QStringLiteral("SaveAs"), kSaveAs,
                 [](Workbook &b, const ole::Arguments &a) {
                     // raiseAppError is expected not to return; otherwise the missing FileName
                     // would be read on the next line.
                     if (!a.has(kSaveAs["FileName"]))
                         raiseAppError(QStringLiteral("SaveAs method of Workbook class failed"));
                     b.saveAs(a[kSaveAs["FileName"]].toString(), a[kSaveAs["FileFormat"]]);
                     return ole::Variant();
                 });
        t.method(QStringLiteral("Close"), kClose,
                 [](Workbook &b, const ole::Arguments &a) {
                     // No prompt ever: a workbook closed without SaveChanges True is not saved.
                     if (a.value(kClose["SaveChanges"]).toBool()) {
                         // With a FileName, the workbook is saved under that name before it is
                         // closed; the format then follows the name's extension.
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
            return ole::Variant(ole::DispatchPtr(std::make_shared<Names>(b.session())));
        });
        t.get(QStringLiteral("Sheets"), {}, [](Workbook &b, const ole::Arguments &) { return worksheetsOf(b); });
        t.get(QStringLiteral("VBProject"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<VBProject>(b.session())));
        });
        t.get(QStringLiteral("ActiveSheet"), {}, [](Workbook &b, const ole::Arguments &) {
            // Each read builds a new Worksheet for the session's active sheet position.
            return ole::Variant(b.worksheetObject(b.session()->activeSheet()));
        });
        t.method(QStringLiteral("Activate"), {}, [](Workbook &b, const ole::Arguments &) {
            b.session()->activate();
            return ole::Variant();
        });
        t.get(QStringLiteral("UpdateLinks"), {}, [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.updateLinks()); })
            .put(QStringLiteral("UpdateLinks"), {}, [](Workbook &b, const ole::Arguments &, const ole::Variant &v) {
                // The range is checked in setUpdateLinks(), so values outside 1..3 raise.
                b.setUpdateLinks(v.toInt());
            });
        t.method(QStringLiteral("Unprotect"), kUnprotect, [](Workbook &b, const ole::Arguments &a) {
            unprotectWorkbook(*b.session(), a[kUnprotect["Password"]]);
            return ole::Variant();
        });
        t.method(QStringLiteral("Protect"), kProtectWorkbook,
                 [](Workbook &b, const ole::Arguments &a) {
                     protectWorkbook(*b.session(), a);
                     return ole::Variant();
                 });
        t.get(QStringLiteral("ProtectWindows"), {},
              [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.session()->protectionFlag("lockWindows")); });
        t.get(QStringLiteral("ProtectStructure"), {},
              [](Workbook &b, const ole::Arguments &) { return ole::Variant(b.session()->protectionFlag("lockStructure")); });
        t.get(QStringLiteral("Connections"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Connections>(b.session())));
        });
        // Registered as a method rather than a property, unlike the other collections.
        t.method(QStringLiteral("PivotCaches"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<PivotCaches>(b.session())));
        });
        t.get(QStringLiteral("Queries"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Queries>(b.session())));
        });
        t.get(QStringLiteral("BuiltinDocumentProperties"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<DocumentProperties>(b.session(), true)));
        });
        t.get(QStringLiteral("CustomDocumentProperties"), {}, [](Workbook &b, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<DocumentProperties>(b.session(), false)));
        });
        t.method(QStringLiteral("LinkSources"), kLinkSources,
                 [](Workbook &b, const ole::Arguments &a) { return linkSources(*b.session(), a[kLinkSources["Type"]]); });
        t.method(QStringLiteral("ChangeLink"), kChangeLink,
                 [](Workbook &b, const ole::Arguments &a) {
                     changeLink(*b.session(), a[kChangeLink["Name"]].toString(), a[kChangeLink["NewName"]].toString(), a[kChangeLink["Type"]]);
                     return ole::Variant();
                 });
        return t;
    }();
    return table;
}

} // namespace

// The constructor is private, so make_shared is not usable here. The session is created first, and
// it is handed the workbook as its WorkbookObjects only once a shared_ptr owns the workbook,
// because workbookObject() relies on shared_from_this().
std::shared_ptr<Workbook> Workbook::create(std::weak_ptr<WorkbookHost> application, QString fullName, QString name, bool readOnly)
{
    std::shared_ptr<Workbook> book(
        new Workbook(std::make_shared<WorkbookSession>(std::move(application), std::move(fullName), std::move(name), readOnly)));
    book->m_session->setObjects(book);
    return book;
}

Workbook::Workbook(std::shared_ptr<WorkbookSession> session) : m_session(std::move(session)) {}

Workbook::~Workbook() = default;

void Workbook::load(const QString &path, const ole::Variant &password)
{
    m_session->load(path, password);
    ooxml::SpreadsheetDocument &doc = m_session->document();
    // The current and saved values start out equal, so applySettings() leaves the part alone until
    // UpdateLinks is actually changed.
    m_savedUpdateLinks = m_updateLinks = updateLinksFromText(doc.workbook().updateLinks());
}

ole::DispatchPtr Workbook::worksheetObject(int position)
{
    return std::make_shared<Worksheet>(m_session, position);
}

void Workbook::setUpdateLinks(int value)
{
    // For example, 0 or 4 raises; setting the value it already holds does not mark the workbook
    // changed.
    if (value < 1 || value > 3)
        raiseAppError(QStringLiteral("Unable to set the UpdateLinks property of the Workbook class"));
    if (value != m_updateLinks)
        m_session->markChanged();
    m_updateLinks = value;
}

// Workbook settings that live in the package go into the workbook part before a save; one
// that ends as the package had it leaves the part alone.
void Workbook::applySettings()
{
    // For example, a package opened with "never" (2), set to 3 and then back to 2, ends equal and
    // is not rewritten.
    if (m_updateLinks == m_savedUpdateLinks)
        return;
    // 1 is written as "userSet", so it does not vanish from the package.
    m_session->document().workbook().setUpdateLinks(m_updateLinks == 1 ? "userSet" : m_updateLinks == 2 ? "never" : "always");
    m_savedUpdateLinks = m_updateLinks;
}

void Workbook::writeTo(const QString &path)
{
    applySettings();
    ooxml::SpreadsheetDocument &doc = m_session->document();
    // QFileInfo equality compares the two paths, so the relative and absolute forms of one file
    // count as the same place.
    const bool samePlace = QFileInfo(path) == QFileInfo(doc.fileName());
    const auto failed = [](const ooxml::Result &r) {
        raiseAppError(QStringLiteral("The workbook could not be saved: %1").arg(r.message()));
    };
    // Nothing changed: the file on disk already is the workbook, while it is still the file
    // that was opened.
    if (samePlace && !doc.isModified()) {
        // The unmodified workbook is not rewritten; the package only confirms the file on disk is
        // still the one it opened, and raises otherwise.
        if (const ooxml::Result same = doc.document().package().checkSameFile(); !same)
            failed(same);
        m_session->setSaved(true);
        return;
    }
    const ooxml::Result r = samePlace ? doc.save() : doc.saveAs(path);
    // A save may drop shared strings no cell uses and renumber the others.
    m_session->dropSharedTexts();
    if (!r)
        failed(r);
    // Reached only on success, because failed() raises.
    m_session->setSaved(true);
}

void Workbook::save()
{
    m_session->checkOpen();
    // A read-only workbook cannot be saved in place.
    if (m_session->isReadOnly())
        raiseAppError(QStringLiteral("Cannot save as that name. Document was opened as read-only."));
    // For example, an unsaved "Book1" goes to <Documents>/Book1.xlsx through saveAs(), which also
    // applies the format and name checks.
    if (isNew()) {
        // A workbook never saved goes to the user's documents under its own name.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        saveAs(documents + QLatin1Char('/') + name() + QStringLiteral(".xlsx"), ole::Variant::missing());
        return;
    }
    writeTo(m_session->fullName());
}

void Workbook::saveAs(const QString &fileName, const ole::Variant &fileFormat)
{
    m_session->checkOpen();
    // Relative names resolve against the process's current directory.
    QString target = QFileInfo(fileName).absoluteFilePath();
    const Format *format = nullptr;
    if (!fileFormat.isMissing() && !fileFormat.isEmptyNullOrNothing()) {
        format = formatByNumber(fileFormat.toInt());
        // With a known format number, a name without a suffix gets that format's extension, for
        // example "report" with 52 becomes "report.xlsm". A suffix already present is kept as
        // given.
        if (format && QFileInfo(target).suffix().isEmpty())
            target += QLatin1Char('.') + QLatin1String(format->extension);
    } else {
        // With no format given, the suffix decides: no suffix means ".xlsx", and an unlisted one
        // such as ".csv" leaves format null.
        if (QFileInfo(target).suffix().isEmpty())
            target += QStringLiteral(".xlsx");
        format = formatByExtension(QFileInfo(target).suffix());
    }
    if (!format)
        raiseAppError(QStringLiteral("This file format is not supported: ") + QFileInfo(target).fileName());
    const auto app = m_session->application();
    // Only the file name is compared, not the folder, against the other open workbooks.
    if (app && app->isOtherWorkbookNamed(*m_session, QFileInfo(target).fileName()))
        raiseAppError(QStringLiteral("You cannot save this workbook with the same name as another open workbook "
                                     "or add-in. Choose a different name, or close the other workbook or add-in "
                                     "before saving."));

    ooxml::Document &doc = m_session->document().document();
    const std::string part = m_session->document().workbookPartName();
    // The workbook part's content type must match the chosen format before writeTo() writes the
    // package.
    doc.contentTypes().setOverride(part, format->contentType);
    if (!format->macros) {
        // A macro-free format cannot carry the code modules: they are left out, as the
        // application does when told to save without them.
        ooxml::Relationships &rels = doc.relationships(part);
        // Only the first vbaProject relationship is looked up; its target part is removed as well
        // when it names one.
        if (const auto vba = rels.firstOfType("vbaProject")) {
            rels.remove(vba->id);
            if (!vba->part.empty())
                doc.removePart(vba->part);
        }
    }
    writeTo(target);
    // The session takes the new name only after writeTo() returned, that is, after the write
    // succeeded.
    m_session->savedAs(target);
}

ole::Variant Workbook::dispatch(const ole::Invocation &invocation)
{
    m_session->checkOpen();
    // Closing a saved workbook loses nothing, so another client may (a program taking over the
    // open workbooks' names closes them).
    m_session->checkCallerMay(invocation, invocation.name.compare(QLatin1String("Close"), Qt::CaseInsensitive) == 0
                                              && m_session->isSaved());
    // The member runs inside the session's guard.
    return m_session->guardParts([&] { return members().invoke(*this, invocation); });
}

QString Workbook::hookFile(const ole::Invocation &invocation) const
{
    // For SaveAs with a file name, the hooks see the target file; otherwise they see the
    // workbook's current full name, which is empty for a workbook never saved.
    if (invocation.name.compare(QLatin1String("SaveAs"), Qt::CaseInsensitive) == 0) {
        const QString target = fileNameArgument(invocation);
        if (!target.isEmpty())
            return target;
    }
    return fullName();
}

} // namespace sheet
