// Workbooks with one damaged part, run as a user runs them (the real zandrel with -svc over the
// real server): a part the run needs and cannot read gives the workbook an error row that names
// the part, the run ends with 1 and the file stays as it was; it never passes for a workbook in
// which the text is not found. A part the run does not read is copied as it is stored.

#include "tst_app_support.h"

#include "ZipCompare.h"

#include <zip.h>

namespace {

// A workbook whose Notes sheet holds "The colour of the door" and a hyperlink (so that the
// sheet has relationships of its own), written by xlsxwriter.
const char *MakeBook = "import sys, xlsxwriter\n"
                       "wb = xlsxwriter.Workbook(sys.argv[1])\n"
                       "ws = wb.add_worksheet('Notes')\n"
                       "ws.write_string(0, 0, 'Item')\n"
                       "ws.write_string(1, 1, 'The colour of the door')\n"
                       "ws.write_url(2, 0, 'https://example.com/paint', string='Paint shop')\n"
                       "wb.add_worksheet('Prices').write_string(0, 0, 'Article')\n"
                       "wb.close()\n";

enum class Damage {
    Crc,     // the data is intact, the checksum in the archive's headers is not
    Inflate, // the deflated data is broken from its first byte
    Missing, // the entry is gone while a relationship still names it
};

// Where the entry's local header starts in the zip's bytes, or -1.
qsizetype localHeader(const QByteArray &zip, const QByteArray &name)
{
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        const int nameLength = uchar(zip[at + 26]) | uchar(zip[at + 27]) << 8;
        if (zip.mid(at + 30, nameLength) == name)
            return at;
    }
    return -1;
}

void damage(const QString &path, const QByteArray &entry, Damage how)
{
    if (how == Damage::Missing) {
        int error = 0;
        zip_t *z = zip_open(QFile::encodeName(path).constData(), 0, &error);
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(zip_delete(z, zip_uint64_t(zip_name_locate(z, entry.constData(), 0))), 0);
        ASSERT_EQ(zip_close(z), 0);
        return;
    }
    QByteArray zip = testenv::readFile(path);
    const qsizetype local = localHeader(zip, entry);
    ASSERT_GT(local, -1) << entry.constData();
    if (how == Damage::Crc) {
        // In the local header and in the directory's entry, which readers compare.
        zip[local + 14] = char(~zip[local + 14]);
        for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
            const int nameLength = uchar(zip[at + 28]) | uchar(zip[at + 29]) << 8;
            if (zip.mid(at + 46, nameLength) == entry)
                zip[at + 16] = char(~zip[at + 16]);
        }
    } else {
        // A first block of the reserved type: no inflater reads past it.
        const int nameLength = uchar(zip[local + 26]) | uchar(zip[local + 27]) << 8;
        const int extraLength = uchar(zip[local + 28]) | uchar(zip[local + 29]) << 8;
        zip[local + 30 + nameLength + extraLength] = char(0xFF);
    }
    testenv::writeFile(path, zip);
}

class DamagedParts : public CommandLine
{
protected:
    // Runs the replace "colour" -> "color" in cells and hyperlinks over the folder; the error
    // messages of its report by file name.
    Outcome replaceRun(const QString &folder, QMap<QString, QStringList> *errors, QMap<QString, QStringList> *sections)
    {
        const QString job = writeJob(folder + QStringLiteral(".zdx"), folder, {{QStringLiteral("colour"), QStringLiteral("color"), 0, 3}});
        const QString report = folder + QStringLiteral(".xml");
        const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                               QStringLiteral("/G"), QStringLiteral("/Q")});
        *sections = reportSections(report);
        const QMap<QString, QStringList> messages = reportSections(report, QStringLiteral("message"));
        for (int i = 0; i < sections->value(QStringLiteral("Errors")).size(); ++i)
            (*errors)[QFileInfo((*sections)[QStringLiteral("Errors")][i]).fileName()] << messages.value(QStringLiteral("Errors")).value(i);
        return o;
    }
};

} // namespace

