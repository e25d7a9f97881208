/*
 * Reads a compound file into entries held in memory and writes such entries back as a new file.
 * The file is a header, a FAT of next-sector links found through the header and the DIFAT chain, a
 * directory of 128-byte entries, and a mini stream with its MiniFAT for small streams. read bounds
 * the file, the directory and every stream size before reading any stream, and marks each sector
 * as owned by one chain. It may leave one named large stream on disk, recording only its sector
 * list for readStream. write lays each chain out as a consecutive run of 512-byte sectors and
 * writes the header last, over the first sector, so its Output must be able to seek back.
 */
#include "sheetserver/ooxml/CompoundFile.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ooxml {

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kMiniCutoff = 4096;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr int kHeaderDifat = 109;
constexpr int kEntrySize = 128;

// These read little-endian fields from raw bytes; the caller makes sure the bytes are there.
std::uint16_t u16(const char *p) { return qFromLittleEndian<std::uint16_t>(p); }
std::uint32_t u32(const char *p) { return qFromLittleEndian<std::uint32_t>(p); }
std::uint64_t u64(const char *p) { return qFromLittleEndian<std::uint64_t>(p); }

// How many units of `unit` bytes hold `size` bytes. Stated sizes come from the file, so this
// must not wrap: rounding up by adding first turns a size near 2^64 into 0 units.
std::uint64_t unitsFor(std::uint64_t size, std::uint32_t unit)
{
    // Example: 1025 bytes in 512-byte units is 2 whole units plus a remainder, so 3.
    return size / unit + (size % unit != 0);
}

void put16(QByteArray &b, qsizetype at, std::uint16_t v) { qToLittleEndian(v, b.data() + at); }
void put32(QByteArray &b, qsizetype at, std::uint32_t v) { qToLittleEndian(v, b.data() + at); }
void put64(QByteArray &b, qsizetype at, std::uint64_t v) { qToLittleEndian(v, b.data() + at); }

// Gives sector access over a ByteSource for one read. The sector size and count come from the
// header's shift and the source's size, and a failed read is recorded rather than returned for
// each sector.
class Reader
{
public:
    Reader(const ByteSource &source, const QString &part) : m_source(source), m_part(part) {}

    Result fail(const QString &detail, std::int64_t offset = -1) const
    {
        return Result::failure(Result::Unreadable, QString(), detail, m_part, offset);
    }

    bool setSectorShift(int shift)
    {
        // Only 512-byte (shift 9) and 4096-byte (shift 12) sectors are accepted.
        if (shift != 9 && shift != 12)
            return false;
        m_sectorSize = 1u << shift;
        // Sector n starts after the header, which fills the first sector. Numbers above the last
        // regular sector are markers, so no file has more sectors than that.
        const std::uint64_t size = m_source.size();
        // Example: a 2560-byte file with 512-byte sectors has (2560 − 512) / 512 = 4 sectors. The
        // cap keeps the count within uint32 and below the marker values.
        m_sectorCount = size <= m_sectorSize ? 0 : std::uint32_t(std::min<std::uint64_t>(unitsFor(size - m_sectorSize, m_sectorSize), kMaxRegSect + 1ull));
        return true;
    }
    std::uint32_t sectorSize() const { return m_sectorSize; }
    std::uint32_t sectorCount() const { return m_sectorCount; }
    // What all the file's sectors hold: no chain holds more.
    std::uint64_t capacity() const { return std::uint64_t(m_sectorCount) * m_sectorSize; }

    // The bytes of a sector (a last sector cut short by the end of the file is padded).
    QByteArray sector(std::uint32_t n) const
    {
        QByteArray out(m_sectorSize, '\0');
        // Sector n lies at (n + 1) × size because the header takes the first sector. Bytes past
        // the end of the file read as zeros.
        if (!m_source.read(std::uint64_t(n + 1) * m_sectorSize, out.data(), m_sectorSize))
            m_failed = true;
        return out;
    }
    // True once the source could not be read.
    bool failed() const { return m_failed; }

    // Follows a chain through a table of next pointers; false when it loops, leaves the table,
    // points past the file or into a sector another chain has (`owned`, one flag a sector).
    // A valid file gives each sector to one chain, so that what the chains hold together is
    // never more than the file. At most `maxLength` links are followed (a longer chain is
    // cut there, which the caller sees from its size).
    static bool chain(const std::vector<std::uint32_t> &table, std::uint32_t start, std::uint32_t limit,
                      std::vector<bool> &owned, std::vector<std::uint32_t> &out, std::size_t maxLength = SIZE_MAX)
    {
        out.clear();
        // The loop ends at the end-of-chain marker or after maxLength links. Any other marker is
        // at or above limit and fails the check below.
        for (std::uint32_t s = start; s != kEndOfChain && out.size() < maxLength;) {
            if (s >= table.size() || s >= limit || s >= owned.size() || owned[s])
                return false;
            // The same owned flags go to every chain of one read, so two chains that share a
            // sector, or a chain that loops, fail.
            owned[s] = true;
            out.push_back(s);
            s = table[s];
        }
        return true;
    }

