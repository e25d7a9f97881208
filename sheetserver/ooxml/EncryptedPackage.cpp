/*
 * Opens password-encrypted workbook containers and writes them back. open reads the compound file
 * within fixed bounds and checks the EncryptedPackage size field. It then chooses the agile form
 * (version 4.4) or the standard form (minor version 2) from the EncryptionInfo stream, tries the
 * default password before the one given, and streams the decrypted zip to a sink in pieces. After
 * a successful open it keeps the form, the agile parameters and the password that fitted. seal
 * always writes the agile form from those kept values, with fresh random salts and keys. It
 * computes the HMAC while the package stream is written and sets EncryptionInfo after that.
 */
#include "sheetserver/ooxml/EncryptedPackage.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <pugixml.hpp>

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string.h>
#include <string_view>
#include <vector>

namespace ooxml {

namespace {

// In the agile form each segment takes its own IV from its index. PieceSize is 256 segments (1
// MiB), so a piece always starts on a segment boundary and at + s is a whole number of segments.
constexpr std::size_t SegmentSize = 4096;
// How much of a package is read, decrypted or encrypted at a time: whole segments, and few
// enough bytes that the pieces cost nothing next to the workbook.
constexpr std::size_t PieceSize = 256 * SegmentSize;
const QString PackageStreamName = QStringLiteral("EncryptedPackage");
const QString InfoStreamName = QStringLiteral("EncryptionInfo");
// Fixed spin count of the standard form, which does not store one.
constexpr std::uint32_t StandardSpinCount = 50000;

// What the container may hold besides the package, all of it read into memory before any
// password is tried. A real one holds EncryptionInfo (a few hundred bytes to a few KB), the
// DataSpaces streams (well under a KB) and at times the document summaries, a dozen entries in
// all; hostile ones are refused before their streams are read.
CompoundFile::Bounds containerBounds()
{
    // Caps: 1024 entries, 1 << 20 = 1 MiB per stream and 4 << 20 = 4 MiB in all; the
    // EncryptionInfo stream is named with 64 << 10 = 65,536 bytes.
    CompoundFile::Bounds bounds;
    bounds.entries = 1024;
    bounds.streamBytes = 1 << 20;
    bounds.totalBytes = 4 << 20;
    bounds.named = {{InfoStreamName, 64 << 10}};
    return bounds;
}

// A function-local static, so one hook is shared by every EncryptedPackage and exists on first
// use; setDecryptionHook replaces it. The decrypt loops call it once, after the first piece is
// read, with the count of stream bytes read so far.
EncryptedPackage::DecryptionHook &decryptionHook()
{
    static EncryptedPackage::DecryptionHook hook;
    return hook;
}

// The block keys that make the several keys of the agile form out of one password hash.
using BlockKey = std::array<std::uint8_t, 8>;
// agileKey hashes one of the first three with the password hash to get a separate key each. The
// two HMAC ones serve as IV suffixes in agileIv, with the key data salt.
constexpr BlockKey VerifierInputKey{0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
constexpr BlockKey VerifierHashKey{0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
constexpr BlockKey KeyValueKey{0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
constexpr BlockKey HmacKeyKey{0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
constexpr BlockKey HmacValueKey{0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

constexpr const char *PasswordEncryptorUri = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
constexpr const char *CertificateEncryptorUri = "http://schemas.microsoft.com/office/2006/keyEncryptor/certificate";

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(QByteArrayView view)
{
    return Bytes(reinterpret_cast<const std::uint8_t *>(view.data()), reinterpret_cast<const std::uint8_t *>(view.data()) + view.size());
}

// Least significant byte first; for example 0x01020304 gives 04 03 02 01.
Bytes littleEndian32(std::uint32_t value)
{
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}

// Two bytes per UTF-16 code unit, low byte first, with no terminator; "A" gives 41 00. A character
// outside the BMP gives its two surrogate units.
Bytes utf16Password(const QString &password)
{
    Bytes out;
    out.reserve(std::size_t(password.size()) * 2);
    for (const QChar c : password) {
        out.push_back(std::uint8_t(c.unicode()));
        out.push_back(std::uint8_t(c.unicode() >> 8));
    }
    return out;
}

// Any other name gives null; readKeyData turns that into a refusal.
const nettle_hash *hashNamed(const QString &name)
{
    if (name == QLatin1String("SHA1") || name == QLatin1String("SHA-1"))
        return &nettle_sha1;
    if (name == QLatin1String("SHA256"))
        return &nettle_sha256;
    if (name == QLatin1String("SHA384"))
        return &nettle_sha384;
    if (name == QLatin1String("SHA512"))
        return &nettle_sha512;
    return nullptr;
}

// Maps a key size to its cipher; callers size keys from keyBits that readKeyData or
// readStandardInfo has already matched to one of these three.
const nettle_cipher *aesOfBits(int bits)
{
    switch (bits) {
    case 128:
        return &nettle_aes128;
    case 192:
        return &nettle_aes192;
    case 256:
        return &nettle_aes256;
    default:
        return nullptr;
    }
}

// One hash computation over several pieces.
class Hasher
{
public:
    // The context is sized for the chosen hash and initialised once. Every add feeds the same
    // running hash until digest reads it out.
    explicit Hasher(const nettle_hash *hash) : m_hash(hash), m_context(hash->context_size) { m_hash->init(m_context.data()); }
    Hasher &add(const std::uint8_t *data, std::size_t size)
    {
        m_hash->update(m_context.data(), size, data);
        return *this;
    }
    Hasher &add(const Bytes &data) { return add(data.data(), data.size()); }
    Bytes digest()
    {
        Bytes out(m_hash->digest_size);
        m_hash->digest(m_context.data(), out.size(), out.data());
        return out;
    }

private:
    const nettle_hash *m_hash;
    std::vector<std::uint8_t> m_context;
};

// Cut to size, or filled up to it with 0x36, as keys and IVs are fitted to the cipher.
Bytes fitted(Bytes data, std::size_t size)
{
    // A 20-byte SHA-1 digest fitted to a 32-byte AES-256 key gains 12 bytes of 0x36; a 64-byte
    // digest fitted to a 16-byte block keeps its first 16 bytes.
    data.resize(size, 0x36);
    return data;
}

// The password hash both forms start from: H(salt + password), then spinCount rounds of
// H(round + previous).
Bytes iteratedHash(const nettle_hash *hash, const Bytes &salt, const QString &password, std::uint32_t spinCount)
{
    // With a spin count of 0 the result is just H(salt + password).
    Bytes h = Hasher(hash).add(salt).add(utf16Password(password)).digest();
    std::vector<std::uint8_t> context(hash->context_size);
    // Each round hashes a 4-byte little-endian round number followed by the previous digest,
    // reusing one buffer and one context.
    Bytes round(4 + h.size());
    for (std::uint32_t i = 0; i < spinCount; ++i) {
        const Bytes counter = littleEndian32(i);
        std::copy(counter.begin(), counter.end(), round.begin());
        std::copy(h.begin(), h.end(), round.begin() + 4);
        hash->init(context.data());
        hash->update(context.data(), round.size(), round.data());
        // The digest is written back into h in place; h already has digest_size bytes.
        hash->digest(context.data(), h.size(), h.data());
    }
    return h;
}

Bytes agileKey(const nettle_hash *hash, const Bytes &passwordHash, const BlockKey &block, int keyBits)
{
    // The derived key is cut or padded to keyBits / 8 bytes; 256 bits gives 32.
    return fitted(Hasher(hash).add(passwordHash).add(block.data(), block.size()).digest(), std::size_t(keyBits / 8));
}

Bytes agileIv(const nettle_hash *hash, const Bytes &salt, const Bytes &suffix, int blockSize)
{
    // The IV is H(salt + suffix) fitted to the block size; the suffix is a segment index or one of
    // the HMAC block keys.
    return fitted(Hasher(hash).add(salt).add(suffix).digest(), std::size_t(blockSize));
}

enum class Direction { Encrypt, Decrypt };

// AES with its key set once, for the many segments of a package; its key schedule is wiped
// when it goes.
class Aes
{
public:
    // The key's length picks the cipher: 16 bytes gives AES-128, and 32 bytes gives AES-256.
    Aes(Direction direction, const Bytes &key)
        : m_cipher(aesOfBits(int(key.size() * 8))), m_context(m_cipher->context_size), m_direction(direction)
    {
        if (direction == Direction::Encrypt)
            m_cipher->set_encrypt_key(m_context.data(), key.data());
        else
            m_cipher->set_decrypt_key(m_context.data(), key.data());
    }
    // The key schedule is zeroed with explicit_bzero, which the compiler may not drop.
    ~Aes() { ::explicit_bzero(m_context.data(), m_context.size()); }
    Aes(const Aes &) = delete;
    Aes &operator=(const Aes &) = delete;

    // CBC mode (iv given) or ECB mode (iv empty) over whole blocks.
    void run(const Bytes &iv, const std::uint8_t *in, std::size_t size, std::uint8_t *out)
    {
        // With an empty iv every block is handled on its own (ECB). Otherwise the IV is copied
        // into chain, so each run starts a fresh chain from the same iv and leaves it unchanged.
        nettle_cipher_func *f = m_direction == Direction::Encrypt ? m_cipher->encrypt : m_cipher->decrypt;
        if (iv.empty()) {
            f(m_context.data(), size, out, in);
            return;
        }
        Bytes chain = iv;
        if (m_direction == Direction::Encrypt)
            cbc_encrypt(m_context.data(), f, m_cipher->block_size, chain.data(), size, out, in);
        else
            cbc_decrypt(m_context.data(), f, m_cipher->block_size, chain.data(), size, out, in);
    }

private:
    const nettle_cipher *m_cipher;
    std::vector<std::uint8_t> m_context;
    Direction m_direction;
};

// One-shot form for small values; it builds a new key schedule on each call.
Bytes aes(Direction direction, const Bytes &key, const Bytes &iv, const Bytes &data)
{
    Bytes out(data.size());
    Aes(direction, key).run(iv, data.data(), data.size(), out.data());
    return out;
}

// Zeros up to a whole number of blocks, as every encrypted value is stored.
Bytes padded(Bytes data, int blockSize)
{
    // For a block size of 16: 20 bytes become 32, 32 stay 32 and 0 stays 0.
    data.resize((data.size() + std::size_t(blockSize) - 1) / std::size_t(blockSize) * std::size_t(blockSize), 0);
    return data;
}

// An HMAC over bytes given in pieces.
class Hmac
{
public:
    Hmac(const nettle_hash *hash, const Bytes &key)
        : m_hash(hash), m_outer(hash->context_size), m_inner(hash->context_size), m_state(hash->context_size)
    {
        // nettle keeps the keyed outer and inner contexts apart from the running state, which
        // hmac_update extends piece by piece.
        hmac_set_key(m_outer.data(), m_inner.data(), m_state.data(), hash, key.size(), key.data());
    }
    void add(const std::uint8_t *data, std::size_t size) { hmac_update(m_state.data(), m_hash, size, data); }
    Bytes digest()
    {
        Bytes out(m_hash->digest_size);
        hmac_digest(m_outer.data(), m_inner.data(), m_state.data(), m_hash, out.size(), out.data());
        return out;
    }

private:
    const nettle_hash *m_hash;
    std::vector<std::uint8_t> m_outer, m_inner, m_state;
};

// A buffer for one piece of a package, wiped when it goes: it holds decrypted bytes.
class PieceBuffer
{
public:
    // Each buffer holds one whole piece of 1 MiB. Decrypted and sealed bytes pass through these,
    // and they are zeroed when the buffer is destroyed.
    PieceBuffer() : m_bytes(PieceSize) {}
    ~PieceBuffer() { ::explicit_bzero(m_bytes.data(), m_bytes.size()); }
    PieceBuffer(const PieceBuffer &) = delete;
    PieceBuffer &operator=(const PieceBuffer &) = delete;
    std::uint8_t *data() { return m_bytes.data(); }
    const char *chars() const { return reinterpret_cast<const char *>(m_bytes.data()); }
    char *chars() { return reinterpret_cast<char *>(m_bytes.data()); }

private:
    Bytes m_bytes;
};

bool sameBytes(const Bytes &a, const Bytes &b)
{
    // Different sizes give false without looking at the bytes; otherwise memeql_sec compares every
    // byte without stopping at the first difference.
    return a.size() == b.size() && memeql_sec(a.data(), b.data(), a.size());
}

Bytes randomBytes(std::size_t size)
{
    Bytes out(size);
    // Loops because getrandom may return fewer bytes than asked. An interrupted call is retried;
    // any other error or a zero return gives an empty vector. A request for zero bytes also comes
    // back empty, which seal treats as a failure.
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::getrandom(out.data() + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {}; // no randomness to be had: the caller refuses to seal
        got += std::size_t(n);
    }
    return out;
}

// Why a package cannot be opened; Encrypted means only that the password did not fit.
struct Failure
{
    // Defaults to CannotDecrypt, which damaged also uses.
    Result::Code code = Result::CannotDecrypt;
    QString detail;
};

Failure damaged(const QString &detail)
{
    return {Result::CannotDecrypt, detail};
}

Failure wrongPassword()
{
    return {Result::Encrypted, QStringLiteral("the password does not open it")};
}

Failure unreadable()
{
    return {Result::Unreadable, QStringLiteral("the file cannot be read")};
}

Failure notTaken()
{
    return {Result::Unreadable, QStringLiteral("the decrypted package cannot be kept")};
}

// The EncryptedPackage stream, read in pieces from the file.
struct PackageStream
{
    const CompoundFile &container;
    const ByteSource &file;
    // Read once when the struct is built and fixed from then on; it counts the 8-byte size field
    // as well.
    std::uint64_t size = container.streamSize(PackageStreamName);

    bool read(std::uint64_t offset, std::uint8_t *data, std::size_t count) const
    {
        return container.readStream(file, PackageStreamName, offset, reinterpret_cast<char *>(data), count);
    }
};

// The stream's size field: the package's declared size, checked against what the stream holds
// and the limit, before anything is decrypted. Its bytes are kept (*field): the integrity check
// takes them from there, so that they too are read only once.
std::optional<Failure> checkPackageStream(const PackageStream &stream, std::uint64_t maxPackageBytes,
                                          std::array<std::uint8_t, 8> *field, std::uint64_t *declared)
{
    // Example: for a 1008-byte stream 1000 bytes remain after the field, so a declared size of
    // 1001 is refused as damaged, while 995 passes.
    if (stream.size < 8)
        return damaged(QStringLiteral("the EncryptedPackage stream is too short"));
    if (!stream.read(0, field->data(), field->size()))
        return unreadable();
    std::uint64_t size = 0;
    // The field is a little-endian 64-bit count, rebuilt from its highest byte down.
    for (int i = 7; i >= 0; --i)
        size = size << 8 | (*field)[std::size_t(i)];
    if (size > maxPackageBytes)
        return Failure{Result::TooLarge, QStringLiteral("the encrypted package claims more than %1 bytes").arg(maxPackageBytes)};
    // The check against the stream follows the one against the limit; stream.size - 8 cannot wrap,
    // because the first check needs at least 8 bytes.
    if (size > stream.size - 8)
        return damaged(QStringLiteral("the encrypted package claims %1 bytes, its stream holds %2").arg(size).arg(stream.size - 8));
    *declared = size;
    return std::nullopt;
}

// --- agile form ---

struct AgileKeyData
{
    AgileParameters parameters;
    const nettle_hash *hash = nullptr;
    Bytes salt;
};

struct AgileInfo
{
    AgileKeyData keyData;    // the package's key and how its segments are encrypted
    AgileKeyData encryptor;  // the password key encryptor
    Bytes verifierInput, verifierHash, keyValue; // as stored, encrypted
    Bytes hmacKey, hmacValue;                    // as stored, encrypted
};

Bytes base64Attribute(const pugi::xml_node &node, const char *name, bool *ok)
{
    const pugi::xml_attribute a = node.attribute(name);
    // A missing attribute, invalid base64 or an empty result clears *ok. Nothing sets it back to
    // true, so several calls in a row leave one verdict covering all of them.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray(a.value()), QByteArray::AbortOnBase64DecodingErrors);
    if (!a || !decoded || decoded.decoded.isEmpty())
        *ok = false;
    return bytesOf(decoded.decoded);
}

// The local name of an element: the encryptors' elements carry prefixes of their writer's choosing.
bool isNamed(const pugi::xml_node &node, std::string_view local)
{
    // Only the prefix is stripped and the namespace is not checked: "p:encryptedKey" and
    // "encryptedKey" both match.
    std::string_view name = node.name();
    if (const auto colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return name == local;
}

pugi::xml_node childNamed(const pugi::xml_node &parent, std::string_view local)
{
    // Returns the first child that matches. A null parent has no children, so it gives a null node
    // and lookups can be chained.
    for (pugi::xml_node child : parent.children())
        if (isNamed(child, local))
            return child;
    return {};
}

std::optional<Failure> readKeyData(const pugi::xml_node &node, AgileKeyData &out)
{
    AgileParameters &p = out.parameters;
    // A missing numeric attribute reads as 0, which the cipher and block size checks below refuse.
    p.keyBits = node.attribute("keyBits").as_int();
    p.blockSize = node.attribute("blockSize").as_int();
    p.saltSize = node.attribute("saltSize").as_int();
    p.hashAlgorithm = QString::fromUtf8(node.attribute("hashAlgorithm").value());
    out.hash = hashNamed(p.hashAlgorithm);
    // Only AES in CBC mode, with a 128, 192 or 256-bit key and a 16-byte block, is accepted.
    if (QLatin1String(node.attribute("cipherAlgorithm").value()) != QLatin1String("AES")
        || QLatin1String(node.attribute("cipherChaining").value()) != QLatin1String("ChainingModeCBC") || !aesOfBits(p.keyBits)
        || p.blockSize != 16)
        return damaged(QStringLiteral("the package is encrypted with a cipher not read here (%1 %2 bits, %3)")
                           .arg(QString::fromUtf8(node.attribute("cipherAlgorithm").value()))
                           .arg(p.keyBits)
                           .arg(QString::fromUtf8(node.attribute("cipherChaining").value())));
    // The declared hashSize must match the named hash's digest, for example 32 for SHA256.
    if (!out.hash || node.attribute("hashSize").as_int() != int(out.hash->digest_size))
        return damaged(QStringLiteral("the package is encrypted with a hash not read here (%1)").arg(p.hashAlgorithm));
    bool ok = true;
    out.salt = base64Attribute(node, "saltValue", &ok);
    // The salt must be 1 to 64 bytes and decode to exactly saltSize bytes.
    if (!ok || p.saltSize < 1 || p.saltSize > 64 || out.salt.size() != std::size_t(p.saltSize))
        return damaged(QStringLiteral("the encryption's salt is malformed"));
    return std::nullopt;
}

std::optional<Failure> readAgileInfo(QByteArrayView xml, AgileInfo &info)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), std::size_t(xml.size())))
        return damaged(QStringLiteral("the EncryptionInfo stream is not well-formed XML"));
    const pugi::xml_node root = doc.document_element();
    const pugi::xml_node keyData = childNamed(root, "keyData");
    if (!isNamed(root, "encryption") || !keyData)
        return damaged(QStringLiteral("the EncryptionInfo stream holds no key data"));
    if (auto failure = readKeyData(keyData, info.keyData))
        return failure;
    pugi::xml_node passwordKey;
    bool certificate = false;
    // A missing keyEncryptors element gives no iterations. If there are several password
    // encryptors, the last one wins; a certificate encryptor only changes the wording of the
    // refusal.
    for (pugi::xml_node encryptor : childNamed(root, "keyEncryptors").children()) {
        const std::string_view uri = encryptor.attribute("uri").value();
        if (uri == PasswordEncryptorUri)
            passwordKey = childNamed(encryptor, "encryptedKey");
        certificate = certificate || uri == CertificateEncryptorUri;
    }
    if (!passwordKey)
        return damaged(certificate ? QStringLiteral("the package is encrypted for a certificate, not with a password")
                                   : QStringLiteral("the package names no password key encryptor"));
    if (auto failure = readKeyData(passwordKey, info.encryptor))
        return failure;
    const pugi::xml_attribute spin = passwordKey.attribute("spinCount");
    // An unparsable value falls back to ~0ULL, which is above the maximum, so it is refused like a
    // missing or oversized one.
    const unsigned long long spinCount = spin.as_ullong(~0ULL);
    if (!spin || spinCount > MaxEncryptionSpinCount)
        return damaged(QStringLiteral("the encryption's spin count %1 is beyond %2").arg(QString::fromUtf8(spin.value())).arg(MaxEncryptionSpinCount));
    info.encryptor.parameters.spinCount = std::uint32_t(spinCount);
    bool ok = true;
    info.verifierInput = base64Attribute(passwordKey, "encryptedVerifierHashInput", &ok);
    info.verifierHash = base64Attribute(passwordKey, "encryptedVerifierHashValue", &ok);
    info.keyValue = base64Attribute(passwordKey, "encryptedKeyValue", &ok);
    const pugi::xml_node integrity = childNamed(root, "dataIntegrity");
    // A missing dataIntegrity element is a null node, so both of its reads clear ok.
    info.hmacKey = base64Attribute(integrity, "encryptedHmacKey", &ok);
    info.hmacValue = base64Attribute(integrity, "encryptedHmacValue", &ok);
    if (!ok)
        return damaged(QStringLiteral("the EncryptionInfo stream lacks a key, verifier or integrity value"));
    // Each stored value must be a whole number of 16-byte blocks and at most 1024 bytes; together
    // with the block size check, this keeps every decryption below on whole blocks.
    for (const Bytes *value : {&info.verifierInput, &info.verifierHash, &info.keyValue, &info.hmacKey, &info.hmacValue})
        if (value->size() % 16 != 0 || value->size() > 1024)
            return damaged(QStringLiteral("an encrypted value of the EncryptionInfo stream is not a whole number of blocks"));
    return std::nullopt;
}

// The package's secret key when the password fits, else empty.
Bytes agileSecretKey(const AgileInfo &info, const QString &password)
{
    const AgileKeyData &e = info.encryptor;
    // The encryptor salt, fitted to the block size, is the IV for all three stored values.
    const Bytes h = iteratedHash(e.hash, e.salt, password, e.parameters.spinCount);
    const Bytes iv = fitted(e.salt, std::size_t(e.parameters.blockSize));
    Bytes input = aes(Direction::Decrypt, agileKey(e.hash, h, VerifierInputKey, e.parameters.keyBits), iv, info.verifierInput);
    Bytes expected = aes(Direction::Decrypt, agileKey(e.hash, h, VerifierHashKey, e.parameters.keyBits), iv, info.verifierHash);
    // The stored input is padded to whole blocks; a 20-byte salt is stored as 32 bytes and cut
    // back to 20 here.
    input.resize(std::min(input.size(), std::size_t(e.parameters.saltSize)));
    // Example: SHA512 needs at least 64 decrypted bytes; only the first digest_size bytes are
    // compared.
    if (expected.size() < e.hash->digest_size)
        return {};
    expected.resize(e.hash->digest_size);
    if (!sameBytes(Hasher(e.hash).add(input).digest(), expected))
        return {};
    Bytes key = aes(Direction::Decrypt, agileKey(e.hash, h, KeyValueKey, e.parameters.keyBits), iv, info.keyValue);
    // The key is cut to the key data's size, not the encryptor's; 256 bits keeps the first 32
    // bytes.
    const std::size_t keyBytes = std::size_t(info.keyData.parameters.keyBits / 8);
    if (key.size() < keyBytes)
        return {};
    key.resize(keyBytes);
    return key;
}

// Decrypts the segments that hold the declared size (each segment has its own IV) and takes
// the HMAC over the whole stream in the same pass, over the very bytes decrypted: each byte is
// read from the file once, so nothing the check did not see can be decrypted. The zip's bytes go
// to `zip` as they come; the caller uses none of them unless this returns no failure, which it
// does only once the HMAC has been checked at the end.
std::optional<Failure> decryptAgile(const AgileInfo &info, const Bytes &secretKey, const PackageStream &stream,
                                    const std::array<std::uint8_t, 8> &sizeField, std::uint64_t declared,
                                    const CompoundFile::Sink &zip)
{
    const AgileKeyData &k = info.keyData;
    const std::size_t hashSize = k.hash->digest_size;
    // The HMAC key and value are decrypted with the package's secret key, with IVs made from the
    // key data salt and the HMAC block keys, then cut to the digest size.
    Bytes key = aes(Direction::Decrypt, secretKey, agileIv(k.hash, k.salt, Bytes(HmacKeyKey.begin(), HmacKeyKey.end()), k.parameters.blockSize), info.hmacKey);
    Bytes value = aes(Direction::Decrypt, secretKey, agileIv(k.hash, k.salt, Bytes(HmacValueKey.begin(), HmacValueKey.end()), k.parameters.blockSize), info.hmacValue);
    const Failure fails = damaged(QStringLiteral("the encrypted package is damaged: its integrity check fails"));
    if (key.size() < hashSize || value.size() < hashSize)
        return fails;
    key.resize(hashSize);
    value.resize(hashSize);
    Hmac mac(k.hash, key);
    // The HMAC starts with the size field's own bytes, as read by checkPackageStream, and then
    // takes in every stream byte after it.
    mac.add(sizeField.data(), sizeField.size());

    // Everything after the size field, including padding and any trailing bytes, counts toward the
    // HMAC.
    const std::uint64_t available = stream.size - 8;
    const std::size_t blockSize = std::size_t(k.parameters.blockSize);
    Aes cipher(Direction::Decrypt, secretKey);
    PieceBuffer sealed, plain;
    // Past the declared size the stream's bytes (a last segment's padding, whatever follows) are
    // only taken into the HMAC.
    for (std::uint64_t at = 0; at < available; at += PieceSize) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(PieceSize, available - at));
        if (!stream.read(8 + at, sealed.data(), piece))
            return unreadable();
        mac.add(sealed.data(), piece);
        if (at == 0 && decryptionHook())
            decryptionHook()(8 + piece);
        if (at >= declared)
            continue;
        // wanted never exceeds piece, because checkPackageStream made sure declared fits in what
        // the stream holds.
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(PieceSize, declared - at));
        for (std::size_t s = 0; s < wanted; s += SegmentSize) {
            // A last segment cut short of a whole block is read as far as it has whole blocks;
            // the rest of the declared size reads as zeros.
            std::size_t length = std::min(SegmentSize, piece - s);
            length -= length % blockSize;
            // Example: at 1 MiB and s 8192 gives segment index (1048576 + 8192) / 4096 = 258.
            cipher.run(agileIv(k.hash, k.salt, littleEndian32(std::uint32_t((at + s) / SegmentSize)), k.parameters.blockSize),
                       sealed.data() + s, length, plain.data() + s);
            // Example: if 100 bytes of the piece remain at s, length becomes 96, and the last 4
            // declared bytes are zeroed.
            const std::size_t end = std::min(s + SegmentSize, wanted);
            if (s + length < end)
                std::memset(plain.data() + s + length, 0, end - s - length);
        }
        // Only the declared bytes of each piece go to the sink, never the padding.
        if (!zip(plain.chars(), wanted))
            return notTaken();
    }
    if (!sameBytes(mac.digest(), value))
        return fails;
    return std::nullopt;
}

// --- standard form ---

struct StandardInfo
{
    // Overwritten by readStandardInfo from the header's key size field.
    int keyBits = 128;
    Bytes salt, verifier, verifierHash;
};

// Little-endian; the caller must make sure four bytes exist at the given position.
std::uint32_t u32At(QByteArrayView data, qsizetype at)
{
    return std::uint32_t(std::uint8_t(data[at])) | std::uint32_t(std::uint8_t(data[at + 1])) << 8
        | std::uint32_t(std::uint8_t(data[at + 2])) << 16 | std::uint32_t(std::uint8_t(data[at + 3])) << 24;
}

std::optional<Failure> readStandardInfo(QByteArrayView info, StandardInfo &out)
{
    constexpr std::uint32_t CryptoApi = 0x04, External = 0x10, Aes = 0x20;
    if (info.size() < 12)
        return damaged(QStringLiteral("the EncryptionInfo stream is too short"));
    // Layout: bytes 0 to 3 hold the version (read by open), 4 the flags, 8 the header size, and
    // the header starts at 12.
    const std::uint32_t flags = u32At(info, 4);
    const std::uint32_t headerSize = u32At(info, 8);
    if ((flags & External) || !(flags & CryptoApi) || !(flags & Aes))
        return damaged(QStringLiteral("the package is encrypted in a way not read here (flags %1)").arg(flags, 0, 16));
    // info.size() is at least 12 here, so the subtraction does not wrap. The header must also hold
    // the three fields read at offsets 8, 12 and 16.
    if (headerSize < 32 || headerSize > std::uint32_t(info.size()) - 12)
        return damaged(QStringLiteral("the EncryptionInfo header is malformed"));
    const QByteArrayView header = info.sliced(12, headerSize);
    const std::uint32_t algorithm = u32At(header, 8), hash = u32At(header, 12);
    out.keyBits = int(u32At(header, 16));
    // Each algorithm id counts only with its matching key size. The hash field may be either of
    // the two values accepted below.
    const bool aesMatches = (algorithm == 0x660E && out.keyBits == 128) || (algorithm == 0x660F && out.keyBits == 192)
        || (algorithm == 0x6610 && out.keyBits == 256);
    if (!aesMatches || (hash != 0x8004 && hash != 0))
        return damaged(QStringLiteral("the package is encrypted with an algorithm not read here (%1, hash %2)").arg(algorithm, 0, 16).arg(hash, 0, 16));
    const QByteArrayView verifier = info.sliced(12 + headerSize);
    // Salt size, salt, verifier, hash size, the hash encrypted to two AES blocks.
    if (verifier.size() < 4 + 16 + 16 + 4 + 32 || u32At(verifier, 0) != 16 || u32At(verifier, 36) != 20)
        return damaged(QStringLiteral("the EncryptionInfo verifier is malformed"));
    out.salt = bytesOf(verifier.sliced(4, 16));
    out.verifier = bytesOf(verifier.sliced(20, 16));
    out.verifierHash = bytesOf(verifier.sliced(40, 32));
    return std::nullopt;
}

Bytes standardKey(const StandardInfo &info, const QString &password)
{
    const Bytes h = iteratedHash(&nettle_sha1, info.salt, password, StandardSpinCount);
    // A final SHA-1 over the spun hash and a zero block number gives 20 bytes. They are XORed into
    // 64-byte buffers of 0x36 and 0x5c, each buffer is hashed, and the two 20-byte results are
    // joined into 40 bytes. These are cut to keyBits / 8: 16, 24 or 32.
    const Bytes final = Hasher(&nettle_sha1).add(h).add(littleEndian32(0)).digest();
    Bytes inner(64, 0x36), outer(64, 0x5c);
    for (std::size_t i = 0; i < final.size(); ++i) {
        inner[i] ^= final[i];
        outer[i] ^= final[i];
    }
    Bytes key = Hasher(&nettle_sha1).add(inner).digest();
    const Bytes second = Hasher(&nettle_sha1).add(outer).digest();
    key.insert(key.end(), second.begin(), second.end());
    key.resize(std::size_t(info.keyBits / 8));
    return key;
}

// The key when the password fits, else empty.
Bytes standardSecretKey(const StandardInfo &info, const QString &password)
{
    const Bytes key = standardKey(info, password);
    // Both values are decrypted in ECB mode (empty iv). The 32-byte hash block is cut to SHA-1's
    // 20 bytes before the comparison.
    const Bytes verifier = aes(Direction::Decrypt, key, {}, info.verifier);
    Bytes expected = aes(Direction::Decrypt, key, {}, info.verifierHash);
    expected.resize(20);
    return sameBytes(Hasher(&nettle_sha1).add(verifier).digest(), expected) ? key : Bytes();
}

std::optional<Failure> decryptStandard(const Bytes &key, const PackageStream &stream, std::uint64_t declared, const CompoundFile::Sink &zip)
{
    // Whole 16-byte blocks present after the size field; a 1000-byte remainder gives 992.
    const std::uint64_t whole = (stream.size - 8) / 16 * 16;
    Aes cipher(Direction::Decrypt, key);
    PieceBuffer sealed, plain;
    for (std::uint64_t at = 0; at < declared; at += PieceSize) {
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(PieceSize, declared - at));
        // Whole blocks only; what the stream lacks of the declared size reads as zeros.
        const std::size_t blocks = std::size_t(std::min<std::uint64_t>((wanted + 15) / 16 * 16, whole > at ? whole - at : 0));
        if (!stream.read(8 + at, sealed.data(), blocks))
            return unreadable();
        if (at == 0 && decryptionHook())
            decryptionHook()(8 + blocks);
        // This form has no integrity check, so the decrypted bytes go to the sink as soon as each
        // piece is done.
        cipher.run({}, sealed.data(), blocks, plain.data());
        if (blocks < wanted)
            std::memset(plain.data() + blocks, 0, wanted - blocks);
        if (!zip(plain.chars(), wanted))
            return notTaken();
    }
    return std::nullopt;
}

