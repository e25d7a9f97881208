/*
 * Holds one language file in memory, answers translated texts from it by number or by section and
 * key, and converts the escape format its values use. TranslateStr and TranslateFmt reach the
 * single global loader through GetStringLoader, which makes a library-mode loader on first use.
 * SetStringLoader swaps that loader under a lock, while each caller keeps its own shared reference
 * until it is done. Reads and write-backs of the in-memory file go through Data's lock; the list
 * of untranslatable objects has no lock and belongs to the GUI thread. Any failure while loading
 * or writing back turns the loader into library mode, where every request answers the built-in
 * text.
 */
#include "foundation/core/LoadStrings.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/ZqIniFiles.h"
#include "foundation/core/logging.h"
#include "platform/CodePages.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>

namespace {

// The section of numbered texts that loadResourceStr reads and writes back to.
const QString kGlobalSection = QStringLiteral("global");
// The help context carried by every exception that raiseEscapeError throws.
constexpr int kEscapeHelpContext = 530;

// A byte of an octal escape, read through the ANSI page. A byte the page leaves undefined
// keeps its own value, as the system's conversion does.
QChar ansiChar(int byte)
{
    const char c = char(byte);
    try {
        // Only a result of exactly one character is taken; a throw or any other length falls
        // through to the raw value below.
        const QString s = platform::TextEncoding::ansi().decode(QByteArrayView(&c, 1));
        if (s.size() == 1)
            return s[0];
    } catch (const std::exception &) {
    }
    // The byte's value becomes the code point itself, so 0xE9 gives U+00E9.
    return QChar(byte);
}

[[noreturn]] void raiseEscapeError(const QString &reason, const QString &text)
{
    // The reason and the whole value, separated by a blank line, so the message shows which value
    // is malformed.
    throw Exception(reason + QStringLiteral("\r\n\r\n") + text, kEscapeHelpContext);
}

// Guards only the g_loader pointer, never the loader's own file.
std::mutex g_loaderLock;
std::shared_ptr<TStringLoader> g_loader;

} // namespace

ITranslatableForm::~ITranslatableForm() = default;

// ---- Escapes ------------------------------------------------------------------------------

QString EscapeTranslation(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case 7: out += QLatin1String("\\a"); break;
        case 8: out += QLatin1String("\\b"); break;
        case 9: out += QLatin1String("\\t"); break;
        case 10: out += QLatin1String("\\n"); break;
        case 11: out += QLatin1String("\\v"); break;
        case 12: out += QLatin1String("\\f"); break;
        case 13: out += QLatin1String("\\r"); break;
        case 27: out += QLatin1String("\\e"); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        default:
            if (c < 32) {
                out += QLatin1Char('\\');
                // Other control characters become three octal digits, most significant first: 1
                // gives "\001", and 31 gives "\037" because 31>>6 is 0, (31>>3)&7 is 3 and 31&7 is
                // 7.
                out += QLatin1Char(char('0' + (c >> 6)));
                out += QLatin1Char(char('0' + ((c >> 3) & 7)));
                out += QLatin1Char(char('0' + (c & 7)));
            } else {
                out += ch;
            }
        }
    }
    return out;
}

QString UnescapeTranslation(const QString &text)
{
    // Normal copies characters, Escape follows a backslash, and Octal collects the digits of a
    // \OOO escape in value, counting them in digits.
    enum { Normal, Escape, Octal } state = Normal;
    QString out;
    out.reserve(text.size());
    int value = 0;
    int digits = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (state) {
        case Normal:
            if (c == u'\\')
                state = Escape;
            else
                out += ch;
            break;
        case Escape:
            state = Normal;
            switch (c) {
            case u'\\': out += QLatin1Char('\\'); break;
            case u'a': out += QChar(7); break;
            case u'b': out += QChar(8); break;
            case u'e': out += QChar(27); break;
            case u'f': out += QChar(12); break;
            case u'n': out += QChar(10); break;
            case u'r': out += QChar(13); break;
            case u't': out += QChar(9); break;
            case u'v': out += QChar(11); break;
            default:
                if (c >= u'0' && c <= u'7') {
                    // The first octal digit. For "\101" the loop then gives 1*64 + 0*8 + 1 = 65,
                    // which is read through ansiChar.
                    value = c - u'0';
                    digits = 1;
                    state = Octal;
                } else {
                    // No escape: the backslash stays, so "C:\Daten" survives a file.
                    out += QLatin1Char('\\');
                    out += ch;
                }
            }
            break;
        case Octal:
            if (c < u'0' || c > u'7')
                raiseEscapeError(QStringLiteral("\\OOO You must specify all 3 octal digits (Leading zeros are required)"),
                                 text);
            value = value * 8 + (c - u'0');
            if (++digits == 3) {
                // Three octal digits can reach 511; anything above \377 (255) does not fit one
                // byte and is refused.
                if (value > 255)
                    raiseEscapeError(QStringLiteral("\\OOO Maximum octal value is \\377:"), text);
                out += ansiChar(value);
                state = Normal;
            }
            break;
        }
    }
    // Text that ends inside an escape raises rather than silently dropping the backslash or the
    // digits read so far.
    if (state == Escape)
        raiseEscapeError(QStringLiteral("Trailing \\ needs to be followed by another \\ or 3 Octal digits"), text);
    if (state == Octal)
        raiseEscapeError(QStringLiteral("\\OOO Expecting 3 trailing octal digits"), text);
    return out;
}

