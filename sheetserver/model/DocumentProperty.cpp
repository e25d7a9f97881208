/*
 * Reads and writes a workbook's document properties in its docProps parts through ooxml::DocProps,
 * built afresh from the session for each call. Built-in properties are rows of a fixed table: a
 * row's position is the index the object model uses, and the row names the part, namespace and
 * element that hold its value. Custom properties are entries of the custom part, addressed by
 * their position there. Values go in through xmlText, which turns a variant into the part's text
 * for a property type, and come out through valueFromXml, which turns that text back into a
 * variant.
 */
#include "sheetserver/model/DocumentProperty.h"

#include "platform/ole/OleErrors.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FloatText.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/DocProps.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

namespace sheet {

namespace {

using Part = ooxml::DocProps::Part;
using Type = DocumentProperty::PropertyType;

// One row of the built-in table: the name callers match, the type that Type reports, and where the
// value lives; ns is null for app-part rows and is passed on as an empty text.
struct Builtin
{
    const char *name;
    Type type;
    std::optional<Part> part; // none: a property workbooks never hold
    const char *ns;           // of a core element
    const char *local;
};

// The application's built-in properties, in its order and spelling (the position is the index
// callers use).
const Builtin kBuiltins[] = {
    {"Title", Type::String, Part::Core, ooxml::ns::DublinCore, "title"},
    {"Subject", Type::String, Part::Core, ooxml::ns::DublinCore, "subject"},
    {"Author", Type::String, Part::Core, ooxml::ns::DublinCore, "creator"},
    {"Keywords", Type::String, Part::Core, ooxml::ns::CoreProperties, "keywords"},
    {"Comments", Type::String, Part::Core, ooxml::ns::DublinCore, "description"},
    {"Template", Type::String, Part::App, nullptr, "Template"},
    {"Last author", Type::String, Part::Core, ooxml::ns::CoreProperties, "lastModifiedBy"},
    {"Revision number", Type::String, Part::Core, ooxml::ns::CoreProperties, "revision"},
    {"Application name", Type::String, Part::App, nullptr, "Application"},
    {"Last print date", Type::Date, Part::Core, ooxml::ns::CoreProperties, "lastPrinted"},
    {"Creation date", Type::Date, Part::Core, ooxml::ns::DublinCoreTerms, "created"},
    {"Last save time", Type::Date, Part::Core, ooxml::ns::DublinCoreTerms, "modified"},
    {"Total editing time", Type::Number, Part::App, nullptr, "TotalTime"},
    {"Number of pages", Type::Number, Part::App, nullptr, "Pages"},
    {"Number of words", Type::Number, Part::App, nullptr, "Words"},
    {"Number of characters", Type::Number, Part::App, nullptr, "Characters"},
    {"Security", Type::Number, Part::App, nullptr, "DocSecurity"},
    {"Category", Type::String, Part::Core, ooxml::ns::CoreProperties, "category"},
    {"Format", Type::String, Part::App, nullptr, "PresentationFormat"},
    {"Manager", Type::String, Part::App, nullptr, "Manager"},
    {"Company", Type::String, Part::App, nullptr, "Company"},
    {"Number of bytes", Type::Number, std::nullopt, nullptr, nullptr},
    {"Number of lines", Type::Number, Part::App, nullptr, "Lines"},
    {"Number of paragraphs", Type::Number, Part::App, nullptr, "Paragraphs"},
    {"Number of slides", Type::Number, Part::App, nullptr, "Slides"},
    {"Number of notes", Type::Number, Part::App, nullptr, "Notes"},
    {"Number of hidden Slides", Type::Number, Part::App, nullptr, "HiddenSlides"},
    {"Number of multimedia clips", Type::Number, Part::App, nullptr, "MMClips"},
    {"Hyperlink base", Type::String, Part::App, nullptr, "HyperlinkBase"},
    {"Number of characters (with spaces)", Type::Number, Part::App, nullptr, "CharactersWithSpaces"},
    {"Content type", Type::String, Part::Core, ooxml::ns::CoreProperties, "contentType"},
    {"Content status", Type::String, Part::Core, ooxml::ns::CoreProperties, "contentStatus"},
    {"Language", Type::String, Part::Core, ooxml::ns::DublinCore, "language"},
    {"Document version", Type::String, Part::Core, ooxml::ns::CoreProperties, "version"},
};

// What the application answers for a built-in property its container does not define.
[[noreturn]] void raiseUndefined()
{
    // Used both for a row that has no part and for a part that lacks the element, so callers
    // cannot tell the two apart.
    raiseAppError(QStringLiteral("Unspecified error"), HRESULT(0x80004005));
}

[[noreturn]] void raiseTypeMismatch()
{
    raiseAppError(QStringLiteral("Type mismatch"), ole::hr::TypeMismatch);
}

// Dates in the parts are W3C date-times, in UTC unless they say otherwise; the object model
// shows local time.
std::optional<TDateTime> dateFromXml(const std::string &text)
{
    // Surrounding whitespace is trimmed first, and fractions of seconds are accepted. Text that
    // fails to parse gives nullopt, which makes valueFromXml return the text itself.
    QDateTime t = QDateTime::fromString(QString::fromStdString(text).trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    // A reading without an offset parses as local time; it is relabelled as UTC with the same
    // clock reading, so 03:04:05 with no offset means 03:04:05 UTC.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeZone(QTimeZone::utc());
    return QDateTimeToDateTime(t.toLocalTime());
}

std::string dateToXml(TDateTime value)
{
    // Written in UTC with Qt::ISODate, which has no fraction of seconds, so milliseconds are lost
    // on the way to the part.
    return DateTimeToQDateTime(value).toUTC().toString(Qt::ISODate).toStdString();
}

std::string numberToXml(double value)
{
    // FloatingPointShortest gives the shortest text that reads back as the same double, e.g. 0.1
    // as "0.1" rather than seventeen significant digits.
    return QString::number(value, 'g', QLocale::FloatingPointShortest).toStdString();
}

// The value as each type, when it converts.
std::optional<double> asNumber(const ole::Variant &v)
{
    // Numeric variants convert directly, and a string converts only when TryStrToFloat accepts it
    // trimmed; booleans, dates and all other types give nullopt.
    switch (v.type()) {
    case ole::Variant::Type::Int16:
    case ole::Variant::Type::Int32:
    case ole::Variant::Type::Int64:
    case ole::Variant::Type::Double:
    case ole::Variant::Type::Currency: return v.toDouble();
    case ole::Variant::Type::String: {
        double d = 0;
        if (TryStrToFloat(v.toString().trimmed(), d))
            return d;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

bool isWhole(double d)
{
    // True for a finite integral value within int's range, e.g. 3.0 yes, 3.5 no, 3e10 no. The int
    // bound matches vtElement writing Number as i4.
    return std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max();
}

std::optional<bool> asBoolean(const ole::Variant &v)
{
    // Only Bool variants and the texts True/False in any case convert. Numbers such as 1 do not,
    // so a Boolean property rejects them in xmlText.
    if (v.type() == ole::Variant::Type::Bool)
        return v.toBool();
    if (v.type() == ole::Variant::Type::String) {
        const QString t = v.toString().trimmed();
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return std::nullopt;
}

std::optional<TDateTime> asDate(const ole::Variant &v)
{
    if (v.type() == ole::Variant::Type::Date)
        return v.dateValue();
    if (v.type() == ole::Variant::Type::String) {
        // As the object model writes dates as text, and as the parts hold them.
        TDateTime d = 0;
        if (TryStrToDateTime(v.toString().trimmed(), d))
            return d;
        const QDateTime t = QDateTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
        if (t.isValid())
            return QDateTimeToDateTime(t.toLocalTime());
    }
    return std::nullopt;
}

// The text a value of a type has in the parts; nullopt when the value does not convert.
std::optional<std::string> xmlText(Type type, const ole::Variant &v)
{
    switch (type) {
    case Type::String:
        // A Date given to a text property is stored as its UTC ISO text, not as the variant's own
        // string form.
        if (v.type() == ole::Variant::Type::Date)
            return dateToXml(v.dateValue());
        // Every other variant goes through toString, so this case never returns nullopt.
        return v.toString().toStdString();
    case Type::Number:
        // Only whole values within int's range are accepted, written without a decimal point: 42.0
        // gives "42", while 42.5 gives nullopt.
        if (const auto d = asNumber(v); d && isWhole(*d))
            return std::to_string(static_cast<long long>(*d));
        return std::nullopt;
    case Type::Float:
        if (const auto d = asNumber(v))
            return numberToXml(*d);
        return std::nullopt;
    case Type::Boolean:
        if (const auto b = asBoolean(v))
            return std::string(*b ? "true" : "false");
        return std::nullopt;
    case Type::Date:
        if (const auto d = asDate(v))
            return dateToXml(*d);
        return std::nullopt;
    }
    return std::nullopt;
}

// The type a value brings with it when the property's own type cannot take it.
Type naturalType(const ole::Variant &v)
{
    // Int16 and Int32 are always Number. 64-bit, double and currency values are Number only when
    // isWhole holds, so 2.5 or 2^40 becomes Float.
    switch (v.type()) {
    case ole::Variant::Type::Bool: return Type::Boolean;
    case ole::Variant::Type::Int16:
    case ole::Variant::Type::Int32: return Type::Number;
    case ole::Variant::Type::Int64:
    case ole::Variant::Type::Double:
    case ole::Variant::Type::Currency: return isWhole(v.toDouble()) ? Type::Number : Type::Float;
    case ole::Variant::Type::Date: return Type::Date;
    default: return Type::String;
    }
}

// A custom property's value element and the type the application shows for it.
Type customType(const std::string &vt)
{
    // Elements not listed, such as lpwstr, lpstr or bstr, fall through to String.
    static const std::pair<const char *, Type> kTypes[] = {
        {"i1", Type::Number},      {"i2", Type::Number},  {"i4", Type::Number},    {"i8", Type::Number},
        {"int", Type::Number},     {"ui1", Type::Number}, {"ui2", Type::Number},   {"ui4", Type::Number},
        {"ui8", Type::Number},     {"uint", Type::Number}, {"r4", Type::Float},    {"r8", Type::Float},
        {"decimal", Type::Float},  {"cy", Type::Float},   {"bool", Type::Boolean}, {"filetime", Type::Date},
        {"date", Type::Date},
    };
    for (const auto &[name, type] : kTypes)
        if (vt == name)
            return type;
    return Type::String;
}

const char *vtElement(Type type)
{
    // The element used when a property is added or takes a new type; String is written as lpwstr.
    switch (type) {
    case Type::Number: return "i4";
    case Type::Float: return "r8";
    case Type::Boolean: return "bool";
    case Type::Date: return "filetime";
    case Type::String: break;
    }
    return "lpwstr";
}

ole::Variant valueFromXml(Type type, const std::string &text)
{
    switch (type) {
    case Type::String: return ole::Variant(QString::fromStdString(text));
    case Type::Number: {
        std::int64_t i = 0;
        // A whole text comes back as an int when it fits and as a double otherwise, e.g.
        // "5000000000" gives 5e9. Text that is not an integer falls through to the text itself.
        if (TryStrToInt64(QString::fromStdString(text).trimmed(), i))
            return i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max() ? ole::Variant(int(i))
                                                                                               : ole::Variant(double(i));
        break;
    }
    case Type::Float: {
        double d = 0;
        if (TryStrToFloat(QString::fromStdString(text).trimmed(), d))
            return ole::Variant(d);
        break;
    }
    case Type::Boolean: {
        const QString t = QString::fromStdString(text).trimmed();
        // Only "1" and "true" in any case are true. Any other text gives false, never the raw
        // text.
        return ole::Variant(t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    }
    case Type::Date:
        if (const auto d = dateFromXml(text))
            return ole::Variant::date(*d);
        break;
    }
    // A value its element cannot hold: shown as the text it is.
    return ole::Variant(QString::fromStdString(text));
}

// A new DocProps over the session's document for each caller, so every read sees the parts as they
// are at that moment.
ooxml::DocProps props(WorkbookSession &book)
{
    return ooxml::DocProps(book.document().document());
}

} // namespace

DocumentProperty::DocumentProperty(std::shared_ptr<WorkbookSession> session, bool builtIn, int index)
    : WorkbookChild(std::move(session)), m_builtIn(builtIn), m_index(index)
{
}

int DocumentProperty::builtinCount()
{
    return int(std::size(kBuiltins));
}

int DocumentProperty::builtinIndex(const QString &name)
{
    // A linear, case-insensitive scan; the first match in table order wins.
    for (int i = 0; i < builtinCount(); ++i)
        if (name.compare(QLatin1String(kBuiltins[i].name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DocumentProperty::customCount(WorkbookSession &book)
{
    return int(props(book).customProperties().size());
}

int DocumentProperty::customIndex(WorkbookSession &book, const QString &name)
{
    // The first custom entry whose name matches without regard to case wins, so lookups by name
    // follow the part's order.
    const auto list = props(book).customProperties();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (name.compare(QString::fromStdString(list[i].name), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int DocumentProperty::addCustom(WorkbookSession &book, const QString &name, int type, const ole::Variant &value)
{
    // The type must be one of the enum values 1 to 5 (Number to Float). An empty name, or one
    // already present in any case, is rejected before anything is written.
    if (name.isEmpty() || type < Type::Number || type > Type::Float || customIndex(book, name) >= 0)
        raiseAppError(QStringLiteral("Invalid procedure call or argument"), HRESULT(0x80070057));
    // Names and string values are checked for characters the workbook cannot store before any
    // conversion.
    requireStorableText(name, QStringLiteral("A document property's name"));
    if (value.type() == ole::Variant::Type::String)
        requireStorableText(value.toString(), QStringLiteral("The document property '%1'").arg(name));
    // Unlike setValue, there is no switch to the value's own type: a value that does not convert
    // to the requested type, such as "abc" for Number, raises a type mismatch.
    const auto text = xmlText(Type(type), value);
    if (!text)
        raiseTypeMismatch();
    // The index DocProps returns for the new entry becomes the property's position.
    const std::size_t index = props(book).addCustom(name.toStdString(), vtElement(Type(type)), *text);
    // Marked changed every time, whereas setValue marks only when DocProps reports a change.
    book.markChanged();
    return int(index);
}

QString DocumentProperty::name() const
{
    // Built-in positions come from builtinIndex or from Item, which bounds them by builtinCount,
    // so the table row exists.
    if (m_builtIn)
        return QLatin1String(kBuiltins[m_index].name);
    const auto list = props(*m_session).customProperties();
    // A custom position past the current list gives an empty name rather than an error.
    return std::size_t(m_index) < list.size() ? QString::fromStdString(list[std::size_t(m_index)].name) : QString();
}

int DocumentProperty::type() const
{
    if (m_builtIn)
        return kBuiltins[m_index].type;
    const auto list = props(*m_session).customProperties();
    // Past the end of the list, the type reported is String.
    return std::size_t(m_index) < list.size() ? customType(list[std::size_t(m_index)].type) : Type::String;
}

ole::Variant DocumentProperty::value() const
{
    // The parts are read afresh on each call, so the object reflects changes made through any
    // other object of the same session.
    ooxml::DocProps p = props(*m_session);
    if (!m_builtIn) {
        const auto list = p.customProperties();
        if (std::size_t(m_index) >= list.size())
            raiseUndefined();
        const ooxml::CustomProperty &c = list[std::size_t(m_index)];
        // The element decides the result: i4 text comes back as an int, r8 as a double, and text
        // that does not parse for its element comes back as the text.
        return valueFromXml(customType(c.type), c.text);
    }
    const Builtin &b = kBuiltins[m_index];
    // "Number of bytes" has no part, so reading it always raises.
    if (!b.part)
        raiseUndefined();
    // Core rows name a namespace; app rows pass an empty one.
    const auto text = p.value(*b.part, b.ns ? b.ns : "", b.local);
    if (!text)
        raiseUndefined();
    // Text properties are returned as stored, without going through valueFromXml.
    if (b.type == Type::String)
        return ole::Variant(QString::fromStdString(*text));
    const ole::Variant v = valueFromXml(b.type, *text);
    // A count or date the part spells wrongly is no value at all.
    if (v.type() == ole::Variant::Type::String)
        raiseUndefined();
    return v;
}

void DocumentProperty::setValue(const ole::Variant &value)
{
    // Storable characters are checked before anything else, including whether the property has a
    // part or still exists.
    if (value.type() == ole::Variant::Type::String)
        requireStorableText(value.toString(), QStringLiteral("The document property '%1'").arg(name()));
    ooxml::DocProps p = props(*m_session);
    bool changed = false;
    if (m_builtIn) {
        const Builtin &b = kBuiltins[m_index];
        if (!b.part)
            raiseUndefined();
        const auto text = xmlText(b.type, value);
        if (!text)
            raiseTypeMismatch();
        // The last flag is true only for the three core date rows (Last print date, Creation date,
        // Last save time) and is passed on to DocProps::setValue.
        changed = p.setValue(*b.part, b.ns ? b.ns : "", b.local, *text, b.type == Type::Date && *b.part == Part::Core);
    } else {
        // The position is checked against the list as it is now, before indexing it below.
        if (m_index >= customCount(*m_session))
            raiseUndefined();
        // The property keeps its type when the value converts to it; otherwise it takes the
        // value's own (text that is no number makes a number property a text).
        const std::string oldElement = p.customProperties()[std::size_t(m_index)].type;
        const Type oldType = customType(oldElement);
        Type t = oldType;
        auto text = xmlText(t, value);
        if (!text) {
            // A fraction written to a whole number makes it a floating-point number.
            t = t == Type::Number && asNumber(value) ? Type::Float : naturalType(value);
            text = xmlText(t, value);
        }
        if (!text)
            raiseTypeMismatch();
        // The same type keeps its element (an "i8" stays one).
        const bool keepElement = t == oldType && (t != Type::String || oldElement == "lpstr" || oldElement == "bstr");
        changed = p.setCustomValue(std::size_t(m_index), keepElement ? oldElement : std::string(vtElement(t)), *text);
    }
    // The session is marked only when DocProps reports a change.
    if (changed)
        m_session->markChanged();
}

ole::Variant DocumentProperty::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<DocumentProperty>;
    // Built once, on the first call, and shared by every DocumentProperty object.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Name"), {}, [](DocumentProperty &d, const ole::Arguments &) { return ole::Variant(d.name()); });
        t.get(QStringLiteral("Type"), {}, [](DocumentProperty &d, const ole::Arguments &) { return ole::Variant(d.type()); });
        t.get(QStringLiteral("Value"), {}, [](DocumentProperty &d, const ole::Arguments &) { return d.value(); })
            .put(QStringLiteral("Value"), {}, [](DocumentProperty &d, const ole::Arguments &, const ole::Variant &v) {
                d.setValue(v);
            });
        // Value is the default member, so reading or assigning the object itself goes to value()
        // and setValue().
        t.defaultMember(QStringLiteral("Value"));
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