// --- sealing ---

QByteArray base64(const Bytes &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size())).toBase64();
}

void appendKeyDataAttributes(QByteArray &xml, const AgileParameters &p, const nettle_hash *hash, const Bytes &salt)
{
    // The same attributes serve both keyData and the password's encryptedKey, each with its own
    // salt.
    xml += " saltSize=\"" + QByteArray::number(p.saltSize) + "\" blockSize=\"" + QByteArray::number(p.blockSize)
        + "\" keyBits=\"" + QByteArray::number(p.keyBits) + "\" hashSize=\"" + QByteArray::number(int(hash->digest_size))
        + "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" + p.hashAlgorithm.toLatin1()
        + "\" saltValue=\"" + base64(salt) + "\"";
}

struct SealedValues
{
    Bytes keyDataSalt, encryptorSalt, verifierInput, verifierHash, keyValue, hmacKey, hmacValue;
};

QByteArray agileInfoStream(const AgileParameters &p, const nettle_hash *hash, const SealedValues &v)
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                   "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
                   "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
                   "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\"><keyData");
    appendKeyDataAttributes(xml, p, hash, v.keyDataSalt);
    xml += "/><dataIntegrity encryptedHmacKey=\"" + base64(v.hmacKey) + "\" encryptedHmacValue=\"" + base64(v.hmacValue)
        + "\"/><keyEncryptors><keyEncryptor uri=\"" + PasswordEncryptorUri + "\"><p:encryptedKey spinCount=\""
        + QByteArray::number(p.spinCount) + "\"";
    appendKeyDataAttributes(xml, p, hash, v.encryptorSalt);
    xml += " encryptedVerifierHashInput=\"" + base64(v.verifierInput) + "\" encryptedVerifierHashValue=\""
        + base64(v.verifierHash) + "\" encryptedKeyValue=\"" + base64(v.keyValue) + "\"/></keyEncryptor></keyEncryptors></encryption>";
    // Version 4.4, the agile form, and its reserved flag.
    return QByteArray("\x04\x00\x04\x00\x40\x00\x00\x00", 8) + xml;
}

