#include "foundation/core/LangUtils.h"
#include "platform/rtl/Exceptions.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Sets the user's language for one test and puts the previous one back.
class LocaleScope
{
public:
    explicit LocaleScope(QLocale::Language language) : m_previous(QLocale()) { QLocale::setDefault(QLocale(language)); }
    ~LocaleScope() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

// Points the language folder at a test folder for one test.
class LanguageFolderScope
{
public:
    explicit LanguageFolderScope(const QString &folder)
    {
        s_folder = folder;
        UserLanguageFolderHook = [] { return s_folder; };
    }
    ~LanguageFolderScope()
    {
        UserLanguageFolderHook = m_previous;
        CopyLanguageFilesHook = nullptr;
    }

private:
    static inline QString s_folder;
    TLanguageFolderFunc m_previous = UserLanguageFolderHook;
};

QString makeFolder(const QStringList &files)
{
    const QString dir = testenv::makeTempDir(QStringLiteral("lang"));
    for (const QString &f : files)
        testenv::writeFile(dir + QLatin1Char('/') + f, "[global]\r\n");
    return dir + QLatin1Char('/');
}

} // namespace

TEST(LangUtils, RowsCarryLocaleIdentifierAndAbbreviation)
{
    struct Case
    {
        const char *code, *name, *culture, *iso;
    };
    const Case cases[] = {
        {"af-ZA", "Afrikaans - South Africa", "0x0436", "AFK"},
        {"Cy-az-AZ", "Azeri (Cyrillic) - Azerbaijan", "0x082C", ""},
        {"zh-CHS", "Chinese (Simplified)", "0x0004", ""},
        {"zh-CHT", "Chinese (Traditional)", "0x7C04", ""},
        {"en-CB", "English - Caribbean", "0x2409", ""},
        {"ky-KZ", "Kyrgyz - Kazakhstan", "0x0440", ""},
        {"Cy-sr-SP", "Serbian (Cyrillic) - Serbia", "0x0C1A", ""},
        {"en-US", "English - United States", "0x0409", "ENU"},
        {"de-AT", "German - Austria", "0x0C07", "DEA"},
        {"zh-CN", "Chinese - China", "0x0804", "CHS"},
        {"es-PR", "Spanish - Puerto Rico", "0x500A", "ES"},
        {"nb-NO", "Norwegian (Bokmål) - Norway", "0x0414", ""},
    };
    for (const Case &c : cases) {
        const TLanguage l = LanguageByCode(QString::fromUtf8(c.code));
        EXPECT_EQ(l.Code, QString::fromUtf8(c.code));
        EXPECT_EQ(l.Name, QString::fromUtf8(c.name)) << c.code;
        EXPECT_EQ(l.Culture, QString::fromUtf8(c.culture)) << c.code;
        EXPECT_EQ(l.ISO639x, QString::fromUtf8(c.iso)) << c.code;
    }
    EXPECT_EQ(DefaultLanguage().Code, QStringLiteral("en-US"));
    for (const TLanguage &l : LanguageTable())
        EXPECT_TRUE(l.Culture.size() == 6 && l.Culture.startsWith(QLatin1String("0x")) && l.Culture == l.Culture.left(2) + l.Culture.mid(2).toUpper())
            << l.Culture.toStdString();
}

TEST(LangUtils, NameAndCodeParts)
{
    const TLanguage azeri = LanguageByCode(QStringLiteral("cy-AZ-az"));
    EXPECT_EQ(azeri.LanguageCode(), QStringLiteral("Cy-az"));
    EXPECT_EQ(azeri.CountryCode(), QStringLiteral("AZ"));
    EXPECT_EQ(azeri.LanguageName(), QStringLiteral("Azeri (Cyrillic)"));
    EXPECT_EQ(azeri.CountryName(), QStringLiteral("Azerbaijan"));

    const TLanguage simplified = LanguageByCode(QStringLiteral("zh-CHS"));
    EXPECT_EQ(simplified.LanguageName(), QString());
    EXPECT_EQ(simplified.CountryName(), QStringLiteral("Chinese (Simplified)"));

    TLanguage other = LanguageByCode(QStringLiteral("en-US"));
    other.Code = QStringLiteral("EN-us");
    other.Name = QStringLiteral("english - united states");
    other.Culture.clear();
    EXPECT_EQ(other, LanguageByCode(QStringLiteral("en-US")));
    EXPECT_NE(other, LanguageByCode(QStringLiteral("en-GB")));
    EXPECT_TRUE(NullLanguage.IsNull());
    EXPECT_FALSE(other.IsNull());
}

