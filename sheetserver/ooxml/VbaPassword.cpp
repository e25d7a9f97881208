/*
 * Reads the 29-byte password structure into its salt and hash, putting back the 0x00 bytes that
 * the bit field marks, and checks a password by hashing its bytes and then the salt with SHA-1 and
 * comparing the result with the stored hash. passwordMatches leaves every length and marker check
 * to readPasswordHash.
 */
#include "sheetserver/ooxml/VbaPassword.h"

#include <QCryptographicHash>

#include <cstdint>

namespace ooxml::vba {

namespace {

// One marker byte, three bytes of bit field, salt, hash and terminator: 1 + 3 + 4 + 20 + 1 = 29.
constexpr qsizetype kSaltSize = 4, kHashSize = 20, kStructureSize = 1 + 3 + kSaltSize + kHashSize + 1;

QByteArray hashOf(QByteArrayView password, QByteArrayView salt)
{
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(password);
    sha1.addData(salt);
    return sha1.result();
}

// Puts back the 0x00 bytes that the stored bytes carry as 0x01 (where `bits` has a clear bit).
std::optional<QByteArray> restoreNulls(QByteArrayView stored, std::uint32_t bits)
{
    QByteArray out(stored.toByteArray());
    // Bit i covers byte i of this slice, so the caller shifts the field until bit 0 is the slice's
    // first byte.
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (bits & (1u << i))
            continue;
        // A clear bit over any byte but 0x01 does not fit the layout, and the whole read fails.
        if (out[i] != '\x01')
            return std::nullopt;
        out[i] = '\0';
    }
    return out;
}

} // namespace

std::optional<PasswordHash> readPasswordHash(QByteArrayView data)
{
    if (data.size() != kStructureSize || data[0] != '\xFF' || data[kStructureSize - 1] != '\0')
        return std::nullopt;
    const auto *b = reinterpret_cast<const unsigned char *>(data.data());
    const std::uint32_t bits = std::uint32_t(b[1]) | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]) << 16;
    // The low four bits go to the four salt bytes; shifting by 4 gives the hash's twenty bytes
    // bits 0 to 19.
    const auto salt = restoreNulls(data.sliced(4, kSaltSize), bits & 0xF);
    const auto hash = restoreNulls(data.sliced(4 + kSaltSize, kHashSize), bits >> 4);
    if (!salt || !hash)
        return std::nullopt;
    return PasswordHash{*salt, *hash};
}

bool passwordMatches(QByteArrayView data, QByteArrayView password)
{
    const std::optional<PasswordHash> stored = readPasswordHash(data);
    if (!stored)
        return false;
    // Both hashes hold 20 bytes, SHA-1's size and the stored slice's, so the loop stays in range.
    const QByteArray hash = hashOf(password, stored->salt);
    // Every byte compared, so how long the check takes says nothing about the hash.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < kHashSize; ++i)
        difference |= static_cast<unsigned char>(hash[i] ^ stored->hash[i]);
    return difference == 0;
}

} // namespace ooxml::vba
