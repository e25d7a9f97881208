/*
 * Checks TZqMemIniFile, which holds an INI file in memory: each test builds one from a file
 * written into a fresh temporary folder, or from an empty name, then reads and writes through its
 * methods and, where it matters, calls UpdateFile and compares the bytes on disk. The encoding
 * found on load, or given to the constructor, is kept and used again when writing. Section and key
 * names compare without case until setCaseSensitive(true), and duplicate sections are kept, with
 * lookups reaching the first match.
 */
#include "foundation/core/CommonUtils.h"
#include "foundation/core/ZqIniFiles.h"
#include "support/TestEnv.h"

#include <QDir>

#include <gtest/gtest.h>

using platform::TextEncoding;

namespace {

// Copies the named file from the ini test data into a new temporary folder and returns the copy's
// path, so a test that calls UpdateFile rewrites the copy and never the shared fixture.
QString copyFixture(const QString &name)
{
    const QString target = testenv::makeTempDir(QStringLiteral("ini")) + QLatin1Char('/') + name;
    return testenv::writeFile(target, testenv::readFile(testenv::dataPath(ZANDREL_TEST_DATA, QStringLiteral("ini/") + name)));
}

// Writes the bytes as x.ini in a temporary folder and returns its path;
// RenameWritesElsewhereAndReloadReads expects two calls to give two separate files.
QString iniWith(const QByteArray &bytes)
{
    return testenv::writeFile(testenv::makeTempDir(QStringLiteral("ini")) + QStringLiteral("/x.ini"), bytes);
}

// Wraps ReadSections so a test can compare the names in file order; the text before the first
// header comes out as a section with an empty name.
QStringList sections(TZqMemIniFile &ini)
{
    QStringList names;
    ini.ReadSections(names);
    return names;
}

} // namespace