    QByteArray readChain(const std::vector<std::uint32_t> &sectors) const
    {
        QByteArray out;
        // Returns the bytes of whole sectors; callers truncate them to the stream's size.
        out.reserve(qsizetype(sectors.size()) * m_sectorSize);
        for (std::uint32_t s : sectors)
            out += sector(s);
        return out;
    }

private:
    const ByteSource &m_source;
    mutable bool m_failed = false;
    QString m_part;
    std::uint32_t m_sectorSize = 512;
    std::uint32_t m_sectorCount = 0;
};

// A stream's name for a message: the control characters some names start with shown as codes.
QString printable(const QString &name)
{
    QString out;
    // Example: a name starting with character 5 is shown as "\x05" followed by the rest of the
    // name.
    for (const QChar c : name)
        out += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
    return out;
}

// A sequential writer over an Output that counts what it wrote.
struct Layout
{
    // The Output the writer goes to. ok stays false after the first failed write.
    CompoundFile::Output &out;
    std::uint64_t written = 0;
    bool ok = true;

    void write(const char *data, std::size_t size)
    {
        ok = ok && out.write(data, size);
        // The count grows even after a failure, so pad still ends.
        written += size;
    }
    // Zeros up to offset `to`.
    void pad(std::uint64_t to)
    {
        static const char zeros[512] = {};
        while (written < to)
            write(zeros, std::size_t(std::min<std::uint64_t>(to - written, sizeof zeros)));
    }
};

} // namespace

bool CompoundFile::MemoryOutput::write(const char *data, std::size_t size)
{
    // The buffer grows when a write goes past its end. After a seek back, bytes are overwritten in
    // place, as the header is.
    if (m_pos + qsizetype(size) > bytes.size())
        bytes.resize(m_pos + qsizetype(size));
    std::memcpy(bytes.data() + m_pos, data, size);
    m_pos += qsizetype(size);
    return true;
}

bool CompoundFile::MemoryOutput::seek(std::uint64_t offset)
{
    m_pos = qsizetype(offset);
    return true;
}

