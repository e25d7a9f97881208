#include "sheetserver/model/CellEntry.h"

#include "sheetserver/model/Errors.h"

#include "platform/rtl/FloatText.h"
#include "sheetserver/model/DisplayText.h"
#include "sheetserver/model/ReplaceEntry.h"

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
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// What the application checks before it takes a typed formula: text after "=", quotes closed,
// brackets and parentheses balanced, and no operator left dangling at the end.
bool plausibleFormula(const QString &body)
{
    if (body.trimmed().isEmpty())
        return false;
    int parens = 0, brackets = 0, braces = 0;
    bool inString = false, inQuoted = false;
    for (QChar c : body) {
        if (inString) {
            inString = c != QLatin1Char('"');
            continue;
        }
        if (inQuoted) {
            inQuoted = c != QLatin1Char('\'');
            continue;
        }
        switch (c.unicode()) {
        case '"': inString = true; break;
        case '\'': inQuoted = true; break;
        case '(': ++parens; break;
        case ')': if (--parens < 0) return false; break;
        case '[': ++brackets; break;
        case ']': if (--brackets < 0) return false; break;
        case '{': ++braces; break;
        case '}': if (--braces < 0) return false; break;
        default: break;
        }
    }
    if (inString || inQuoted || parens || brackets || braces)
        return false;
    const QChar last = body.trimmed().back();
    return !QStringLiteral("+-*/^&=<>,(").contains(last);
}

void check(const ooxml::Result &r)
{
    if (r)
        return;
    if (r.code() == ooxml::Result::PartOfArray)
        raiseAppError(QStringLiteral("You can't change part of an array."));
    raiseAppError(r.message());
}

void enterText(ooxml::Worksheet &sheet, ooxml::CellRef ref, const QString &text)
{
    if (text.size() > MaxCellText)
        raiseAppError(QStringLiteral("Application-defined or object-defined error"));
    const QByteArray bytes = text.toUtf8();
    check(sheet.setText(ref, std::string_view(bytes.constData(), std::size_t(bytes.size()))));
}

} // namespace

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
    const pugi::xml_node cell = sheet.cellNode(ref);
    const std::string formula = sheet.formula(ref, cell);
    if (!formula.empty())
        return utf8(formula);
    if (!cell)
        return QString();
    const ooxml::CellValue v = sheet.value(cell);
    switch (v.type) {
    case ooxml::CellValue::Type::Number: return FloatToStr(v.number);
    case ooxml::CellValue::Type::Boolean: return v.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case ooxml::CellValue::Type::Text:
    case ooxml::CellValue::Type::Error: return utf8(v.text);
    case ooxml::CellValue::Type::Empty: break;
    }
    return QString();
}

QString cellText(const ooxml::Worksheet &sheet, ooxml::CellRef ref)
{
    const ooxml::CellValue v = sheet.value(ref);
    switch (v.type) {
    case ooxml::CellValue::Type::Number: return generalNumberText(v.number);
    case ooxml::CellValue::Type::Boolean: return v.boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case ooxml::CellValue::Type::Text:
    case ooxml::CellValue::Type::Error: return utf8(v.text);
    case ooxml::CellValue::Type::Empty: break;
    }
    return QString();
}

void enterValue(ooxml::Worksheet &sheet, ooxml::CellRef ref, const ole::Variant &value)
{
    using T = ole::Variant::Type;
    switch (value.type()) {
    case T::Empty:
    case T::Null:
        check(sheet.clearContents(ref));
        return;
    case T::Bool:
        check(sheet.setBoolean(ref, value.toBool()));
        return;
    case T::Int16:
    case T::Int32:
    case T::Int64:
    case T::Double:
    case T::Currency:
        check(sheet.setNumber(ref, value.toDouble()));
        return;
    case T::Date:
        check(sheet.setNumber(ref, value.dateValue()));
        return;
    case T::String:
        break;
    default:
        raiseAppError(QStringLiteral("Application-defined or object-defined error"));
    }
    const QString text = value.toString();
    if (text.isEmpty()) {
        check(sheet.clearContents(ref));
        return;
    }
    if (text.startsWith(QLatin1Char('\''))) {
        enterText(sheet, ref, text.mid(1));
        return;
    }
    if (text.size() > 1 && text.startsWith(QLatin1Char('='))) {
        const QString body = text.mid(1);
        if (!plausibleFormula(body))
            raiseAppError(QStringLiteral("Application-defined or object-defined error"));
        const QByteArray bytes = body.toUtf8();
        check(sheet.setFormula(ref, std::string_view(bytes.constData(), std::size_t(bytes.size()))));
        return;
    }
    if (const auto number = typedNumber(text)) {
        check(sheet.setNumber(ref, *number));
        return;
    }
    if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) {
        check(sheet.setBoolean(ref, text.size() == 4));
        return;
    }
    enterText(sheet, ref, text);
}

} // namespace sheet
