/*
 * Maps between language names, culture codes and language files, using one fixed table of
 * cultures. The table is indexed once by lower-cased code and once by lower-cased name.
 * LanguageByName and CodeForFileName use substring search over a sorted index, so the first hit in
 * sorted order wins. LanguageByCode needs an exact code in any case. LanguageNameToFile turns a
 * language name into a .ini file in the user's language folder, trying code files, wildcard masks
 * and plain names for the named and the local language in a fixed order, and reports through an
 * out parameter which language it found. The folder and an optional copy step come from
 * replaceable hooks.
 */
#include "foundation/core/LangUtils.h"

#include "foundation/core/DataFileLocator.h"
#include "foundation/core/logging.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

// Default-constructed. IsNull compares against it, and LanguageByName returns it when no name
// contains the text.
const TLanguage NullLanguage{};

namespace {

// The cultures in their fixed order: code, name, locale identifier, three-letter abbreviation.
const std::vector<TLanguage> kLanguages = {
    {QStringLiteral("af-ZA"), QStringLiteral("Afrikaans - South Africa"), QStringLiteral("0x0436"), QStringLiteral("AFK")},
    {QStringLiteral("sq-AL"), QStringLiteral("Albanian - Albania"), QStringLiteral("0x041C"), QStringLiteral("SQI")},
    {QStringLiteral("ar-DZ"), QStringLiteral("Arabic - Algeria"), QStringLiteral("0x1401"), QStringLiteral("ARG")},
    {QStringLiteral("ar-BH"), QStringLiteral("Arabic - Bahrain"), QStringLiteral("0x3C01"), QStringLiteral("ARH")},
    {QStringLiteral("ar-EG"), QStringLiteral("Arabic - Egypt"), QStringLiteral("0x0C01"), QStringLiteral("ARE")},
    {QStringLiteral("ar-IQ"), QStringLiteral("Arabic - Iraq"), QStringLiteral("0x0801"), QStringLiteral("ARI")},
    {QStringLiteral("ar-JO"), QStringLiteral("Arabic - Jordan"), QStringLiteral("0x2C01"), QStringLiteral("ARJ")},
    {QStringLiteral("ar-KW"), QStringLiteral("Arabic - Kuwait"), QStringLiteral("0x3401"), QStringLiteral("ARK")},
    {QStringLiteral("ar-LB"), QStringLiteral("Arabic - Lebanon"), QStringLiteral("0x3001"), QStringLiteral("ARB")},
    {QStringLiteral("ar-LY"), QStringLiteral("Arabic - Libya"), QStringLiteral("0x1001"), QStringLiteral("ARL")},
    {QStringLiteral("ar-MA"), QStringLiteral("Arabic - Morocco"), QStringLiteral("0x1801"), QStringLiteral("ARM")},
    {QStringLiteral("ar-OM"), QStringLiteral("Arabic - Oman"), QStringLiteral("0x2001"), QStringLiteral("ARO")},
    {QStringLiteral("ar-QA"), QStringLiteral("Arabic - Qatar"), QStringLiteral("0x4001"), QStringLiteral("ARQ")},
    {QStringLiteral("ar-SA"), QStringLiteral("Arabic - Saudi Arabia"), QStringLiteral("0x0401"), QStringLiteral("ARA")},
    {QStringLiteral("ar-SY"), QStringLiteral("Arabic - Syria"), QStringLiteral("0x2801"), QStringLiteral("ARS")},
    {QStringLiteral("ar-TN"), QStringLiteral("Arabic - Tunisia"), QStringLiteral("0x1C01"), QStringLiteral("ART")},
    {QStringLiteral("ar-AE"), QStringLiteral("Arabic - United Arab Emirates"), QStringLiteral("0x3801"), QStringLiteral("ARU")},
    {QStringLiteral("ar-YE"), QStringLiteral("Arabic - Yemen"), QStringLiteral("0x2401"), QStringLiteral("ARY")},
    {QStringLiteral("hy-AM"), QStringLiteral("Armenian - Armenia"), QStringLiteral("0x042B"), QStringLiteral("")},
    {QStringLiteral("Cy-az-AZ"), QStringLiteral("Azeri (Cyrillic) - Azerbaijan"), QStringLiteral("0x082C"), QStringLiteral("")},
    {QStringLiteral("Lt-az-AZ"), QStringLiteral("Azeri (Latin) - Azerbaijan"), QStringLiteral("0x042C"), QStringLiteral("")},
    {QStringLiteral("eu-ES"), QStringLiteral("Basque - Basque"), QStringLiteral("0x042D"), QStringLiteral("EUQ")},
    {QStringLiteral("be-BY"), QStringLiteral("Belarusian - Belarus"), QStringLiteral("0x0423"), QStringLiteral("BEL")},
    {QStringLiteral("bg-BG"), QStringLiteral("Bulgarian - Bulgaria"), QStringLiteral("0x0402"), QStringLiteral("BGR")},
    {QStringLiteral("ca-ES"), QStringLiteral("Catalan - Catalan"), QStringLiteral("0x0403"), QStringLiteral("CAT")},
    {QStringLiteral("zh-CN"), QStringLiteral("Chinese - China"), QStringLiteral("0x0804"), QStringLiteral("CHS")},
    {QStringLiteral("zh-HK"), QStringLiteral("Chinese - Hong Kong SAR"), QStringLiteral("0x0C04"), QStringLiteral("ZHH")},
    {QStringLiteral("zh-MO"), QStringLiteral("Chinese - Macau SAR"), QStringLiteral("0x1404"), QStringLiteral("")},
    {QStringLiteral("zh-SG"), QStringLiteral("Chinese - Singapore"), QStringLiteral("0x1004"), QStringLiteral("ZHI")},
    {QStringLiteral("zh-TW"), QStringLiteral("Chinese - Taiwan"), QStringLiteral("0x0404"), QStringLiteral("CHT")},
    {QStringLiteral("zh-CHS"), QStringLiteral("Chinese (Simplified)"), QStringLiteral("0x0004"), QStringLiteral("")},
    {QStringLiteral("zh-CHT"), QStringLiteral("Chinese (Traditional)"), QStringLiteral("0x7C04"), QStringLiteral("")},
    {QStringLiteral("hr-HR"), QStringLiteral("Croatian - Croatia"), QStringLiteral("0x041A"), QStringLiteral("HRV")},
    {QStringLiteral("cs-CZ"), QStringLiteral("Czech - Czech Republic"), QStringLiteral("0x0405"), QStringLiteral("CSY")},
    {QStringLiteral("da-DK"), QStringLiteral("Danish - Denmark"), QStringLiteral("0x0406"), QStringLiteral("DAN")},
    {QStringLiteral("div-MV"), QStringLiteral("Dhivehi - Maldives"), QStringLiteral("0x0465"), QStringLiteral("")},
    {QStringLiteral("nl-BE"), QStringLiteral("Dutch - Belgium"), QStringLiteral("0x0813"), QStringLiteral("NLB")},
    {QStringLiteral("nl-NL"), QStringLiteral("Dutch - The Netherlands"), QStringLiteral("0x0413"), QStringLiteral("")},
    {QStringLiteral("en-AU"), QStringLiteral("English - Australia"), QStringLiteral("0x0C09"), QStringLiteral("ENA")},
    {QStringLiteral("en-BZ"), QStringLiteral("English - Belize"), QStringLiteral("0x2809"), QStringLiteral("ENL")},
    {QStringLiteral("en-CA"), QStringLiteral("English - Canada"), QStringLiteral("0x1009"), QStringLiteral("ENC")},
    {QStringLiteral("en-CB"), QStringLiteral("English - Caribbean"), QStringLiteral("0x2409"), QStringLiteral("")},
    {QStringLiteral("en-IE"), QStringLiteral("English - Ireland"), QStringLiteral("0x1809"), QStringLiteral("ENI")},
    {QStringLiteral("en-JM"), QStringLiteral("English - Jamaica"), QStringLiteral("0x2009"), QStringLiteral("ENJ")},
    {QStringLiteral("en-NZ"), QStringLiteral("English - New Zealand"), QStringLiteral("0x1409"), QStringLiteral("ENZ")},
    {QStringLiteral("en-PH"), QStringLiteral("English - Philippines"), QStringLiteral("0x3409"), QStringLiteral("")},
    {QStringLiteral("en-ZA"), QStringLiteral("English - South Africa"), QStringLiteral("0x1C09"), QStringLiteral("ENS")},
    {QStringLiteral("en-TT"), QStringLiteral("English - Trinidad and Tobago"), QStringLiteral("0x2C09"), QStringLiteral("ENT")},
    {QStringLiteral("en-GB"), QStringLiteral("English - United Kingdom"), QStringLiteral("0x0809"), QStringLiteral("ENG")},
    {QStringLiteral("en-US"), QStringLiteral("English - United States"), QStringLiteral("0x0409"), QStringLiteral("ENU")},
    {QStringLiteral("en-ZW"), QStringLiteral("English - Zimbabwe"), QStringLiteral("0x3009"), QStringLiteral("")},
    {QStringLiteral("et-EE"), QStringLiteral("Estonian - Estonia"), QStringLiteral("0x0425"), QStringLiteral("ETI")},
    {QStringLiteral("fo-FO"), QStringLiteral("Faroese - Faroe Islands"), QStringLiteral("0x0438"), QStringLiteral("FOS")},
    {QStringLiteral("fa-IR"), QStringLiteral("Farsi - Iran"), QStringLiteral("0x0429"), QStringLiteral("FAR")},
    {QStringLiteral("fi-FI"), QStringLiteral("Finnish - Finland"), QStringLiteral("0x040B"), QStringLiteral("FIN")},
    {QStringLiteral("fr-BE"), QStringLiteral("French - Belgium"), QStringLiteral("0x080C"), QStringLiteral("FRB")},
    {QStringLiteral("fr-CA"), QStringLiteral("French - Canada"), QStringLiteral("0x0C0C"), QStringLiteral("FRC")},
    {QStringLiteral("fr-FR"), QStringLiteral("French - France"), QStringLiteral("0x040C"), QStringLiteral("")},
    {QStringLiteral("fr-LU"), QStringLiteral("French - Luxembourg"), QStringLiteral("0x140C"), QStringLiteral("FRL")},
    {QStringLiteral("fr-MC"), QStringLiteral("French - Monaco"), QStringLiteral("0x180C"), QStringLiteral("")},
    {QStringLiteral("fr-CH"), QStringLiteral("French - Switzerland"), QStringLiteral("0x100C"), QStringLiteral("FRS")},
    {QStringLiteral("gl-ES"), QStringLiteral("Galician - Galician"), QStringLiteral("0x0456"), QStringLiteral("")},
    {QStringLiteral("ka-GE"), QStringLiteral("Georgian - Georgia"), QStringLiteral("0x0437"), QStringLiteral("")},
    {QStringLiteral("de-AT"), QStringLiteral("German - Austria"), QStringLiteral("0x0C07"), QStringLiteral("DEA")},
    {QStringLiteral("de-DE"), QStringLiteral("German - Germany"), QStringLiteral("0x0407"), QStringLiteral("")},
    {QStringLiteral("de-LI"), QStringLiteral("German - Liechtenstein"), QStringLiteral("0x1407"), QStringLiteral("DEC")},
    {QStringLiteral("de-LU"), QStringLiteral("German - Luxembourg"), QStringLiteral("0x1007"), QStringLiteral("DEL")},
    {QStringLiteral("de-CH"), QStringLiteral("German - Switzerland"), QStringLiteral("0x0807"), QStringLiteral("DES")},
    {QStringLiteral("el-GR"), QStringLiteral("Greek - Greece"), QStringLiteral("0x0408"), QStringLiteral("ELL")},
    {QStringLiteral("gu-IN"), QStringLiteral("Gujarati - India"), QStringLiteral("0x0447"), QStringLiteral("")},
    {QStringLiteral("he-IL"), QStringLiteral("Hebrew - Israel"), QStringLiteral("0x040D"), QStringLiteral("HEB")},
    {QStringLiteral("hi-IN"), QStringLiteral("Hindi - India"), QStringLiteral("0x0439"), QStringLiteral("HIN")},
    {QStringLiteral("hu-HU"), QStringLiteral("Hungarian - Hungary"), QStringLiteral("0x040E"), QStringLiteral("HUN")},
    {QStringLiteral("is-IS"), QStringLiteral("Icelandic - Iceland"), QStringLiteral("0x040F"), QStringLiteral("ISL")},
    {QStringLiteral("id-ID"), QStringLiteral("Indonesian - Indonesia"), QStringLiteral("0x0421"), QStringLiteral("")},
    {QStringLiteral("it-IT"), QStringLiteral("Italian - Italy"), QStringLiteral("0x0410"), QStringLiteral("")},
    {QStringLiteral("it-CH"), QStringLiteral("Italian - Switzerland"), QStringLiteral("0x0810"), QStringLiteral("ITS")},
    {QStringLiteral("ja-JP"), QStringLiteral("Japanese - Japan"), QStringLiteral("0x0411"), QStringLiteral("JPN")},
    {QStringLiteral("kn-IN"), QStringLiteral("Kannada - India"), QStringLiteral("0x044B"), QStringLiteral("")},
    {QStringLiteral("kk-KZ"), QStringLiteral("Kazakh - Kazakhstan"), QStringLiteral("0x043F"), QStringLiteral("")},
    {QStringLiteral("kok-IN"), QStringLiteral("Konkani - India"), QStringLiteral("0x0457"), QStringLiteral("")},
    {QStringLiteral("ko-KR"), QStringLiteral("Korean - Korea"), QStringLiteral("0x0412"), QStringLiteral("KOR")},
    {QStringLiteral("ky-KZ"), QStringLiteral("Kyrgyz - Kazakhstan"), QStringLiteral("0x0440"), QStringLiteral("")},
    {QStringLiteral("lv-LV"), QStringLiteral("Latvian - Latvia"), QStringLiteral("0x0426"), QStringLiteral("LVI")},
    {QStringLiteral("lt-LT"), QStringLiteral("Lithuanian - Lithuania"), QStringLiteral("0x0427"), QStringLiteral("LTH")},
    {QStringLiteral("mk-MK"), QStringLiteral("Macedonian (FYROM)"), QStringLiteral("0x042F"), QStringLiteral("MKI")},
    {QStringLiteral("ms-BN"), QStringLiteral("Malay - Brunei"), QStringLiteral("0x083E"), QStringLiteral("")},
    {QStringLiteral("ms-MY"), QStringLiteral("Malay - Malaysia"), QStringLiteral("0x043E"), QStringLiteral("")},
    {QStringLiteral("mr-IN"), QStringLiteral("Marathi - India"), QStringLiteral("0x044E"), QStringLiteral("")},
    {QStringLiteral("mn-MN"), QStringLiteral("Mongolian - Mongolia"), QStringLiteral("0x0450"), QStringLiteral("")},
    {QStringLiteral("nb-NO"), QStringLiteral("Norwegian (Bokmål) - Norway"), QStringLiteral("0x0414"), QStringLiteral("")},
    {QStringLiteral("nn-NO"), QStringLiteral("Norwegian (Nynorsk) - Norway"), QStringLiteral("0x0814"), QStringLiteral("")},
    {QStringLiteral("pl-PL"), QStringLiteral("Polish - Poland"), QStringLiteral("0x0415"), QStringLiteral("PLK")},
    {QStringLiteral("pt-BR"), QStringLiteral("Portuguese - Brazil"), QStringLiteral("0x0416"), QStringLiteral("PTB")},
    {QStringLiteral("pt-PT"), QStringLiteral("Portuguese - Portugal"), QStringLiteral("0x0816"), QStringLiteral("")},
    {QStringLiteral("pa-IN"), QStringLiteral("Punjabi - India"), QStringLiteral("0x0446"), QStringLiteral("")},
    {QStringLiteral("ro-RO"), QStringLiteral("Romanian - Romania"), QStringLiteral("0x0418"), QStringLiteral("ROM")},
    {QStringLiteral("ru-RU"), QStringLiteral("Russian - Russia"), QStringLiteral("0x0419"), QStringLiteral("RUS")},
    {QStringLiteral("sa-IN"), QStringLiteral("Sanskrit - India"), QStringLiteral("0x044F"), QStringLiteral("")},
    {QStringLiteral("Cy-sr-SP"), QStringLiteral("Serbian (Cyrillic) - Serbia"), QStringLiteral("0x0C1A"), QStringLiteral("")},
    {QStringLiteral("Lt-sr-SP"), QStringLiteral("Serbian (Latin) - Serbia"), QStringLiteral("0x081A"), QStringLiteral("")},
    {QStringLiteral("sk-SK"), QStringLiteral("Slovak - Slovakia"), QStringLiteral("0x041B"), QStringLiteral("SKY")},
    {QStringLiteral("sl-SI"), QStringLiteral("Slovenian - Slovenia"), QStringLiteral("0x0424"), QStringLiteral("SLV")},
    {QStringLiteral("es-AR"), QStringLiteral("Spanish - Argentina"), QStringLiteral("0x2C0A"), QStringLiteral("ESS")},
    {QStringLiteral("es-BO"), QStringLiteral("Spanish - Bolivia"), QStringLiteral("0x400A"), QStringLiteral("ESB")},
    {QStringLiteral("es-CL"), QStringLiteral("Spanish - Chile"), QStringLiteral("0x340A"), QStringLiteral("ESL")},
    {QStringLiteral("es-CO"), QStringLiteral("Spanish - Colombia"), QStringLiteral("0x240A"), QStringLiteral("ESO")},
    {QStringLiteral("es-CR"), QStringLiteral("Spanish - Costa Rica"), QStringLiteral("0x140A"), QStringLiteral("ESC")},
    {QStringLiteral("es-DO"), QStringLiteral("Spanish - Dominican Republic"), QStringLiteral("0x1C0A"), QStringLiteral("ESD")},
    {QStringLiteral("es-EC"), QStringLiteral("Spanish - Ecuador"), QStringLiteral("0x300A"), QStringLiteral("ESF")},
    {QStringLiteral("es-SV"), QStringLiteral("Spanish - El Salvador"), QStringLiteral("0x440A"), QStringLiteral("ESE")},
    {QStringLiteral("es-GT"), QStringLiteral("Spanish - Guatemala"), QStringLiteral("0x100A"), QStringLiteral("ESG")},
    {QStringLiteral("es-HN"), QStringLiteral("Spanish - Honduras"), QStringLiteral("0x480A"), QStringLiteral("ESH")},
    {QStringLiteral("es-MX"), QStringLiteral("Spanish - Mexico"), QStringLiteral("0x080A"), QStringLiteral("ESM")},
    {QStringLiteral("es-NI"), QStringLiteral("Spanish - Nicaragua"), QStringLiteral("0x4C0A"), QStringLiteral("ESI")},
    {QStringLiteral("es-PA"), QStringLiteral("Spanish - Panama"), QStringLiteral("0x180A"), QStringLiteral("ESA")},
    {QStringLiteral("es-PY"), QStringLiteral("Spanish - Paraguay"), QStringLiteral("0x3C0A"), QStringLiteral("ESZ")},
    {QStringLiteral("es-PE"), QStringLiteral("Spanish - Peru"), QStringLiteral("0x280A"), QStringLiteral("ESR")},
    {QStringLiteral("es-PR"), QStringLiteral("Spanish - Puerto Rico"), QStringLiteral("0x500A"), QStringLiteral("ES")},
    {QStringLiteral("es-ES"), QStringLiteral("Spanish - Spain"), QStringLiteral("0x0C0A"), QStringLiteral("")},
    {QStringLiteral("es-UY"), QStringLiteral("Spanish - Uruguay"), QStringLiteral("0x380A"), QStringLiteral("ESY")},
    {QStringLiteral("es-VE"), QStringLiteral("Spanish - Venezuela"), QStringLiteral("0x200A"), QStringLiteral("ESV")},
    {QStringLiteral("sw-KE"), QStringLiteral("Swahili - Kenya"), QStringLiteral("0x0441"), QStringLiteral("")},
    {QStringLiteral("sv-FI"), QStringLiteral("Swedish - Finland"), QStringLiteral("0x081D"), QStringLiteral("SVF")},
    {QStringLiteral("sv-SE"), QStringLiteral("Swedish - Sweden"), QStringLiteral("0x041D"), QStringLiteral("")},
    {QStringLiteral("syr-SY"), QStringLiteral("Syriac - Syria"), QStringLiteral("0x045A"), QStringLiteral("")},
    {QStringLiteral("ta-IN"), QStringLiteral("Tamil - India"), QStringLiteral("0x0449"), QStringLiteral("")},
    {QStringLiteral("tt-RU"), QStringLiteral("Tatar - Russia"), QStringLiteral("0x0444"), QStringLiteral("")},
    {QStringLiteral("te-IN"), QStringLiteral("Telugu - India"), QStringLiteral("0x044A"), QStringLiteral("")},
    {QStringLiteral("th-TH"), QStringLiteral("Thai - Thailand"), QStringLiteral("0x041E"), QStringLiteral("THA")},
    {QStringLiteral("tr-TR"), QStringLiteral("Turkish - Turkey"), QStringLiteral("0x041F"), QStringLiteral("TRK")},
    {QStringLiteral("uk-UA"), QStringLiteral("Ukrainian - Ukraine"), QStringLiteral("0x0422"), QStringLiteral("UKR")},
    {QStringLiteral("ur-PK"), QStringLiteral("Urdu - Pakistan"), QStringLiteral("0x0420"), QStringLiteral("URD")},
    {QStringLiteral("Cy-uz-UZ"), QStringLiteral("Uzbek (Cyrillic) - Uzbekistan"), QStringLiteral("0x0843"), QStringLiteral("")},
    {QStringLiteral("Lt-uz-UZ"), QStringLiteral("Uzbek (Latin) - Uzbekistan"), QStringLiteral("0x0443"), QStringLiteral("")},
    {QStringLiteral("vi-VN"), QStringLiteral("Vietnamese - Vietnam"), QStringLiteral("0x042A"), QStringLiteral("VIT")},
};

// Counted from zero, row 49 of kLanguages is en-US. Inserting or removing a row above it changes
// the default language, so this number must move with the table.
constexpr int kDefaultRow = 49; // en-US

// A sorted index of lower-cased texts with their rows. Case-insensitive ordinal order gives
// the same first hits as a locale-aware one for the texts of the table.
using Index = std::vector<std::pair<QString, int>>;

// Builds the index for one string member of TLanguage, chosen by the member pointer. Each row's
// lower-cased text is paired with its row and sorted by text, then by row. A repeated text throws
// Exception naming it. Because the callers keep the result in a function-local static, that
// exception reaches the first lookup needing this index, and the next call tries to build it
// again.
Index makeIndex(QString TLanguage::*field)
{
    Index index;
    index.reserve(kLanguages.size());
    for (int row = 0; row < int(kLanguages.size()); ++row)
        index.emplace_back((kLanguages[row].*field).toLower(), row);
    std::sort(index.begin(), index.end());
    // A duplicate entry would make the lookups ambiguous: the table itself is wrong.
    const auto dup = std::adjacent_find(index.begin(), index.end(),
                                        [](const auto &a, const auto &b) { return a.first == b.first; });
    if (dup != index.end())
        throw Exception(QStringLiteral("Duplicate entry in language index: ") + dup->first);
    return index;
}

// Built on first use and kept for the process; C++ makes the initialisation of a function-local
// static thread-safe.
const Index &codeIndex()
{
    static const Index index = makeIndex(&TLanguage::Code);
    return index;
}

const Index &nameIndex()
{
    static const Index index = makeIndex(&TLanguage::Name);
    return index;
}

// The row of the first index entry that contains text (any case), or -1.
int firstContaining(const Index &index, const QString &text)
{
    // A linear scan in sorted order, so the alphabetically first key wins: "German" hits "german -
    // austria" (de-AT) before "german - germany". The match is a substring, so an empty text
    // matches the very first key, "afrikaans - south africa" in the name index.
    const QString lower = text.toLower();
    for (const auto &[key, row] : index)
        if (key.contains(lower))
            return row;
    return -1;
}

int exactRow(const Index &index, const QString &text)
{
    const QString lower = text.toLower();
    // Binary search on the sorted keys, where only an equal key counts: "EN-us" finds en-US, and
    // "en" finds nothing.
    const auto it = std::lower_bound(index.begin(), index.end(), lower,
                                     [](const auto &entry, const QString &key) { return entry.first < key; });
    return it != index.end() && it->first == lower ? it->second : -1;
}

// The case-insensitive comparison used throughout for names, codes and file names; it does not
// depend on the current locale.
bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Builds documents/company/application/Languages/, with the name parts taken from the two hooks.
// The result already ends in a delimiter.
QString defaultLanguageFolder()
{
    return IncludeTrailingPathDelimiter(platform::documentsPath()) + GetCompanyNameHook() + QLatin1Char('/')
           + GetApplicationNameHook() + QStringLiteral("/Languages/");
}

// The search of one language folder. Language files come from a platform whose file names
// ignore case, so an entry is found whatever the case of its name; an exact match wins.
class FolderSearch
{
public:
    // Lists the folder once, unsorted, with hidden and system entries, so files created after
    // construction are not seen. actualName is held by reference and written only when a file is
    // found. It must outlive the search, and it keeps its previous value on failure.
    FolderSearch(const QString &folder, QString &actualName) : m_folder(folder), m_actual(actualName)
    {
        const QDir dir(folder);
        m_entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    }

