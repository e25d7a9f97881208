#include "sheetserver/model/Range.h"

#include "sheetserver/model/CellEntry.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/Workbook.h"
#include "sheetserver/model/Worksheet.h"

#include <climits>

namespace sheet {

namespace {

// Value and Formula of more cells than this are refused rather than built (a whole sheet
// would be 17 billion cells).
constexpr std::int64_t MaxArrayCells = std::int64_t(1) << 22;

constexpr int xlR1C1 = -4150;

int rows(const ooxml::CellRange &r)
{
    return r.last.row - r.first.row + 1;
}

int columns(const ooxml::CellRange &r)
{
    return r.last.column - r.first.column + 1;
}

QString a1(ooxml::CellRef ref, bool rowAbsolute, bool columnAbsolute)
{
    QString text;
    if (columnAbsolute)
        text += QLatin1Char('$');
    text += QString::fromStdString(ooxml::columnLetters(ref.column));
    if (rowAbsolute)
        text += QLatin1Char('$');
    return text + QString::number(ref.row);
}

// The sheet part of an external reference, "[Book.xlsx]Sheet1": quoted when a name holds
// anything but letters, digits, "_" and ".", with quotes inside doubled.
QString externalPrefix(const QString &book, const QString &sheet)
{
    const QString joined = QLatin1Char('[') + book + QLatin1Char(']') + sheet;
    for (const QChar c : book + sheet) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('.'))
            return QLatin1Char('\'') + QString(joined).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
    }
    return joined;
}

} // namespace

ooxml::CellRange parseRangeText(const QString &text)
{
    QString plain = text.trimmed();
    plain.remove(QLatin1Char('$'));
    const QByteArray bytes = plain.toUpper().toLatin1();
    ooxml::CellRange range = ooxml::CellRange::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!range.first.isValid() || !range.last.isValid())
        return {};
    // "C3:A1" names the same cells as "A1:C3".
    if (range.first.row > range.last.row)
        std::swap(range.first.row, range.last.row);
    if (range.first.column > range.last.column)
        std::swap(range.first.column, range.last.column);
    return range;
}

Range::Range(std::shared_ptr<Workbook> workbook, int sheetPosition, ooxml::CellRange cells)
    : WorkbookChild(std::move(workbook)), m_sheet(sheetPosition), m_cells(cells)
{
}

std::int64_t Range::cellCount() const
{
    return std::int64_t(rows(m_cells)) * columns(m_cells);
}

QString Range::address(bool rowAbsolute, bool columnAbsolute) const
{
    QString text = a1(m_cells.first, rowAbsolute, columnAbsolute);
    if (!m_cells.isSingleCell())
        text += QLatin1Char(':') + a1(m_cells.last, rowAbsolute, columnAbsolute);
    return text;
}

ole::DispatchPtr Range::item(const ole::Variant &row, const ole::Variant &column)
{
    ooxml::CellRef ref;
    if (column.isMissing()) {
        // One index counts the range's cells row by row.
        const std::int64_t n = row.toInt64() - 1;
        const int width = columns(m_cells);
        ref = {m_cells.first.row + int(n / width), m_cells.first.column + int(n % width)};
        if (n < 0)
            ref = {};
    } else {
        int c = 0;
        if (column.type() == ole::Variant::Type::String) {
            const QByteArray letters = column.toString().toUpper().toLatin1();
            c = ooxml::columnNumber(std::string_view(letters.constData(), std::size_t(letters.size())));
            if (c == 0)
                raiseAppError(QStringLiteral("Application-defined or object-defined error"));
        } else {
            c = column.toInt();
        }
        ref = {m_cells.first.row + row.toInt() - 1, m_cells.first.column + c - 1};
    }
    if (!ref.isValid())
        raiseAppError(QStringLiteral("Application-defined or object-defined error"));
    return std::make_shared<Range>(m_book, m_sheet, ooxml::CellRange{ref, ref});
}

ole::Variant Range::value(bool formulas)
{
    const ooxml::Worksheet &sheet = m_book->sheetPart(m_sheet);
    const auto one = [&](ooxml::CellRef ref) {
        return formulas ? ole::Variant(cellFormula(sheet, ref)) : cellValue(sheet, ref);
    };
    if (m_cells.isSingleCell())
        return one(m_cells.first);
    if (cellCount() > MaxArrayCells)
        raiseAppError(QStringLiteral("Not enough memory."));
    ole::VariantList elements;
    elements.reserve(qsizetype(cellCount()));
    for (int r = m_cells.first.row; r <= m_cells.last.row; ++r)
        for (int c = m_cells.first.column; c <= m_cells.last.column; ++c)
            elements.append(one({r, c}));
    return ole::Variant::array2D(rows(m_cells), columns(m_cells), elements);
}

