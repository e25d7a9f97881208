/*
 * Obscures texts with Blowfish in 8-bit cipher feedback. A Cipher is built per call from a pass
 * phrase, so every transform starts from the same register and equal inputs give equal outputs.
 * ObscureText and UnobscureText wrap the transform in UTF-8 and Base64. WrapObscured adds the
 * marker inside and outside the obscured text so that UnwrapObscured can recognise it.
 * EncodeObscuredName turns the result into an element name.
 */
#include "foundation/core/Obscure.h"

#include <nettle/blowfish.h>
#include <nettle/sha1.h>

#include <cstring>

namespace obscure {

namespace {

// Holds the key schedule and the 8-byte shift register for one transform; run consumes the
// register, so a Cipher serves a single call.
struct Cipher
{
    blowfish_ctx ctx;
    uint8_t cv[BLOWFISH_BLOCK_SIZE];

    explicit Cipher(const QString &passPhrase)
    {
        // The key is the SHA-1 of the phrase's UTF-16 code units taken as raw bytes, two bytes per
        // character.
        const QByteArray utf16(reinterpret_cast<const char *>(passPhrase.utf16()), passPhrase.size() * 2);
        sha1_ctx sha;
        sha1_init(&sha);
        sha1_update(&sha, size_t(utf16.size()), reinterpret_cast<const uint8_t *>(utf16.constData()));
        uint8_t key[SHA1_DIGEST_SIZE];
        sha1_digest(&sha, SHA1_DIGEST_SIZE, key);
        // The result tells weak keys apart; a weak key still works, and this one is fixed.
        (void)blowfish_set_key(&ctx, SHA1_DIGEST_SIZE, key);
        // The first register value is the encryption of an all-zero block under the derived key,
        // so no vector has to be stored next to the data.
        uint8_t zero[BLOWFISH_BLOCK_SIZE] = {};
        blowfish_encrypt(&ctx, BLOWFISH_BLOCK_SIZE, cv, zero);
    }

    // Cipher feedback with an 8-bit shift: each byte is combined with the first byte of the
    // encrypted register, and the cipher byte is shifted in.
    QByteArray run(const QByteArray &in, bool encrypt)
    {
        QByteArray out(in.size(), Qt::Uninitialized);
        uint8_t block[BLOWFISH_BLOCK_SIZE];
        for (qsizetype i = 0; i < in.size(); ++i) {
            // Each byte costs a full block encryption of the register; only the first output byte
            // is used.
            blowfish_encrypt(&ctx, BLOWFISH_BLOCK_SIZE, block, cv);
            const uint8_t inByte = uint8_t(in[i]);
            const uint8_t outByte = inByte ^ block[0];
            out[i] = char(outByte);
            std::memmove(cv, cv + 1, BLOWFISH_BLOCK_SIZE - 1);
            // The feedback byte is always the ciphertext byte: the output while obscuring, the
            // input while unobscuring. This keeps both directions' registers in step, so
            // run(run(x, true), false) gives x back.
            cv[BLOWFISH_BLOCK_SIZE - 1] = encrypt ? outByte : inByte;
        }
        return out;
    }
};

QString passPhrase()
{
    return QString::fromUtf16(SerializerPassPhrase);
}

} // namespace

QByteArray cfb8Obscure(const QByteArray &plain, const QString &phrase)
{
    return Cipher(phrase).run(plain, true);
}

QByteArray cfb8Unobscure(const QByteArray &cipher, const QString &phrase)
{
    return Cipher(phrase).run(cipher, false);
}

QByteArray blowfishEncryptBlock(const QByteArray &key, const QByteArray &block)
{
    blowfish_ctx ctx;
    (void)blowfish_set_key(&ctx, size_t(key.size()), reinterpret_cast<const uint8_t *>(key.constData()));
    // Exactly one block is encrypted, so only the first eight bytes of block are read.
    QByteArray out(BLOWFISH_BLOCK_SIZE, Qt::Uninitialized);
    blowfish_encrypt(&ctx, BLOWFISH_BLOCK_SIZE, reinterpret_cast<uint8_t *>(out.data()),
                     reinterpret_cast<const uint8_t *>(block.constData()));
    return out;
}

} // namespace obscure

QString ObscureText(const QString &AText)
{
    if (AText.isEmpty())
        return QString();
    // Returns Latin-1 text because Base64 output is plain ASCII.
    return QString::fromLatin1(obscure::cfb8Obscure(AText.toUtf8(), obscure::passPhrase()).toBase64());
}

QString UnobscureText(const QString &AObscured)
{
    if (AObscured.isEmpty())
        return QString();
    const QByteArray cipher = QByteArray::fromBase64(AObscured.toLatin1());
    return QString::fromUtf8(obscure::cfb8Unobscure(cipher, obscure::passPhrase()));
}

QString WrapObscured(const QString &AValue)
{
    if (AValue.isEmpty())
        return QString();
    // The marker goes both inside the obscured text and after it. The outer copy lets a reader
    // spot a wrapped value cheaply, and the inner copy confirms that decoding really produced a
    // wrapped value.
    const QLatin1String marker(obscure::WrapMarker);
    return ObscureText(AValue + marker) + marker;
}

bool UnwrapObscured(const QString &AText, QString &AValue)
{
    const QLatin1String marker(obscure::WrapMarker);
    if (!AText.endsWith(marker))
        return false;
    // chopped(2) drops the two-character outer marker. Example: "pw" is stored as
    // ObscureText("pw_O") + "_O", so this decodes to "pw_O" and the next check accepts it.
    const QString inner = UnobscureText(AText.chopped(2));
    if (!inner.endsWith(marker))
        return false;
    AValue = inner.chopped(2);
    return true;
}

QString EncodeObscuredName(const QString &AName, bool ARunObscured)
{
    const QString x = ARunObscured ? ObscureText(AName) : WrapObscured(AName);
    const QByteArray utf16(reinterpret_cast<const char *>(x.utf16()), x.size() * 2);
    // Base64 padding "=" cannot appear in an element name, so it becomes "_".
    return QString::fromLatin1(utf16.toBase64()).replace(u'=', u'_');
}
