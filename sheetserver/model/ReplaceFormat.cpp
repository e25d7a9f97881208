/*
 * Serves the scriptable ReplaceFormat object and its Interior. Neither object keeps state of its
 * own: both read and write the one fill held by the application session, so every Interior handed
 * out sees the same value, and a change through one shows in all. Color and ColorIndex convert
 * between that fill and numbers, and Clear resets it to a default CellFill.
 */
#include "sheetserver/model/ReplaceFormat.h"

#include "sheetserver/model/ApplicationSession.h"
#include "sheetserver/model/Errors.h"

#include "platform/Palette.h"

namespace sheet {

namespace {

// What an interior without a fill reports as its colour: white.
constexpr std::int32_t NoFillColor = 0xFFFFFF;

} // namespace

ole::Variant CellFormat::dispatch(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<CellFormat>;
    // The member table is built once, on the first call, and shared by every CellFormat; each
    // lambda gets the object it acts on.
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Interior"), {}, [](CellFormat &f, const ole::Arguments &) {
            // A new Interior on each get, holding the same session, so it reads and writes the
            // session's fill.
            return ole::Variant(ole::DispatchPtr(std::make_shared<Interior>(f.m_app)));
        });
        t.method(QStringLiteral("Clear"), {}, [](CellFormat &f, const ole::Arguments &) {
            f.m_app->replaceFormat() = CellFill();
            return ole::Variant();
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

ole::Variant Interior::dispatch(const ole::Invocation &invocation)
{
    using Table = ole::MemberTable<Interior>;
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Color"), {}, [](Interior &i, const ole::Arguments &) {
            const CellFill &fill = i.m_app->replaceFormat();
            // Any fill other than a solid one reports white, so no fill and a solid white fill
            // give the same Color.
            return ole::Variant(fill.kind == CellFill::Kind::Solid ? fill.color() : NoFillColor);
        });
        t.put(QStringLiteral("Color"), {}, [](Interior &i, const ole::Arguments &, const ole::Variant &v) {
            // Read as a double so that out-of-range values are refused before the conversion: -1
            // or 16777216 raise, while 255.7 passes and is truncated to 255.
            const double color = v.toDouble();
            if (color < 0 || color > 0xFFFFFF)
                raiseAppError(QStringLiteral("Unable to set the Color property of the Interior class"));
            i.m_app->replaceFormat() = CellFill::solid(std::int32_t(color));
        });
        t.get(QStringLiteral("ColorIndex"), {}, [](Interior &i, const ole::Arguments &) {
            const CellFill &fill = i.m_app->replaceFormat();
            if (fill.kind != CellFill::Kind::Solid)
                return ole::Variant(palette::IndexNone);
            // The nearest palette entry, so a Color set outside the palette reads back as the
            // closest index, not an exact one.
            return ole::Variant(palette::nearestPaletteIndex(fill.color()));
        });
        t.put(QStringLiteral("ColorIndex"), {}, [](Interior &i, const ole::Arguments &, const ole::Variant &v) {
            const int index = v.toInt();
            // IndexNone is checked before the palette range, so it gives no fill rather than an
            // error.
            if (index == palette::IndexNone)
                i.m_app->replaceFormat() = {CellFill::Kind::NoFill, 0};
            else if (palette::isValidIndex(index))
                i.m_app->replaceFormat() = CellFill::solid(palette::color(index));
            else
                raiseAppError(QStringLiteral("Unable to set the ColorIndex property of the Interior class"));
        });
        return t;
    }();
    return table.invoke(*this, invocation);
}

} // namespace sheet