TEST_F(DamagedParts, aPartTheRunCannotReadFailsTheWorkbookAndLeavesItAsItWas)
{
    const struct Case
    {
        const char *entry;
        Damage how;
        // What the error row says: the part's name, or the application's text for a package
        // that cannot be read at all (no content types, no workbook).
        const char *message;
    } cases[] = {
        {"xl/_rels/workbook.xml.rels", Damage::Crc, "xl/_rels/workbook.xml.rels: CRC error"},
        {"xl/_rels/workbook.xml.rels", Damage::Inflate, "xl/_rels/workbook.xml.rels"},
        {"_rels/.rels", Damage::Crc, "_rels/.rels: CRC error"},
        {"xl/worksheets/_rels/sheet1.xml.rels", Damage::Crc, "xl/worksheets/_rels/sheet1.xml.rels: CRC error"},
        {"xl/worksheets/_rels/sheet1.xml.rels", Damage::Inflate, "xl/worksheets/_rels/sheet1.xml.rels"},
        {"xl/workbook.xml", Damage::Crc, "Unable to read file"},
        {"[Content_Types].xml", Damage::Crc, "Unable to read file"},
        {"xl/worksheets/sheet1.xml", Damage::Crc, "xl/worksheets/sheet1.xml: CRC error"},
        {"xl/worksheets/sheet1.xml", Damage::Missing, "xl/worksheets/sheet1.xml: no such part"},
        {"xl/sharedStrings.xml", Damage::Inflate, "xl/sharedStrings.xml"},
        {"xl/styles.xml", Damage::Crc, "xl/styles.xml: CRC error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.entry) + (c.how == Damage::Crc ? " (CRC)" : c.how == Damage::Inflate ? " (inflate)" : " (missing)"));
        const QString folder = testenv::makeTempDir(QStringLiteral("damaged"));
        const QString book = folder + QStringLiteral("/damaged.xlsx");
        QProcess make;
        make.start(python, {QStringLiteral("-c"), QString::fromLatin1(MakeBook), book});
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
        damage(book, c.entry, c.how);
        const QByteArray before = digest(book);

        QMap<QString, QStringList> errors, sections;
        const Outcome o = replaceRun(folder, &errors, &sections);
        ASSERT_TRUE(o.finished) << o.output.toStdString();
        EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
        const QStringList rows = errors.value(QStringLiteral("damaged.xlsx"));
        EXPECT_FALSE(rows.isEmpty());
        EXPECT_TRUE(rows.join(QLatin1Char('\n')).contains(QLatin1String(c.message))) << rows.join(QLatin1Char('\n')).toStdString();
        for (const char *section : {"NotFound", "Found", "Changed"})
            EXPECT_FALSE(sections.value(QLatin1String(section)).join(QLatin1Char(' ')).contains(QStringLiteral("damaged.xlsx"))) << section;
        EXPECT_EQ(digest(book), before) << "the workbook was written";
    }
}

// A damaged part that the run never reads (the theme) is no reason to fail: the workbook is
// changed, and the part is copied exactly as it was stored.
TEST_F(DamagedParts, aDamagedPartTheRunDoesNotReadIsCopiedAsStored)
{
    const QString folder = testenv::makeTempDir(QStringLiteral("unread"));
    const QString book = folder + QStringLiteral("/damaged.xlsx");
    QProcess make;
    make.start(python, {QStringLiteral("-c"), QString::fromLatin1(MakeBook), book});
    ASSERT_TRUE(make.waitForFinished(60000));
    damage(book, "xl/theme/theme1.xml", Damage::Crc);
    const ziptest::StoredEntry theme = ziptest::storedEntries(book).at("xl/theme/theme1.xml");

    QMap<QString, QStringList> errors, sections;
    const Outcome o = replaceRun(folder, &errors, &sections);
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.value(QStringLiteral("damaged.xlsx")).join(' ').toStdString();
    const ziptest::StoredEntry saved = ziptest::storedEntries(book).at("xl/theme/theme1.xml");
    EXPECT_EQ(saved.compressed, theme.compressed);
    EXPECT_EQ(saved.crc, theme.crc);
    EXPECT_EQ(saved.size, theme.size);
}

// Relationships that name a shared-strings part the package lacks, in a workbook whose cells
// hold inline strings and numbers: no cell reads the table, so nothing is missing for the run,
// which changes the workbook (the new text in its cell) and saves it. A cell of type s in the
// same workbook names an entry of that table: its text is unknown, so the workbook gets the
// error row and stays as it was.
TEST_F(DamagedParts, aMissingSharedStringsPartIsDamageOnlyToACellThatNamesAnEntry)
{
    // Written by xlsxwriter; the strings part and its content type are then dropped, its
    // relationship kept, and the texts written inline. "shared" adds C2, of type s.
    const char *makeBook = "import sys, zipfile, xlsxwriter\n"
                           "path, shared = sys.argv[1], len(sys.argv) > 2\n"
                           "wb = xlsxwriter.Workbook(path)\n"
                           "wb.add_worksheet('Notes').write_string(0, 0, 'Item')\n"
                           "wb.close()\n"
                           "with zipfile.ZipFile(path) as z:\n"
                           "    entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]\n"
                           "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as out:\n"
                           "    for name, data in entries:\n"
                           "        if name == 'xl/sharedStrings.xml':\n"
                           "            continue\n"
                           "        if name == '[Content_Types].xml':\n"
                           "            data = data.replace(b'<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
                           "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>', b'')\n"
                           "        if name == 'xl/worksheets/sheet1.xml':\n"
                           "            cells = '<c r=\"A2\" t=\"inlineStr\"><is><t>The colour of the door</t></is></c><c r=\"B2\"><v>7</v></c>'\n"
                           "            if shared:\n"
                           "                cells += '<c r=\"C2\" t=\"s\"><v>0</v></c>'\n"
                           "            data = data.decode().replace('<c r=\"A1\" t=\"s\"><v>0</v></c>', '<c r=\"A1\" t=\"inlineStr\"><is><t>Item</t></is></c>')\n"
                           "            data = data.replace('</row></sheetData>', '</row><row r=\"2\">' + cells + '</row></sheetData>').encode()\n"
                           "        out.writestr(name, data)\n";
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "with a cell of type s" : "inline strings and numbers only");
        const QString folder = testenv::makeTempDir(QStringLiteral("nostrings"));
        const QString book = folder + QStringLiteral("/nostrings.xlsx");
        ASSERT_NO_FATAL_FAILURE(runPython(makeBook, shared ? QStringList{book, QStringLiteral("shared")} : QStringList{book}));
        ASSERT_EQ(ziptest::storedEntries(book).count("xl/sharedStrings.xml"), 0u);
        const QByteArray before = digest(book);

        QMap<QString, QStringList> errors, sections;
        const Outcome o = replaceRun(folder, &errors, &sections);
        ASSERT_TRUE(o.finished) << o.output.toStdString();
        const QString rows = errors.value(QStringLiteral("nostrings.xlsx")).join(QLatin1Char('\n'));
        if (shared) {
            EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
            EXPECT_TRUE(rows.contains(QLatin1String("xl/sharedStrings.xml: no such part"))) << rows.toStdString();
            EXPECT_EQ(digest(book), before) << "the workbook was written";
        } else {
            EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
            EXPECT_TRUE(rows.isEmpty()) << rows.toStdString();
            EXPECT_EQ(cells(book), (QStringList{QStringLiteral("Notes!A1=Item"), QStringLiteral("Notes!A2=The color of the door"),
                                                QStringLiteral("Notes!B2=7")}));
        }
    }
}