TEST(ZqMemIniFile, KeepsCommentsAndExactValues)
{
    const QString path = copyFixture(QStringLiteral("language.ini"));
    TZqMemIniFile ini(path);

    // The empty first name is the part of the fixture above [global]; values keep their leading
    // and trailing blanks exactly as written after "=".
    EXPECT_EQ(sections(ini), QStringList({QString(), QStringLiteral("global"), QStringLiteral("TForm1")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("global"), QStringLiteral("1"), QString()), QStringLiteral("  Open file  "));
    EXPECT_EQ(ini.ReadString(QStringLiteral("global"), QStringLiteral("2"), QString()), QStringLiteral(" Save"));

    // Written back with CRLF line ends and a blank line closing each section, as the expected
    // bytes below show.
    ini.UpdateFile();
    // The stray line before the first header is gone; names lose their blanks, values keep them.
    EXPECT_EQ(testenv::readFile(path), QByteArray("; Translator: keep the blanks\r\n"
                                                  "\r\n"
                                                  "[global]\r\n"
                                                  "1=  Open file  \r\n"
                                                  "2= Save\r\n"
                                                  ";2=old text\r\n"
                                                  "\r\n"
                                                  "[TForm1]\r\n"
                                                  "btnOK.Caption=OK\r\n"
                                                  "\r\n"));
}

TEST(ZqMemIniFile, RoundTripInTheEncodingItWasReadIn)
{
    // Text that needs more than ASCII, in a file with a comment.
    const QString text = QStringLiteral("; Übersetzer: Jürgen\r\n\r\n[global]\r\n1=Größe ändern\r\n\r\n");
    // One encoding per case: the bytes to start from, the code page the reader must report and
    // whether it must write a byte order mark.
    struct Case
    {
        const char *what;
        QByteArray bytes;
        int codePage;
        bool bom;
    };
    // The five cases cover the UTF-8 file with and without a mark, both UTF-16 byte orders with a
    // mark, and a single-byte code page that has none.
    const Case cases[] = {
        {"UTF-8 with mark", TextEncoding::utf8().bom() + text.toUtf8(), 65001, true},
        {"UTF-8 without mark", text.toUtf8(), 65001, false},
        {"UTF-16LE", TextEncoding::utf16LE().bom() + TextEncoding::utf16LE().encode(text), 1200, true},
        {"UTF-16BE", TextEncoding::utf16BE().bom() + TextEncoding::utf16BE().encode(text), 1201, true},
        {"Windows-1252", TextEncoding::fromCodePage(1252).encode(text), 1252, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = iniWith(c.bytes);
        {
            TZqMemIniFile ini(path);
            EXPECT_EQ(ini.Encoding().codePage(), c.codePage);
            EXPECT_EQ(ini.Encoding().writesBom(), c.bom);
            EXPECT_EQ(ini.ReadString(QStringLiteral("global"), QStringLiteral("1"), QString()), QStringLiteral("Größe ändern"));
            ini.UpdateFile();
            // Saving without changes must give back the very bytes that were read, mark and
            // encoding included.
            EXPECT_EQ(testenv::readFile(path), c.bytes);

            ini.WriteString(QStringLiteral("global"), QStringLiteral("2"), QStringLiteral(" Schließen "));
            ini.UpdateFile();
        }
        TZqMemIniFile again(path);
        EXPECT_EQ(again.Encoding().codePage(), c.codePage);
        EXPECT_EQ(again.ReadString(QStringLiteral("global"), QStringLiteral("2"), QString()), QStringLiteral(" Schließen "));
        QStringList lines;
        // An empty section name reads the lines above the first header, which here is only the
        // comment line.
        again.ReadSectionValues(QString(), lines);
        EXPECT_EQ(lines, QStringList{QStringLiteral("; Übersetzer: Jürgen")});
    }
}

TEST(ZqMemIniFile, GivenEncodingSkipsItsMarkAndKeepsTheFileAsItWas)
{
    // The first three bytes are the UTF-8 byte order mark and C3 A9 is "é" in UTF-8; with the
    // encoding given, the mark is skipped on read yet written back.
    const QByteArray withMark = QByteArray("\xEF\xBB\xBF[a]\r\nk=\xC3\xA9\r\n\r\n");
    const QString path = iniWith(withMark);
    TZqMemIniFile ini(path, TextEncoding::utf8());
    EXPECT_EQ(sections(ini), QStringList{QStringLiteral("a")});
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("k"), QString()), QStringLiteral("é"));
    ini.UpdateFile();
    EXPECT_EQ(testenv::readFile(path), withMark);

    const QByteArray withoutMark = withMark.mid(3);
    const QString plain = iniWith(withoutMark);
    // The same encoding given by code page number keeps a file without a mark without one.
    TZqMemIniFile noMark(plain, TextEncoding::fromCodePage(65001));
    noMark.UpdateFile();
    EXPECT_EQ(testenv::readFile(plain), withoutMark);

    // Bytes the given encoding does not define are an error for the caller.
    EXPECT_THROW(TZqMemIniFile(iniWith("[a]\r\nk=\xE9\r\n"), TextEncoding::utf8()), EConvertError);
}

// ReadInteger trims blanks, accepts a 0x or 0X prefix and gives the default for anything else;
// "0x" alone, "12ab", "0xFFg" and an empty value all give -1.
TEST(ZqMemIniFile, ReadIntegerAcceptsHexAndFallsBackToDefault)
{
    const struct
    {
        const char *value;
        int expected;
    } cases[] = {
        {"0xFF", 255}, {"0XFF", 255}, {"0xff", 255}, {"  0xFF  ", 255}, {"255", 255}, {" -12 ", -12},
        {"0x", -1},    {"0X", -1},    {"12ab", -1},  {"0xFFg", -1},     {"", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        // An empty file name gives an object with nothing loaded, which is enough for tests that
        // never save.
        TZqMemIniFile ini{QString()};
        ini.WriteString(QStringLiteral("s"), QStringLiteral("n"), QString::fromLatin1(c.value));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("n"), -1), c.expected);
    }
    TZqMemIniFile ini{QString()};
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("missing"), 7), 7);
}

