#pragma once
// Run-time translation of the user interface from a language file: the language table.
// Windows are translated from it by foundation/gui/TranslationAdapters.h.
//
// A language file is an INI file. Section "global" maps a text's number ("4440") to its
// translation; a window's section maps "component.Property" ("OKBtn.Caption") to the
// translated property and "component.items" to a whole item list (items separated by an
// escaped line break). Values use C-style escapes (EscapeTranslation). Every text has a
// built-in English default, which stays wherever the file has no translation.
//
// One loader is global at a time. Worker threads call TranslateStr and TranslateFmt while the
// GUI thread may install another loader: a caller keeps the loader it got alive until it is
// done, and the loader's file is read and written under the loader's own lock.

#include "platform/rtl/Format.h"

#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>

class QObject;
class TZqMemIniFile;

// A window that names its own section in language files. Windows that do not implement it
// use their C++ class name.
class ITranslatableForm
{
public:
    virtual ~ITranslatableForm();
    // The window's class name as language files know it ("TTLangForm").
    virtual QString vclClassName() const = 0;
    // A former name recorded for a component (or the window's section), or the name itself.
    // Keys under a former name are read when a file has none under the current name.
    virtual QString GetPreviousName(const QString &ACurrentName) const { return ACurrentName; }
};

class TStringLoader
{
public:
    // Loads the language file in the encoding detected for it. An empty name, or any error
    // while loading (logged, never raised), gives a loader in library mode: every request
    // answers the built-in text. A missing file gives an empty in-memory file.
    explicit TStringLoader(const QString &FileName);
    ~TStringLoader();
    TStringLoader(const TStringLoader &) = delete;
    TStringLoader &operator=(const TStringLoader &) = delete;

    // Numbered text `index` of section "global", unescaped; internalValue when the file lacks
    // it, in library mode, or for index -1 (texts that are never translated). Raises for a
    // malformed escape.
    QString loadResourceStr(int index, const QString &internalValue);

    // The raw (escaped) value of key in section, or nothing when the file has none. Any
    // thread.
    std::optional<QString> lookup(const QString &section, const QString &key);

    // Escapes value, writes it under section/name and saves the file when it has a name, in
    // the encoding it was read in, comments kept. A failure is logged and turns the loader
    // into library mode.
    void writeBackValue(const QString &section, const QString &name, const QString &value);

    // Keeps a property ("Caption", "Hint", ...; any case) of one object from being
    // translated. "*" first forgets the properties recorded for that object.
    void MakeUntranslatable(QObject *AInstance, const QString &AProperty);
    bool isUntranslatable(const QObject *object, const QString &property);

    // When set, texts the file lacks are added to it with their built-in value. Off unless
    // a translator's build turns it on.
    bool writeBack() const;
    void setWriteBack(bool on);

    bool myIsLibrary() const;

    // The language file in memory. Its users must not run while workers translate.
    TZqMemIniFile &FMemIniFile();

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// The global loader; made in library mode when none is installed. Never null.
std::shared_ptr<TStringLoader> GetStringLoader();
// Installs a loader. The previous one goes when its last caller is done with it.
void SetStringLoader(std::shared_ptr<TStringLoader> loader);

// The translation of text `number`, or def.
QString TranslateStr(int number, const QString &def);
// The translated format filled with the arguments. Never raises: when the translation cannot
// be read or does not fit the arguments, the built-in format is used, and when that fails too
// the result is "FormatErr(<number>):<format>".
QString TranslateFmt(int number, const QString &format, std::initializer_list<FormatArg> args);
QString TranslateFmt(int number, const QString &format, const FormatArgs &args);

// The escapes of language-file values: \a \b \t \n \v \f \r \e, "\\" for a backslash, and a
// backslash with three octal digits for the other control characters (and, when reading, for
// any byte, taken through the ANSI code page). A backslash before any other character stays
// with it. Unescaping raises Exception (help context 530) for a malformed octal escape or a
// trailing single backslash.
QString EscapeTranslation(const QString &text);
QString UnescapeTranslation(const QString &text);