// The size of the EncryptedPackage stream for a zip of zipSize bytes: the size field, then
// the segments, the last one filled up to whole blocks.
std::uint64_t agileStreamSize(std::uint64_t zipSize, int blockSize)
{
    // Must match what writeAgileStream writes. Example: a 10001-byte zip with 16-byte blocks has
    // tail 1809, rounded to 1824, so 8 + 8192 + 1824 = 10024.
    const std::uint64_t tail = zipSize % SegmentSize;
    return 8 + zipSize - tail + (tail + std::uint64_t(blockSize) - 1) / std::uint64_t(blockSize) * std::uint64_t(blockSize);
}

// Encrypts the zip segment by segment into `sink`, the HMAC taken over what is written.
// False when the zip cannot be read (*readFailed) or the sink refuses.
bool writeAgileStream(const AgileParameters &p, const nettle_hash *hash, const Bytes &secretKey, const Bytes &salt,
                      const ByteSource &zip, Hmac &mac, const CompoundFile::Sink &sink, bool *readFailed)
{
    // The field records the unpadded zip size, little-endian. It goes into the HMAC and to the
    // sink first, as decryptAgile expects.
    const std::uint64_t zipSize = zip.size();
    std::uint8_t size[8];
    for (int i = 0; i < 8; ++i)
        size[i] = std::uint8_t(zipSize >> (8 * i));
    mac.add(size, sizeof size);
    if (!sink(reinterpret_cast<const char *>(size), sizeof size))
        return false;
    const std::size_t blockSize = std::size_t(p.blockSize);
    Aes cipher(Direction::Encrypt, secretKey);
    PieceBuffer plain, sealed;
    for (std::uint64_t at = 0; at < zipSize; at += PieceSize) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(PieceSize, zipSize - at));
        if (!zip.read(at, plain.chars(), piece)) {
            *readFailed = true;
            return false;
        }
        // Only the last piece can be short. Its padding stays inside the buffer, because PieceSize
        // is a whole number of blocks.
        const std::size_t padded = (piece + blockSize - 1) / blockSize * blockSize;
        std::memset(plain.data() + piece, 0, padded - piece);
        // Each segment is encrypted with the IV of its index; the last one may be shorter than a
        // segment.
        for (std::size_t s = 0; s < padded; s += SegmentSize)
            cipher.run(agileIv(hash, salt, littleEndian32(std::uint32_t((at + s) / SegmentSize)), p.blockSize), plain.data() + s,
                       std::min(SegmentSize, padded - s), sealed.data() + s);
        // The HMAC covers the encrypted bytes, just as decryptAgile checks them.
        mac.add(sealed.data(), padded);
        if (!sink(sealed.chars(), padded))
            return false;
    }
    return true;
}

} // namespace

