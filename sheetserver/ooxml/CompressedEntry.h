#pragma once
// A zip entry's data that is already deflated, with its inflated size and CRC: libzip takes such
// data as it takes an unchanged entry, and copies it into the archive as it is.
//
// A save deflates its changed parts this way rather than in libzip, which would deflate them
// with zlib, more slowly (see Deflate.h).

#include <zip.h>

#include <cstdint>
#include <string>

namespace ooxml {

struct CompressedEntry
{
    std::string compressed; // raw deflate data
    std::uint64_t size = 0; // inflated
    std::uint32_t crc = 0;  // of the inflated bytes

    CompressedEntry();
    ~CompressedEntry();
    CompressedEntry(const CompressedEntry &) = delete;
    CompressedEntry &operator=(const CompressedEntry &) = delete;

    // Fills the three fields above from data, deflated at level; false when that fails.
    bool deflateFrom(const std::string &data, int level);

    // A libzip source over this entry, for zip_file_add or zip_file_replace of z. The entry
    // must live until the archive is closed.
    zip_source_t *source(zip_t *z);

private:
    static zip_int64_t callback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd);
    std::size_t m_pos = 0;
    zip_error_t m_error;
};

} // namespace ooxml
