#include "sheetserver/ooxml/Deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <memory>

namespace ooxml::deflate {

namespace {

struct CompressorFree
{
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree
{
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor *decompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> coder(libdeflate_alloc_decompressor());
    return coder.get();
}

libdeflate_compressor *compressor(int level)
{
    thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorFree>, 10> coders;
    auto &coder = coders[std::size_t(level)];
    if (!coder)
        coder.reset(libdeflate_alloc_compressor(level));
    return coder.get();
}

} // namespace

bool inflateExactly(std::string_view compressed, std::string &out)
{
    libdeflate_decompressor *coder = decompressor();
    if (!coder)
        return false;
    std::size_t produced = 0;
    // With produced asked for, a stream that ends early is not an error of libdeflate's: the
    // size is compared here. One that would go on beyond out's size is (insufficient space).
    const libdeflate_result r
        = libdeflate_deflate_decompress(coder, compressed.data(), compressed.size(), out.data(), out.size(), &produced);
    return r == LIBDEFLATE_SUCCESS && produced == out.size();
}

bool deflate(std::string_view data, int level, std::string &out)
{
    libdeflate_compressor *coder = compressor(std::clamp(level, 1, 9));
    if (!coder)
        return false;
    // The bound is a little over the input's size, and deflated XML takes a fifth of it: the
    // room is taken uninitialised, so that only the pages written to are ever touched, and the
    // result copied out.
    const std::size_t bound = libdeflate_deflate_compress_bound(coder, data.size());
    const std::unique_ptr<char[]> room(new char[bound]);
    const std::size_t n = libdeflate_deflate_compress(coder, data.data(), data.size(), room.get(), bound);
    out.assign(room.get(), n);
    // Within the bound it cannot run out of room; 0 would mean it did.
    return n > 0;
}

std::uint32_t crc32(std::string_view data)
{
    return libdeflate_crc32(0, data.data(), data.size());
}

} // namespace ooxml::deflate