Result EncryptedPackage::open(const ByteSource &file, const QString &fileName, const QString &password,
                              std::uint64_t maxPackageBytes, const CompoundFile::Sink &zip)
{
    const auto fail = [&](const Failure &f) { return Result::failure(f.code, fileName, f.detail); };
    // A container that cannot be read, or that breaks the bounds, is reported as CannotDecrypt,
    // keeping the reader's detail, part and offset.
    const Result read = m_container.read(file, fileName, PackageStreamName, containerBounds());
    if (!read)
        return Result::failure(Result::CannotDecrypt, fileName, read.detail(), read.part(), read.offset());
    const QByteArray info = m_container.stream(InfoStreamName);
    const PackageStream stream{m_container, file};
    std::array<std::uint8_t, 8> sizeField{};
    std::uint64_t declared = 0;
    // The package's size field is checked before EncryptionInfo is looked at, so an oversized or
    // truncated package is refused whatever its form.
    if (auto failure = checkPackageStream(stream, maxPackageBytes, &sizeField, &declared))
        return fail(*failure);
    if (info.size() < 8)
        return fail(damaged(QStringLiteral("the EncryptionInfo stream is too short")));
    // Both version numbers are little-endian 16-bit values at the start of EncryptionInfo.
    const int major = std::uint8_t(info[0]) | std::uint8_t(info[1]) << 8;
    const int minor = std::uint8_t(info[2]) | std::uint8_t(info[3]) << 8;
    // The default password comes first. A package sealed with it opens even when a password is
    // given, and m_password keeps whichever candidate fitted.
    QStringList candidates{DefaultEncryptionPassword.toString()};
    if (!password.isNull() && password != DefaultEncryptionPassword)
        candidates.append(password);

    if (major == 4 && minor == 4) {
        AgileInfo agile;
        // The agile XML follows the 8-byte version header.
        if (auto failure = readAgileInfo(QByteArrayView(info).sliced(8), agile))
            return fail(*failure);
        // A candidate that fails the verifier moves on to the next. Once one passes, any
        // decryption failure is final and no other candidate is tried.
        for (const QString &candidate : candidates) {
            const Bytes key = agileSecretKey(agile, candidate);
            if (key.empty())
                continue;
            if (auto failure = decryptAgile(agile, key, stream, sizeField, declared, zip))
                return fail(*failure);
            m_form = Form::Agile;
            m_parameters = agile.keyData.parameters;
            // The spin count belongs to the password encryptor, not the key data, so it is copied
            // over for seal.
            m_parameters.spinCount = agile.encryptor.parameters.spinCount;
            m_password = candidate;
            return Result();
        }
        return fail(wrongPassword());
    }
    // The standard form is read from the whole stream, version header included, since
    // readStandardInfo reads its offsets from the start.
    if ((major == 2 || major == 3 || major == 4) && minor == 2) {
        StandardInfo standard;
        if (auto failure = readStandardInfo(info, standard))
            return fail(*failure);
        for (const QString &candidate : candidates) {
            const Bytes key = standardSecretKey(standard, candidate);
            if (key.empty())
                continue;
            if (auto failure = decryptStandard(key, stream, declared, zip))
                return fail(*failure);
            m_form = Form::Standard;
            // The agile parameters are reset after a standard open; seal still builds from
            // m_parameters.
            m_parameters = AgileParameters();
            m_password = candidate;
            return Result();
        }
        return fail(wrongPassword());
    }
    return fail(damaged(QStringLiteral("the package is encrypted in a form not read here (version %1.%2)").arg(major).arg(minor)));
}

