// Characters XML cannot hold, run as a user runs them: the real zandrel with -svc and the real
// server over a folder of workbooks whose cells hold "_x" escapes (U+FFFE, a lone surrogate, a
// literal escape). Changing another word of those cells, and putting U+FFFE in with a
// replacement, leaves every saved workbook readable by openpyxl (and LibreOffice, where it is
// installed) with the escapes as the file had them.

#include "tst_app_support.h"

#include "ZipCompare.h"

#include <QStandardPaths>

namespace {

// Workbook i: "alpha <escape> keep" in A1 of its one sheet and in its centre header (which the
// program reads and writes through the automation protocol), and a plain "Item" in A2. openpyxl
// writes inline strings; the escape is put into the part afterwards, as openpyxl would escape
// the literal "_x" otherwise.
const char *const WriteBook = R"(
import openpyxl, sys, zipfile
path, escape = sys.argv[1], sys.argv[2]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'Data'
ws['A1'] = 'alpha TOKEN keep'
ws['A2'] = 'Item'
ws.oddHeader.center.text = 'alpha TOKEN keep'
wb.save(path + '.tmp')
with zipfile.ZipFile(path + '.tmp') as src, zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as out:
    for name in src.namelist():
        out.writestr(name, src.read(name).decode('utf-8').replace('TOKEN', escape))
)";

// The saved workbook's parts parse and openpyxl opens it; then the cell texts as stored.
const char *const ReadBook = R"(
import openpyxl, re, sys, zipfile, xml.etree.ElementTree as ET
path = sys.argv[1]
z = zipfile.ZipFile(path)
for n in z.namelist():
    if n.endswith('.xml') or n.endswith('.rels'):
        try:
            ET.fromstring(z.read(n))
        except ET.ParseError as e:
            print('ill-formed %s: %s' % (n, e))
openpyxl.load_workbook(path)
texts = b''.join(z.read(n) for n in z.namelist() if n in ('xl/sharedStrings.xml', 'xl/worksheets/sheet1.xml'))
print(' | '.join(t.decode() for t in sorted(set(re.findall(rb'<t[^>]*>([^<]*)</t>', texts)))))
print(b''.join(re.findall(rb'<oddHeader>([^<]*)</oddHeader>', z.read('xl/worksheets/sheet1.xml'))).decode())
)";

TEST_F(CommandLine, WorkbooksWhoseCellsHoldEscapesAreChangedAndSavedReadable)
{
    struct Book
    {
        const char *file;
        const char *escape;
    } const kBooks[] = {{"fffe.xlsx", "_xFFFE_"}, {"surrogate.xlsx", "_xD800_"}, {"literal.xlsx", "_x005F_x0041_"}};
    QDir().mkpath(books);
    for (const Book &b : kBooks) {
        QProcess make;
        make.start(python, {QStringLiteral("-c"), QString::fromLatin1(WriteBook), books + QLatin1Char('/') + QLatin1String(b.file),
                            QLatin1String(b.escape)});
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }
    const QString report = root + QStringLiteral("/report.xml");
    // "alpha" changes another word of the escaped cells; "Item" takes a U+FFFE of its own.
    const QString job = writeJob(QStringLiteral("chars.zdx"), books,
                                 {{QStringLiteral("alpha"), QStringLiteral("omega"), 0, 1 | 8}, // cells and headers
                                  {QStringLiteral("Item"), QStringLiteral("It") + QChar(0xFFFE) + QStringLiteral("em")}});
    const Outcome o = run({QStringLiteral("-svc"), QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + report,
                           QStringLiteral("/G"), QStringLiteral("/Q")});
    ASSERT_TRUE(o.finished) << o.output.toStdString();
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    const QMap<QString, QStringList> sections = reportSections(report);
    EXPECT_EQ(sections.value(QStringLiteral("Found")).size(), int(std::size(kBooks))) << o.output.toStdString();
    EXPECT_TRUE(sections.value(QStringLiteral("Errors")).isEmpty()) << sections.value(QStringLiteral("Errors")).join(QLatin1Char('\n')).toStdString();

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    for (const Book &b : kBooks) {
        SCOPED_TRACE(b.file);
        const QString path = books + QLatin1Char('/') + QLatin1String(b.file);
        QProcess read;
        read.start(python, {QStringLiteral("-c"), QString::fromLatin1(ReadBook), path});
        ASSERT_TRUE(read.waitForFinished(60000));
        EXPECT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(read.readAllStandardOutput()).trimmed().toStdString(),
                  QStringLiteral("It_xFFFE_em | omega %1 keep\n&amp;Comega %1 keep").arg(QLatin1String(b.escape)).toStdString());
        if (!soffice.isEmpty()) {
            const QString csv = ziptest::convertToCsv(soffice, path);
            EXPECT_FALSE(csv.startsWith(QStringLiteral("ERROR:"))) << csv.toStdString();
            EXPECT_TRUE(csv.contains(QStringLiteral("omega"))) << csv.toStdString();
        }
    }
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed: LibreOffice's reading is not checked";
}

} // namespace
