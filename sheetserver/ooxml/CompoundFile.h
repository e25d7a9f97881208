#pragma once
// A compound file (the "structured storage" container that holds a workbook's code project,
// xl/vbaProject.bin): a little file system of storages and streams inside one file.
//
// Reading takes version 3 (512-byte sectors) and version 4 (4096-byte sectors) files and keeps
// every directory entry as it was: names, the red-black tree that links them, CLSIDs, state
// bits and timestamps. Streams may then be replaced (never added or removed, so the tree stays
// valid as it is). Writing lays the whole file out anew as version 3: streams under the
// 4096-byte cutoff go to the mini stream, larger ones to their own sector chains.
//
// A stream too large to hold in memory (an encrypted package's) can stay in the file it is read
// from and be read in pieces, and can be written in pieces as it is made.

#include "sheetserver/ooxml/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace ooxml {

// Bytes read at any offset: a view of memory, or a file open for reading (read with pread as
// needed; the descriptor stays the caller's).
class ByteSource
{
public:
    explicit ByteSource(QByteArrayView bytes) : m_bytes(bytes), m_size(std::uint64_t(bytes.size())) {}
    // The file's size is taken now.
    explicit ByteSource(int fd);

    std::uint64_t size() const { return m_size; }
    // Fills data with the bytes at offset; whatever lies past the end reads as zeros. False when
    // the file cannot be read.
    [[nodiscard]] bool read(std::uint64_t offset, char *data, std::size_t size) const;

private:
    QByteArrayView m_bytes;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

class CompoundFile
{
public:
    enum class EntryType : std::uint8_t { Unused = 0, Storage = 1, Stream = 2, Root = 5 };

    struct Entry
    {
        QString name;
        EntryType type = EntryType::Unused;
        std::uint8_t color = 1; // 0 red, 1 black
        std::uint32_t left = NoStream, right = NoStream, child = NoStream;
        std::array<std::uint8_t, 16> clsid{};
        std::uint32_t stateBits = 0;
        std::uint64_t created = 0, modified = 0; // FILETIME values as stored
        QByteArray data;                         // a stream's bytes
    };

    static constexpr std::uint32_t NoStream = 0xFFFFFFFF;

    // Where the streaming write() puts the file: written in order, then once more from the
    // start for the header, which is known last.
    class Output
    {
    public:
        virtual ~Output() = default;
        virtual bool write(const char *data, std::size_t size) = 0;
        virtual bool seek(std::uint64_t offset) = 0;
    };
    // The file in memory.
    class MemoryOutput final : public Output
    {
    public:
        bool write(const char *data, std::size_t size) override;
        bool seek(std::uint64_t offset) override;
        QByteArray bytes;

    private:
        qsizetype m_pos = 0;
    };
    // Takes a large stream's bytes in order, piece by piece; false stops the writing.
    using Sink = std::function<bool(const char *data, std::size_t size)>;

    // What read() takes into memory at most, checked against the directory before any stream
    // is read. Whatever the bounds, every sector belongs to one chain at most, so the streams
    // read cost no more than the file (the mini stream's sectors aside, which are held twice).
    struct Bounds
    {
        std::uint64_t fileBytes = UINT64_MAX;   // the file itself, checked before anything is read
        std::uint32_t entries = 0xFFFFFFFF;     // directory slots
        std::uint64_t streamBytes = UINT64_MAX; // any one stream read whole
        std::uint64_t totalBytes = UINT64_MAX;  // the streams read whole and the mini stream together
        // Tighter bounds for the streams of these names (in any storage, any case).
        std::vector<std::pair<QString, std::uint64_t>> named;
    };

    // Reads a compound file from memory. `partName` only names the file in error messages.
    // Unreadable, with the offset where it applies, when the structure is broken (bad
    // signature or sector size, chains that loop, leave the file or share sectors, a directory
    // without root, a stream whose stated size its chain does not cover). A read that succeeds
    // holds every stream whole. Version 3 files keep only the low half of a stated stream size,
    // as the format says: some writers leave garbage in the high half.
    [[nodiscard]] Result read(QByteArrayView bytes, const QString &partName = QString());
    [[nodiscard]] Result read(QByteArrayView bytes, const QString &partName, const Bounds &bounds);
    // Reads a compound file from `source`, every stream but the one at `largeStream`, whose
    // bytes stay in the source for readStream() (only where it lies is read now). Unreadable,
    // naming what is too large, past one of the bounds.
    [[nodiscard]] Result read(const ByteSource &source, const QString &partName, const QString &largeStream,
                              const Bounds &bounds);
    [[nodiscard]] Result read(const ByteSource &source, const QString &partName, const QString &largeStream);

    // Unreadable, naming the bound, when a file of `size` bytes is larger than bounds.fileBytes:
    // for a caller that can ask before it has the bytes.
    [[nodiscard]] static Result checkFileSize(std::uint64_t size, const Bounds &bounds, const QString &partName);

    // The whole file, version 3, with every entry as read and the streams as they are now.
    // A large stream left in its source is written empty unless it was replaced.
    QByteArray write() const;
    // The whole file to `out`, with the stream at `largePath` laid out first: its `largeSize`
    // bytes come from `produce`, which hands them to the sink in pieces. The other streams are
    // laid out after it returns, so it may still replace them (with a check over the large
    // stream). False when `produce` or `out` fails or the size does not come out as declared.
    [[nodiscard]] bool write(Output &out, const QString &largePath, std::uint64_t largeSize,
                             const std::function<bool(const Sink &)> &produce);

    int majorVersion() const { return m_majorVersion; }
    const std::vector<Entry> &entries() const { return m_entries; }

    // The entry at a "/"-separated path below the root ("VBA/dir"); names compare without
    // regard to case, as the container does. -1 when there is none.
    int find(const QString &path) const;
    bool hasStream(const QString &path) const;
    // The stream's bytes; empty when there is no such stream.
    QByteArray stream(const QString &path) const;
    // Replaces an existing stream's bytes; false when the path names no stream.
    bool setStream(const QString &path, QByteArray data);
    // The stream's size, a large stream's included (0 when there is no such stream).
    std::uint64_t streamSize(const QString &path) const;
    // size bytes of the stream from offset: from memory, or for the large stream from `source`,
    // the one it was read from. False when the stream ends first or the source fails.
    [[nodiscard]] bool readStream(const ByteSource &source, const QString &path, std::uint64_t offset, char *data,
                                  std::size_t size) const;
    // The "/"-separated paths of every stream, in directory order (for comparisons in tests
    // and reports).
    QStringList streamPaths() const;

private:
    // The children of a storage: the entries of the tree below its child pointer, by id.
    const std::vector<int> &children(int storage) const;
    // Lists every storage's children once, when the directory has been read: find() is then
    // one look-up a path piece, however many entries a hostile directory holds.
    void indexChildren();
    int streamId(const QString &path) const;
    bool writeTo(Output &out, int largeId, std::uint64_t largeSize, const std::function<bool(const Sink &)> &produce) const;

    // The stream read() left in its source: where its bytes lie.
    struct LargeStream
    {
        int id = -1;
        std::uint32_t sectorSize = 512;
        std::vector<std::uint32_t> sectors;
        std::uint64_t size = 0;
    };

    std::vector<Entry> m_entries;
    std::vector<std::vector<int>> m_children;       // by storage (the root is 0)
    std::vector<QHash<QString, int>> m_childByName; // by storage: case-folded name -> first child
    LargeStream m_large;
    std::array<std::uint8_t, 16> m_clsid{};
    int m_majorVersion = 3;
};

} // namespace ooxml