TEST(LangUtils, LanguageByNameTakesFirstNameInOrder)
{
    const std::pair<const char *, const char *> cases[] = {
        {"English", "English - Australia"},
        {"german", "German - Austria"},
        {"Chinese", "Chinese (Simplified)"},
        {"English - United Kingdom", "English - United Kingdom"},
        {"Klingon", ""},
    };
    for (const auto &[text, name] : cases)
        EXPECT_EQ(LanguageByName(QString::fromUtf8(text)).Name, QString::fromUtf8(name)) << text;
    EXPECT_TRUE(LanguageByName(QStringLiteral("Klingon")).IsNull());
}

TEST(LangUtils, LanguageByCodeRaisesForUnknownCode)
{
    EXPECT_EQ(LanguageByCode(QStringLiteral("DE-at")).Name, QStringLiteral("German - Austria"));
    try {
        LanguageByCode(QStringLiteral("xx-YY"));
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot find language by code xx-YY"));
    }
}

TEST(LangUtils, LocalLanguageFallsBackToDefaultRow)
{
    {
        LocaleScope english(QLocale::English);
        EXPECT_EQ(LocalLanguageName(), QStringLiteral("English"));
        EXPECT_EQ(LocalLanguage().Name, QStringLiteral("English - Australia"));
    }
    {
        LocaleScope german(QLocale::German);
        EXPECT_EQ(LocalLanguageCode(), QStringLiteral("de-AT"));
    }
    {
        // A desktop in the "C" locale reads English.
        LocaleScope c(QLocale::C);
        EXPECT_EQ(LocalLanguageName(), QStringLiteral("English"));
    }
    {
        LocaleScope esperanto(QLocale::Esperanto);
        EXPECT_EQ(LocalLanguage().Name, QStringLiteral("English - United States"));
    }
}

