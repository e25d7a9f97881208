#pragma once
// Hand-made damage to compound files, shared by the container tests and the server tests:
// little-endian fields read and written in place, and the size a directory entry states.

#include "sheetserver/ooxml/CompoundFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

#include <gtest/gtest.h>

namespace compoundtest {

inline std::uint32_t u32At(const QByteArray &b, qsizetype at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 | std::uint32_t(std::uint8_t(b[at + 2])) << 16
        | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

inline void putU32(QByteArray &b, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// Where the directory entry of a path ("" for the root) lies, in a file whose directory is one
// run of sectors as the writers of these tests lay it out.
inline qsizetype entryOffset(const QByteArray &bytes, const QString &path)
{
    ooxml::CompoundFile file;
    EXPECT_TRUE(file.read(bytes).ok());
    EXPECT_GE(file.find(path), 0) << qPrintable(path);
    const qsizetype sectorSize = qsizetype(1) << std::uint8_t(bytes[0x1E]);
    return (qsizetype(u32At(bytes, 0x30)) + 1) * sectorSize + qsizetype(file.find(path)) * 128;
}

// The file with the size that a path's entry states (the root's: the mini stream's) set to size.
inline QByteArray withStatedSize(const QByteArray &bytes, const QString &path, std::uint64_t size)
{
    QByteArray out = bytes;
    const qsizetype at = entryOffset(bytes, path) + 120;
    putU32(out, at, std::uint32_t(size));
    putU32(out, at + 4, std::uint32_t(size >> 32));
    return out;
}

// Sizes a hostile or damaged file states: `below` under 2^64, and 2^32 and its neighbours.
constexpr std::uint64_t near64(std::uint64_t below)
{
    return ~std::uint64_t(0) - below;
}
constexpr std::uint64_t Exp32 = std::uint64_t(1) << 32;

} // namespace compoundtest
