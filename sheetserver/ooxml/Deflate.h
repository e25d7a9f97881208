#pragma once
// Raw deflate (the zip entries' compression) in one call over whole buffers, as libdeflate does
// it. Reading a workbook inflates every part it touches and saving deflates every part that
// changed: here libdeflate inflates three times and deflates (at level 1) nearly twice as fast as
// zlib, and its level 1 output is 5 to 20% smaller. libzip still uses zlib for entries it
// reads or writes itself (methods other than deflate and store).
//
// The coders are made once per thread and reused: a compressor's set-up costs more than
// deflating a small part.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ooxml::deflate {

// Inflates compressed into out, which must already have the exact inflated size: data that
// inflates to more or to less, or that is not a complete deflate stream, gives false. Nothing
// is written beyond out's size, so a size from the archive's directory bounds the work.
[[nodiscard]] bool inflateExactly(std::string_view compressed, std::string &out);

// Deflates data at level (1..9; 1 fastest) into out, replacing its contents; false when the
// coder cannot be had.
[[nodiscard]] bool deflate(std::string_view data, int level, std::string &out);

// The CRC-32 of the zip format.
std::uint32_t crc32(std::string_view data);

} // namespace ooxml::deflate