TEST(LangUtils, CodeForFileName)
{
    LocaleScope german(QLocale::German);
    struct Case
    {
        const char *file;
        int mode;
        const char *code;
    };
    const Case cases[] = {
        {"German.ini", 0, "de-AT"},   {"French.ini", 0, "fr-BE"},      {"Arabic.ini", 0, "ar-DZ"},
        {"de-DE.ini", 0, "de-DE"},    {"de.ini", 0, "de-AT"},          {"Chinese.ini", 0, ""},
        {"Chinese.ini", 1, "en-US"},  {"Chinese.ini", 2, "de-AT"},     {"schinese.ini", 0, "zh-CHS"},
        {"SChinese.ini", 0, "zh-CHS"}, {"tchinese_big5.ini", 0, "zh-CHT"}, {"/x/y/GERMAN.ini", 0, "de-AT"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CodeForFileName(QString::fromUtf8(c.file), c.mode), QString::fromUtf8(c.code))
            << c.file << " mode " << c.mode;
    try {
        CodeForFileName(QStringLiteral("Klingon.ini"), 3);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Not implemented: "));
    }
}

TEST(LangUtils, CodeFilesAreTriedInOrder)
{
    LocaleScope german(QLocale::German);
    const QString dir = makeFolder({QStringLiteral("en-US.ini"), QStringLiteral("en.ini"), QStringLiteral("US.ini")});
    LanguageFolderScope scope(dir);
    const QString name = QStringLiteral("English - United States");
    for (const char *expected : {"en-US.ini", "en.ini", "US.ini"}) {
        QString actual;
        EXPECT_EQ(LanguageNameToFile(name, actual, false), dir + QString::fromUtf8(expected));
        EXPECT_EQ(actual, name);
        QFile::remove(dir + QString::fromUtf8(expected));
    }
}

// Each case is one step of the search: which file a name finds and which table name it gets.
TEST(LangUtils, LanguageNameToFileSearchSteps)
{
    struct Case
    {
        QLocale::Language local;
        QStringList files;
        const char *name, *found, *actual;
    };
    const Case cases[] = {
        // A language of the table named by its language only: files named after it.
        {QLocale::English, {"GERMAN.INI", "readme.txt"}, "German", "GERMAN.INI", "German - Austria"},
        // ... or a file of one of its countries.
        {QLocale::English, {"fr-ca.ini"}, "French", "fr-ca.ini", "French - Belgium"},
        // The local language by its language name: a file of one of its countries.
        {QLocale::German, {"de-CH.ini", "fr.ini"}, "german", "de-CH.ini", "German - Austria"},
        // A name outside the table: its own file, under its own name.
        {QLocale::German, {"AT.ini", "Klingon.ini"}, "Klingon", "Klingon.ini", "Klingon"},
        // Nothing for the name: the code files of the local language.
        {QLocale::German, {"at.ini"}, "Klingon", "at.ini", "German - Austria"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocaleScope local(c.local);
        const QString dir = makeFolder(c.files);
        LanguageFolderScope scope(dir);
        QString actual = QStringLiteral("unchanged");
        EXPECT_EQ(LanguageNameToFile(QString::fromUtf8(c.name), actual, false), dir + QString::fromUtf8(c.found));
        EXPECT_EQ(actual, QString::fromUtf8(c.actual));
    }
}

TEST(LangUtils, MissingFile)
{
    LocaleScope german(QLocale::German);
    const QString dir = makeFolder({});
    LanguageFolderScope scope(dir);
    QString actual = QStringLiteral("unchanged");
    EXPECT_EQ(LanguageNameToFile(QStringLiteral("French"), actual, false), QString());
    EXPECT_EQ(actual, QStringLiteral("unchanged"));
    try {
        LanguageNameToFile(QStringLiteral("French"), actual, true);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot find language file matching \"French\" (neither actual fr-BE nor local de-AT) in \"")
                                   + dir + QStringLiteral("\""));
    }
}

TEST(LangUtils, InstalledFilesAreCopiedBeforeTheSearch)
{
    LocaleScope german(QLocale::German);
    const QString dir = testenv::makeTempDir(QStringLiteral("lang")) + QStringLiteral("/Languages/");
    LanguageFolderScope scope(dir);
    static QList<bool> existed;
    existed.clear();
    CopyLanguageFilesHook = [](const QString &folder, bool folderExisted) {
        existed.append(folderExisted);
        testenv::writeFile(folder + QStringLiteral("fr.ini"), "[global]\r\n");
    };
    QString actual;
    EXPECT_EQ(LanguageNameToFile(QStringLiteral("French"), actual, false), dir + QStringLiteral("fr.ini"));
    EXPECT_EQ(LanguageNameToFile(QStringLiteral("French"), actual, false), dir + QStringLiteral("fr.ini"));
    EXPECT_EQ(existed, (QList<bool>{false, true}));
}

// Every language of the table finds its code file, whatever the case of the file's name.
TEST(LangUtils, EveryLanguageFindsItsCodeFileInAnyCase)
{
    LocaleScope german(QLocale::German);
    QStringList files;
    int i = 0;
    for (const TLanguage &l : LanguageTable()) {
        const QString file = l.Code + QStringLiteral(".ini");
        files.append(i++ % 2 ? file.toUpper() : file.toLower());
    }
    const QString dir = makeFolder(files);
    LanguageFolderScope scope(dir);
    i = 0;
    for (const TLanguage &l : LanguageTable()) {
        QString actual;
        const QString found = LanguageNameToFile(l.Name.toUpper(), actual, false);
        EXPECT_EQ(found, dir + files[i++]) << l.Name.toStdString();
        EXPECT_EQ(actual, l.Name);
        EXPECT_EQ(CodeForFileName(found, 0).toLower(), l.Code.toLower()) << l.Name.toStdString();
    }
}
