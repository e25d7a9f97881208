/*
 * Holds one zip entry's pre-deflated bytes and serves them to libzip through a source callback.
 * deflateFrom must run before source(), because the callback reports the size, CRC and compressed
 * bytes that it filled in. The callback answers each libzip command from those fields, with m_pos
 * as the read cursor.
 */
#include "sheetserver/ooxml/CompressedEntry.h"

#include "sheetserver/ooxml/Deflate.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace ooxml {

CompressedEntry::CompressedEntry()
{
    zip_error_init(&m_error);
}

CompressedEntry::~CompressedEntry()
{
    zip_error_fini(&m_error);
}

bool CompressedEntry::deflateFrom(const std::string &data, int level)
{
    size = data.size();
    crc = deflate::crc32(data);
    return deflate::deflate(data, level, compressed);
}

zip_source_t *CompressedEntry::source(zip_t *z)
{
    return zip_source_function(z, &CompressedEntry::callback, this);
}

zip_int64_t CompressedEntry::callback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *self = static_cast<CompressedEntry *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Rewinding here lets each open read the data from its first byte.
        self->m_pos = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Copies what is left, up to len: 10 compressed bytes read with len 4 give 4, 4, 2 and
        // then 0, which ends the data.
        const std::size_t n = std::min<std::size_t>(std::size_t(len), self->compressed.size() - self->m_pos);
        std::memcpy(data, self->compressed.data() + self->m_pos, n);
        self->m_pos += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        st->size = self->size;
        st->comp_size = self->compressed.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = self->crc;
        // The entry takes the time of the write, not a time stored with the data.
        st->mtime = std::time(nullptr);
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME
            | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->m_error, data, len);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
        // Any command not in the SUPPORTS bitmap fails with ZIP_ER_OPNOTSUPP, kept in m_error for
        // ZIP_SOURCE_ERROR to report.
        zip_error_set(&self->m_error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace ooxml