TEST(ZqMemIniFile, TypedReadersAndWriters)
{
    TZqMemIniFile ini{QString()};
    ini.WriteString(QStringLiteral("s"), QStringLiteral("f"), QStringLiteral(" 1.5 "));
    ini.WriteString(QStringLiteral("s"), QStringLiteral("bad"), QStringLiteral("1,5x"));
    ini.WriteString(QStringLiteral("s"), QStringLiteral("d"), QStringLiteral("2024/02/29"));
    ini.WriteString(QStringLiteral("s"), QStringLiteral("t"), QStringLiteral("06:00"));
    ini.WriteString(QStringLiteral("s"), QStringLiteral("dt"), QStringLiteral("1899/12/31 12:00"));
    // ReadFloat trims " 1.5 " to 1.5, while "1,5x" is not a number and gives the default 9.
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("s"), QStringLiteral("f"), 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("s"), QStringLiteral("bad"), 9), 9);
    // Dates come back as day counts with the time as the fraction of a day: 2024/02/29 is day
    // 45351, 06:00 is 0.25, and 1899/12/31 12:00 is 1.5, so day 0 is 1899/12/30.
    EXPECT_DOUBLE_EQ(ini.ReadDate(QStringLiteral("s"), QStringLiteral("d"), 0), 45351);
    EXPECT_DOUBLE_EQ(ini.ReadTime(QStringLiteral("s"), QStringLiteral("t"), 0), 0.25);
    EXPECT_DOUBLE_EQ(ini.ReadDateTime(QStringLiteral("s"), QStringLiteral("dt"), 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadDate(QStringLiteral("s"), QStringLiteral("missing"), 3), 3);

    // WriteInteger stores the decimal text and WriteBool stores "0" for false, as the reads back
    // through ReadString show.
    ini.WriteInteger(QStringLiteral("s"), QStringLiteral("i"), -42);
    ini.WriteBool(QStringLiteral("s"), QStringLiteral("b"), true);
    EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("i"), QString()), QStringLiteral("-42"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("s"), QStringLiteral("b"), false));
    ini.WriteBool(QStringLiteral("s"), QStringLiteral("b"), false);
    EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("b"), QString()), QStringLiteral("0"));

    // Through the base, the value is not trimmed first.
    TCustomIniFile &base = ini;
    // The trailing blank makes the difference: called through the TCustomIniFile reference,
    // ReadInteger does not trim and gives the default, while TZqMemIniFile's own version trims and
    // reads 255.
    ini.WriteString(QStringLiteral("s"), QStringLiteral("h"), QStringLiteral("0xFF "));
    EXPECT_EQ(base.ReadInteger(QStringLiteral("s"), QStringLiteral("h"), -1), -1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("h"), -1), 255);
}

// A key starting with ";" is stored as a comment line without its value, and writing it again adds
// no second copy.
TEST(ZqMemIniFile, CommentKeysAreAddedOnce)
{
    TZqMemIniFile ini{QString()};
    for (int i = 0; i < 3; ++i)
        ini.WriteString(QStringLiteral("global"), QStringLiteral("; do not translate"), QStringLiteral("ignored"));
    QStringList lines;
    ini.ReadSectionValues(QStringLiteral("global"), lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral("; do not translate")});
}

TEST(ZqMemIniFile, NamesCompareWithoutCaseUnlessCaseSensitive)
{
    TZqMemIniFile ini(iniWith("[Global]\r\nCaption=Hello\r\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("global"), QStringLiteral("caption"), QString()), QStringLiteral("Hello"));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("GLOBAL"), QStringLiteral("CAPTION")));
    // Writing with other case updates the existing entry, so the section keeps its first spelling
    // "Global".
    ini.WriteString(QStringLiteral("GLOBAL"), QStringLiteral("CAPTION"), QStringLiteral("Hi"));
    EXPECT_EQ(sections(ini), QStringList{QStringLiteral("Global")});

    // Once case-sensitive, a name must match exactly; any difference in the section or the key
    // gives the default.
    ini.setCaseSensitive(true);
    EXPECT_EQ(ini.ReadString(QStringLiteral("global"), QStringLiteral("Caption"), QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Global"), QStringLiteral("caption"), QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Global"), QStringLiteral("CAPTION"), QString()), QStringLiteral("Hi"));
}

TEST(ZqMemIniFile, DuplicateSectionsAreKeptAndTheFirstIsFound)
{
    // [a] and [A] stay two sections; while names compare without case, every lookup of "a" or "A"
    // reaches the first one.
    TZqMemIniFile ini(iniWith("[a]\r\nk=1\r\n[b]\r\nk=2\r\n[A]\r\nk=3\r\nk=4\r\n"));
    EXPECT_EQ(sections(ini), QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("A")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("k"), QString()), QStringLiteral("1"));
    // Erasing "A" removes the first match, which is [a] with k=1, so "a" now finds k=3 in [A].
    ini.EraseSection(QStringLiteral("A"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("k"), QString()), QStringLiteral("3"));
    ini.DeleteKey(QStringLiteral("a"), QStringLiteral("k"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("k"), QString()), QStringLiteral("4"));
    // Each DeleteKey removes the first k, so the second call removes k=4; the section left with no
    // keys is then not reported by SectionExists.
    ini.DeleteKey(QStringLiteral("a"), QStringLiteral("k"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("a"), QStringLiteral("k")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("a")));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("b")));
}