    // The code files of a language: Code, LanguageCode, CountryCode + ".ini".
    QString tryCodeFiles(const TLanguage &language)
    {
        // The split is at the last dash, so Cy-az-AZ yields Cy-az-AZ.ini, Cy-az.ini and AZ.ini,
        // and en-US yields en-US.ini, en.ini and US.ini.
        const QString names[] = {language.Code, language.LanguageCode(), language.CountryCode()};
        bool first = true;
        for (const QString &name : names) {
            const QString path = m_folder + name + QStringLiteral(".ini");
            // Only the first candidate of a call gets the full heading in the log. The logged path
            // uses the table's case, which may differ from the file actually found.
            LogInfo((first ? QStringLiteral("LanguageNameToFile trying : ") : QStringLiteral("    trying : ")) + path);
            first = false;
            const QString found = existingFile(name + QStringLiteral(".ini"));
            if (!found.isEmpty()) {
                m_actual = language.Name;
                return found;
            }
        }
        return {};
    }

    // The first entry (of any kind, in the folder's order) whose name matches the mask.
    QString firstMatch(const QString &mask, const QString &actualOnMatch)
    {
        // The mask is matched case-insensitively against every listed entry, directories included.
        // The folder's listing order decides which of several matches wins. actualName gets
        // actualOnMatch, not anything taken from the entry's name.
        const QRegularExpression re = QRegularExpression::fromWildcard(mask, Qt::CaseInsensitive);
        for (const QString &entry : std::as_const(m_entries)) {
            if (re.match(entry).hasMatch()) {
                const QString path = m_folder + entry;
                LogInfo(QStringLiteral("    found partial-name: ") + path);
                m_actual = actualOnMatch;
                return path;
            }
        }
        return {};
    }

private:
    // An exact-case path wins. Otherwise the first listed entry equal to the name in any case is
    // used. In both steps only regular files count, so a directory with the right name is skipped.
    QString existingFile(const QString &name) const
    {
        if (QFileInfo(m_folder + name).isFile())
            return m_folder + name;
        for (const QString &entry : m_entries)
            if (sameText(entry, name) && QFileInfo(m_folder + entry).isFile())
                return m_folder + entry;
        return {};
    }