// ---- TStringLoader ------------------------------------------------------------------------

struct TStringLoader::Data
{
    // Guards the in-memory file: its reads build indexes lazily, and workers read while the
    // GUI thread may write back.
    std::mutex iniLock;
    std::unique_ptr<TZqMemIniFile> ini;
    std::atomic<bool> library{false};
    std::atomic<bool> writeBack{false};

    // Objects kept from translation (GUI thread).
    struct Untranslatable
    {
        QPointer<QObject> object; // a destroyed object's address may be reused
        QStringList properties;   // upper case
    };
    QHash<const QObject *, Untranslatable> untranslatables;

    std::optional<QString> lookup(const QString &section, const QString &key)
    {
        // A value never holds this pair of characters, so it stands for "no such key".
        static const QString missing = QStringLiteral(u"\uFFFF\u0000missing");
        QString value;
        {
            std::lock_guard<std::mutex> lock(iniLock);
            // The lock is held only for the read itself; the comparison with the marker needs no
            // lock.
            value = ini->ReadString(section, key, missing);
        }
        if (value == missing)
            return std::nullopt;
        return value;
    }

    bool isUntranslatable(const QObject *object, const QString &property)
    {
        const auto it = untranslatables.find(object);
        if (it == untranslatables.end())
            return false;
        // The object was destroyed after it was recorded. Its entry is dropped so that another
        // object at the same address is not taken for it.
        if (it->object.isNull()) {
            untranslatables.erase(it);
            return false;
        }
        // Properties are stored upper-cased, so "caption" matches a recorded "Caption".
        return it->properties.contains(property.toUpper());
    }
};

TStringLoader::TStringLoader(const QString &FileName) : d(std::make_unique<Data>())
{
    // Only an empty name selects library mode; the name of a missing file does not.
    d->library = FileName.isEmpty();
    try {
        // A missing file takes the else branch: an empty, nameless in-memory file. Lookups then
        // miss, and writeBackValue never saves to disk.
        if (!FileName.isEmpty() && QFileInfo(FileName).isFile()) {
            const QString folder = ExtractFileDir(FileName);
            // mkpath succeeds at once when the folder already exists.
            if (!QDir().mkpath(folder))
                throw Exception(QStringLiteral("Unable to create directory ") + folder);
            const std::optional<platform::TextEncoding> encoding = DetectCharacterEncoding(FileName);
            // Without a detected encoding the file's mark decides, else UTF-8 when the bytes
            // are valid UTF-8, else the ANSI page.
            d->ini = encoding ? std::make_unique<TZqMemIniFile>(FileName, *encoding)
                              : std::make_unique<TZqMemIniFile>(FileName);
        } else {
            d->ini = std::make_unique<TZqMemIniFile>(QString());
        }
    } catch (const std::exception &e) {
        LogMsg(QStringLiteral("Error creating string loader: ") + rtl::exceptionMessage(e), lvError);
        // After any load error the loader is in library mode with write-back off, and d->ini still
        // points to an empty file, so it is never null.
        d->library = true;
        d->writeBack = false;
        d->ini = std::make_unique<TZqMemIniFile>(QString());
    }
}

TStringLoader::~TStringLoader() = default;

bool TStringLoader::writeBack() const
{
    return d->writeBack;
}

void TStringLoader::setWriteBack(bool on)
{
    d->writeBack = on;
}