TEST(ZqMemIniFile, SectionLinesAndWholeFileAsLines)
{
    TZqMemIniFile ini{QString()};
    // Raw lines are stored as given; ReadSection lists an empty name for the comment and for the
    // line without "=".
    ini.WriteSectionValues(QStringLiteral("s"), {QStringLiteral("; note"), QStringLiteral("a=1"), QStringLiteral("plain")});
    QStringList names;
    ini.ReadSection(QStringLiteral("s"), names);
    EXPECT_EQ(names, QStringList({QString(), QStringLiteral("a"), QString()}));
    // Writing an existing key replaces its line in place, and a new key is added after the
    // section's last line.
    ini.WriteString(QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("2"));
    ini.WriteString(QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("3"));

    QStringList all;
    // GetStrings gives the whole file as lines, with the header first and an empty line after each
    // section, and SetStrings reads that form back unchanged.
    ini.GetStrings(all);
    EXPECT_EQ(all, QStringList({QStringLiteral("[s]"), QStringLiteral("; note"), QStringLiteral("a=2"), QStringLiteral("plain"),
                                QStringLiteral("b=3"), QString()}));

    TZqMemIniFile copy{QString()};
    copy.SetStrings(all);
    QStringList again;
    copy.GetStrings(again);
    EXPECT_EQ(again, all);

    copy.Clear();
    EXPECT_TRUE(sections(copy).isEmpty());
}

TEST(ZqMemIniFile, MissingFileStartsEmptyAndUpdateCreatesIt)
{
    const QString path = testenv::makeTempDir(QStringLiteral("ini")) + QStringLiteral("/new.ini");
    // A missing file loads as empty without an error, and UpdateFile creates it.
    TZqMemIniFile ini(path);
    EXPECT_TRUE(sections(ini).isEmpty());
    ini.WriteString(QStringLiteral("CodePages"), QStringLiteral("de.ini"), QStringLiteral("1252"));
    ini.UpdateFile();
    EXPECT_EQ(testenv::readFile(path), QByteArray("[CodePages]\r\nde.ini=1252\r\n\r\n"));
}

TEST(ZqMemIniFile, RenameWritesElsewhereAndReloadReads)
{
    const QString first = iniWith("[a]\r\nk=1\r\n");
    const QString second = iniWith("[b]\r\nk=2\r\n");
    TZqMemIniFile ini(first);
    // With false, Rename changes only the name and keeps the content in memory; with true, it
    // loads the file under the new name.
    ini.Rename(second, false);
    EXPECT_EQ(ini.FileName(), second);
    EXPECT_EQ(sections(ini), QStringList{QStringLiteral("a")});
    ini.Rename(second, true);
    EXPECT_EQ(sections(ini), QStringList{QStringLiteral("b")});
}

TEST(ZqMemIniFile, WriteFailureRaises)
{
    // A folder where the file should be.
    const QString folder = testenv::makeTempDir(QStringLiteral("ini"));
    TZqMemIniFile ini{QString()};
    // The file's path is set first and its parent "blocked" is then made a plain file, so
    // UpdateFile cannot create x.ini and must throw EFCreateError.
    ini.Rename(folder + QStringLiteral("/blocked/x.ini"), false);
    testenv::writeFile(folder + QStringLiteral("/blocked"), "file, not a folder");
    ini.WriteString(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_THROW(ini.UpdateFile(), EFCreateError);
}