    QString m_folder;
    QString &m_actual;
    QStringList m_entries;
};

// Tries these steps in order until one returns a path. First, the named language's code files, if
// name is its full name. Next, the local language's code files, if name is the local full name.
// Next, if name is the local language part, the local code files and then three masks. Next, the
// same for the named language, without the country mask. Next, files named after the language
// names or the name itself. Last, the local code files. The step that finds a file writes
// actualName.
QString findLanguageFile(FolderSearch &search, const QString &name, const TLanguage &named, const TLanguage &local)
{
    const QString ini = QStringLiteral(".ini");
    QString result;
    // named came from a substring lookup, so this holds only for a full table name such as "German
    // - Austria".
    if (sameText(named.Name, name))
        result = search.tryCodeFiles(named);
    if (result.isEmpty() && sameText(name, local.Name))
        result = search.tryCodeFiles(local);
    // With local de-AT and name "German", this tries de-AT.ini, de.ini and AT.ini, then the masks
    // de-*.ini, de.ini and AT.ini. The masks also accept non-file entries and any case.
    if (result.isEmpty() && sameText(name, local.LanguageName())) {
        result = search.tryCodeFiles(local);
        if (result.isEmpty())
            result = search.firstMatch(local.LanguageCode() + QStringLiteral("-*") + ini, local.Name);
        if (result.isEmpty())
            result = search.firstMatch(local.LanguageCode() + ini, local.Name);
        if (result.isEmpty())
            result = search.firstMatch(local.CountryCode() + ini, local.Name);
    }
    // Also reached when the named language is the local one, repeating the same code-file tries.
    // On success it reports named.Name.
    if (result.isEmpty() && sameText(name, named.LanguageName())) {
        result = search.tryCodeFiles(named);
        if (result.isEmpty())
            result = search.firstMatch(named.LanguageCode() + QStringLiteral("-*") + ini, named.Name);
        if (result.isEmpty())
            result = search.firstMatch(named.LanguageCode() + ini, named.Name);
    }
    // Plain-name files such as German.ini. The last mask uses the caller's text, and on a match
    // actualName becomes that text as given.
    if (result.isEmpty()) {
        if (sameText(name, local.Name) || sameText(name, local.LanguageName()))
            result = search.firstMatch(local.LanguageName() + ini, local.Name);
        if (result.isEmpty())
            result = search.firstMatch(named.LanguageName() + ini, named.Name);
        if (result.isEmpty())
            result = search.firstMatch(name + ini, name);
    }
    // Whatever was asked, an existing code file of the local language is returned here, and
    // actualName then holds local.Name instead of the requested name.
    if (result.isEmpty())
        result = search.tryCodeFiles(local);
    return result;
}

} // namespace

