/*
 * Checks entryFromTypedText, which turns the text a user types into a cell into a TypedEntry of
 * one kind (empty, text, formula, number, boolean or error) with the fields that kind uses. An
 * EntryContext can force the text to stay text. Each case compares a whole expected entry built by
 * make.
 */
#include "sheetserver/model/ReplaceEntry.h"

#include <gtest/gtest.h>

namespace {

using sheet::EntryContext;
using sheet::TypedEntry;
using Kind = TypedEntry::Kind;

// Builds an expected entry and leaves at their defaults the fields a kind does not use, so a
// Number case passes empty text and a Text case the number 0.
TypedEntry make(Kind kind, const char16_t *text = u"", double number = 0, bool boolean = false, bool quote = false,
                int numFmt = 0)
{
    TypedEntry e;
    e.kind = kind;
    e.text = QString::fromUtf16(text);
    e.number = number;
    e.boolean = boolean;
    e.quotePrefix = quote;
    e.numFmtId = numFmt;
    return e;
}

TEST(ReplaceEntry, TypedTexts)
{
    // A default context reads the text as typed; textFormat or quotePrefix in the context keeps
    // even "123" or "=A1" as plain text.
    const EntryContext general;
    EntryContext textFormat;
    textFormat.textFormat = true;
    EntryContext quoted;
    quoted.quotePrefix = true;

    const struct
    {
        const char16_t *typed;
        EntryContext context;
        TypedEntry expected;
    } cases[] = {
        {u"", general, make(Kind::Empty)},
        {u"hello", general, make(Kind::Text, u"hello")},
        {u"=A1+1", general, make(Kind::Formula, u"A1+1")},
        {u"=", general, make(Kind::Text, u"=")},
        {u"'=A1", general, make(Kind::Text, u"=A1", 0, false, true)},
        {u"'123", general, make(Kind::Text, u"123", 0, false, true)},
        {u"123", general, make(Kind::Number, u"", 123)},
        {u" -1.5e3 ", general, make(Kind::Number, u"", -1500)},
        {u"+.5", general, make(Kind::Number, u"", 0.5)},
        {u"1,5", general, make(Kind::Text, u"1,5")},     // "," is never a decimal separator
        {u"1,000", general, make(Kind::Text, u"1,000")}, // nor read as thousands
        {u"1.2.3", general, make(Kind::Text, u"1.2.3")},
        {u"1e", general, make(Kind::Text, u"1e")},
        {u"1e999", general, make(Kind::Text, u"1e999")},
        {u"١٢", general, make(Kind::Text, u"١٢")},       // only ASCII digits
        {u"50%", general, make(Kind::Number, u"", 0.5, false, false, 9)},
        {u"12.5%", general, make(Kind::Number, u"", 0.125, false, false, 10)},
        {u"%", general, make(Kind::Text, u"%")},
        {u"1/2/2024", general, make(Kind::Text, u"1/2/2024")}, // dates stay text
        {u"true", general, make(Kind::Boolean, u"", 0, true)},
        {u"FALSE", general, make(Kind::Boolean, u"", 0, false)},
        {u"#n/a", general, make(Kind::Error, u"#N/A")},
        {u"#DIV/0!", general, make(Kind::Error, u"#DIV/0!")},
        {u"#DIV/0", general, make(Kind::Text, u"#DIV/0")},
        {u"123", textFormat, make(Kind::Text, u"123")},
        {u"=A1", textFormat, make(Kind::Text, u"=A1")},
        {u"123", quoted, make(Kind::Text, u"123", 0, false, true)},
    };
    // A leading apostrophe is dropped from the text and recorded as quotePrefix, a lone "=" stays
    // text, and an error name is uppercased only when it is complete, so "#DIV/0" without "!"
    // stays text.
    for (const auto &c : cases)
        EXPECT_EQ(sheet::entryFromTypedText(QString::fromUtf16(c.typed), c.context), c.expected)
            << QString::fromUtf16(c.typed).toStdString();
}

} // namespace
