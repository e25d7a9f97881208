#include "sheetserver/model/CellEntry.h"

#include "sheetserver/model/Errors.h"

#include "sheetserver/model/CellFormats.h"

#include "platform/rtl/FloatText.h"
#include "sheetserver/model/DisplayText.h"
#include "sheetserver/model/FormulaCheck.h"
#include "sheetserver/model/ReplaceEntry.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/TextEscape.h"

#include <cmath>
#include <cstring>

namespace sheet {

namespace {

// The application's cell error numbers, reported as Error 0x800A0000 + number.
struct ErrorLiteral
{
    const char *text;
    int number;
};
constexpr ErrorLiteral kErrors[] = {{"#NULL!", 2000}, {"#DIV/0!", 2007}, {"#VALUE!", 2015}, {"#REF!", 2023},
                                    {"#NAME?", 2029}, {"#NUM!", 2036},   {"#N/A", 2042},    {"#GETTING_DATA", 2043}};

constexpr int MaxCellText = 32767;

QString utf8(const std::string &s)
{
    return ooxml::textFromUtf8(s);
}

void check(const ooxml::Result &r, WorkbookSession &book, int sheetPosition, ooxml::CellRef ref)
{
    if (r)
        return;
    if (r.code() == ooxml::Result::PartOfArray)
        raisePartOfArray(cellPlace(book, sheetPosition, ref));
    raiseAppError(r.message());
}

// A formula is stored as it reads, without escapes.
void requireStorableFormula(const QString &formula, const QString &place)
{
    requireStorableText(formula, QStringLiteral("The formula in %1").arg(place));
}

// What a formula entered into the cell changes: a Replace changes the cell's formula, whose
// problems the changed text may keep. What is typed is checked on its own, as the application
// checks it.
std::string formulaBefore(const ooxml::Worksheet &sheet, ooxml::CellRef ref, EntryMode mode)
{
    const std::string shown = mode == EntryMode::Replaced ? sheet.formula(ref) : std::string();
    return shown.empty() ? shown : shown.substr(1); // without the "=" it is shown with
}

[[noreturn]] void refuseEntry()
{
    raiseAppError(QStringLiteral("Application-defined or object-defined error"));
}

} // namespace

void raisePartOfArray(const QString &place)
{
    // The application's message names no cell; a run's error row must say which one it was.
    raiseAppError(QStringLiteral("You can't change part of an array (%1).").arg(place));
}

ole::Variant cellValue(const ooxml::Worksheet &sheet, ooxml::CellRef ref)
{
    const ooxml::CellValue v = sheet.value(ref);
    switch (v.type) {
    case ooxml::CellValue::Type::Number: return ole::Variant(v.number);
    case ooxml::CellValue::Type::Text: return ole::Variant(utf8(v.text));
    case ooxml::CellValue::Type::Boolean: return ole::Variant(v.boolean);
    case ooxml::CellValue::Type::Error:
        for (const ErrorLiteral &e : kErrors)
            if (v.text == e.text)
                return ole::Variant::error(HRESULT(0x800A0000u + unsigned(e.number)));
        return ole::Variant::error(HRESULT(0x800A0000u + 2015u));
    case ooxml::CellValue::Type::Empty: break;
    }
    return ole::Variant();
}

QString cellFormula(const ooxml::Worksheet &sheet, ooxml::CellRef ref)
{
    const ooxml::Worksheet::Content content = sheet.content(ref);
    if (!content.formula.empty())
        return utf8(content.formula);
    const ooxml::CellValue &v = content.value;
    switch (v.type) {
    case ooxml::CellValue::Type::Number: return FloatToStr(v.number);
    case ooxml::CellValue::Type::Boolean: return v.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case ooxml::CellValue::Type::Text:
    case ooxml::CellValue::Type::Error: return utf8(v.text);
    case ooxml::CellValue::Type::Empty: break;
    }
    return QString();
}

QString cellText(const ooxml::Worksheet &sheet, ooxml::CellRef ref, CellFormats &formats)
{
    const ooxml::CellValue v = sheet.value(ref);
    if (v.type == ooxml::CellValue::Type::Empty)
        return QString();
    const CellFormatInfo &format = formats.info(v.style);
    switch (v.type) {
    case ooxml::CellValue::Type::Number:
        return displayNumber(v.number, format.numFmtId, format.formatCode, formats.displayOptions());
    case ooxml::CellValue::Type::Boolean: return displayBoolean(v.boolean);
    case ooxml::CellValue::Type::Text: return displayString(utf8(v.text), format.numFmtId, format.formatCode);
    case ooxml::CellValue::Type::Error: return utf8(v.text);
    case ooxml::CellValue::Type::Empty: break;
    }
    return QString();
}

namespace {

// What entering text into the cell makes of it: a cell formatted as text keeps it as text, and
// Replace keeps a quote-prefixed cell's text as text.
TypedEntry typedEntry(const ooxml::Worksheet &sheet, const CellFormatInfo &format, ooxml::CellRef ref, const QString &text,
                      EntryMode mode)
{
    EntryContext context;
    context.textFormat = format.isText();
    context.quotePrefix = mode == EntryMode::Replaced && format.quotePrefix && sheet.value(ref).type == ooxml::CellValue::Type::Text;
    return entryFromTypedText(text, context);
}

bool enterTypedText(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref, const QString &text, EntryMode mode,
                    const HeaderRenames &renames = {});

// Replace changes the text of an array formula, which stays one (in the cell that holds it); a
// formula typed over a one-cell array makes a plain formula of it, as pressing Enter does.
bool keepsArray(const ooxml::Worksheet &sheet, ooxml::CellRef ref, EntryMode mode)
{
    return mode == EntryMode::Replaced && sheet.arrayFormulaCell(ref) == ref;
}

void enterVariant(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref, const ole::Variant &value)
{
    ooxml::Worksheet &sheet = book.sheetPart(sheetPosition);
    using T = ole::Variant::Type;
    switch (value.type()) {
    case T::Empty:
    case T::Null:
        check(sheet.clearContents(ref), book, sheetPosition, ref);
        return;
    case T::Bool:
        check(sheet.setBoolean(ref, value.toBool()), book, sheetPosition, ref);
        return;
    case T::Int16:
    case T::Int32:
    case T::Int64:
    case T::Double:
    case T::Currency:
        check(sheet.setNumber(ref, value.toDouble()), book, sheetPosition, ref);
        return;
    case T::Date:
        check(sheet.setNumber(ref, value.dateValue()), book, sheetPosition, ref);
        return;
    case T::String:
        enterTypedText(book, sheetPosition, ref, value.toString(), EntryMode::Typed);
        return;
    default:
        refuseEntry();
    }
}

bool enterTypedText(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref, const QString &text, EntryMode mode,
                    const HeaderRenames &renames)
{
    ooxml::Worksheet &sheet = book.sheetPart(sheetPosition);
    CellFormats &formats = book.cellFormats();
    const bool typed = mode == EntryMode::Typed;
    const int xf = sheet.styleIndex(ref);
    const CellFormatInfo format = formats.info(xf);
    const TypedEntry entry = typedEntry(sheet, format, ref, text, mode);

    const auto done = [&](const ooxml::Result &r) {
        if (typed)
            check(r, book, sheetPosition, ref);
        return bool(r);
    };
    const auto refuse = [&] {
        if (typed)
            refuseEntry();
        return false;
    };
    const std::string bytes = ooxml::textToUtf8(entry.text);
    const std::string_view utf8(bytes);
    ooxml::Result r;
    int newXf = xf;
    switch (entry.kind) {
    case TypedEntry::Kind::Empty:
        return done(sheet.clearContents(ref));
    case TypedEntry::Kind::Text:
        if (entry.text.size() > MaxCellText)
            return refuse();
        r = sheet.setText(ref, utf8);
        break;
    case TypedEntry::Kind::Formula:
        requireStorableFormula(entry.text, cellPlace(book, sheetPosition, ref));
        requireValidCellFormula(book, sheetPosition, ref, utf8, renames, formulaBefore(sheet, ref, mode));
        r = keepsArray(sheet, ref, mode) ? sheet.setArrayFormula(ref, utf8) : sheet.setFormula(ref, utf8);
        break;
    case TypedEntry::Kind::Number:
        r = sheet.setNumber(ref, entry.number);
        if (r && entry.numFmtId && format.numFmtId == 0)
            newXf = formats.withNumberFormat(newXf, entry.numFmtId);
        break;
    case TypedEntry::Kind::Boolean:
        r = sheet.setBoolean(ref, entry.boolean);
        break;
    case TypedEntry::Kind::Error:
        r = sheet.setError(ref, utf8);
        break;
    }
    if (!done(r))
        return false;
    // The quote prefix belongs to the text entered with it; any other entry drops it.
    newXf = formats.withQuotePrefix(newXf, entry.quotePrefix);
    if (newXf != xf)
        sheet.setStyleIndex(ref, newXf);
    return true;
}

// A hyperlink on the cell whose display text was the text the cell showed shows the new text
// after an entry; one with a display text of its own keeps it. The old text is read only where
// a link keeps a display text, which a sheet without links never has.
class LinkDisplay
{
public:
    LinkDisplay(WorkbookSession &book, int sheetPosition, ooxml::CellRef ref)
        : m_sheet(book.sheetPart(sheetPosition)), m_formats(book.cellFormats()), m_ref(ref)
    {
        if (m_sheet.hasHyperlinkDisplay(ref))
            m_old = cellText(m_sheet, ref, m_formats).toStdString();
    }
    void follow()
    {
        if (m_old)
            m_sheet.followHyperlinkDisplay(m_ref, *m_old, cellText(m_sheet, m_ref, m_formats).toStdString());
    }

private:
    ooxml::Worksheet &m_sheet;
    CellFormats &m_formats;
    ooxml::CellRef m_ref;
    std::optional<std::string> m_old;
};

} // namespace

void enterValue(WorkbookSession &book, int sheet, ooxml::CellRef ref, const ole::Variant &value)
{
    LinkDisplay link(book, sheet, ref);
    enterVariant(book, sheet, ref, value);
    link.follow();
}

bool enterText(WorkbookSession &book, int sheet, ooxml::CellRef ref, const QString &text, EntryMode mode,
               const HeaderRenames &renames)
{
    LinkDisplay link(book, sheet, ref);
    if (!enterTypedText(book, sheet, ref, text, mode, renames))
        return false;
    link.follow();
    return true;
}

void checkFormulaEntry(WorkbookSession &book, int sheet, ooxml::CellRef ref, const QString &text, EntryMode mode,
                       const HeaderRenames &renames)
{
    // Only a text that opens with "=" can make a formula; most replaced texts are passed at once.
    if (!text.startsWith(QLatin1Char('=')))
        return;
    const ooxml::Worksheet &part = book.sheetPart(sheet);
    const TypedEntry entry = typedEntry(part, book.cellFormats().info(part.styleIndex(ref)), ref, text, mode);
    if (entry.kind == TypedEntry::Kind::Formula) {
        requireStorableFormula(entry.text, cellPlace(book, sheet, ref));
        requireValidCellFormula(book, sheet, ref, entry.text.toStdString(), renames, formulaBefore(part, ref, mode));
    }
}

bool entersFormula(WorkbookSession &book, int sheet, ooxml::CellRef ref, const QString &text, EntryMode mode)
{
    const ooxml::Worksheet &part = book.sheetPart(sheet);
    return typedEntry(part, book.cellFormats().info(part.styleIndex(ref)), ref, text, mode).kind == TypedEntry::Kind::Formula;
}

} // namespace sheet