// ---- TLanguage ----------------------------------------------------------------------------

QString TLanguage::LanguageName() const
{
    // Returns the text before the last dash, trimmed: "English - United States" gives "English",
    // and "Arabic - United Arab Emirates" gives "Arabic". Names without a dash, such as "Chinese
    // (Simplified)", give an empty string.
    const qsizetype dash = Name.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? QString() : Name.left(dash).trimmed();
}

QString TLanguage::CountryName() const
{
    // Returns the text after the last dash, trimmed. With no dash, lastIndexOf gives -1 and the
    // whole name is returned.
    const qsizetype dash = Name.lastIndexOf(QLatin1Char('-'));
    return Name.mid(dash + 1).trimmed();
}

QString TLanguage::LanguageCode() const
{
    // Returns the code before the last dash: "en-US" gives "en", and "Cy-az-AZ" gives "Cy-az". A
    // code without a dash is returned whole.
    const qsizetype dash = Code.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? Code : Code.left(dash);
}

QString TLanguage::CountryCode() const
{
    // Returns the code after the last dash: "zh-CHS" gives "CHS". Without a dash, the whole code
    // is returned.
    const qsizetype dash = Code.lastIndexOf(QLatin1Char('-'));
    return Code.mid(dash + 1);
}

bool TLanguage::IsNull() const
{
    // A language counts as null when its code and name equal the default-constructed one's, in any
    // case.
    return *this == NullLanguage;
}

