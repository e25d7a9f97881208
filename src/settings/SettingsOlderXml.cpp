#include "settings/SettingsOlderXml.h"

#include "foundation/core/SerializableValues.h"
#include "foundation/core/XmlDocument.h"
#include "platform/CodePages.h"

#include <nettle/blowfish.h>
#include <nettle/cfb.h>
#include <nettle/sha1.h>

#include <string.h>

namespace {

// The pass phrase of the older settings layout's obscured passwords: a constant of that
// file format, so this hides the passwords from a casual reader and nothing more.
constexpr char16_t OlderLayoutPassPhrase[] = u"86204-Hollyfrost";

const xml::Element *child(const xml::Element *parent, const QString &name)
{
    return parent ? parent->firstElement(name) : nullptr;
}

// Which bytes the pass phrase is hashed as; the obscured text is taken the same way.
enum class TextForm { Utf16, SingleByte };

struct OlderObscurer
{
    blowfish_ctx ctx;
    uint8_t iv[BLOWFISH_BLOCK_SIZE] = {};

    explicit OlderObscurer(TextForm form)
    {
        const QString phrase = QString::fromUtf16(OlderLayoutPassPhrase);
        const QByteArray bytes = form == TextForm::Utf16
            ? QByteArray(reinterpret_cast<const char *>(phrase.utf16()), phrase.size() * 2)
            : platform::TextEncoding::ansi().encode(phrase);
        uint8_t digest[SHA1_DIGEST_SIZE];
        sha1_ctx sha;
        sha1_init(&sha);
        sha1_update(&sha, size_t(bytes.size()), reinterpret_cast<const uint8_t *>(bytes.constData()));
        sha1_digest(&sha, sizeof digest, digest);
        blowfish_set_key(&ctx, sizeof digest, digest);
        // The initial vector is the encryption of a zero block.
        blowfish_encrypt(&ctx, BLOWFISH_BLOCK_SIZE, iv, iv);
        explicit_bzero(digest, sizeof digest); // key material does not outlive its use
    }
    ~OlderObscurer() { explicit_bzero(&ctx, sizeof ctx); }

    QByteArray run(const QByteArray &in, bool encrypt)
    {
        QByteArray out(in.size(), '\0');
        auto *dst = reinterpret_cast<uint8_t *>(out.data());
        const auto *src = reinterpret_cast<const uint8_t *>(in.constData());
        if (encrypt)
            cfb8_encrypt(&ctx, reinterpret_cast<nettle_cipher_func *>(blowfish_encrypt), BLOWFISH_BLOCK_SIZE, iv,
                         size_t(in.size()), dst, src);
        else
            cfb8_decrypt(&ctx, reinterpret_cast<nettle_cipher_func *>(blowfish_encrypt), BLOWFISH_BLOCK_SIZE, iv,
                         size_t(in.size()), dst, src);
        return out;
    }
};

// Whether a UTF-16 reading is text someone typed: no control, unassigned, private-use or
// non-characters, no lone surrogates, and letters of at most one writing system besides
// Latin (Japanese counts its three scripts as one). The wrong reading of a single-byte file
// gives code units spread over the whole range, which fails this almost always; which of the
// two the older programs wrote is not recorded anywhere in the file.
bool isPlausibleText(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && !(i + 1 < text.size() && text.at(i + 1).isLowSurrogate()))
            return false;
        if (text.at(i).isLowSurrogate() && !(i > 0 && text.at(i - 1).isHighSurrogate()))
            return false;
    }
    QChar::Script other = QChar::Script_Unknown;
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_NotAssigned:
        case QChar::Other_PrivateUse:
        case QChar::Other_Surrogate:
            return false;
        default: break;
        }
        if (QChar::isNonCharacter(c) || c == 0xFFFD)
            return false;
        QChar::Script script = QChar::script(c);
        if (script == QChar::Script_Hiragana || script == QChar::Script_Katakana)
            script = QChar::Script_Han;
        if (script == QChar::Script_Common || script == QChar::Script_Inherited || script == QChar::Script_Latin)
            continue;
        if (other != QChar::Script_Unknown && other != script)
            return false;
        other = script;
    }
    return true;
}

} // namespace

QString readXmlString(const xml::Element *parent, const QString &name, const QString &defaultValue)
{
    const xml::Element *e = child(parent, name);
    return e ? e->text() : defaultValue;
}

int readXmlInteger(const xml::Element *parent, const QString &name, int defaultValue)
{
    bool ok = false;
    const int value = readXmlString(parent, name).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

bool readXmlBoolean(const xml::Element *parent, const QString &name, bool defaultValue)
{
    const QString text = readXmlString(parent, name).trimmed().toLower();
    if (text == u"true" || text == u"yes" || text == u"1")
        return true;
    if (text == u"false" || text == u"no" || text == u"0")
        return false;
    return defaultValue;
}

double readXmlFloat(const xml::Element *parent, const QString &name, double defaultValue)
{
    const QString text = readXmlString(parent, name).trimmed();
    if (text.isEmpty())
        return defaultValue;
    try {
        return serial::textToFloat(text);
    } catch (const std::exception &) {
        return defaultValue;
    }
}

int readXmlRanges(const xml::Element *parent)
{
    const int lookInType = readXmlInteger(parent, QStringLiteral("LookInType"), 0);
    return readXmlInteger(parent, QStringLiteral("Ranges"), lookInType >= 0 && lookInType < 31 ? 1 << lookInType : 1);
}

QString unobscureOlderPassword(const QString &obscured)
{
    const auto decoded = QByteArray::fromBase64Encoding(obscured.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return QString();
    // Files of this layout were written by programs that hashed and obscured UTF-16 text,
    // and by older ones that used single-byte text; the UTF-16 reading is tried first.
    if (decoded.decoded.size() % 2 == 0) {
        OlderObscurer obscurer(TextForm::Utf16);
        const QByteArray plain = obscurer.run(decoded.decoded, false);
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(plain.constData()), plain.size() / 2);
        if (isPlausibleText(text))
            return text;
    }
    OlderObscurer obscurer(TextForm::SingleByte);
    return platform::TextEncoding::ansi().decode(obscurer.run(decoded.decoded, false));
}

QString obscureOlderPassword(const QString &plain, bool singleByte)
{
    OlderObscurer obscurer(singleByte ? TextForm::SingleByte : TextForm::Utf16);
    const QByteArray bytes = singleByte ? platform::TextEncoding::ansi().encode(plain)
                                        : QByteArray(reinterpret_cast<const char *>(plain.utf16()), plain.size() * 2);
    return QString::fromLatin1(obscurer.run(bytes, true).toBase64());
}
