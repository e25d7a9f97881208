/*
 * Looks up a function name, as a file stores it, in one of two fixed tables of argument ranges.
 * Bare names are looked up in Original; a name with any run of "_xlfn." and "_xlws." prefixes is
 * looked up, once they are stripped, in Later. Each table is turned into a hash map from name to
 * entry once, on the first lookup. Lookups uppercase the name in ASCII, so the case written in the
 * file does not matter. The entries live in constexpr arrays for the whole run of the program, so
 * the pointers handed out stay valid; only the lookup is visible outside the unnamed namespace.
 */
#include "sheetserver/ooxml/FunctionTable.h"

#include <string>
#include <unordered_map>

namespace ooxml {

namespace {

// "Many" is the application's most arguments for any function.
constexpr int Many = 255;
// The optional fourth initializer of an entry, filling returnsReference; entries that leave it out
// keep the member's default of false, so only the functions marked with Ref count as giving a
// reference.
constexpr bool Ref = true;

// The functions of the file format's function reference, stored bare. Where references
// differ, the range is the widest any gives: the application later took more arguments than
// the reference lists (ACCRINT's calculation method), and the binary format's function table
// lets SUM, COUNT, COUNTA, PRODUCT, SUMSQ and CONCATENATE be called with none.
constexpr BuiltinFunction Original[] = {
    {"ABS", 1, 1}, {"ACCRINT", 6, 8}, {"ACCRINTM", 4, 5}, {"ACOS", 1, 1}, {"ACOSH", 1, 1}, {"ADDRESS", 2, 5},
    {"AMORDEGRC", 6, 7}, {"AMORLINC", 6, 7}, {"AND", 1, Many}, {"AREAS", 1, 1}, {"ASC", 1, 1}, {"ASIN", 1, 1},
    {"ASINH", 1, 1}, {"ATAN", 1, 1}, {"ATAN2", 2, 2}, {"ATANH", 1, 1}, {"AVEDEV", 1, Many}, {"AVERAGE", 1, Many},
    {"AVERAGEA", 1, Many}, {"AVERAGEIF", 2, 3}, {"AVERAGEIFS", 3, Many}, {"BAHTTEXT", 1, 1}, {"BESSELI", 2, 2},
    {"BESSELJ", 2, 2}, {"BESSELK", 2, 2}, {"BESSELY", 2, 2}, {"BETADIST", 3, 5}, {"BETAINV", 3, 5},
    {"BIN2DEC", 1, 1}, {"BIN2HEX", 1, 2}, {"BIN2OCT", 1, 2}, {"BINOMDIST", 4, 4}, {"CEILING", 2, 2},
    {"CELL", 1, 2}, {"CHAR", 1, 1}, {"CHIDIST", 2, 2}, {"CHIINV", 2, 2}, {"CHITEST", 2, 2},
    {"CHOOSE", 2, Many, Ref}, {"CLEAN", 1, 1}, {"CODE", 1, 1}, {"COLUMN", 0, 1}, {"COLUMNS", 1, 1},
    {"COMBIN", 2, 2}, {"COMPLEX", 2, 3}, {"CONCATENATE", 0, Many}, {"CONFIDENCE", 3, 3}, {"CONVERT", 3, 3},
    {"CORREL", 2, 2}, {"COS", 1, 1}, {"COSH", 1, 1}, {"COUNT", 0, Many}, {"COUNTA", 0, Many},
    {"COUNTBLANK", 1, 1}, {"COUNTIF", 2, 2}, {"COUNTIFS", 2, Many}, {"COUPDAYBS", 3, 4}, {"COUPDAYS", 3, 4},
    {"COUPDAYSNC", 3, 4}, {"COUPNCD", 3, 4}, {"COUPNUM", 3, 4}, {"COUPPCD", 3, 4}, {"COVAR", 2, 2},
    {"CRITBINOM", 3, 3}, {"CUBEKPIMEMBER", 3, 4}, {"CUBEMEMBER", 2, 3}, {"CUBEMEMBERPROPERTY", 3, 3},
    {"CUBERANKEDMEMBER", 3, 4}, {"CUBESET", 2, 5}, {"CUBESETCOUNT", 1, 1}, {"CUBEVALUE", 1, Many},
    {"CUMIPMT", 6, 6}, {"CUMPRINC", 6, 6}, {"DATE", 3, 3}, {"DATEDIF", 3, 3}, {"DATEVALUE", 1, 1},
    {"DAVERAGE", 3, 3}, {"DAY", 1, 1}, {"DAYS360", 2, 3}, {"DB", 4, 5}, {"DCOUNT", 3, 3}, {"DCOUNTA", 3, 3},
    {"DDB", 4, 5}, {"DEC2BIN", 1, 2}, {"DEC2HEX", 1, 2}, {"DEC2OCT", 1, 2}, {"DEGREES", 1, 1}, {"DELTA", 1, 2},
    {"DEVSQ", 1, Many}, {"DGET", 3, 3}, {"DISC", 4, 5}, {"DMAX", 3, 3}, {"DMIN", 3, 3}, {"DOLLAR", 1, 2},
    {"DOLLARDE", 2, 2}, {"DOLLARFR", 2, 2}, {"DPRODUCT", 3, 3}, {"DSTDEV", 3, 3}, {"DSTDEVP", 3, 3},
    {"DSUM", 3, 3}, {"DURATION", 5, 6}, {"DVAR", 3, 3}, {"DVARP", 3, 3}, {"EDATE", 2, 2}, {"EFFECT", 2, 2},
    {"EOMONTH", 2, 2}, {"ERF", 1, 2}, {"ERFC", 1, 1}, {"ERROR.TYPE", 1, 1}, {"EVEN", 1, 1}, {"EXACT", 2, 2},
    {"EXP", 1, 1}, {"EXPONDIST", 3, 3}, {"FACT", 1, 1}, {"FACTDOUBLE", 1, 1}, {"FALSE", 0, 0}, {"FDIST", 3, 3},
    {"FIND", 2, 3}, {"FINDB", 2, 3}, {"FINV", 3, 3}, {"FISHER", 1, 1}, {"FISHERINV", 1, 1}, {"FIXED", 1, 3},
    {"FLOOR", 2, 2}, {"FORECAST", 3, 3}, {"FREQUENCY", 2, 2}, {"FTEST", 2, 2}, {"FV", 3, 5},
    {"FVSCHEDULE", 2, 2}, {"GAMMADIST", 4, 4}, {"GAMMAINV", 3, 3}, {"GAMMALN", 1, 1}, {"GCD", 1, Many},
    {"GEOMEAN", 1, Many}, {"GESTEP", 1, 2}, {"GETPIVOTDATA", 2, Many}, {"GROWTH", 1, 4}, {"HARMEAN", 1, Many},
    {"HEX2BIN", 1, 2}, {"HEX2DEC", 1, 1}, {"HEX2OCT", 1, 2}, {"HLOOKUP", 3, 4}, {"HOUR", 1, 1},
    {"HYPERLINK", 1, 2}, {"HYPGEOMDIST", 4, 4}, {"IF", 1, 3, Ref}, {"IFERROR", 2, 2, Ref}, {"IMABS", 1, 1},
    {"IMAGINARY", 1, 1}, {"IMARGUMENT", 1, 1}, {"IMCONJUGATE", 1, 1}, {"IMCOS", 1, 1}, {"IMDIV", 2, 2},
    {"IMEXP", 1, 1}, {"IMLN", 1, 1}, {"IMLOG10", 1, 1}, {"IMLOG2", 1, 1}, {"IMPOWER", 2, 2},
    {"IMPRODUCT", 1, Many}, {"IMREAL", 1, 1}, {"IMSIN", 1, 1}, {"IMSQRT", 1, 1}, {"IMSUB", 2, 2},
    {"IMSUM", 1, Many}, {"INDEX", 1, 4, Ref}, {"INDIRECT", 1, 2, Ref}, {"INFO", 1, 1}, {"INT", 1, 1},
    {"INTERCEPT", 2, 2}, {"INTRATE", 4, 5}, {"IPMT", 4, 6}, {"IRR", 1, 2}, {"ISBLANK", 1, 1}, {"ISERR", 1, 1},
    {"ISERROR", 1, 1}, {"ISEVEN", 1, 1}, {"ISLOGICAL", 1, 1}, {"ISNA", 1, 1}, {"ISNONTEXT", 1, 1},
    {"ISNUMBER", 1, 1}, {"ISODD", 1, 1}, {"ISPMT", 4, 4}, {"ISREF", 1, 1}, {"ISTEXT", 1, 1}, {"JIS", 1, 1},
    {"KURT", 1, Many}, {"LARGE", 2, 2}, {"LCM", 1, Many}, {"LEFT", 1, 2}, {"LEFTB", 1, 2}, {"LEN", 1, 1},
    {"LENB", 1, 1}, {"LINEST", 1, 4}, {"LN", 1, 1}, {"LOG", 1, 2}, {"LOG10", 1, 1}, {"LOGEST", 1, 4},
    {"LOGINV", 3, 3}, {"LOGNORMDIST", 3, 3}, {"LOOKUP", 2, 3}, {"LOWER", 1, 1}, {"MATCH", 2, 3},
    {"MAX", 1, Many}, {"MAXA", 1, Many}, {"MDETERM", 1, 1}, {"MDURATION", 5, 6}, {"MEDIAN", 1, Many},
    {"MID", 3, 3}, {"MIDB", 3, 3}, {"MIN", 1, Many}, {"MINA", 1, Many}, {"MINUTE", 1, 1}, {"MINVERSE", 1, 1},
    {"MIRR", 3, 3}, {"MMULT", 2, 2}, {"MOD", 2, 2}, {"MODE", 1, Many}, {"MONTH", 1, 1}, {"MROUND", 2, 2},
    {"MULTINOMIAL", 1, Many}, {"N", 1, 1}, {"NA", 0, 0}, {"NEGBINOMDIST", 3, 3}, {"NETWORKDAYS", 2, 3},
    {"NOMINAL", 2, 2}, {"NORMDIST", 4, 4}, {"NORMINV", 3, 3}, {"NORMSDIST", 1, 1}, {"NORMSINV", 1, 1},
    {"NOT", 1, 1}, {"NOW", 0, 0}, {"NPER", 3, 5}, {"NPV", 2, Many}, {"OCT2BIN", 1, 2}, {"OCT2DEC", 1, 1},
    {"OCT2HEX", 1, 2}, {"ODD", 1, 1}, {"ODDFPRICE", 8, 9}, {"ODDFYIELD", 8, 9}, {"ODDLPRICE", 7, 8},
    {"ODDLYIELD", 7, 8}, {"OFFSET", 3, 5, Ref}, {"OR", 1, Many}, {"PEARSON", 2, 2}, {"PERCENTILE", 2, 2},
    {"PERCENTRANK", 2, 3}, {"PERMUT", 2, 2}, {"PHONETIC", 1, 1}, {"PI", 0, 0}, {"PMT", 3, 5},
    {"POISSON", 3, 3}, {"POWER", 2, 2}, {"PPMT", 4, 6}, {"PRICE", 6, 7}, {"PRICEDISC", 4, 5},
    {"PRICEMAT", 5, 6}, {"PROB", 3, 4}, {"PRODUCT", 0, Many}, {"PROPER", 1, 1}, {"PV", 3, 5},
    {"QUARTILE", 2, 2}, {"QUOTIENT", 2, 2}, {"RADIANS", 1, 1}, {"RAND", 0, 0}, {"RANDBETWEEN", 2, 2},
    {"RANK", 2, 3}, {"RATE", 3, 6}, {"RECEIVED", 4, 5}, {"REPLACE", 4, 4}, {"REPLACEB", 4, 4}, {"REPT", 2, 2},
    {"RIGHT", 1, 2}, {"RIGHTB", 1, 2}, {"ROMAN", 1, 2}, {"ROUND", 2, 2}, {"ROUNDDOWN", 2, 2},
    {"ROUNDUP", 2, 2}, {"ROW", 0, 1}, {"ROWS", 1, 1}, {"RSQ", 2, 2}, {"RTD", 3, Many}, {"SEARCH", 2, 3},
    {"SEARCHB", 2, 3}, {"SECOND", 1, 1}, {"SERIESSUM", 4, 4}, {"SIGN", 1, 1}, {"SIN", 1, 1}, {"SINH", 1, 1},
    {"SKEW", 1, Many}, {"SLN", 3, 3}, {"SLOPE", 2, 2}, {"SMALL", 2, 2}, {"SQRT", 1, 1}, {"SQRTPI", 1, 1},
    {"STANDARDIZE", 3, 3}, {"STDEV", 1, Many}, {"STDEVA", 1, Many}, {"STDEVP", 1, Many}, {"STDEVPA", 1, Many},
    {"STEYX", 2, 2}, {"SUBSTITUTE", 3, 4}, {"SUBTOTAL", 2, Many}, {"SUM", 0, Many}, {"SUMIF", 2, 3},
    {"SUMIFS", 3, Many}, {"SUMPRODUCT", 1, Many}, {"SUMSQ", 0, Many}, {"SUMX2MY2", 2, 2}, {"SUMX2PY2", 2, 2},
    {"SUMXMY2", 2, 2}, {"SYD", 4, 4}, {"T", 1, 1}, {"TAN", 1, 1}, {"TANH", 1, 1}, {"TBILLEQ", 3, 3},
    {"TBILLPRICE", 3, 3}, {"TBILLYIELD", 3, 3}, {"TDIST", 3, 3}, {"TEXT", 2, 2}, {"TIME", 3, 3},
    {"TIMEVALUE", 1, 1}, {"TINV", 2, 2}, {"TODAY", 0, 0}, {"TRANSPOSE", 1, 1}, {"TREND", 1, 4}, {"TRIM", 1, 1},
    {"TRIMMEAN", 2, 2}, {"TRUE", 0, 0}, {"TRUNC", 1, 2}, {"TTEST", 4, 4}, {"TYPE", 1, 1}, {"UPPER", 1, 1},
    {"VALUE", 1, 1}, {"VAR", 1, Many}, {"VARA", 1, Many}, {"VARP", 1, Many}, {"VARPA", 1, Many},
    {"VDB", 5, 7}, {"VLOOKUP", 3, 4}, {"WEEKDAY", 1, 2}, {"WEEKNUM", 1, 2}, {"WEIBULL", 4, 4},
    {"WORKDAY", 2, 3}, {"XIRR", 2, 3}, {"XNPV", 3, 3}, {"YEAR", 1, 1}, {"YEARFRAC", 2, 3}, {"YIELD", 6, 7},
    {"YIELDDISC", 4, 5}, {"YIELDMAT", 5, 6}, {"ZTEST", 2, 3},
};

// Later functions, stored with "_xlfn.": those whose arguments are certain. The others
// (LAMBDA and its helpers among them) stay unchecked.
constexpr BuiltinFunction Later[] = {
    {"ACOT", 1, 1}, {"ACOTH", 1, 1}, {"AGGREGATE", 3, Many}, {"ANCHORARRAY", 1, 1, Ref}, {"ARABIC", 1, 1},
    {"BASE", 2, 3}, {"BETA.DIST", 4, 6}, {"BETA.INV", 3, 5}, {"BINOM.DIST", 4, 4}, {"BINOM.INV", 3, 3},
    {"BITAND", 2, 2}, {"BITLSHIFT", 2, 2}, {"BITOR", 2, 2}, {"BITRSHIFT", 2, 2}, {"BITXOR", 2, 2},
    {"CEILING.MATH", 1, 3}, {"CEILING.PRECISE", 1, 2}, {"CHISQ.DIST", 3, 3}, {"CHISQ.DIST.RT", 2, 2},
    {"CHISQ.INV", 2, 2}, {"CHISQ.INV.RT", 2, 2}, {"CHISQ.TEST", 2, 2}, {"CHOOSECOLS", 2, Many},
    {"CHOOSEROWS", 2, Many}, {"COMBINA", 2, 2}, {"CONCAT", 1, Many}, {"CONFIDENCE.NORM", 3, 3},
    {"CONFIDENCE.T", 3, 3}, {"COT", 1, 1}, {"COTH", 1, 1}, {"COVARIANCE.P", 2, 2}, {"COVARIANCE.S", 2, 2},
    {"CSC", 1, 1}, {"CSCH", 1, 1}, {"DAYS", 2, 2}, {"DECIMAL", 2, 2}, {"DROP", 2, 3, Ref},
    {"ENCODEURL", 1, 1}, {"ERF.PRECISE", 1, 1}, {"ERFC.PRECISE", 1, 1}, {"EXPAND", 2, 4},
    {"EXPON.DIST", 3, 3}, {"F.DIST", 4, 4}, {"F.DIST.RT", 3, 3}, {"F.INV", 3, 3}, {"F.INV.RT", 3, 3},
    {"F.TEST", 2, 2}, {"FILTER", 2, 3}, {"FILTERXML", 2, 2}, {"FLOOR.MATH", 1, 3}, {"FLOOR.PRECISE", 1, 2},
    {"FORECAST.ETS", 3, 6}, {"FORECAST.ETS.CONFINT", 3, 7}, {"FORECAST.ETS.SEASONALITY", 2, 4},
    {"FORECAST.ETS.STAT", 3, 6}, {"FORECAST.LINEAR", 3, 3}, {"FORMULATEXT", 1, 1}, {"GAMMA", 1, 1},
    {"GAMMA.DIST", 4, 4}, {"GAMMA.INV", 3, 3}, {"GAMMALN.PRECISE", 1, 1}, {"GAUSS", 1, 1}, {"HSTACK", 1, Many},
    {"IFNA", 2, 2, Ref}, {"IFS", 2, Many, Ref}, {"ISFORMULA", 1, 1}, {"ISO.CEILING", 1, 2},
    {"ISOWEEKNUM", 1, 1}, {"LET", 3, Many, Ref}, {"LOGNORM.DIST", 4, 4}, {"LOGNORM.INV", 3, 3},
    {"MAXIFS", 3, Many}, {"MINIFS", 3, Many}, {"MODE.MULT", 1, Many}, {"MODE.SNGL", 1, Many},
    {"NEGBINOM.DIST", 4, 4}, {"NETWORKDAYS.INTL", 2, 4}, {"NORM.DIST", 4, 4}, {"NORM.INV", 3, 3},
    {"NORM.S.DIST", 2, 2}, {"NORM.S.INV", 1, 1}, {"NUMBERVALUE", 1, 3}, {"PDURATION", 3, 3},
    {"PERCENTILE.EXC", 2, 2}, {"PERCENTILE.INC", 2, 2}, {"PERCENTRANK.EXC", 2, 3}, {"PERCENTRANK.INC", 2, 3},
    {"PERMUTATIONA", 2, 2}, {"PHI", 1, 1}, {"POISSON.DIST", 3, 3}, {"QUARTILE.EXC", 2, 2},
    {"QUARTILE.INC", 2, 2}, {"RANDARRAY", 0, 5}, {"RANK.AVG", 2, 3}, {"RANK.EQ", 2, 3}, {"RRI", 3, 3},
    {"SEC", 1, 1}, {"SECH", 1, 1}, {"SEQUENCE", 1, 4}, {"SHEET", 0, 1}, {"SHEETS", 0, 1},
    {"SINGLE", 1, 1, Ref}, {"SORT", 1, 4}, {"SORTBY", 2, Many}, {"STDEV.P", 1, Many}, {"STDEV.S", 1, Many},
    {"SWITCH", 3, Many, Ref}, {"T.DIST", 3, 3}, {"T.DIST.2T", 2, 2}, {"T.DIST.RT", 2, 2}, {"T.INV", 2, 2},
    {"T.INV.2T", 2, 2}, {"T.TEST", 4, 4}, {"TAKE", 2, 3, Ref}, {"TEXTAFTER", 2, 6}, {"TEXTBEFORE", 2, 6},
    {"TEXTJOIN", 3, Many}, {"TEXTSPLIT", 2, 6}, {"TOCOL", 1, 3}, {"TOROW", 1, 3}, {"UNICHAR", 1, 1},
    {"UNICODE", 1, 1}, {"UNIQUE", 1, 3}, {"VAR.P", 1, Many}, {"VAR.S", 1, Many}, {"VSTACK", 1, Many},
    {"WEBSERVICE", 1, 1}, {"WEIBULL.DIST", 4, 4}, {"WORKDAY.INTL", 2, 4}, {"WRAPCOLS", 2, 3},
    {"WRAPROWS", 2, 3}, {"XLOOKUP", 3, 6, Ref}, {"XMATCH", 2, 4}, {"XOR", 1, Many}, {"Z.TEST", 2, 3},
};

// Uppercases ASCII letters only: bytes from 0x80 up and every non-letter pass through unchanged,
// so a name with non-ASCII letters is compared byte for byte and can only match a table name
// spelled the same way.
std::string upper(std::string_view s)
{
    // Works on a copy so that the caller's view is left untouched; the result is a new string used
    // as a map key.
    std::string out(s);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

using Index = std::unordered_map<std::string, const BuiltinFunction *>;

// Maps each entry's name, exactly as the table writes it (already uppercase), to the entry.
// Lookups uppercase the queried name, so the keys must stay uppercase: a lowercase name added to a
// table would never be found.
Index indexOf(const BuiltinFunction *begin, const BuiltinFunction *end)
{
    Index index;
    // emplace does not overwrite, so if a name appeared twice in one table the first entry would
    // be the one returned.
    for (const BuiltinFunction *f = begin; f != end; ++f)
        index.emplace(std::string(f->name), f);
    return index;
}

// Case-insensitive prefix test used to recognise "_xlfn." and "_xlws." however the file
// capitalises them.
bool startsWithIgnoringCase(std::string_view s, std::string_view prefix)
{
    // The strict ">" means a name that is nothing but the prefix ("_xlfn.") is not treated as
    // prefixed, so stripping can never leave an empty name to look up.
    return s.size() > prefix.size() && upper(s.substr(0, prefix.size())) == upper(prefix);
}

} // namespace

// Returns nullptr for any name the tables do not hold, including a later function written without
// its prefix ("FILTER") and an original one written with one ("_xlfn.ROUND").
const BuiltinFunction *builtinFunction(std::string_view storedName)
{
    // Function-local statics are built on the first call, and the language makes that
    // initialization happen once even when several threads call at the same time.
    static const Index original = indexOf(std::begin(Original), std::end(Original));
    static const Index later = indexOf(std::begin(Later), std::end(Later));
    // Records whether any prefix was removed; this alone decides which of the two tables is
    // searched.
    bool prefixed = false;
    // Repeats until a pass strips nothing, so prefixes in any order and number are removed. Trace
    // "_xlws._xlfn.FILTER": the first pass misses "_xlfn.", then strips "_xlws." leaving
    // "_xlfn.FILTER"; the second pass strips "_xlfn." leaving "FILTER"; the third strips nothing,
    // and the loop ends.
    for (bool stripped = true; stripped;) {
        stripped = false;
        // Both prefixes are tried in each pass, in this order, so "_xlfn._xlws.SORT" loses both
        // prefixes in a single pass.
        for (const std::string_view prefix : {"_xlfn.", "_xlws."}) {
            if (startsWithIgnoringCase(storedName, prefix)) {
                // Only the view is shortened; the caller's string is not changed.
                storedName.remove_prefix(prefix.size());
                prefixed = stripped = true;
            }
        }
    }
    // A bare name is searched only among Original and a prefixed one only among Later. For
    // example, "ROUND" finds {1... wait
    const Index &index = prefixed ? later : original;
    const auto found = index.find(upper(storedName));
    // Stays unchecked: a miss is nullptr, which the callers take as a function the table does not
    // check.
    return found == index.end() ? nullptr : found->second;
}

} // namespace ooxml