bool TLanguage::operator==(const TLanguage &other) const
{
    // Only Code and Name take part, both compared case-insensitively; the other fields are
    // ignored.
    return sameText(Code, other.Code) && sameText(Name, other.Name);
}

// ---- Lookups ------------------------------------------------------------------------------

const std::vector<TLanguage> &LanguageTable()
{
    // The table in its fixed order; the row numbers stored in both indexes are positions in it.
    return kLanguages;
}

const TLanguage &DefaultLanguage()
{
    // A reference into the static table, valid for the whole process.
    return kLanguages[kDefaultRow];
}

TLanguage LanguageByName(const QString &text)
{
    // A substring lookup over names. No match gives NullLanguage and never throws.
    const int row = firstContaining(nameIndex(), text);
    return row < 0 ? NullLanguage : kLanguages[row];
}

TLanguage LanguageByCode(const QString &code)
{
    // Needs an exact code in any case. Unlike LanguageByName, a missing code throws Exception with
    // the code in its message.
    const int row = exactRow(codeIndex(), code);
    if (row < 0)
        throw Exception(Format(QStringLiteral("Cannot find language by code %s"), {code}));
    return kLanguages[row];
}

QString LocalLanguageName()
{
    // The "C" (POSIX) locale of a plain desktop names no language; its texts are English.
    const QLocale::Language language = QLocale().language();
    // QLocale() is the process default locale. For C and AnyLanguage the default row supplies the
    // name, "English".
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return DefaultLanguage().LanguageName();
    return QLocale::languageToString(language);
}

