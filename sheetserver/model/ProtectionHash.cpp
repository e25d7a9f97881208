/*
 * Computes and checks both stored forms of a protection password. legacyPasswordVerifier narrows
 * each character with narrowChar and folds the text into 15 bits, and legacyPasswordHash formats
 * that number as hex. iteratedPasswordHash looks up a nettle hash by name and runs the salted,
 * iterated scheme, returning an empty array when it cannot. checkProtectionPassword uses the
 * iterated form when a hash value is stored and the legacy one otherwise, and turns an empty
 * result or an unparsable verifier into Unverifiable. The three hashing functions strip one
 * leading U+FEFF through withoutBom.
 */
#include "sheetserver/model/ProtectionHash.h"

#include <nettle/nettle-meta.h>

#include <vector>

namespace sheet {

namespace {

QString withoutBom(const QString &password)
{
    // Only a leading mark is removed; a mark elsewhere stays in the text.
    return password.startsWith(QChar(0xFEFF)) ? password.mid(1) : password;
}

// Windows-1252 bytes 0x80..0x9F for the characters that have one there.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Characters below 0x80 and in 0xA0..0xFF map to themselves. Others are searched for in the table
// and become 0x80 plus their slot; the zero slots never match, since 0 returns earlier. A
// character not found gives its low byte, or its high byte when the low one is zero: U+4E00
// becomes 0x4E.
quint8 narrowChar(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return quint8(c);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c)
            return quint8(0x80 + i);
    return (c & 0xFF) ? quint8(c & 0xFF) : quint8(c >> 8);
}

// Case-insensitive match on the name; an unknown name gives nullptr, which iteratedPasswordHash
// turns into an empty result.
const nettle_hash *hashByName(const QString &name)
{
    struct Entry
    {
        const char *name;
        const nettle_hash *hash;
    };
    static const Entry kHashes[] = {{"SHA-512", &nettle_sha512}, {"SHA-384", &nettle_sha384},
                                    {"SHA-256", &nettle_sha256}, {"SHA-1", &nettle_sha1},
                                    {"MD5", &nettle_md5},        {"MD4", &nettle_md4},
                                    {"MD2", &nettle_md2},        {"RIPEMD-160", &nettle_ripemd160}};
    for (const Entry &e : kHashes)
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.hash;
    return nullptr;
}

} // namespace

quint16 legacyPasswordVerifier(const QString &password)
{
    const QString p = withoutBom(password);
    quint16 verifier = 0;
    // Runs from the last character to the first; each step rotates the 15-bit value left by one
    // (bit 14 wraps into bit 0) and xors in the narrowed byte.
    for (qsizetype i = p.size() - 1; i >= 0; --i) {
        verifier = quint16(((verifier >> 14) & 0x01) | ((verifier << 1) & 0x7FFF));
        verifier ^= narrowChar(p[i].unicode());
    }
    // One more rotation, then the length and the constant. Example for "A": 0 rotated stays 0, xor
    // 0x41 gives 0x41, rotation gives 0x82, xor length 1 gives 0x83, xor 0xCE4B gives 0xCEC8.
    verifier = quint16(((verifier >> 14) & 0x01) | ((verifier << 1) & 0x7FFF));
    // The length is counted after the mark has been stripped.
    verifier ^= quint16(p.size());
    verifier ^= 0xCE4B;
    return verifier;
}

QString legacyPasswordHash(const QString &password)
{
    // The check runs on the stripped text, so a password that is only a mark also gives the empty
    // attribute.
    if (withoutBom(password).isEmpty())
        return QString();
    // Zero-padded to four digits and upper-cased: 0xCEC8 becomes "CEC8", 0xA1 becomes "00A1".
    return QStringLiteral("%1").arg(legacyPasswordVerifier(password), 4, 16, QLatin1Char('0')).toUpper();
}

QByteArray iteratedPasswordHash(const QString &password, const QString &algorithmName, const QByteArray &salt,
                                qint64 spinCount)
{
    const nettle_hash *h = hashByName(algorithmName);
    // A negative count or one above MaxSpinCount gives an empty array, as an unknown algorithm
    // does; a count of zero returns H0 unchanged.
    if (!h || spinCount < 0 || spinCount > MaxSpinCount)
        return QByteArray();
    const QString p = withoutBom(password);
    // nettle's context is opaque, so a buffer of context_size bytes holds it; the digest gets
    // digest_size bytes, 64 for SHA-512.
    std::vector<unsigned char> context(h->context_size);
    QByteArray digest(int(h->digest_size), Qt::Uninitialized);
    auto *d = reinterpret_cast<uint8_t *>(digest.data());

    h->init(context.data());
    h->update(context.data(), std::size_t(salt.size()), reinterpret_cast<const uint8_t *>(salt.constData()));
    QByteArray utf16le;
    utf16le.reserve(p.size() * 2);
    // Each UTF-16 code unit is written low byte first; surrogate pairs go through as their two
    // units.
    for (QChar c : p) {
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    h->update(context.data(), std::size_t(utf16le.size()), reinterpret_cast<const uint8_t *>(utf16le.constData()));
    h->digest(context.data(), h->digest_size, d);

    // Each round hashes the previous digest followed by the round number as four little-endian
    // bytes, overwriting d in place; quint32 covers every count up to MaxSpinCount.
    for (quint32 i = 0; i < quint32(spinCount); ++i) {
        const uint8_t iterator[4] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)};
        h->init(context.data());
        h->update(context.data(), h->digest_size, d);
        h->update(context.data(), 4, iterator);
        h->digest(context.data(), h->digest_size, d);
    }
    return digest;
}

PasswordCheck checkProtectionPassword(const QString &password, const ProtectionHash &hash)
{
    // A stored hashValue takes precedence; the legacy attribute is consulted only when it is
    // empty.
    if (!hash.hashValue.isEmpty()) {
        const QByteArray expected = QByteArray::fromBase64(hash.hashValue.toLatin1());
        const QByteArray salt = QByteArray::fromBase64(hash.saltValue.toLatin1());
        const QByteArray actual = iteratedPasswordHash(password, hash.algorithmName, salt, hash.spinCount);
        if (actual.isEmpty())
            return PasswordCheck::Unverifiable;
        return actual == expected ? PasswordCheck::Correct : PasswordCheck::Wrong;
    }
    if (!hash.legacy.isEmpty()) {
        bool ok = false;
        // Parsed as hex; text that is not hex, or a value wider than 16 bits, is Unverifiable.
        // Example: "CEC8" gives 0xCEC8, which the password "A" matches.
        const uint stored = hash.legacy.toUInt(&ok, 16);
        if (!ok || stored > 0xFFFF)
            return PasswordCheck::Unverifiable;
        return stored == legacyPasswordVerifier(password) ? PasswordCheck::Correct : PasswordCheck::Wrong;
    }
    // Neither form stored: any password, the empty one included, is Correct.
    return PasswordCheck::Correct;
}

} // namespace sheet
