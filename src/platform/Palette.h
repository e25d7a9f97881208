#pragma once
// The spreadsheet application's default palette of 56 colours (ColorIndex 1 to 56) and the
// nearest-colour rule that maps any colour onto it. Shared by the engine, which falls back to a
// palette index when a fill colour is refused, and by the server's ColorIndex.
//
// Colours are automation colour values, 0x00BBGGRR (red in the low byte).

#include <cstdint>

namespace palette {

constexpr int Count = 56;
// ColorIndex of "no colour" (the application's xlColorIndexNone).
constexpr int IndexNone = -4142;

// The colour of ColorIndex `index` (1 to 56) as 0x00BBGGRR; -1 for any other index.
std::int32_t color(int index);

// True for 1 to 56.
bool isValidIndex(int index);

// The 1-based index of the entry nearest to `color` (0x00BBGGRR) among the first `count`
// entries (clamped to 1..56), by the sum of squared differences of red, green and blue. The
// first best entry wins (ties keep the lower index), an exact match ends the search, and the
// best distance starts at 16777215, so 1 comes back when nothing is closer than that.
int nearestPaletteIndex(std::int32_t color, int count = Count);

} // namespace palette