TLanguage LocalLanguage()
{
    // languageToString gives a bare name such as "German", which resolves to the first sorted row
    // containing it, de-AT. A language missing from the table falls back to en-US.
    const TLanguage language = LanguageByName(LocalLanguageName());
    return language.IsNull() ? DefaultLanguage() : language;
}

QString LocalLanguageCode()
{
    return LocalLanguage().Code;
}

// Derives a culture code from a language file name. It tries, in order, the two fixed Chinese
// names, a whole language name, an exact code, a code containing the base plus a dash, and any
// code containing the base. Only if all fail does mode choose the result.
QString CodeForFileName(const QString &fileName, int mode)
{
    // The extension's length is cut from the end of the bare file name.
    QString base = ExtractFileName(fileName);
    base = base.left(base.size() - ExtractFileExt(base).size());

    // "schinese" must be the whole base, giving zh-CHS. "tchinese" only has to start it, so a base
    // such as "tchinese_big5" gives zh-CHT.
    if (sameText(base, QStringLiteral("schinese")))
        return QStringLiteral("zh-CHS");
    if (sameText(base.left(8), QStringLiteral("tchinese")))
        return QStringLiteral("zh-CHT");

    // Accepted only when the whole base is a language name. For "german.ini", the first name
    // containing "german" is "German - Austria", whose language part equals the base, so the
    // result is de-AT. A base that only appears inside a name, such as "austria", falls through.
    const int named = firstContaining(nameIndex(), base);
    if (named >= 0 && sameText(kLanguages[named].LanguageName(), base))
        return kLanguages[named].Code;
    // An exact code is returned as the caller wrote it, not in the table's case: "EN-us.ini" gives
    // "EN-us".
    if (exactRow(codeIndex(), base) >= 0)
        return base;
    // Matching base plus a dash, "fr" finds "fr-BE", the first sorted of the French codes, and
    // "az" matches inside "cy-az-az", giving Cy-az-AZ. The plain base comes next, so "US" gives
    // en-US. An empty base becomes "-", which every code contains, so it gives af-ZA and never
    // reaches the mode.
    int row = firstContaining(codeIndex(), base + QLatin1Char('-'));
    if (row < 0)
        row = firstContaining(codeIndex(), base);
    if (row >= 0)
        return kLanguages[row].Code;

    // Reached only when no table code fits: 0 gives an empty string, 1 gives en-US, 2 gives the
    // local language's code, and any other value throws.
    switch (mode) {
    case 0:
        return {};
    case 1:
        return DefaultLanguage().Code;
    case 2:
        return LocalLanguageCode();
    default:
        throw Exception(QStringLiteral("Not implemented: "));
    }
}

