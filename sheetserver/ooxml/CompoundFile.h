#pragma once
// A compound file (the "structured storage" container that holds a workbook's code project,
// xl/vbaProject.bin): a little file system of storages and streams inside one file.
//
// Reading takes version 3 (512-byte sectors) and version 4 (4096-byte sectors) files and keeps
// every directory entry as it was: names, the red-black tree that links them, CLSIDs, state
// bits and timestamps. Streams may then be replaced (never added or removed, so the tree stays
// valid as it is). Writing lays the whole file out anew as version 3: streams under the
// 4096-byte cutoff go to the mini stream, larger ones to their own sector chains.

#include "sheetserver/ooxml/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace ooxml {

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

    // Reads a compound file from memory. `partName` only names the file in error messages.
    // Unreadable, with the offset where it applies, when the structure is broken (bad
    // signature or sector size, chains that loop or leave the file, a directory without root).
    [[nodiscard]] Result read(QByteArrayView bytes, const QString &partName = QString());

    // The whole file, version 3, with every entry as read and the streams as they are now.
    QByteArray write() const;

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
    // The "/"-separated paths of every stream, in directory order (for comparisons in tests
    // and reports).
    QStringList streamPaths() const;

private:
    // The children of a storage: the entries of the tree below its child pointer.
    std::vector<int> children(int storage) const;

    std::vector<Entry> m_entries;
    std::array<std::uint8_t, 16> m_clsid{};
    int m_majorVersion = 3;
};

} // namespace ooxml