bool TStringLoader::myIsLibrary() const
{
    return d->library;
}

TZqMemIniFile &TStringLoader::FMemIniFile()
{
    return *d->ini;
}

QString TStringLoader::loadResourceStr(int index, const QString &internalValue)
{
    // Library mode and index -1 skip the file entirely: no lookup is made and nothing is written
    // back.
    if (d->library || index == -1)
        return internalValue;
    // The key is the decimal number; text 4440 is read from key "4440" in section "global".
    const QString key = QString::number(index);
    if (const std::optional<QString> value = d->lookup(kGlobalSection, key))
        return UnescapeTranslation(*value);
    if (d->writeBack)
        writeBackValue(kGlobalSection, key, internalValue);
    return internalValue;
}

void TStringLoader::writeBackValue(const QString &section, const QString &name, const QString &value)
{
    try {
        // The value is escaped before the lock is taken, so the lock covers only the file.
        const QString escaped = EscapeTranslation(value);
        std::lock_guard<std::mutex> lock(d->iniLock);
        d->ini->WriteString(section, name, escaped);
        // A nameless in-memory file, from a missing file or a failed load, changes only in memory.
        if (!d->ini->FileName().isEmpty())
            d->ini->UpdateFile();
    } catch (const std::exception &e) {
        LogMsg(QStringLiteral("Error writing back value: ") + rtl::exceptionMessage(e), lvWarning);
        // After one failed write, library mode stops both lookups and any further write-backs.
        d->library = true;
        d->writeBack = false;
    }
}

std::optional<QString> TStringLoader::lookup(const QString &section, const QString &key)
{
    return d->lookup(section, key);
}

bool TStringLoader::isUntranslatable(const QObject *object, const QString &property)
{
    return d->isUntranslatable(object, property);
}

void TStringLoader::MakeUntranslatable(QObject *AInstance, const QString &AProperty)
{
    if (!AInstance)
        return;
    // operator[] inserts an empty entry for an address seen for the first time.
    Data::Untranslatable &entry = d->untranslatables[AInstance];
    if (entry.object != AInstance) // new, or left over from a destroyed object
        entry = {AInstance, {}};
    // "*" first clears the names recorded so far; the name is then added like any other.
    if (AProperty == QLatin1String("*"))
        entry.properties.clear();
    const QString name = AProperty.toUpper();
    if (!entry.properties.contains(name))
        entry.properties.append(name);
}

// ---- The global loader --------------------------------------------------------------------

std::shared_ptr<TStringLoader> GetStringLoader()
{
    std::lock_guard<std::mutex> lock(g_loaderLock);
    // The library-mode loader is made on first use under the lock, so two threads asking at once
    // get the same loader.
    if (!g_loader)
        g_loader = std::make_shared<TStringLoader>(QString());
    return g_loader;
}

void SetStringLoader(std::shared_ptr<TStringLoader> loader)
{
    std::shared_ptr<TStringLoader> previous;
    {
        std::lock_guard<std::mutex> lock(g_loaderLock);
        // The swap happens under the lock. previous is released only after the lock is left, so a
        // loader is never destroyed while g_loaderLock is held.
        previous = std::exchange(g_loader, std::move(loader));
    }
    // previous goes here, or with the last worker still translating through it.
}

QString TranslateStr(int number, const QString &def)
{
    return GetStringLoader()->loadResourceStr(number, def);
}

QString TranslateFmt(int number, const QString &format, const FormatArgs &args)
{
    // The reference is held for the whole call, so a loader installed meanwhile cannot destroy
    // this one while it is formatting.
    const std::shared_ptr<TStringLoader> loader = GetStringLoader();
    // In library mode the translation would be the format itself, so the first attempt is skipped.
    if (!loader->myIsLibrary()) {
        try {
            return Format(loader->loadResourceStr(number, format), args);
        } catch (const std::exception &) {
            // A translation that cannot be read or does not fit: the built-in format.
        }
    }
    try {
        return Format(format, args);
    } catch (const std::exception &) {
        // Number 12 with format "%d files" and arguments that do not fit gives "FormatErr(12):%d
        // files".
        return QStringLiteral("FormatErr(") + QString::number(number) + QStringLiteral("):") + format;
    }
}

QString TranslateFmt(int number, const QString &format, std::initializer_list<FormatArg> args)
{
    return TranslateFmt(number, format, FormatArgs(args));
}