void Range::setValue(const ole::Variant &value)
{
    ooxml::Worksheet &sheet = m_book->sheetPart(m_sheet);
    if (cellCount() > MaxArrayCells)
        raiseAppError(QStringLiteral("Not enough memory."));
    // The workbook counts as changed as soon as one cell is, even when a later one fails.
    const auto enter = [&](ooxml::CellRef ref, const ole::Variant &v) {
        enterValue(sheet, ref, v);
        m_book->markChanged();
    };
    if (value.type() != ole::Variant::Type::Array) {
        for (int r = m_cells.first.row; r <= m_cells.last.row; ++r)
            for (int c = m_cells.first.column; c <= m_cells.last.column; ++c)
                enter({r, c}, value);
        return;
    }
    // An array fills the range from its top left; cells beyond the array are left alone.
    const ole::VariantArray &array = value.arrayValue();
    const bool twoD = array.bounds.size() == 2;
    const std::int64_t arrayRows = twoD ? array.bounds[0].count : 1;
    const std::int64_t arrayColumns = twoD ? array.bounds[1].count : array.bounds.value(0).count;
    for (int r = 0; r < rows(m_cells) && r < arrayRows; ++r)
        for (int c = 0; c < columns(m_cells) && c < arrayColumns; ++c)
            enter({m_cells.first.row + r, m_cells.first.column + c}, array.elements.at(qsizetype(r * arrayColumns + c)));
}

ole::Variant Range::dispatchMember(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Range>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Value"), {QStringLiteral("RangeValueDataType")},
              [](Range &r, const ole::Arguments &) { return r.value(false); })
            .put(QStringLiteral("Value"), {QStringLiteral("RangeValueDataType")},
                 [](Range &r, const ole::Arguments &, const ole::Variant &v) { r.setValue(v); });
        t.get(QStringLiteral("Formula"), {}, [](Range &r, const ole::Arguments &) { return r.value(true); })
            .put(QStringLiteral("Formula"), {}, [](Range &r, const ole::Arguments &, const ole::Variant &v) { r.setValue(v); });
        t.get(QStringLiteral("Text"), {}, [](Range &r, const ole::Arguments &) {
            const ooxml::Worksheet &sheet = r.m_book->sheetPart(r.m_sheet);
            const QString first = cellText(sheet, r.m_cells.first);
            if (r.m_cells.isSingleCell())
                return ole::Variant(first);
            if (r.cellCount() > MaxArrayCells)
                return ole::Variant::null();
            // Several cells show one text only when they all show the same.
            for (int row = r.m_cells.first.row; row <= r.m_cells.last.row; ++row)
                for (int c = r.m_cells.first.column; c <= r.m_cells.last.column; ++c)
                    if (cellText(sheet, {row, c}) != first)
                        return ole::Variant::null();
            return ole::Variant(first);
        });
        t.get(QStringLiteral("Row"), {}, [](Range &r, const ole::Arguments &) { return ole::Variant(r.m_cells.first.row); });
        t.get(QStringLiteral("Column"), {}, [](Range &r, const ole::Arguments &) { return ole::Variant(r.m_cells.first.column); });
        t.get(QStringLiteral("Count"), {}, [](Range &r, const ole::Arguments &) {
            const std::int64_t n = r.cellCount();
            return n > INT_MAX ? ole::Variant(n) : ole::Variant(int(n));
        });
        t.get(QStringLiteral("Address"),
              {QStringLiteral("RowAbsolute"), QStringLiteral("ColumnAbsolute"), QStringLiteral("ReferenceStyle"),
               QStringLiteral("External"), QStringLiteral("RelativeTo")},
              [](Range &r, const ole::Arguments &a) {
                  QString text;
                  if (a.value(2, 1).toInt() == xlR1C1) {
                      text = QStringLiteral("R%1C%2").arg(r.m_cells.first.row).arg(r.m_cells.first.column);
                      if (!r.m_cells.isSingleCell())
                          text += QStringLiteral(":R%1C%2").arg(r.m_cells.last.row).arg(r.m_cells.last.column);
                  } else {
                      text = r.address(a.value(0, true).toBool(), a.value(1, true).toBool());
                  }
                  if (a.value(3, false).toBool())
                      text = externalPrefix(r.m_book->name(), r.m_book->sheetName(r.m_sheet)) + QLatin1Char('!') + text;
                  return ole::Variant(text);
              });
        t.get(QStringLiteral("Item"), {QStringLiteral("RowIndex"), QStringLiteral("ColumnIndex")},
              [](Range &r, const ole::Arguments &a) { return ole::Variant(r.item(a[0], a[1])); });
        t.get(QStringLiteral("Cells"), {QStringLiteral("RowIndex"), QStringLiteral("ColumnIndex")},
              [](Range &r, const ole::Arguments &a) {
                  if (!a.has(0))
                      return ole::Variant(r.shared_from_this());
                  return ole::Variant(r.item(a[0], a[1]));
              });
        const auto worksheet = [](Range &r, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<Worksheet>(r.m_book, r.m_sheet)));
        };
        t.get(QStringLiteral("Worksheet"), {}, worksheet);
        t.get(QStringLiteral("Parent"), {}, worksheet);
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