ByteSource::ByteSource(int fd) : m_fd(fd)
{
    struct stat st;
    // A failed fstat leaves the size at 0, so every read then gives zeros.
    m_size = ::fstat(fd, &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

bool ByteSource::read(std::uint64_t offset, char *data, std::size_t size) const
{
    // Only the bytes inside the source are read and the rest are zeroed. For example, offset 90
    // and size 20 on a 100-byte source reads 10 bytes and zeroes 10.
    const std::size_t inside = offset >= m_size ? 0 : std::size_t(std::min<std::uint64_t>(size, m_size - offset));
    std::memset(data + inside, 0, size - inside);
    // Without a file descriptor, the bytes come from memory.
    if (m_fd < 0) {
        if (inside)
            std::memcpy(data, m_bytes.data() + offset, inside);
        return true;
    }
    for (std::size_t done = 0; done < inside;) {
        const ssize_t n = ::pread(m_fd, data + done, inside - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A read error, or an end of file before the size fstat gave, fails the read.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

Result CompoundFile::checkFileSize(std::uint64_t size, const Bounds &bounds, const QString &partName)
{
    if (size <= bounds.fileBytes)
        return Result();
    return Result::failure(Result::Unreadable, QString(),
                           QStringLiteral("the file holds %1 bytes, more than the %2 read here").arg(size).arg(bounds.fileBytes), partName);
}

Result CompoundFile::read(QByteArrayView bytes, const QString &partName, const Bounds &bounds)
{
    return read(ByteSource(bytes), partName, QString(), bounds);
}

Result CompoundFile::read(QByteArrayView bytes, const QString &partName)
{
    return read(ByteSource(bytes), partName, QString(), Bounds());
}

Result CompoundFile::read(const ByteSource &source, const QString &partName, const QString &largeStream)
{
    return read(source, partName, largeStream, Bounds());
}

Result CompoundFile::read(const ByteSource &source, const QString &partName, const QString &largeStream, const Bounds &bounds)
{
    // State from an earlier read is dropped first, so a failed read leaves no entries behind.
    m_entries.clear();
    m_children.clear();
    m_childByName.clear();
    m_large = LargeStream();
    Reader r(source, partName);
    // The file's size is bounded before any byte is read.
    if (Result tooLarge = checkFileSize(source.size(), bounds, partName); !tooLarge)
        return tooLarge;
    char h[512];
    // A file shorter than the 512-byte header, or whose first 8 bytes differ from kSignature, is
    // not read.
    if (source.size() < 512 || !source.read(0, h, sizeof h) || std::memcmp(h, kSignature, 8) != 0)
        return r.fail(QStringLiteral("not a compound file"), 0);
    // The class id is kept so that writeTo can write it back.
    std::memcpy(m_clsid.data(), h + 8, 16);
    m_majorVersion = u16(h + 0x1A);
    if (m_majorVersion != 3 && m_majorVersion != 4)
        return r.fail(QStringLiteral("unknown compound file version %1").arg(m_majorVersion), 0x1A);
    // The mini sector shift must be 6, giving the 64-byte mini sectors that kMiniSectorSize
    // assumes.
    if (!r.setSectorShift(u16(h + 0x1E)) || u16(h + 0x20) != 6)
        return r.fail(QStringLiteral("unsupported sector size"), 0x1E);

    // The FAT's sectors: 109 in the header, the rest in the DIFAT chain. Only as many are read
    // as it takes to cover the file's sectors: entries past them could only point outside it.
    const std::uint32_t limit = r.sectorCount();
    const std::uint32_t perFatSector = r.sectorSize() / 4;
    std::vector<std::uint32_t> fatSectors;
    const std::uint32_t fatCount = u32(h + 0x2C);
    // Each FAT sector is itself a sector of the file, so a count above the file's sector count is
    // damage.
    if (fatCount == 0 || fatCount > limit)
        return r.fail(QStringLiteral("the FAT sector count does not fit the file"), 0x2C);
    // Example: 1000 sectors with 128 links per FAT sector need (1000 + 127) / 128 = 8 FAT sectors,
    // however many the header states.
    const std::uint32_t fatNeeded = std::min(fatCount, (limit + perFatSector - 1) / perFatSector);
    // The header lists the first 109 FAT sectors, starting at 0x4C.
    for (int i = 0; i < kHeaderDifat && fatSectors.size() < fatNeeded; ++i)
        fatSectors.push_back(u32(h + 0x4C + 4 * i));
    std::uint32_t difat = u32(h + 0x44);
    // Each DIFAT sector holds perFatSector − 1 FAT sector numbers, and its last slot holds the
    // next DIFAT sector. The loop ends at a marker or once enough numbers are read.
    for (std::uint32_t n = 0; difat <= kMaxRegSect && fatSectors.size() < fatNeeded; ++n) {
        // n bounds the walk, so a DIFAT chain that loops fails instead of running on.
        if (difat >= limit || n > limit)
            return r.fail(QStringLiteral("broken DIFAT chain"), 0x44);
        const QByteArray s = r.sector(difat);
        for (std::uint32_t i = 0; i + 1 < perFatSector && fatSectors.size() < fatNeeded; ++i)
            fatSectors.push_back(u32(s.constData() + 4 * i));
        difat = u32(s.constData() + 4 * (perFatSector - 1));
    }
    if (fatSectors.size() < fatNeeded)
        return r.fail(QStringLiteral("the FAT is incomplete"), 0x2C);

    std::vector<std::uint32_t> fat;
    fat.reserve(fatSectors.size() * perFatSector);
    for (std::uint32_t s : fatSectors) {
        // A FAT sector number that is a marker or lies past the file is refused.
        if (s >= limit)
            return r.fail(QStringLiteral("a FAT sector lies outside the file"));
        const QByteArray data = r.sector(s);
        for (std::uint32_t i = 0; i < perFatSector; ++i)
            fat.push_back(u32(data.constData() + 4 * i));
    }
    // One flag per sector of the file, shared by the directory, mini stream, MiniFAT and stream
    // chains below.
    std::vector<bool> owned(limit, false);

    // The directory, read a sector at a time; its size is bounded before its entries are made.
    const std::uint32_t perDirSector = r.sectorSize() / kEntrySize;
    std::vector<std::uint32_t> sectors;
    // The chain is followed at most one sector beyond what bounds.entries allows, so the check
    // below catches a directory that is too long without walking all of it. With 4 entries per
    // sector and 1000 entries allowed, 251 sectors hold 1004 entries and fail.
    if (!Reader::chain(fat, u32(h + 0x30), limit, owned, sectors, bounds.entries / perDirSector + 1) || sectors.empty())
        return r.fail(QStringLiteral("broken directory chain"), 0x30);
    if (std::uint64_t(sectors.size()) * perDirSector > bounds.entries)
        return r.fail(QStringLiteral("the directory holds more than %1 entries").arg(bounds.entries), 0x30);

    // Records where each entry's stream starts and how long it is, kept apart from the entries
    // until the sizes are checked.
    struct Placement
    {
        std::uint32_t start;
        std::uint64_t size;
    };
    std::vector<Placement> placement;
    for (std::uint32_t dirSector : sectors) {
        const QByteArray dir = r.sector(dirSector);
        for (qsizetype at = 0; at + kEntrySize <= dir.size(); at += kEntrySize) {
            const char *e = dir.constData() + at;
            Entry entry;
            // The stated name length is in bytes and counts the closing null. At most 31
            // characters are read, up to the first null.
            const int nameBytes = std::min<int>(u16(e + 64), 64);
            for (int i = 0; i < nameBytes - 2 && i < 62; i += 2) { // the length counts the closing null
                const char16_t c = u16(e + i);
                if (c == 0)
                    break;
                entry.name += QChar(c);
            }
            // Type and links are taken as they stand; indexChildren ignores links that point
            // outside the directory.
            entry.type = EntryType(std::uint8_t(e[66]));
            entry.color = std::uint8_t(e[67]);
            entry.left = u32(e + 68);
            entry.right = u32(e + 72);
            entry.child = u32(e + 76);
            std::memcpy(entry.clsid.data(), e + 80, 16);
            entry.stateBits = u32(e + 96);
            entry.created = u64(e + 100);
            entry.modified = u64(e + 108);
            std::uint64_t size = u64(e + 120);
            if (m_majorVersion == 3)
                size &= 0xFFFFFFFFu; // version 3 leaves the high half undefined
            placement.push_back({u32(e + 116), size});
            m_entries.push_back(std::move(entry));
        }
    }
    // Every later step uses entry 0 as the root and its stream as the mini stream.
    if (m_entries.empty() || m_entries[0].type != EntryType::Root)
        return r.fail(QStringLiteral("the directory has no root entry"));
    for (Entry &e : m_entries) {
        if (e.type != EntryType::Storage && e.type != EntryType::Stream && e.type != EntryType::Root)
            e = Entry(); // an unused slot: written back empty
    }
    // The index is built here because streamId, used for the large stream below, looks paths up
    // through it.
    indexChildren();

    // A zero cutoff in the header means the usual 4096 bytes.
    const std::uint32_t cutoff = u32(h + 0x38) ? u32(h + 0x38) : kMiniCutoff;
    const auto brokenChain = [&](std::size_t i) {
        return r.fail(QStringLiteral("broken %1chain of stream \"%2\"")
                          .arg(placement[i].size < cutoff ? QStringLiteral("mini ") : QString(), printable(m_entries[i].name)));
    };
    // A size the whole file cannot hold is damage before anything else: no count or bound is
    // worked out from it.
    if (placement[0].size > r.capacity())
        return r.fail(QStringLiteral("broken mini stream chain"));
    // Any stream size larger than all the file's sectors together is refused here, before sizes
    // are added up.
    for (std::size_t i = 1; i < m_entries.size(); ++i)
        if (m_entries[i].type == EntryType::Stream && placement[i].size > r.capacity())
            return brokenChain(i);

    // What will be held in memory, bounded before any of it is read.
    const int largeId = largeStream.isEmpty() ? -1 : streamId(largeStream);
    // Only a stream at or above the cutoff can be left on disk. A smaller one lives in the mini
    // stream, which is read whole.
    const auto large = [&](std::size_t i) { return int(i) == largeId && placement[i].size >= cutoff; };
    // The mini stream is held in memory, so its size counts first toward totalBytes.
    std::uint64_t total = placement[0].size;
    if (total > bounds.totalBytes)
        return r.fail(QStringLiteral("the mini stream holds %1 bytes, more than the %2 read here").arg(total).arg(bounds.totalBytes));
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        const Entry &e = m_entries[i];
        if (e.type != EntryType::Stream || large(i))
            continue;
        // Each stream gets the general bound, lowered by any named bound whose name matches,
        // ignoring case.
        std::uint64_t bound = bounds.streamBytes;
        for (const auto &[name, bytes] : bounds.named)
            if (e.name.compare(name, Qt::CaseInsensitive) == 0)
                bound = std::min(bound, bytes);
        const std::uint64_t size = placement[i].size;
        if (size > bound)
            return r.fail(QStringLiteral("the stream \"%1\" holds %2 bytes, more than the %3 read here").arg(printable(e.name)).arg(size).arg(bound));
        if (size > bounds.totalBytes - total) // total <= totalBytes here, so this cannot wrap
            return r.fail(QStringLiteral("the streams hold more than the %1 bytes read here").arg(bounds.totalBytes));
        total += size;
    }

    // The mini stream lives in the root entry's chain; the MiniFAT in its own, read as far as
    // it covers the mini stream.
    QByteArray miniStream;
    if (placement[0].size > 0) {
        const std::uint64_t size = placement[0].size;
        // Follows just enough sectors to hold the mini stream's stated size; a chain that ends
        // early fails.
        const std::size_t length = std::size_t(unitsFor(size, r.sectorSize()));
        if (!Reader::chain(fat, placement[0].start, limit, owned, sectors, length) || sectors.size() < length)
            return r.fail(QStringLiteral("broken mini stream chain"));
        miniStream = r.readChain(sectors);
    }
    // Mini sectors are counted in whole 64-byte units, so a 1536-byte mini stream has 24.
    const std::uint32_t miniLimit = std::uint32_t(miniStream.size() / kMiniSectorSize);
    std::vector<std::uint32_t> miniFat;
    // The MiniFAT is read only when the header gives it sectors and there is a mini stream to
    // index.
    if (u32(h + 0x40) > 0 && miniLimit > 0) {
        // Each link takes four bytes, so 24 mini sectors need 96 bytes, one 512-byte sector. A
        // shorter MiniFAT leaves links out, and a mini chain that reaches them fails in chain().
        const std::size_t covering = (std::size_t(miniLimit) * 4 + r.sectorSize() - 1) / r.sectorSize();
        if (!Reader::chain(fat, u32(h + 0x3C), limit, owned, sectors, covering))
            return r.fail(QStringLiteral("broken MiniFAT chain"), 0x3C);
        const QByteArray data = r.readChain(sectors);
        for (qsizetype i = 0; i + 4 <= data.size(); i += 4)
            miniFat.push_back(u32(data.constData() + i));
    }
    std::vector<bool> miniOwned(miniLimit, false);

    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        Entry &e = m_entries[i];
        if (e.type != EntryType::Stream)
            continue;
        const std::uint64_t size = placement[i].size;
        // An empty stream follows no chain and keeps empty data.
        if (size == 0)
            continue;
        if (size < cutoff) {
            // A stream larger than the mini stream holds fails before its chain is followed.
            if (size > std::uint64_t(miniLimit) * kMiniSectorSize)
                return brokenChain(i);
            const std::size_t length = std::size_t(unitsFor(size, kMiniSectorSize));
            if (!Reader::chain(miniFat, placement[i].start, miniLimit, miniOwned, sectors, length) || sectors.size() < length)
                return brokenChain(i);
            e.data.reserve(qsizetype(size));
            for (std::uint32_t s : sectors)
                e.data.append(miniStream.constData() + qsizetype(s) * kMiniSectorSize, kMiniSectorSize);
        } else {
            const std::size_t length = std::size_t(unitsFor(size, r.sectorSize()));
            if (!Reader::chain(fat, placement[i].start, limit, owned, sectors, length) || sectors.size() < length)
                return brokenChain(i);
            // The large stream's sectors stay owned, so no other chain can share them, but its
            // bytes are left for readStream.
            if (large(i)) {
                m_large = {largeId, r.sectorSize(), std::move(sectors), size};
                continue;
            }
            e.data = r.readChain(sectors);
        }
        e.data.truncate(qsizetype(size));
    }
    // A read that failed anywhere above is reported here, once.
    if (r.failed())
        return r.fail(QStringLiteral("the file cannot be read"));
    return Result();
}

QByteArray CompoundFile::write() const
{
    // Writes to memory with no large stream, so produce is never called.
    MemoryOutput out;
    [[maybe_unused]] const bool written = writeTo(out, -1, 0, {}); // memory never fails
    return out.bytes;
}

bool CompoundFile::write(Output &out, const QString &largePath, std::uint64_t largeSize,
                         const std::function<bool(const Sink &)> &produce)
{
    const int id = streamId(largePath);
    if (id < 0)
        return false;
    // A stream of at least 4096 bytes goes straight from produce to out, in its own chain.
    if (largeSize >= kMiniCutoff)
        return writeTo(out, id, largeSize, produce);
    // Small enough for the mini stream, which is laid out from memory.
    QByteArray data;
    if (!produce([&data](const char *piece, std::size_t size) {
            data.append(piece, qsizetype(size));
            return true;
        })
        || std::uint64_t(data.size()) != largeSize)
        return false;
    // setStream also drops the large-stream record, so the written file and later reads both use
    // these bytes.
    setStream(largePath, data);
    return writeTo(out, -1, 0, {});
}

bool CompoundFile::writeTo(Output &out, int largeId, std::uint64_t largeSize, const std::function<bool(const Sink &)> &produce) const
{
    // Whatever version was read, the file is written as version 3 with 512-byte sectors.
    constexpr std::uint32_t sectorSize = 512;
    constexpr std::uint32_t perFatSector = sectorSize / 4;

    // Sector chains are laid out one after the other, so each chain is a run of numbers. The
    // header comes last, over the sector kept for it.
    std::vector<std::uint32_t> fat;
    Layout body{out};
    // Sector numbering starts after this first sector, which the header fills at the end.
    body.pad(sectorSize);
    // Reserves count consecutive sector numbers at the end of the FAT, each linked to the next.
    // Example: with 3 sectors already used, 1100 bytes take sectors 3, 4 and 5, with 5 ending the
    // chain, and 3 is returned.
    const auto chainOf = [&](std::uint64_t size) -> std::uint32_t {
        if (size == 0)
            return kEndOfChain;
        const std::uint32_t first = std::uint32_t(fat.size());
        const std::uint32_t count = std::uint32_t((size + sectorSize - 1) / sectorSize);
        for (std::uint32_t i = 0; i < count; ++i)
            fat.push_back(i + 1 < count ? first + i + 1 : kEndOfChain);
        return first;
    };
    const auto appendChain = [&](const QByteArray &data) -> std::uint32_t {
        const std::uint32_t first = chainOf(std::uint64_t(data.size()));
        body.write(data.constData(), std::size_t(data.size()));
        // Pads to the end of the chain's last sector, which is fat.size() sectors plus the header.
        body.pad(std::uint64_t(fat.size() + 1) * sectorSize);
        return first;
    };

    std::vector<std::uint32_t> starts(m_entries.size(), 0);
    if (largeId >= 0) {
        // The large stream's chain is reserved first, so its bytes directly follow the header,
        // ahead of every other stream.
        starts[std::size_t(largeId)] = chainOf(largeSize);
        const std::uint64_t end = body.written + largeSize;
        // produce must give exactly largeSize bytes; anything else fails the write.
        if (!produce([&body](const char *data, std::size_t size) {
                body.write(data, size);
                return body.ok;
            })
            || body.written != end)
            return false;
        body.pad(std::uint64_t(fat.size() + 1) * sectorSize);
    }
    QByteArray miniStream;
    std::vector<std::uint32_t> miniFat;
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        const Entry &e = m_entries[i];
        if (e.type != EntryType::Stream || int(i) == largeId)
            continue;
        if (e.data.isEmpty()) {
            starts[i] = kEndOfChain;
        } else if (std::uint32_t(e.data.size()) >= kMiniCutoff) {
            starts[i] = appendChain(e.data);
        } else {
            const std::uint32_t first = std::uint32_t(miniFat.size());
            // Each small stream takes consecutive mini sectors, zero-padded to a whole one, so 100
            // bytes take 2 mini sectors and 28 bytes of padding.
            const std::uint32_t count = std::uint32_t((e.data.size() + kMiniSectorSize - 1) / kMiniSectorSize);
            for (std::uint32_t k = 0; k < count; ++k)
                miniFat.push_back(k + 1 < count ? first + k + 1 : kEndOfChain);
            miniStream += e.data;
            miniStream.append(qsizetype(count) * kMiniSectorSize - e.data.size(), '\0');
            starts[i] = first;
        }
    }
    // The mini stream becomes the root entry's chain, laid out after all the large streams. When
    // empty, it has no sectors.
    starts[0] = appendChain(miniStream);

    QByteArray miniFatBytes(qsizetype(miniFat.size()) * 4, '\0');
    for (std::size_t k = 0; k < miniFat.size(); ++k)
        put32(miniFatBytes, qsizetype(k) * 4, miniFat[k]);
    if (!miniFat.empty()) // the unused rest of the last MiniFAT sector is free
        miniFatBytes.append((sectorSize - miniFatBytes.size() % sectorSize) % sectorSize, char(0xFF));
    const std::uint32_t miniFatStart = appendChain(miniFatBytes);
    // This is a whole number of sectors, because the padding above fills the last one.
    const std::uint32_t miniFatSectors = std::uint32_t(miniFatBytes.size() / sectorSize);

    // Four 128-byte entries fill a 512-byte sector, so the slots are rounded up: 5 entries take 8.
    const std::size_t entrySlots = (m_entries.size() + 3) / 4 * 4;
    QByteArray dir(qsizetype(entrySlots) * kEntrySize, '\0');
    for (std::size_t i = 0; i < entrySlots; ++i) {
        const qsizetype at = qsizetype(i) * kEntrySize;
        // Unused slots, and the padding slots after the last entry, get no-stream sibling and
        // child links.
        if (i >= m_entries.size() || m_entries[i].type == EntryType::Unused) {
            put32(dir, at + 68, NoStream);
            put32(dir, at + 72, NoStream);
            put32(dir, at + 76, NoStream);
            continue;
        }
        const Entry &e = m_entries[i];
        // Names are cut to 31 characters. The stored length counts the closing null, in bytes, and
        // an empty name has length 0.
        const int chars = std::min<int>(int(e.name.size()), 31);
        for (int c = 0; c < chars; ++c)
            put16(dir, at + 2 * c, e.name.at(c).unicode());
        put16(dir, at + 64, std::uint16_t(chars ? (chars + 1) * 2 : 0));
        dir[at + 66] = char(e.type);
        dir[at + 67] = char(e.color);
        put32(dir, at + 68, e.left);
        put32(dir, at + 72, e.right);
        put32(dir, at + 76, e.child);
        std::memcpy(dir.data() + at + 80, e.clsid.data(), 16);
        put32(dir, at + 96, e.stateBits);
        put64(dir, at + 100, e.created);
        put64(dir, at + 108, e.modified);
        if (e.type == EntryType::Stream) {
            put32(dir, at + 116, starts[i]);
            // The large stream's size is the one produced, since its data is not in memory.
            put64(dir, at + 120, int(i) == largeId ? largeSize : std::uint64_t(e.data.size()));
        } else if (e.type == EntryType::Root) {
            // The root entry records the mini stream's start and size.
            put32(dir, at + 116, starts[0]);
            put64(dir, at + 120, std::uint64_t(miniStream.size()));
        }
    }
    const std::uint32_t dirStart = appendChain(dir);

    // The FAT covers itself and the DIFAT sectors that list it beyond the header's 109.
    const std::uint32_t dataSectors = std::uint32_t(fat.size());
    std::uint32_t fatSectors = 0, difatSectors = 0;
    // FAT and DIFAT sectors are sectors too, so both counts are recomputed until neither changes.
    // For example, 300 data sectors need 3 FAT sectors, and 303 sectors still need 3. Likewise,
    // 110 FAT sectors need one DIFAT sector of 127 entries.
    for (;;) {
        const std::uint32_t needFat = (dataSectors + fatSectors + difatSectors + perFatSector - 1) / perFatSector;
        const std::uint32_t needDifat = needFat > std::uint32_t(kHeaderDifat)
                                          ? (needFat - kHeaderDifat + perFatSector - 2) / (perFatSector - 1)
                                          : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    // FAT sectors follow the directory, then the DIFAT sectors, and the FAT marks each kind as
    // such.
    const std::uint32_t fatStart = dataSectors;
    const std::uint32_t difatStart = fatStart + fatSectors;
    for (std::uint32_t i = 0; i < fatSectors; ++i)
        fat.push_back(kFatSect);
    for (std::uint32_t i = 0; i < difatSectors; ++i)
        fat.push_back(kDifSect);
    // The rest of the last FAT sector is marked free.
    fat.resize(std::size_t(fatSectors) * perFatSector, kFreeSect);

    QByteArray fatBytes(qsizetype(fat.size()) * 4, '\0');
    for (std::size_t k = 0; k < fat.size(); ++k)
        put32(fatBytes, qsizetype(k) * 4, fat[k]);

    QByteArray difatBytes(qsizetype(difatSectors) * sectorSize, char(0xFF));
    // Each DIFAT sector lists the next 127 FAT sectors after the header's 109. It ends with the
    // number of the next DIFAT sector, or with end of chain.
    for (std::uint32_t d = 0; d < difatSectors; ++d) {
        const qsizetype base = qsizetype(d) * sectorSize;
        for (std::uint32_t k = 0; k < perFatSector - 1; ++k) {
            const std::uint32_t index = kHeaderDifat + d * (perFatSector - 1) + k;
            if (index < fatSectors)
                put32(difatBytes, base + 4 * k, fatStart + index);
        }
        put32(difatBytes, base + 4 * (perFatSector - 1), d + 1 < difatSectors ? difatStart + d + 1 : kEndOfChain);
    }

    QByteArray header(sectorSize, '\0');
    std::memcpy(header.data(), kSignature, 8);
    std::memcpy(header.data() + 8, m_clsid.data(), 16);
    // Written as version 3 with a sector shift of 9 and a mini shift of 6, the values read()
    // accepts.
    put16(header, 0x18, 0x003E);
    put16(header, 0x1A, 3);
    put16(header, 0x1C, 0xFFFE);
    put16(header, 0x1E, 9);
    put16(header, 0x20, 6);
    put32(header, 0x2C, fatSectors);
    put32(header, 0x30, dirStart);
    put32(header, 0x38, kMiniCutoff);
    // No MiniFAT start and no DIFAT start are recorded when there are no sectors for them.
    put32(header, 0x3C, miniFatSectors ? miniFatStart : kEndOfChain);
    put32(header, 0x40, miniFatSectors);
    put32(header, 0x44, difatSectors ? difatStart : kEndOfChain);
    put32(header, 0x48, difatSectors);
    // The header's 109 slots list the first FAT sectors; the rest are marked free.
    for (int i = 0; i < kHeaderDifat; ++i)
        put32(header, 0x4C + 4 * i, std::uint32_t(i) < fatSectors ? fatStart + i : kFreeSect);

    // FAT and DIFAT go last, at the positions fatStart and difatStart name, which holds because
    // every earlier chain was padded to whole sectors.
    body.write(fatBytes.constData(), std::size_t(fatBytes.size()));
    body.write(difatBytes.constData(), std::size_t(difatBytes.size()));
    // The header is written last, over the reserved first sector. The result is false if any write
    // or the seek failed.
    return body.ok && out.seek(0) && out.write(header.constData(), std::size_t(header.size()));
}

void CompoundFile::indexChildren()
{
    // Each storage's children are the entries reached from its child link through left and right
    // links.
    m_children.assign(m_entries.size(), {});
    m_childByName.assign(m_entries.size(), {});
    // In a valid file each entry is in the tree of one storage; in a hostile one an entry that
    // several trees reach goes to the first, so that the walks together visit each entry once.
    std::vector<bool> claimed(m_entries.size(), false);
    std::vector<std::uint32_t> stack;
    for (std::size_t storage = 0; storage < m_entries.size(); ++storage) {
        const EntryType type = m_entries[storage].type;
        if (type != EntryType::Root && type != EntryType::Storage)
            continue;
        std::vector<int> &out = m_children[storage];
        stack.assign(1, m_entries[storage].child);
        while (!stack.empty()) {
            const std::uint32_t id = stack.back();
            stack.pop_back();
            // Out-of-range links, the no-stream marker included, end a branch. An entry that is
            // already claimed is not visited again, so loops end.
            if (id >= m_entries.size() || claimed[id])
                continue;
            claimed[id] = true;
            out.push_back(int(id));
            stack.push_back(m_entries[id].left);
            stack.push_back(m_entries[id].right);
        }
        // Children are kept in entry order, so the lowest id of a name is indexed.
        std::sort(out.begin(), out.end());
        QHash<QString, int> &names = m_childByName[storage];
        for (const int id : out) {
            const QString name = m_entries[id].name.toCaseFolded();
            if (!names.contains(name)) // the first of the same name answers, as by a search
                names.insert(name, id);
        }
    }
}

const std::vector<int> &CompoundFile::children(int storage) const
{
    static const std::vector<int> none;
    // An id that names no entry gets an empty list.
    return storage >= 0 && std::size_t(storage) < m_children.size() ? m_children[storage] : none;
}

int CompoundFile::find(const QString &path) const
{
    if (m_entries.empty() || m_childByName.empty())
        return -1;
    int current = 0;
    // Path pieces are looked up one storage at a time, ignoring case. Empty pieces are skipped, so
    // "a//b" is the same as "a/b" and an empty path finds the root.
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QHash<QString, int> &names = m_childByName[std::size_t(current)];
        const auto next = names.constFind(piece.toCaseFolded());
        if (next == names.constEnd())
            return -1;
        current = *next;
    }
    return current;
}

bool CompoundFile::hasStream(const QString &path) const
{
    const int id = find(path);
    // Entry 0, the root, never counts as a stream.
    return id > 0 && m_entries[id].type == EntryType::Stream;
}

QByteArray CompoundFile::stream(const QString &path) const
{
    // The large stream's data was never read into memory, so for it this is empty; readStream
    // gives its bytes.
    return hasStream(path) ? m_entries[find(path)].data : QByteArray();
}

bool CompoundFile::setStream(const QString &path, QByteArray data)
{
    const int id = streamId(path);
    if (id < 0)
        return false;
    m_entries[id].data = std::move(data);
    // New bytes for the large stream replace its on-disk record, so its size and reads come from
    // memory after this.
    if (id == m_large.id)
        m_large = LargeStream();
    return true;
}

int CompoundFile::streamId(const QString &path) const
{
    return hasStream(path) ? find(path) : -1;
}

std::uint64_t CompoundFile::streamSize(const QString &path) const
{
    const int id = streamId(path);
    if (id < 0)
        return 0;
    return id == m_large.id ? m_large.size : std::uint64_t(m_entries[id].data.size());
}

bool CompoundFile::readStream(const ByteSource &source, const QString &path, std::uint64_t offset, char *data,
                              std::size_t size) const
{
    const int id = streamId(path);
    // Checked as size > streamSize − offset, which cannot overflow once offset is known not to
    // exceed the size.
    if (id < 0 || offset > streamSize(path) || size > streamSize(path) - offset)
        return false;
    if (id != m_large.id) {
        std::memcpy(data, m_entries[id].data.constData() + offset, size);
        return true;
    }
    // Runs of consecutive sectors are read in one go; writers mostly lay a stream out as one run.
    const std::uint32_t sectorSize = m_large.sectorSize;
    while (size > 0) {
        std::size_t index = std::size_t(offset / sectorSize);
        if (index >= m_large.sectors.size()) // read() made the chain cover the size; never trust it blindly
            return false;
        // Sector n starts at (n + 1) × sectorSize because the header takes the first sector.
        const std::uint64_t from = std::uint64_t(m_large.sectors[index] + 1) * sectorSize + offset % sectorSize;
        std::size_t run = sectorSize - std::size_t(offset % sectorSize);
        // Example: with sectors 7, 8, 9 and 12, a 2000-byte read from 0 reads sectors 7 to 9 (1536
        // bytes) at once, then 464 bytes from sector 12.
        while (run < size && index + 1 < m_large.sectors.size() && m_large.sectors[index + 1] == m_large.sectors[index] + 1) {
            run += sectorSize;
            ++index;
        }
        run = std::min(run, size);
        if (!source.read(from, data, run))
            return false;
        data += run;
        offset += run;
        size -= run;
    }
    return true;
}

QStringList CompoundFile::streamPaths() const
{
    QStringList out;
    // Depth-first from the root, so each path is built from its storage's.
    std::vector<std::pair<int, QString>> stack{{0, QString()}};
    // A storage reached twice is listed once.
    std::vector<bool> seen(m_entries.size(), false);
    while (!stack.empty()) {
        const auto [storage, prefix] = stack.back();
        stack.pop_back();
        if (seen[storage])
            continue;
        seen[storage] = true;
        for (int id : children(storage)) {
            // Paths are joined with '/', the form find() splits.
            const QString path = prefix.isEmpty() ? m_entries[id].name : prefix + QLatin1Char('/') + m_entries[id].name;
            if (m_entries[id].type == EntryType::Stream)
                out << path;
            else if (m_entries[id].type == EntryType::Storage)
                stack.push_back({id, path});
        }
    }
    return out;
}

} // namespace ooxml
