#include "foundation/LoadStrings.h"

#include "foundation/CommonUtils.h"
#include "foundation/TranslationAdapters.h"
#include "foundation/ZqIniFiles.h"
#include "foundation/logging.h"
#include "platform/CodePages.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace {

const QString kGlobalSection = QStringLiteral("global");
const QString kDefaultFace = QStringLiteral("MS Shell Dlg 2");
constexpr int kEscapeHelpContext = 530;

// Item lists are stored as one value, items separated by CR LF.
const QString kLineBreak = QStringLiteral("\r\n");

QStringList splitLines(const QString &text)
{
    // As a list takes a text: CR, LF and CR LF each end a line; a final break adds no item.
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(line);
            line.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            line.append(c);
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// The section a window's texts live in.
QString sectionNameOf(const QWidget *form)
{
    if (!form)
        return {};
    if (auto *named = dynamic_cast<const ITranslatableForm *>(form))
        return named->vclClassName();
    return QString::fromLatin1(form->metaObject()->className());
}

// The former name the window of `object` records for `name`; the name itself without one.
QString previousNameOf(const QObject *object, const QString &name)
{
    if (auto *named = dynamic_cast<const ITranslatableForm *>(translation::formOf(object)))
        return named->GetPreviousName(name);
    return name;
}

// A byte of an octal escape, read through the ANSI page. A byte the page leaves undefined
// keeps its own value, as the system's conversion does.
QChar ansiChar(int byte)
{
    const char c = char(byte);
    try {
        const QString s = platform::TextEncoding::ansi().decode(QByteArrayView(&c, 1));
        if (s.size() == 1)
            return s[0];
    } catch (const std::exception &) {
    }
    return QChar(byte);
}

[[noreturn]] void raiseEscapeError(const QString &reason, const QString &text)
{
    throw Exception(reason + QStringLiteral("\r\n\r\n") + text, kEscapeHelpContext);
}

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
                if (value > 255)
                    raiseEscapeError(QStringLiteral("\\OOO Maximum octal value is \\377:"), text);
                out += ansiChar(value);
                state = Normal;
            }
            break;
        }
    }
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
    std::optional<QFont> defaultFont;

    // GUI-thread state of window translation.
    QString section;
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
        if (it->object.isNull()) {
            untranslatables.erase(it);
            return false;
        }
        return it->properties.contains(property.toUpper());
    }
};

TStringLoader::TStringLoader(const QString &FileName) : d(std::make_unique<Data>())
{
    d->library = FileName.isEmpty();
    try {
        // Fonts belong to the GUI thread; a loader a worker makes gets its font when a window
        // first needs it.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            d->defaultFont = GetDefaultFont();
        if (!FileName.isEmpty() && QFileInfo(FileName).isFile()) {
            const QString folder = ExtractFileDir(FileName);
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
        d->library = true;
        d->writeBack = false;
        d->ini = std::make_unique<TZqMemIniFile>(QString());
    }
}

TStringLoader::~TStringLoader() = default;

const QFont &TStringLoader::defaultFont()
{
    if (!d->defaultFont)
        d->defaultFont = GetDefaultFont();
    return *d->defaultFont;
}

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

QFont TStringLoader::GetDefaultFont()
{
    const QFont base = QGuiApplication::font();
    // Language files and window layouts were made for that face; where the system has no
    // font of that name, the desktop's interface font stands in for it.
    if (QFont::substitutes(kDefaultFace).isEmpty())
        QFont::insertSubstitution(kDefaultFace, base.family());
    QFont font = base;
    font.setFamilies({kDefaultFace});
    return font;
}

QString TStringLoader::loadResourceStr(int index, const QString &internalValue)
{
    if (d->library || index == -1)
        return internalValue;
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
        const QString escaped = EscapeTranslation(value);
        std::lock_guard<std::mutex> lock(d->iniLock);
        d->ini->WriteString(section, name, escaped);
        if (!d->ini->FileName().isEmpty())
            d->ini->UpdateFile();
    } catch (const std::exception &e) {
        LogMsg(QStringLiteral("Error writing back value: ") + rtl::exceptionMessage(e), lvWarning);
        d->library = true;
        d->writeBack = false;
    }
}

void TStringLoader::MakeUntranslatable(QObject *AInstance, const QString &AProperty)
{
    if (!AInstance)
        return;
    Data::Untranslatable &entry = d->untranslatables[AInstance];
    if (entry.object != AInstance) // new, or left over from a destroyed object
        entry = {AInstance, {}};
    if (AProperty == QLatin1String("*"))
        entry.properties.clear();
    const QString name = AProperty.toUpper();
    if (!entry.properties.contains(name))
        entry.properties.append(name);
}

namespace {

// The translated value of one property of `object` in `section`, or current when the file has
// none (written back when asked to).
QString translateValue(TStringLoader &loader, const QString &section, const QObject *object, const QString &property,
                       const QString &current, const std::function<std::optional<QString>(const QString &)> &lookup)
{
    if (loader.myIsLibrary() || (current.isEmpty() && property != QLatin1String("Hint")))
        return current;
    const QString name = object->objectName();
    const QString key = name + QLatin1Char('.') + property;
    std::optional<QString> value = lookup(key);
    if (!value) {
        // Files made before a component was renamed still know it by its former name.
        const QString previous = previousNameOf(object, name);
        if (previous.compare(name, Qt::CaseInsensitive) != 0)
            value = lookup(previous + QLatin1Char('.') + property);
    }
    if (!value) {
        if (loader.writeBack() && !current.isEmpty() && !name.isEmpty())
            loader.writeBackValue(section, key, current);
        return current;
    }
    const QString translated = UnescapeTranslation(*value);
    return translated.isEmpty() ? current : translated;
}

} // namespace

