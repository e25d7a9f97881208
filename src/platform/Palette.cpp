/*
 * Holds the 56 default colours as $RRGGBB and gives them out as automation colour values
 * (0x00BBGGRR); color and nearestPaletteIndex read the same table, so they agree on the index
 * order.
 */
#include "platform/Palette.h"

namespace palette {

namespace {

// The application's documented default palette, held as $RRGGBB in index order 1..56.
constexpr std::uint32_t kDefaultPalette[Count] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, //  1.. 8
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, //  9..16
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, // 17..24
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, // 25..32
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, // 33..40
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, // 41..48
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333, // 49..56
};

} // namespace

bool isValidIndex(int index)
{
    return index >= 1 && index <= Count;
}

std::int32_t color(int index)
{
    if (!isValidIndex(index))
        return -1;
    // Index is 1-based, so the entry is index-1; the conversion swaps the red and blue bytes and
    // keeps green, e.g. $123456 becomes 0x563412.
    const std::uint32_t rgb = kDefaultPalette[index - 1];
    // $RRGGBB -> 0x00BBGGRR
    return std::int32_t(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

int nearestPaletteIndex(std::int32_t bgr, int count)
{
    if (count > Count)
        count = Count;
    // Only the low three bytes are read; anything above blue is ignored.
    const int r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    int best = 1;
    // No real distance exceeds 3*255*255 = 195075, so the first entry examined always becomes
    // best; a count below 1 skips the loop and gives 1.
    std::int64_t bestDistance = 16777215;
    for (int i = 1; i <= count; ++i) {
        const std::uint32_t e = kDefaultPalette[i - 1];
        const std::int64_t dr = r - int((e >> 16) & 0xFF), dg = g - int((e >> 8) & 0xFF), db = b - int(e & 0xFF);
        const std::int64_t distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            if (distance == 0)
                return i;
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace palette
