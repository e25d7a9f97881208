/*
 * Guesses a file's format from its first bytes: a zip, a compound file or text. For a compound
 * file, CompoundDirectory walks the header, the sector-allocation chains and the directory just
 * far enough to collect the stream and storage names. Those names then decide between an encrypted
 * package and a binary workbook.
 */
#include "sheetserver/ooxml/FileFormat.h"

#include <QFile>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace ooxml {

namespace {

constexpr unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
// Bounds on the walk through a compound file: its chains come from the file, so a loop or an
// absurd length must end the walk rather than the process.
constexpr int kMaxDirectorySectors = 4096;
constexpr int kMaxDifatSectors = 4096;

std::uint32_t u32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t u16(const unsigned char *p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

// The stream and storage names of a compound file's directory, just enough to tell an .xls from
// an encrypted package. Returns false when the structure is broken.
class CompoundDirectory
{
public:
    explicit CompoundDirectory(QFile &file) : m_file(file) {}

    bool read(QStringList &names)
    {
        unsigned char header[512];
        if (m_file.read(reinterpret_cast<char *>(header), sizeof header) != sizeof header)
            return false;
        // The sector size is given as a power-of-two exponent: 9 gives 512 bytes and 12 gives
        // 4096. Any other value is refused.
        const int shift = u16(header + 0x1E);
        if (shift != 9 && shift != 12)
            return false;
        m_sectorSize = 1u << shift;
        // Ids above kMaxRegularSector are markers, not sectors, so only real ids enter the list of
        // FAT sectors.
        for (int i = 0; i < 109; ++i) {
            const std::uint32_t s = u32(header + 0x4C + 4 * i);
            if (s <= kMaxRegularSector)
                m_difat.push_back(s);
        }
        std::uint32_t difatSector = u32(header + 0x44);
        std::vector<unsigned char> sector(m_sectorSize);
        // Each further DIFAT sector holds sectorSize/4 - 1 ids and links to the next in its last
        // four bytes. With 512-byte sectors that is 127 ids, with the link at offset 508. Reaching
        // kMaxDifatSectors stops the walk without failing.
        for (int n = 0; difatSector <= kMaxRegularSector && n < kMaxDifatSectors; ++n) {
            if (!readSector(difatSector, sector.data()))
                return false;
            const unsigned perSector = m_sectorSize / 4 - 1;
            for (unsigned i = 0; i < perSector; ++i) {
                const std::uint32_t s = u32(sector.data() + 4 * i);
                if (s <= kMaxRegularSector)
                    m_difat.push_back(s);
            }
            difatSector = u32(sector.data() + 4 * perSector);
        }

        std::uint32_t dir = u32(header + 0x30);
        for (int n = 0; dir <= kMaxRegularSector; ++n) {
            if (n >= kMaxDirectorySectors || !readSector(dir, sector.data()))
                return false;
            // Directory entries are 128 bytes each, so there are 4 in a 512-byte sector and 32 in
            // a 4096-byte one.
            for (unsigned off = 0; off + 128 <= m_sectorSize; off += 128) {
                const unsigned char *entry = sector.data() + off;
                const int type = entry[66];
                const int nameBytes = u16(entry + 64);
                // Entries of type 0 are skipped, as are names whose byte length cannot hold the
                // closing null or exceeds 64, which is more than 31 UTF-16 units.
                if (type == 0 || nameBytes < 2 || nameBytes > 64)
                    continue;
                QString name;
                for (int i = 0; i < nameBytes - 2; i += 2) // the length counts the closing null
                    name += QChar(u16(entry + i));
                names << name;
            }
            if (!nextSector(dir, dir))
                return false;
        }
        // A directory chain that ends in anything but kEndOfChain, or runs longer than
        // kMaxDirectorySectors, counts as broken.
        return dir == kEndOfChain;
    }

private:
    bool readSector(std::uint32_t id, unsigned char *to)
    {
        // The header takes the slot before sector 0, so sector id n starts at (n + 1) *
        // sectorSize. For example, id 0 starts at 512 with 512-byte sectors.
        const qint64 pos = (qint64(id) + 1) * m_sectorSize;
        return m_file.seek(pos) && m_file.read(reinterpret_cast<char *>(to), m_sectorSize) == m_sectorSize;
    }

    bool nextSector(std::uint32_t current, std::uint32_t &next)
    {
        const unsigned perSector = m_sectorSize / 4;
        // A sector's successor is its FAT entry. With 512-byte sectors a FAT sector holds 128
        // entries, so sector 300 is entry 44 of the third FAT sector, 176 bytes in. A FAT index
        // past the known FAT sectors fails.
        const std::size_t fatIndex = current / perSector;
        if (fatIndex >= m_difat.size())
            return false;
        unsigned char bytes[4];
        const qint64 pos = (qint64(m_difat[fatIndex]) + 1) * m_sectorSize + 4 * (current % perSector);
        if (!m_file.seek(pos) || m_file.read(reinterpret_cast<char *>(bytes), 4) != 4)
            return false;
        next = u32(bytes);
        return true;
    }

    QFile &m_file;
    unsigned m_sectorSize = 512;
    std::vector<std::uint32_t> m_difat;
};

bool looksLikeText(const QByteArray &head)
{
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return true; // UTF-16 text with a byte-order mark
    for (char c : head) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only control bytes are checked, so bytes from 0x80 up pass and UTF-8 and single-byte
        // encodings count as text. A NUL anywhere means binary.
        if (u == 0 || (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f'))
            return false;
    }
    return true;
}

} // namespace

FileFormat sniffFileFormat(int fd)
{
    QFile file;
    // The descriptor is rewound because the caller may have read from it, and DontCloseHandle
    // leaves it open for the caller. A failed seek, as on a pipe, reports Missing.
    if (::lseek(fd, 0, SEEK_SET) != 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return FileFormat::Missing;
    const QByteArray head = file.read(4096);
    // A zip begins with a local file header, or with the end-of-central-directory record when it
    // holds no entries.
    if (head.startsWith("PK\x03\x04") || head.startsWith(QByteArrayLiteral("PK\x05\x06")))
        return FileFormat::Zip;
    if (head.size() >= 8 && std::memcmp(head.constData(), kCompoundSignature, 8) == 0) {
        // Reading head moved the position, and the directory walk reads the header from the start.
        file.seek(0);
        QStringList names;
        if (!CompoundDirectory(file).read(names))
            return FileFormat::Unknown;
        const auto has = [&names](const char *name) { return names.contains(QLatin1String(name), Qt::CaseInsensitive); };
        if (has("EncryptionInfo") && has("EncryptedPackage"))
            return FileFormat::EncryptedPackage;
        if (has("Workbook") || has("Book"))
            return FileFormat::BinaryWorkbook;
        return FileFormat::Unknown;
    }
    // An empty file is Unknown, not Text.
    if (!head.isEmpty() && looksLikeText(head))
        return FileFormat::Text;
    return FileFormat::Unknown;
}

} // namespace ooxml