void EncryptedPackage::setDecryptionHook(DecryptionHook hook)
{
    decryptionHook() = std::move(hook);
}

Result EncryptedPackage::seal(const ByteSource &zip, const QString &fileName, CompoundFile::Output &out) const
{
    const auto failed = [&](const QString &detail) { return Result::failure(Result::WriteFailed, fileName, detail); };
    const AgileParameters &p = m_parameters;
    const nettle_hash *hash = hashNamed(p.hashAlgorithm);
    const std::size_t saltSize = std::size_t(p.saltSize);
    SealedValues v;
    // Everything secret or salted is fresh on each seal, sized from the kept parameters; a failed
    // random read stops before anything is written.
    v.keyDataSalt = randomBytes(saltSize);
    v.encryptorSalt = randomBytes(saltSize);
    const Bytes secretKey = randomBytes(std::size_t(p.keyBits / 8));
    const Bytes verifierInput = randomBytes(saltSize);
    const Bytes hmacKey = randomBytes(hash->digest_size);
    if (v.keyDataSalt.empty() || v.encryptorSalt.empty() || secretKey.empty() || verifierInput.empty() || hmacKey.empty())
        return failed(QStringLiteral("no random bytes for the encryption's keys"));

    // The kept password is hashed with the new encryptor salt and the kept spin count, as
    // agileSecretKey will do on the next open.
    const Bytes h = iteratedHash(hash, v.encryptorSalt, m_password, p.spinCount);
    const Bytes iv = fitted(v.encryptorSalt, std::size_t(p.blockSize));
    v.verifierInput = aes(Direction::Encrypt, agileKey(hash, h, VerifierInputKey, p.keyBits), iv, padded(verifierInput, p.blockSize));
    v.verifierHash = aes(Direction::Encrypt, agileKey(hash, h, VerifierHashKey, p.keyBits), iv,
                         padded(Hasher(hash).add(verifierInput).digest(), p.blockSize));
    v.keyValue = aes(Direction::Encrypt, agileKey(hash, h, KeyValueKey, p.keyBits), iv, padded(secretKey, p.blockSize));

    // A copy, so the method stays const and m_container is left as it was read.
    CompoundFile container = m_container;
    if (!container.hasStream(InfoStreamName) || !container.hasStream(PackageStreamName))
        return failed(QStringLiteral("the encrypted container lacks its streams"));
    // The HMAC is known once the stream is written; EncryptionInfo, which holds it, is laid
    // out after the stream.
    Hmac mac(hash, hmacKey);
    bool readFailed = false;
    // The container calls produce to write the package stream. The HMAC digest exists only after
    // the stream is written, so EncryptionInfo is set at the end.
    const auto produce = [&](const CompoundFile::Sink &sink) {
        if (!writeAgileStream(p, hash, secretKey, v.keyDataSalt, zip, mac, sink, &readFailed))
            return false;
        v.hmacKey = aes(Direction::Encrypt, secretKey, agileIv(hash, v.keyDataSalt, Bytes(HmacKeyKey.begin(), HmacKeyKey.end()), p.blockSize),
                        padded(hmacKey, p.blockSize));
        v.hmacValue = aes(Direction::Encrypt, secretKey, agileIv(hash, v.keyDataSalt, Bytes(HmacValueKey.begin(), HmacValueKey.end()), p.blockSize),
                          padded(mac.digest(), p.blockSize));
        return container.setStream(InfoStreamName, agileInfoStream(p, hash, v));
    };
    // The stream's size is given in advance from agileStreamSize. readFailed tells a zip that
    // could not be read apart from a write that failed.
    if (!container.write(out, PackageStreamName, agileStreamSize(zip.size(), p.blockSize), produce))
        return failed(readFailed ? QStringLiteral("the new package cannot be read from memory")
                                 : QStringLiteral("the encrypted package cannot be written"));
    return Result();
}

} // namespace ooxml
