#pragma once
// The password of a code project locked for viewing, as the PROJECT stream's DPB value keeps it
// once de-obfuscated: a single 0x00 byte for no password, else a 29-byte structure with a
// 4-byte salt and the SHA-1 hash of the password's bytes followed by that salt. The structure
// cannot hold a 0x00 byte before its terminator, so salt and hash store every 0x00 as 0x01 and
// a bit field says which bytes those were (a clear bit: the byte was 0x00).
//
// Layout: 0xFF, then 24 bits read little-endian (bits 0-3 for the salt's bytes, 4-23 for the
// hash's), the salt, the hash, and a 0x00 terminator.

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace ooxml::vba {

struct PasswordHash
{
    QByteArray salt; // 4 bytes
    QByteArray hash; // 20 bytes: SHA-1 of the password's bytes and the salt
};

// nullopt for anything but the hash structure (no password, or a form this does not read).
std::optional<PasswordHash> readPasswordHash(QByteArrayView data);
// True when the password (in the project's code page) is the one the DPB data holds the hash of.
bool passwordMatches(QByteArrayView data, QByteArrayView password);

} // namespace ooxml::vba
