/*
 * Gives Workbook.PivotCaches and PivotCache objects their members. A database source always
 * travels as text: parseSource reads what the caller wrote, and sourceText writes the canonical
 * R1C1 form, which is both what SourceData returns and what hasWorksheetSource compares.
 * worksheetSourceOf reads a definition's worksheetSource element into a RangeSource, and
 * setWorksheetSource writes one back, keeping the relationship for another workbook. A cache from
 * Create holds only its source text. attachTo writes that text into the pivot table's definition,
 * or into a copy of it when other tables share the definition, and from then on the cache names
 * that part.
 */
#include "sheetserver/model/PivotCache.h"

#include "sheetserver/model/Connections.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/ConnectionsPart.h"
#include "sheetserver/ooxml/PartName.h"
#include "sheetserver/ooxml/PivotCacheDefinition.h"

#include <QRegularExpression>

namespace sheet {

namespace {

// The message most failures here raise, whether the argument, the source type or the part is at
// fault.
const QString ObjectError = QStringLiteral("Application-defined or object-defined error");

// pugixml values are UTF-8 and a missing attribute reads as an empty string, which comes back as
// an empty QString.
QString textOf(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// A database source: a range of a worksheet, or a name; of this workbook or of another one.
struct RangeSource
{
    QString workbook; // the other workbook's path; empty for this one
    QString sheet;    // as the workbook spells it; empty for a name
    // Left invalid when the source is a name, or when the stored reference does not parse.
    ooxml::CellRange cells;
    std::string rawRef; // a reference the file holds that we do not read (whole columns)
    // A defined name; when set, sheet and cells are not used.
    QString name;
};

// A sheet name as references write it ("[Book.xlsx]Sheet" for another workbook's): quoted when
// it holds anything but letters, digits, underscores, periods and the brackets around a
// workbook's name, or starts with a digit.
QString sheetPrefix(const QString &sheet)
{
    // No sheet gives no prefix, so r1c1Text yields a bare "R1C1:R10C3".
    if (sheet.isEmpty())
        return QString();
    // A name that starts with a digit, or holds a space or another sign, is quoted: "My data"
    // gives "'My data'!", and "It's" gives "'It''s'!", because inner quotes are doubled.
    bool plain = !sheet.front().isDigit();
    for (const QChar c : sheet)
        plain = plain && (c.isLetterOrNumber() || QStringLiteral("_.[]").contains(c));
    if (plain)
        return sheet + QLatin1Char('!');
    QString quoted = sheet;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QStringLiteral("'!");
}

// "Sheet!R1C1:R10C3" (the application's form of a range source), "R1C1" for one cell.
QString r1c1Text(const QString &sheet, const std::string &ref)
{
    // Whole-column references such as "A:C" do not parse into a cell range, so they are written
    // back as the file holds them, after the sheet prefix.
    const ooxml::CellRange cells = ooxml::CellRange::parse(ref);
    if (!cells.first.isValid())
        return sheetPrefix(sheet) + QString::fromStdString(ref);
    // "A1:C10" gives "R1C10"-style numbers row first: row 1, column 1 to row 10, column 3, that is
    // "R1C1:R10C3".
    QString text = QStringLiteral("R%1C%2").arg(cells.first.row).arg(cells.first.column);
    if (!cells.isSingleCell())
        text += QStringLiteral(":R%1C%2").arg(cells.last.row).arg(cells.last.column);
    return sheetPrefix(sheet) + text;
}

// A range in R1C1 ("R1C1:R10C3") or A1 ("$A$1:$C$10") form; an invalid range otherwise.
ooxml::CellRange parseRange(QString text)
{
    // Case-insensitive, so "r1c1:r10c3" is accepted too; the second corner is optional.
    static const QRegularExpression r1c1(QStringLiteral("^R(\\d+)C(\\d+)(?::R(\\d+)C(\\d+))?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = r1c1.match(text); m.hasMatch()) {
        ooxml::CellRange cells{{m.captured(1).toInt(), m.captured(2).toInt()}, {}};
        cells.last = m.capturedLength(3) ? ooxml::CellRef{m.captured(3).toInt(), m.captured(4).toInt()} : cells.first;
        if (!cells.first.isValid() || !cells.last.isValid())
            return {};
        // The corners are ordered, so "R10C3:R1C1" becomes R1C1:R10C3, the same range that
        // sourceText writes for either spelling.
        return {{std::min(cells.first.row, cells.last.row), std::min(cells.first.column, cells.last.column)},
                {std::max(cells.first.row, cells.last.row), std::max(cells.first.column, cells.last.column)}};
    }
    // A1 form: "$a$1:$c$10" loses its dollars and is upper-cased to "A1:C10" before
    // CellRange::parse reads it.
    text.remove(QLatin1Char('$'));
    const QByteArray bytes = text.toUpper().toLatin1();
    return ooxml::CellRange::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Reads a source text as the application takes it: a range with its sheet ("Data!R1C1:R10C3",
// "'My data'!A1:C10"), a range of the active sheet, a defined name of the workbook, or a range
// or name of another workbook ("'/data/[Book.xlsx]Sheet1'!R1C1:R9C2", "'/data/Book.xlsx'!Name").
RangeSource parseSource(WorkbookSession &book, const QString &text)
{
    const QString t = text.trimmed();
    RangeSource source;
    // The last '!' separates the reference, so a quoted sheet name that holds '!' stays whole.
    const qsizetype bang = t.lastIndexOf(QLatin1Char('!'));
    QString sheet;
    if (bang >= 0) {
        sheet = t.left(bang);
        // "'My data'" becomes "My data" and doubled quotes become single again, mirroring
        // sheetPrefix.
        if (sheet.size() >= 2 && sheet.startsWith(QLatin1Char('\'')) && sheet.endsWith(QLatin1Char('\'')))
            sheet = sheet.mid(1, sheet.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        source.cells = parseRange(t.mid(bang + 1));
        const qsizetype open = sheet.indexOf(QLatin1Char('[')), close = sheet.indexOf(QLatin1Char(']'));
        // "[ThisBook.xlsx]Sheet" names a sheet of this workbook.
        if (open == 0 && close > 1 && sheet.mid(1, close - 1).compare(book.name(), Qt::CaseInsensitive) == 0) {
            sheet = sheet.mid(close + 1);
        } else if (open >= 0 && close > open + 1 && close + 1 < sheet.size() && source.cells.first.isValid()) {
            source.workbook = sheet.left(open) + sheet.mid(open + 1, close - open - 1);
            source.sheet = sheet.mid(close + 1);
            return source;
        }
        // Another workbook's name: no bracket, a path separator in the part before '!', and a
        // non-empty part after it that is not a range. "'/data/Book.xlsx'!Total" gives workbook
        // "/data/Book.xlsx" and name "Total".
        if (open < 0 && (sheet.contains(QLatin1Char('/')) || sheet.contains(QLatin1Char('\\'))) && !source.cells.first.isValid() &&
            !t.mid(bang + 1).isEmpty()) {
            source.workbook = sheet;
            source.name = t.mid(bang + 1);
            return source;
        }
        bool found = false;
        // The match ignores case, and the sheet is stored as the workbook spells it, so "data!A1"
        // and "Data!A1" give the same sourceText.
        for (int p : book.worksheetPositions())
            if (book.sheetName(p).compare(sheet, Qt::CaseInsensitive) == 0) {
                source.sheet = book.sheetName(p);
                found = true;
            }
        // A sheet-qualified name such as "Data!Total" is refused, as is a sheet that does not
        // exist.
        if (!found || !source.cells.first.isValid())
            raiseAppError(QStringLiteral("Reference isn't valid."));
        return source;
    }
    // Without '!', a bare range is taken on the active sheet.
    source.cells = parseRange(t);
    if (source.cells.first.isValid()) {
        source.sheet = book.sheetName(book.activeSheet());
        return source;
    }
    // Only workbook-level names count; a name scoped to a sheet (localSheetId set) does not match
    // here.
    for (const ooxml::DefinedName &n : book.document().workbook().definedNames())
        if (n.localSheetId < 0 && QString::fromStdString(n.name).compare(t, Qt::CaseInsensitive) == 0) {
            source.name = QString::fromStdString(n.name);
            return source;
        }
    raiseAppError(QStringLiteral("Reference isn't valid."));
}

// The canonical text of a source, shared by SourceData, created caches and the sameness test in
// hasWorksheetSource.
QString sourceText(const RangeSource &s)
{
    if (s.workbook.isEmpty())
        return s.name.isEmpty() ? r1c1Text(s.sheet, s.cells.first.isValid() ? s.cells.toString() : s.rawRef) : s.name;
    if (!s.name.isEmpty())
        return sheetPrefix(s.workbook) + s.name;
    // The path is split at its last separator of either kind to bracket the file name.
    // "/data/Book.xlsx" with sheet "Sheet1" gives "'/data/[Book.xlsx]Sheet1'!R1C1:R9C2", quoted
    // because of the '/'; a bare "Book.xlsx" gives an unquoted "[Book.xlsx]Sheet1!…".
    const qsizetype slash = std::max(s.workbook.lastIndexOf(QLatin1Char('/')), s.workbook.lastIndexOf(QLatin1Char('\\')));
    return r1c1Text(s.workbook.left(slash + 1) + QLatin1Char('[') + s.workbook.mid(slash + 1) + QLatin1Char(']') + s.sheet,
                    s.cells.toString());
}

// Relationship targets of other workbooks: a drive path is written as a file URI.
QString pathOfTarget(const QString &target)
{
    if (!target.startsWith(QStringLiteral("file:///"), Qt::CaseInsensitive))
        return target;
    const QString rest = target.mid(8);
    return rest.size() >= 2 && rest[1] == QLatin1Char(':') ? rest : QLatin1Char('/') + rest;
}
QString targetOfPath(const QString &path)
{
    return path.size() >= 3 && path[1] == QLatin1Char(':') ? QStringLiteral("file:///") + path : path;
}

ooxml::PivotCacheDefinition definitionOf(WorkbookSession &book, const std::string &part)
{
    // Raises an application error instead of returning when the part cannot be had.
    ooxml::Result error;
    ooxml::XmlPart *xml = book.document().document().part(part, &error);
    if (!xml)
        raiseAppError(error ? ObjectError : error.message());
    return ooxml::PivotCacheDefinition(*xml);
}

// The worksheet source of a cache definition part.
RangeSource worksheetSourceOf(WorkbookSession &book, ooxml::PivotCacheDefinition &def)
{
    const pugi::xml_node ws = def.worksheetSource(false);
    RangeSource s;
    s.name = textOf(ws.attribute("name").value());
    // A name wins: ref and sheet are read only when the element has no name attribute.
    if (s.name.isEmpty()) {
        s.sheet = textOf(ws.attribute("sheet").value());
        s.cells = ooxml::CellRange::parse(ws.attribute("ref").value());
        // Kept alongside cells so that a reference CellRange cannot read still round-trips through
        // sourceText.
        s.rawRef = ws.attribute("ref").value();
    }
    // An r:id in either the transitional or the strict namespace marks another workbook; a
    // dangling id is reported as the workbook "#REF".
    if (const pugi::xml_attribute id = ooxml::attributeNS(ws, "id", ooxml::ns::Relationships, ooxml::ns::RelationshipsStrict)) {
        const auto rel = book.document().document().relationships(def.part().partName()).byId(id.value());
        s.workbook = rel ? pathOfTarget(QString::fromStdString(rel->target)) : QStringLiteral("#REF");
    }
    return s;
}

// True when a cache definition's source is that range or name already.
bool hasWorksheetSource(WorkbookSession &book, ooxml::PivotCacheDefinition &def, const RangeSource &s)
{
    // Only a worksheet-type source with a worksheetSource element can match, and both sides pass
    // through sourceText, so "$A$1:$C$10" on the active sheet equals the stored "Sheet1"
    // R1C1:R10C3 when Sheet1 is active.
    return def.sourceType() == "worksheet" && def.worksheetSource(false) &&
           sourceText(worksheetSourceOf(book, def)) == sourceText(s);
}

// Gives a worksheet source to a cache definition; true when that changed it.
bool setWorksheetSource(WorkbookSession &book, ooxml::PivotCacheDefinition &def, const RangeSource &s)
{
    // A definition that has this source already is left untouched, so a file is not rewritten nor
    // its refresh flag set for nothing.
    if (hasWorksheetSource(book, def, s))
        return false;
    ooxml::Relationships &rels = book.document().document().relationships(def.part().partName());
    // Used for a new link when the definition had none; an existing relationship passes its own
    // type on instead.
    std::string linkType = std::string(ooxml::reltype::TransitionalBase) + "externalLinkPath";
    if (const pugi::xml_attribute id =
            ooxml::attributeNS(def.worksheetSource(false), "id", ooxml::ns::Relationships, ooxml::ns::RelationshipsStrict)) {
        if (const auto old = rels.byId(id.value()))
            linkType = old->type;
        // The old relationship goes whether or not the new source is external, so no unused
        // relationship is left behind.
        rels.remove(id.value());
    }
    pugi::xml_node source = def.cacheSource();
    const std::string ref = s.name.isEmpty() ? s.cells.toString() : std::string();
    const std::string sheet = s.sheet.toStdString(), name = s.name.toStdString();
    pugi::xml_node ws;
    // Turns any source into a worksheet source: the connection and the consolidation element of
    // external or consolidation caches are removed.
    source.attribute("type").set_value("worksheet");
    source.remove_attribute("connectionId");
    if (pugi::xml_node consolidation = def.names().child(source, "consolidation"))
        source.remove_child(consolidation);
    ws = def.worksheetSource(true);
    // Every old attribute goes, so ref, sheet, name and the old r:id never mix with the new ones.
    while (ws.first_attribute())
        ws.remove_attribute(ws.first_attribute());
    if (!ref.empty()) {
        ws.append_attribute("ref").set_value(ref.c_str());
        ws.append_attribute("sheet").set_value(sheet.c_str());
    } else {
        ws.append_attribute("name").set_value(name.c_str());
    }
    // Only another workbook's source gets a relationship, whose target is the file URI or path
    // from targetOfPath.
    if (!s.workbook.isEmpty()) {
        const std::string id = rels.add(linkType, targetOfPath(s.workbook).toStdString(), true);
        std::string prefix = ooxml::prefixFor(def.part().root(), ooxml::ns::Relationships, ooxml::ns::RelationshipsStrict).value_or("");
        // The root has no prefix bound to the relationships namespace, so "r" is declared on it
        // before the r:id attribute is written.
        if (prefix.empty()) {
            def.part().root().append_attribute("xmlns:r").set_value(ooxml::ns::Relationships);
            prefix = "r:";
        }
        ws.append_attribute((prefix + "id").c_str()).set_value(id.c_str());
    }
    // The cached records still describe the old source, so the definition asks to be refreshed
    // when next opened.
    def.setRefreshOnLoad();
    return true;
}

constexpr auto kItem = ole::params({"Index"});
constexpr auto kCreate = ole::params({"SourceType", "SourceData", "Version"});
constexpr auto kSourceData = ole::params({"Index1", "Index2"});

} // namespace

ole::Variant PivotCaches::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<PivotCaches>;
    // Built once and shared by every PivotCaches object; each lambda works on the object passed
    // in.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Count"), {}, [](PivotCaches &c, const ole::Arguments &) {
            const ooxml::XmlNames &n = c.m_session->document().workbook().names();
            int count = 0;
            // Counts the pivotCache entries the workbook part lists, which is also the range Item
            // accepts.
            for (pugi::xml_node e = n.child(n.child(c.m_session->document().workbook().part().root(), "pivotCaches"), "pivotCache"); e;
                 e = n.next(e, "pivotCache"))
                ++count;
            return ole::Variant(count);
        });
        t.get(QStringLiteral("Item"), kItem, [](PivotCaches &c, const ole::Arguments &a) {
            ooxml::WorkbookPart &wb = c.m_session->document().workbook();
            const ooxml::XmlNames &n = wb.names();
            // Index is 1-based: the first entry brings it to 0. Zero or a negative index never
            // reaches 0 and ends in raiseBadIndex.
            int index = a[kItem["Index"]].toInt();
            for (pugi::xml_node e = n.child(n.child(wb.part().root(), "pivotCaches"), "pivotCache"); e; e = n.next(e, "pivotCache")) {
                if (--index != 0)
                    continue;
                const auto rel = c.m_session->document().document().relationships(c.m_session->document().workbookPartName()).byId(
                    ooxml::attributeNS(e, "id", ooxml::ns::Relationships, ooxml::ns::RelationshipsStrict).value());
                // An entry whose relationship is missing or names no part counts as a bad index
                // too.
                if (!rel || rel->part.empty())
                    break;
                // Each call makes a new PivotCache object for the same part; the objects hold no
                // state of their own beyond the part name.
                return ole::Variant(ole::DispatchPtr(std::make_shared<PivotCache>(c.m_session, rel->part)));
            }
            raiseBadIndex();
        });
        t.method(QStringLiteral("Create"), kCreate,
                 [](PivotCaches &c, const ole::Arguments &a) {
                     // Only a range or name of this workbook: an external source needs a live
                     // connection and consolidation ranges a wizard.
                     const ole::Variant &data = a[kCreate["SourceData"]];
                     // SourceType must be Database and SourceData present; anything else is
                     // refused before the source is read.
                     if (a[kCreate["SourceType"]].toInt() != pivotsource::Database || data.isMissing())
                         raiseAppError(ObjectError);
                     QString text;
                     // A Range object is turned into its address text, which parseSource reads
                     // like any other source.
                     if (data.type() == ole::Variant::Type::Dispatch) {
                         const ole::DispatchPtr range = data.toDispatch();
                         if (!range)
                             raiseAppError(ObjectError);
                         text = range->get(QStringLiteral("Address"), {true, true, 1, true}).toString();
                     } else {
                         text = data.toString();
                     }
                     const RangeSource source = parseSource(*c.m_session, text);
                     // The source is checked against the workbook now, but nothing is written
                     // until a table takes the cache in attachTo.
                     return ole::Variant(ole::DispatchPtr(PivotCache::created(c.m_session, sourceText(source))));
                 });
        return t;
    }();
    return table.invoke(*this, invocation);
}

std::shared_ptr<PivotCache> PivotCache::created(std::shared_ptr<WorkbookSession> session, QString sourceText)
{
    // The empty part name is what makes isCreated true.
    auto cache = std::make_shared<PivotCache>(std::move(session), std::string());
    cache->m_sourceText = std::move(sourceText);
    return cache;
}

int PivotCache::sourceType()
{
    // A created cache only ever holds a database source, since Create refuses any other type.
    if (isCreated())
        return pivotsource::Database;
    const std::string type = definitionOf(*m_session, m_part).sourceType();
    if (type == "external")
        return pivotsource::External;
    if (type == "consolidation")
        return pivotsource::Consolidation;
    if (type == "scenario")
        return pivotsource::Scenario;
    // "worksheet", a missing type or any other value counts as a database source.
    return pivotsource::Database;
}

unsigned PivotCache::connectionId()
{
    // Only an external cache has a connection; Connection and QueryType raise through here for
    // every other type.
    if (sourceType() != pivotsource::External)
        raiseAppError(ObjectError);
    return definitionOf(*m_session, m_part).cacheSource().attribute("connectionId").as_uint();
}

ole::Variant PivotCache::sourceData(const ole::Arguments &indexes)
{
    ole::Variant data;
    switch (sourceType()) {
    case pivotsource::Database:
        // A created cache answers with its stored text, which is already canonical.
        if (isCreated()) {
            data = m_sourceText;
        } else {
            ooxml::PivotCacheDefinition def = definitionOf(*m_session, m_part);
            data = sourceText(worksheetSourceOf(*m_session, def));
        }
        break;
    // The array has one row per range set and 1 + pages columns: with two ranges and one page
    // field, it is a 2×2 array of {ref1, item; ref2, item}.
    case pivotsource::Consolidation: {
        // One row per range: its reference, then its item of each page field.
        ooxml::PivotCacheDefinition def = definitionOf(*m_session, m_part);
        const ooxml::XmlNames &n = def.names();
        std::vector<pugi::xml_node> pages;
        for (pugi::xml_node p = n.child(n.child(n.child(def.cacheSource(), "consolidation"), "pages"), "page"); p; p = n.next(p, "page"))
            pages.push_back(p);
        const std::vector<pugi::xml_node> sets = def.rangeSets();
        ole::VariantList elements;
        for (pugi::xml_node set : sets) {
            elements.append(r1c1Text(textOf(set.attribute("sheet").value()), set.attribute("ref").value()));
            for (std::size_t k = 0; k < pages.size(); ++k) {
                // Attribute i1, i2, … gives the 0-based index of the set's item among that page's
                // pageItem elements: i1="0" picks the first.
                const pugi::xml_attribute item = set.attribute(("i" + std::to_string(k + 1)).c_str());
                pugi::xml_node pageItem = n.child(pages[k], "pageItem");
                for (unsigned i = item ? item.as_uint() : 0; pageItem && i > 0; --i)
                    pageItem = n.next(pageItem, "pageItem");
                // A missing index, or one past the page's last item, leaves that cell empty.
                elements.append(item && pageItem ? ole::Variant(textOf(pageItem.attribute("name").value())) : ole::Variant());
            }
        }
        // A consolidation cache without range sets is refused rather than given an empty array.
        if (sets.empty())
            raiseAppError(ObjectError);
        data = ole::Variant::array2D(std::int64_t(sets.size()), std::int64_t(pages.size()) + 1, elements);
        break;
    }
    default:
        // External sources answer through Connection; their SQL texts are not kept apart here.
        raiseAppError(ObjectError);
    }
    const ole::Arg row = kSourceData["Index1"], column = kSourceData["Index2"];
    // Without Index1 the whole value is returned, text for a database cache and the array for a
    // consolidation.
    if (!indexes.has(row))
        return data;
    if (data.type() != ole::Variant::Type::Array)
        raiseAppError(ObjectError);
    try {
        // Indexing errors from the array are reported as a bad subscript.
        return indexes.has(column) ? data.at(indexes[row].toInt(), indexes[column].toInt()) : data.at(indexes[row].toInt());
    } catch (const Exception &) {
        raiseAppError(QStringLiteral("Subscript out of range"), code::BadIndex);
    }
}

void PivotCache::setSourceData(const ole::Arguments &indexes, const ole::Variant &value)
{
    const int type = sourceType();
    const ole::Arg index1 = kSourceData["Index1"], index2 = kSourceData["Index2"];
    // An unindexed set on a database cache takes a new source; a created cache just keeps the
    // canonical text, and an existing one writes it into its definition.
    if (type == pivotsource::Database && !indexes.has(index1)) {
        const RangeSource source = parseSource(*m_session, value.toString());
        if (isCreated()) {
            m_sourceText = sourceText(source);
            return;
        }
        ooxml::PivotCacheDefinition def = definitionOf(*m_session, m_part);
        if (setWorksheetSource(*m_session, def, source))
            m_session->markChanged();
        return;
    }
    // A consolidation range by its row (SourceData(j, 1)); the page items stay.
    if (type != pivotsource::Consolidation || !indexes.has(index1) || (indexes.has(index2) && indexes[index2].toInt() != 1))
        raiseAppError(ObjectError);
    ooxml::PivotCacheDefinition def = definitionOf(*m_session, m_part);
    const std::vector<pugi::xml_node> sets = def.rangeSets();
    const int row = indexes[index1].toInt();
    // Rows are 1-based: with three range sets, 1 to 3 are accepted.
    if (row < 1 || std::size_t(row) > sets.size())
        raiseAppError(QStringLiteral("Subscript out of range"), code::BadIndex);
    const RangeSource source = parseSource(*m_session, value.toString());
    // A consolidation range must be a range of this workbook, not a name or another workbook's
    // range.
    if (!source.name.isEmpty() || !source.workbook.isEmpty())
        raiseAppError(QStringLiteral("Reference isn't valid."));
    pugi::xml_node set = sets[std::size_t(row) - 1];
    bool changed = ooxml::setAttributeText(set, "ref", source.cells.toString());
    // The call comes first in the || so that the sheet is written even when ref already changed.
    changed = ooxml::setAttributeText(set, "sheet", source.sheet.toStdString()) || changed;
    if (changed) {
        def.setRefreshOnLoad();
        m_session->markChanged();
    }
}

void PivotCache::attachTo(const std::string &pivotTablePart)
{
    ooxml::SpreadsheetDocument &doc = m_session->document();
    const std::string current = ooxml::cacheOfPivotTable(doc.document(), pivotTablePart);
    // An existing cache just repoints the table at its part, unless the table uses that part
    // already.
    if (!isCreated()) {
        if (ooxml::partname::equal(current, m_part))
            return;
        if (!ooxml::pointPivotTableAt(doc, pivotTablePart, m_part))
            raiseAppError(ObjectError);
        m_session->markChanged();
        return;
    }
    // A created cache's source goes into the table's current definition, so a table without one
    // cannot take it.
    if (current.empty())
        raiseAppError(ObjectError);
    // The text is read again against the workbook as it is now, so a sheet removed since Create
    // makes this raise.
    const RangeSource source = parseSource(*m_session, m_sourceText);
    bool shared = false;
    // Shared when any other table points at the same definition part.
    for (const std::string &table : ooxml::allPivotTables(doc))
        shared = shared || (!ooxml::partname::equal(table, pivotTablePart) &&
                            ooxml::partname::equal(ooxml::cacheOfPivotTable(doc.document(), table), current));
    std::string target = current;
    // Tables that share the definition keep it as it is; this table gets a copy of its own.
    if (shared) {
        ooxml::PivotCacheDefinition def = definitionOf(*m_session, current);
        // A shared definition that already has this source is kept as is, so no copy is made.
        if (!hasWorksheetSource(*m_session, def, source)) {
            target = ooxml::cloneCacheDefinition(doc, current);
            if (target.empty() || !ooxml::pointPivotTableAt(doc, pivotTablePart, target))
                raiseAppError(ObjectError);
            m_session->markChanged();
        }
    }
    // The copy, or the table's own definition, gets the source; for a shared definition that
    // already has it, nothing is written.
    ooxml::PivotCacheDefinition def = definitionOf(*m_session, target);
    if (setWorksheetSource(*m_session, def, source))
        m_session->markChanged();
    // From here the cache names a part, so isCreated is false and later reads come from the
    // definition.
    m_part = target;
}

ole::Variant PivotCache::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<PivotCache>;
    // Built once and shared by all PivotCache objects.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("SourceType"), {}, [](PivotCache &c, const ole::Arguments &) { return ole::Variant(c.sourceType()); });
        // SourceData(j, k) reads one element of a consolidation cache's array, as indexing the
        // returned array does.
        t.get(QStringLiteral("SourceData"), kSourceData, [](PivotCache &c, const ole::Arguments &a) { return c.sourceData(a); })
            .put(QStringLiteral("SourceData"), kSourceData,
                 [](PivotCache &c, const ole::Arguments &a, const ole::Variant &v) { c.setSourceData(a, v); });
        // connectionId raises for any cache that is not external, so the connection text is read
        // only for an external cache.
        t.get(QStringLiteral("Connection"), {}, [](PivotCache &c, const ole::Arguments &) {
            return ole::Variant(connectionText(*c.m_session, c.connectionId()));
        }).put(QStringLiteral("Connection"), {}, [](PivotCache &c, const ole::Arguments &, const ole::Variant &v) {
            setConnectionText(*c.m_session, c.connectionId(), v.toString());
        });
        t.get(QStringLiteral("QueryType"), {}, [](PivotCache &c, const ole::Arguments &) {
            return ole::Variant(connectionQueryType(*c.m_session, c.connectionId()));
        });
        // A recordset lives only in a running query; a file never holds one.
        t.get(QStringLiteral("Recordset"), {}, [](PivotCache &, const ole::Arguments &) -> ole::Variant { raiseAppError(ObjectError); });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