void TStringLoader::LoadForm(QWidget *Form)
{
    if (!Form)
        return;
    const QFont &face = defaultFont();
    QFont font = Form->font();
    font.setFamilies(face.families());
    if (face.pointSizeF() > 0)
        font.setPointSizeF(face.pointSizeF());
    font.setBold(face.bold());
    font.setItalic(face.italic());
    font.setUnderline(face.underline());
    font.setStrikeOut(face.strikeOut());
    Form->setFont(font);
    LoadFormStrings(Form, previousNameOf(Form, sectionNameOf(Form)));
}

void TStringLoader::LoadFormStrings(QWidget *Form, const QString &Section)
{
    if (!Form)
        return;
    d->section = Section;
    const auto lookup = [this](const QString &key) { return d->lookup(d->section, key); };

    translation::forEachComponent(Form, [&](QObject *object) {
        if (!translation::isTranslatable(object))
            return;
        for (const translation::TextProperty &p : translation::componentKindOf(object).properties) {
            const QString property = QLatin1String(p.name);
            if (d->isUntranslatable(object, property))
                continue;
            const QString current = p.get(object);
            const QString value = translateValue(*this, d->section, object, property, current, lookup);
            if (value != current)
                p.set(object, value);
        }
    });
}

namespace {

// Translates a list of item texts in place: items the translation lacks keep their built-in
// text, and such a completed list is written into the file at once.
template <class Control, class GetText, class SetText, class AddText>
void translateItems(TStringLoader &loader, Control *control, int count, GetText getText, SetText setText,
                    AddText addText,
                    const std::function<std::optional<QString>(const QString &, const QString &)> &lookup)
{
    const QString section = sectionNameOf(translation::formOf(control));
    QStringList builtIn;
    for (int i = 0; i < count; ++i)
        builtIn.append(getText(i));
    const QString text = builtIn.join(kLineBreak);
    const QString value =
        translateValue(loader, section, control, QStringLiteral("items"), text,
                       [&](const QString &key) { return lookup(section, key); });
    if (value == text)
        return;
    QStringList items = splitLines(value);
    const bool completed = items.size() < builtIn.size();
    if (completed)
        items += builtIn.mid(items.size());
    // Texts change in place, so item data, check states and the selection stay.
    for (int i = 0; i < items.size(); ++i) {
        if (i < count)
            setText(i, items[i]);
        else
            addText(items[i]);
    }
    if (completed)
        loader.writeBackValue(section, control->objectName() + QStringLiteral(".items"), items.join(kLineBreak));
}

} // namespace

void TStringLoader::LoadCombo(QComboBox *cb)
{
    if (!cb)
        return;
    d->section = sectionNameOf(translation::formOf(cb));
    translateItems(
        *this, cb, cb->count(), [cb](int i) { return cb->itemText(i); },
        [cb](int i, const QString &v) { cb->setItemText(i, v); }, [cb](const QString &v) { cb->addItem(v); },
        [this](const QString &s, const QString &k) { return d->lookup(s, k); });
}

void TStringLoader::loadCombos(QWidget *Form)
{
    if (!Form)
        return;
    // Only the window's own combo boxes: those inside a file dialog belong to the toolkit.
    QList<QComboBox *> combos;
    translation::forEachComponent(Form, [&](QObject *object) {
        if (auto *cb = qobject_cast<QComboBox *>(object))
            combos.append(cb);
    });
    for (QComboBox *cb : combos)
        LoadCombo(cb);
}

void TStringLoader::LoadCheckListBox(QListWidget *cb)
{
    if (!cb)
        return;
    d->section = sectionNameOf(translation::formOf(cb));
    translateItems(
        *this, cb, cb->count(), [cb](int i) { return cb->item(i)->text(); },
        [cb](int i, const QString &v) { cb->item(i)->setText(v); }, [cb](const QString &v) { cb->addItem(v); },
        [this](const QString &s, const QString &k) { return d->lookup(s, k); });
}

// ---- The global loader --------------------------------------------------------------------

std::shared_ptr<TStringLoader> GetStringLoader()
{
    std::lock_guard<std::mutex> lock(g_loaderLock);
    if (!g_loader)
        g_loader = std::make_shared<TStringLoader>(QString());
    return g_loader;
}

void SetStringLoader(std::shared_ptr<TStringLoader> loader)
{
    std::shared_ptr<TStringLoader> previous;
    {
        std::lock_guard<std::mutex> lock(g_loaderLock);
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
    const std::shared_ptr<TStringLoader> loader = GetStringLoader();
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
        return QStringLiteral("FormatErr(") + QString::number(number) + QStringLiteral("):") + format;
    }
}

QString TranslateFmt(int number, const QString &format, std::initializer_list<FormatArg> args)
{
    return TranslateFmt(number, format, FormatArgs(args));
}