// Both hooks are read at each call to LanguageNameToFile. A null folder hook falls back to the
// default folder, and the copy hook is optional.
TLanguageFolderFunc UserLanguageFolderHook = defaultLanguageFolder;
TCopyLanguageFilesFunc CopyLanguageFilesHook = nullptr;

// Returns the full path of the language file found for languageName, or an empty string when none
// is found and raising is off.
QString LanguageNameToFile(const QString &languageName, QString &actualName, bool raiseWhenMissing)
{
    // A trailing delimiter is added so the search can join folder and entry names by plain
    // concatenation.
    const QString folder =
        IncludeTrailingPathDelimiter(UserLanguageFolderHook ? UserLanguageFolderHook() : defaultLanguageFolder());
    LogFmt(QStringLiteral("LanguageNameToFile: looking in \"%s\" for language \"%s\". Local language is: %s"),
           {folder, languageName, LocalLanguageName()}, lvInfo);
    // Runs before the folder is listed, so any files it copies are seen by the search. It is told
    // whether the folder already exists as a directory.
    if (CopyLanguageFilesHook)
        CopyLanguageFilesHook(folder, QFileInfo(folder).isDir());

    const TLanguage named = LanguageByName(languageName);
    const TLanguage local = LocalLanguage();
    // The search writes actualName only when it finds a file.
    FolderSearch search(folder, actualName);
    const QString result = findLanguageFile(search, languageName, named, local);
    // Without raiseWhenMissing, a miss comes back as an empty string.
    if (result.isEmpty() && raiseWhenMissing)
        throw Exception(Format(
            QStringLiteral("Cannot find language file matching \"%s\" (neither actual %s nor local %s) in \"%s\""),
            {languageName, named.Code, local.Code, folder}));
    return result;
}
