#include "settings/TresselKeywords.h"

#include <array>

namespace {

// Fragments are raw strings: every character is part of the regular expression. Where the
// older table wrote "\xCA" for the no-break space (a Mac Roman code), "\xA0" is meant; the
// Filename fragment gets the closing parenthesis it lacked.
constexpr std::array<TKeywordsRecord2, 176> keywords{{
    {"char", tressel::anyCharMarker, 0, false},
    {"chars", tressel::anyCharMarker, 0, false},
    {"character", tressel::anyCharMarker, 0, false},
    {"characters", tressel::anyCharMarker, 0, false},
    {"alpha", R"kw([:alpha:])kw", 0, false},
    {"letter", R"kw([:alpha:])kw", 0, false},
    {"letters", R"kw([:alpha:])kw", 0, false},
    {"alphanumeric", R"kw([:alpha:][:digit:])kw", 0, false},
    {"digit", R"kw([:digit:])kw", 0, false},
    {"digits", R"kw([:digit:])kw", 0, false},
    {"number", R"kw([-+]?[0-9]*\.?[0-9]+)kw", 1, false},
    {"numbers", R"kw([-+]?[0-9]*\.?[0-9]+)kw", 1, false},
    {"numeric", R"kw([-+]?[0-9]*\.?[0-9]+)kw", 1, false},
    {"integer", R"kw([-+]?[0-9]+)kw", 1, false},
    {"float", R"kw([-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?)kw", 1, false},
    {"hexdigit", R"kw([:xdigit:])kw", 0, false},
    {"ebcdicdigit", R"kw(\xF0-\xF9)kw", 0, false},
    {"ebcdicletter", R"kw(\xC1-\xC9\xD1-\xD9\xE2-\xE9\x81-\x89\x91-\x99\xA2-\xA9)kw", 0, false},
    {"ebcdicupper", R"kw(\xC1-\xC9\xD1-\xD9\xE2-\xE9)kw", 0, false},
    {"ebcdiclower", R"kw(\x81-\x89\x91-\x99\xA2-\xA9)kw", 0, false},
    {"punct", R"kw([:punct:])kw", 0, false},
    {"punctuation", R"kw([:punct:])kw", 0, false},
    {"symbol", R"kw(\~\@\#\$\%\^\&\*)kw", 0, false},
    {"symbols", R"kw(\~\@\#\$\%\^\&\*)kw", 0, false},
    {"upper", R"kw([:upper:])kw", 0, false},
    {"uppercase", R"kw([:upper:])kw", 0, false},
    {"uppercaseletter", R"kw([:upper:])kw", 0, false},
    {"lower", R"kw([:lower:])kw", 0, false},
    {"lowercase", R"kw([:lower:])kw", 0, false},
    {"lowercaseletter", R"kw([:lower:])kw", 0, false},
    {"space", R"kw( )kw", 0, false},
    {"spaces", R"kw( )kw", 0, false},
    {"tab", R"kw(\t)kw", 0, false},
    {"return", R"kw(\r)kw", 0, false},
    {"cr", R"kw(\r)kw", 0, false},
    {"linefeed", R"kw(\n)kw", 0, false},
    {"lf", R"kw(\n)kw", 0, false},
    {"leftbracket", R"kw(\[)kw", 0, false},
    {"rightbracket", R"kw(\])kw", 0, false},
    {"leftangle", R"kw(\<)kw", 0, false},
    {"rightangle", R"kw(\>)kw", 0, false},
    {"lessthan", R"kw(\<)kw", 0, false},
    {"greaterthan", R"kw(\>)kw", 0, false},
    {"leftparen", R"kw(\()kw", 0, false},
    {"leftparenthesis", R"kw(\()kw", 0, false},
    {"rightparen", R"kw(\))kw", 0, false},
    {"rightparenthesis", R"kw(\))kw", 0, false},
    {"comma", R"kw(\,)kw", 0, false},
    {"singlequote", R"kw(\')kw", 0, false},
    {"doublequote", R"kw(\")kw", 0, false},
    {"graveaccent", R"kw(\`)kw", 0, false},
    {"quote", R"kw(\")kw", 0, false},
    {"backslash", R"kw(\\)kw", 0, false},
    {"slash", R"kw(\/)kw", 0, false},
    {"null", R"kw(\x00)kw", 0, false},
    {"nonbreakingspace", R"kw(\xA0)kw", 0, false},
    {"verticaltab", R"kw(\x0b)kw", 0, false},
    {"formfeed", R"kw(\f)kw", 0, false},
    {"horizontalwhitespace", R"kw( \t\xA0)kw", 0, false},
    {"hspace", R"kw( \t\xA0)kw", 0, false},
    {"verticalwhitespace", R"kw(\r\n\f\x0b)kw", 0, false},
    {"vspace", R"kw(\r\n\f\x0b)kw", 0, false},
    {"worddelimiter", R"kw( \t\n\x0b\f\r)kw", 0, false},
    {"wordchar", R"kw(^ \t\n\x0b\f\r)kw", 0, false},
    {"word", R"kw([^ \t\n\x0b\f\r]+)kw", 1, false},
    {"columndelimiter", R"kw(\t\n\f\r)kw", 0, false},
    {"columnchar", R"kw(^\t\n\f\r)kw", 0, false},
    {"column", R"kw([^\t\n\f\r]+)kw", 1, false},
    {"linedelimiter", R"kw(\n\x0b\f\r)kw", 0, false},
    {"linechar", R"kw(^\n\x0b\f\r)kw", 0, false},
    {"line", R"kw([^\n\x0b\f\r]+)kw", 1, false},
    {"paragraphdelimiter", R"kw(\f\r)kw", 0, false},
    {"paragraphchar", R"kw(^\f\r)kw", 0, false},
    {"paragraph", R"kw([^\f\r]+)kw", 1, false},
    {"crlf", R"kw(\r\n)kw", 1, false},
    {"unixnewline", R"kw(\n)kw", 0, false},
    {"dosnewline", R"kw(\r\n)kw", 1, false},
    {"macnewline", R"kw(\r)kw", 0, false},
    {"newline", R"kw((?:\r\n|\r|\n))kw", 1, false},
    {"controlchar", R"kw([:cntrl:])kw", 0, false},
    {"gremlin", R"kw(\x00-\x1F)kw", 0, false},
    {"printablechar", R"kw([:print:])kw", 0, false},
    {"typewriterchar", R"kw([:print:] \t\r)kw", 0, false},
    {"sentencepunctuation", R"kw(\.\,\;\:\!\?\xBF\xA1)kw", 0, false},
    {"anybracket", R"kw(\[\]\(\)\{\})kw", 0, false},
    {"anybrackets", R"kw(\[\]\(\)\{\})kw", 0, false},
    {"anyquote", R"kw(\'\"\`)kw", 0, false},
    {"dash", R"kw(\-)kw", 0, false},
    {"hyphen", R"kw(\-)kw", 0, false},
    {"period", R"kw(\.)kw", 0, false},
    {"caret", R"kw(\^)kw", 0, false},
    {"colon", R"kw(\:)kw", 0, false},
    {"hash", R"kw(\#)kw", 0, false},
    {"pound", R"kw(\#)kw", 0, false},
    {"percent", R"kw(\%)kw", 0, false},
    {"star", R"kw(\*)kw", 0, false},
    {"asterisk", R"kw(\*)kw", 0, false},
    {"ampersand", R"kw(\&)kw", 0, false},
    {"pipe", R"kw(\|)kw", 0, false},
    {"anydash", R"kw(\-)kw", 0, false},
    {"whitespace", R"kw([:space:]\x0b\xA0)kw", 0, false},
    {"htmltag", R"kw((?><[^>]+>))kw", 1, false},
    {"htmlstarttag", R"kw((?><[^//][^>]*>))kw", 1, false},
    {"htmlendtag", R"kw((?></[^>]+>))kw", 1, false},
    {"quotedstring", R"kw((?>[\"](?:(?:[\\][\"])|[^\"]){1,}[\"]))kw", 1, false},
    {"socialsecuritynumber", R"kw((?:[[:digit:]]{3}[\-][[:digit:]]{2}[\-][[:digit:]]{4}))kw", 1, false},
    {"phonenumber", R"kw((?:(?:\(|)([[:digit:]]{3})[. )\-]{1,2}([[:digit:]]{2,3})[. \-]([[:digit:]]{4})))kw", 1, false},
    {"emailaddress", R"kw((?:\b([a-z0-9][_a-z0-9\-\.,]*)\@((?:[a-z0-9][_a-z0-9\-]+?\.){1,4}?(?:[a-z]{2,4}?))\b))kw", 1, false},
    {"ipaddress", R"kw((?:\b([01]?\d\d?|2[0-4]\d|25[0-5])\.([01]?\d\d?|2[0-4]\d|25[0-5])\.([01]?\d\d?|2[0-4]\d|25[0-5])\.([01]?\d\d?|2[0-4]\d|25[0-5])\b))kw", 1, false},
    {"macaddress", R"kw((?:([[:xdigit:]]{2}(:|-|\.)?){5}[[:xdigit:]]{2}))kw", 1, false},
    {"creditcard", R"kw((?:(\d{3,4})[- ]?(\d{4})[- ]?(\d{4})[- ]?(\d{4})))kw", 1, false},
    {"hyperlink", R"kw((?:(ftp|http|https|telnet|gopher|nntp)://([_a-z\d\-]+(?:\.[_a-z\d\-]+)+)((?:[_a-z\d\-\\\./]+[_a-z\d\-\\/])+)*?))kw", 1, false},
    {"duplicateword", R"kw((?:(\b\w+\b)\W+(\1)))kw", 1, false},
    {"date", R"kw((?:(?(?=[^a-z]+[a-z])\d{2}-[a-z]{3}-\d{2}|\d{2}-\d{2}-\d{2})))kw", 1, false},
    {"pagenumber", R"kw((?:\b(page|pg)\s*(?:(no|num|number)\.?\s*)?(\d+?)))kw", 1, false},
    {"ampm", R"kw((?:\s*[aApP]\.?\s*[mM]\.?))kw", 1, false},
    {"month", R"kw((?:(?:1[012]|0?[1-9])|(?:january|february|march|april|june|july|august|september|october|november|december|jan|feb|mar|apr|may|jun|jul|aug|sept?|oct|nov|dec)))kw", 1, false},
    {"monthname", R"kw((?:january|february|march|april|june|july|august|september|october|november|december|jan|feb|mar|apr|may|jun|jul|aug|sept?|oct|nov|dec))kw", 1, false},
    {"monthnameshort", R"kw((?:jan|feb|mar|apr|may|jun|jul|aug|sept?|oct|nov|dec))kw", 1, false},
    {"monthnamelong", R"kw((?:january|february|march|april|june|july|august|september|october|november|december))kw", 1, false},
    {"monthnamelocal", R"kw()kw", 1, false},
    {"monthnumber", R"kw((?:1[012]|0?[1-9]))kw", 1, false},
    {"day", R"kw((?:[12]\d|3[01]|0?[1-9]))kw", 1, false},
    {"dayname", R"kw((?:sunday|monday|tuesday|wednesday|thursday|friday|saturday|sun|mon|tue|wed|thu|fri|sat))kw", 1, false},
    {"daynameshort", R"kw((?:sun|mon|tue|wed|thu|fri|sat))kw", 1, false},
    {"daynamelong", R"kw((?:sunday|monday|tuesday|wednesday|thursday|friday|saturday))kw", 1, false},
    {"daynamelocal", R"kw()kw", 1, false},
    {"daynumber", R"kw((?:[12]\d|3[01]|0?[1-9]))kw", 1, false},
    {"dayofyear", R"kw((?:0(?:0[1-9]|[1-9]\d)|[12]\d\d|3(?:[0-5]\d|6[0-6])))kw", 1, false},
    {"year", R"kw((?:(?:1[89]|2[01])\d\d|\d\d))kw", 1, false},
    {"yearshort", R"kw((?:\d{2}))kw", 1, false},
    {"yearlong", R"kw((?:(?:1[89]|2[01])\d\d))kw", 1, false},
    {"hour", R"kw((?:[01]\d|2[0-4]|[1-9]))kw", 1, false},
    {"minute", R"kw((?:[0-5]\d))kw", 1, false},
    {"second", R"kw((?:[0-5]\d))kw", 1, false},
    {"CSVfield", R"kw((?>(?>"(?>""|\\"|[^"])*")|(?>'(?>''|\\'|[^'])*')|(?>[^"',\r\n]*?)))kw", 1, false},
    {"TABfield", R"kw((?>(?>"(?>""|\\"|[^"])*")|(?>'(?>''|\\'|[^'])*')|(?>[^\t\r\n]*?)))kw", 1, false},
    {"Pipefield", R"kw((?>(?>"(?>""|\\"|[^"])*")|(?>'(?>''|\\'|[^'])*')|(?>[^\|\r\n]*?)))kw", 1, false},
    {"Drive", R"kw((?:(?P<drive>(?:[a-z])):))kw", 1, false},
    {"Folder", R"kw((?:(?<=(?:\\))(?P<folder>(?:[^/\\:*?"|<>\x00-\x1f]+))(?=(?:\\))))kw", 1, false},
    {"Path", R"kw((?:(?:(?:(?:(?:(?P<drive>(?:[[:alpha:]]:)))))??)(?P<path>(?:(?:(?:(?:(?:\\(?:[^/\\:*?"|<>\x00-\x1f]+?))))+?)))(?=(?:\\))))kw", 1, false},
    {"UNCPath", R"kw((?:\\\\(?P<server>(?:(?:[^/\\:*?"|<>\x00-\x1f]+?)))\\(?P<share>(?:(?:[^/\\:*?"|<>\x00-\x1f]+?)))(?P<path>(?:(?:(?:(?:(?:\\(?:[^/\\:*?"|<>\x00-\x1f]+?))))+?)))(?=(?:\\))))kw", 1, false},
    {"Filename", R"kw(((?:(?<=(?:\\))(?P<filename>(?:(?:[^/\\:*?"|<>\x00-\x1f]+?)))(?=(?:[\r\n[:space:]\x0b\xA0])))))kw", 1, false},
    {"textstart", R"kw(\A)kw", 1, false},
    {"textend", R"kw(\Z)kw", 1, false},
    {"wordboundary", R"kw(\b)kw", 1, false},
    {"wordbreak", R"kw(\b)kw", 1, false},
    {"notwordboundary", R"kw(\B)kw", 1, false},
    {"linestart", R"kw(^)kw", 1, false},
    {"lineend", R"kw($)kw", 1, false},
    {"or", R"kw(|)kw", 1, false},
    {"not", R"kw()kw", 1, false},
    {"non", R"kw()kw", 1, false},
    {"anyexcept", R"kw()kw", 1, false},
    {"optional", R"kw()kw", 1, true},
    {"zeroorone", R"kw()kw", 1, true},
    {"zeroormore", R"kw()kw", 1, true},
    {"oneormore", R"kw()kw", 1, true},
    {"twoormore", R"kw()kw", 1, true},
    {"many", R"kw()kw", 1, true},
    {"longest", R"kw()kw", 1, true},
    {"shortest", R"kw()kw", 1, true},
    {"more", R"kw()kw", 1, true},
    {"to", R"kw()kw", 1, true},
    {"capture", R"kw()kw", 1, false},
    {"mustBeginWith", R"kw()kw", 1, false},
    {"mustStartWith", R"kw()kw", 1, false},
    {"mustEndWith", R"kw()kw", 1, false},
    {"mustNotBeginWith", R"kw()kw", 1, false},
    {"mustNotStartWith", R"kw()kw", 1, false},
    {"mustNotEndWith", R"kw()kw", 1, false},
    {"atomic", R"kw()kw", 1, false},
    {"ascii", R"kw()kw", 1, false},
    {"asc", R"kw()kw", 1, false},
    {"ebcdic", R"kw()kw", 1, false},
    {"as", R"kw()kw", 1, false},
}};

bool sameIgnoringCase(QStringView word, std::string_view keyword)
{
    if (word.size() != qsizetype(keyword.size()))
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t a = word[i].unicode();
        char16_t b = static_cast<unsigned char>(keyword[size_t(i)]);
        if (a >= 'A' && a <= 'Z')
            a += 'a' - 'A';
        if (b >= 'A' && b <= 'Z')
            b += 'a' - 'A';
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

namespace tressel {

std::span<const TKeywordsRecord2> keywordTable()
{
    return keywords;
}

const TKeywordsRecord2 *findKeyword(QStringView word)
{
    for (const TKeywordsRecord2 &row : keywords) {
        if (sameIgnoringCase(word, row.Keyword))
            return &row;
    }
    return nullptr;
}

int keywordIndex(const TKeywordsRecord2 *row)
{
    return int(row - keywords.data());
}

} // namespace tressel
