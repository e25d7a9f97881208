#include "platform/Palette.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int32_t bgr(int r, int g, int b)
{
    return std::int32_t(r | (g << 8) | (b << 16));
}

TEST(Palette, EntriesAreAutomationColours)
{
    EXPECT_EQ(palette::color(1), bgr(0, 0, 0));
    EXPECT_EQ(palette::color(3), bgr(0xFF, 0, 0));
    EXPECT_EQ(palette::color(5), bgr(0, 0, 0xFF));
    EXPECT_EQ(palette::color(17), bgr(0x99, 0x99, 0xFF));
    EXPECT_EQ(palette::color(46), bgr(0xFF, 0x66, 0x00));
    EXPECT_EQ(palette::color(56), bgr(0x33, 0x33, 0x33));
    EXPECT_EQ(palette::color(0), -1);
    EXPECT_EQ(palette::color(57), -1);
}

TEST(Palette, NearestIndex)
{
    struct Case
    {
        std::int32_t color;
        int count;
        int expected;
    };
    const Case cases[] = {
        {bgr(255, 0, 0), 56, 3},        // exact red
        {bgr(250, 0, 0), 56, 3},        // near red
        {bgr(0, 0, 0), 56, 1},          // exact black
        {bgr(255, 255, 0), 56, 6},      // yellow: 6 and 27 are equal, the first wins
        {bgr(0x80, 0, 0x80), 56, 13},   // purple: 13 before 29
        {bgr(0xFF, 0x66, 0x01), 56, 46},
        {bgr(0x34, 0x33, 0x33), 56, 56},
        {bgr(0xFF, 0xFF, 0xFF), 2, 2},  // only the first entries count
        {bgr(0xFF, 0, 0), 2, 1},        // red among black and white: 65025 vs 130050
        {bgr(0x12, 0x34, 0x56), 0, 1},  // nothing to compare: the start value
    };
    for (const Case &c : cases)
        EXPECT_EQ(palette::nearestPaletteIndex(c.color, c.count), c.expected) << std::hex << c.color;
}

TEST(Palette, EveryEntryFindsItselfOrAnEarlierTwin)
{
    for (int i = 1; i <= palette::Count; ++i) {
        const int found = palette::nearestPaletteIndex(palette::color(i));
        EXPECT_EQ(palette::color(found), palette::color(i));
        EXPECT_LE(found, i);
    }
}

} // namespace
