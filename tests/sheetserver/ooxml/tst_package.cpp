#include "ZipCompare.h"

#include "sheetserver/ooxml/AtomicFile.h"
#include "sheetserver/ooxml/CompressedEntry.h"
#include "sheetserver/ooxml/Package.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <map>
#include <string>

using ooxml::Package;
using ooxml::Result;

namespace {

QString fixture(const char *name)
{
    return testenv::dataPath(ZANDREL_TEST_DATA, QString::fromUtf8(name));
}

// A private copy of a fixture, so that saving over it touches nothing shared.
QString copyOf(const char *name, const QString &dir = testenv::makeTempDir())
{
    const QString to = dir + QLatin1Char('/') + QString::fromUtf8(name);
    QFile::copy(fixture(name), to);
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    return to;
}

QStringList leftovers(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(QStringLiteral(".~"));
}

std::string readEntry(Package &p, const char *name)
{
    std::string bytes;
    EXPECT_TRUE(p.read(name, bytes).ok()) << name;
    return bytes;
}

} // namespace

TEST(Package, OpenFailuresAreToldApart)
{
    const QString dir = testenv::makeTempDir();
    const QByteArray whole = testenv::readFile(fixture("xlsxwriter.xlsx"));
    QByteArray garbage(600, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char(i * 7 + 3);
    // A zip that is not a package: no content types.
    const QString plainZip = dir + QStringLiteral("/plain.xlsx");
    {
        int err = 0;
        zip_t *z = zip_open(QFile::encodeName(plainZip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        zip_file_add(z, "a.txt", zip_source_buffer(z, "abc", 3, 0), 0);
        zip_close(z);
    }
    struct Case
    {
        QString path;
        Result::Code code;
        QString text;
    } cases[] = {
        {dir + QStringLiteral("/absent.xlsx"), Result::FileNotFound, QString()},
        {testenv::writeFile(dir + QStringLiteral("/cut.xlsx"), whole.left(whole.size() / 2)), Result::Unreadable,
         QStringLiteral("Unable to read file")},
        {testenv::writeFile(dir + QStringLiteral("/noise.xlsx"), garbage), Result::Unreadable,
         QStringLiteral("Unable to read file")},
        {plainZip, Result::Unreadable, QStringLiteral("Unable to read file")},
        {fixture("legacy.xls"), Result::UnsupportedFormat, QStringLiteral("This file format is not supported: legacy.xls")},
        {testenv::writeFile(dir + QStringLiteral("/list.csv"), "name,value\r\nA,1\r\n"), Result::UnsupportedFormat,
         QStringLiteral("This file format is not supported: list.csv")},
        {fixture("encrypted.xlsx"), Result::Encrypted, QString()},
    };
    for (const Case &c : cases) {
        Package p;
        const Result r = p.open(c.path);
        EXPECT_EQ(r.code(), c.code) << qPrintable(c.path) << ": " << qPrintable(r.message());
        EXPECT_TRUE(r.message().contains(c.path)) << qPrintable(r.message());
        if (!c.text.isEmpty()) {
            EXPECT_EQ(r.applicationText(), c.text);
        }
        EXPECT_FALSE(p.isOpen());
    }
}

TEST(Package, BrokenEntryDataNamesThePart)
{
    // Damage the compressed data of the sheet without touching the zip's directory.
    QByteArray bytes = testenv::readFile(fixture("xlsxwriter.xlsx"));
    const int at = bytes.indexOf("xl/worksheets/sheet1.xml");
    ASSERT_GT(at, 0);
    for (int i = at + 40; i < at + 80; ++i)
        bytes[i] = char(~bytes[i]);
    const QString path = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/bad.xlsx"), bytes);
    Package p;
    ASSERT_TRUE(p.open(path).ok());
    std::string data;
    const Result r = p.read("xl/worksheets/sheet1.xml", data);
    EXPECT_EQ(r.code(), Result::Unreadable);
    EXPECT_EQ(r.part(), QStringLiteral("xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(r.message().contains(path)) << qPrintable(r.message());
    EXPECT_TRUE(p.read("xl/workbook.xml", data).ok());
}

TEST(Package, EntryDataThatDisagreesWithTheDirectoryIsUnreadable)
{
    // The directory's sizes bound what a part may cost, so data that inflates to more or to
    // less than declared, or whose CRC is wrong, must be refused rather than read. The other
    // parts of the package stay readable.
    const std::string text = "<worksheet>" + std::string(5000, 'x') + "</worksheet>";
    const struct Case
    {
        const char *what;
        std::int64_t sizeDelta;
        std::uint32_t crcFlip;
        bool stored;
    } cases[] = {
        {"inflates beyond its declared size", -1, 0, false},
        {"inflates to less than its declared size", +1, 0, false},
        {"deflated, wrong CRC", 0, 1, false},
        {"stored, wrong CRC", 0, 1, true},
    };
    for (const Case &c : cases) {
        const QString path = copyOf("xlsxwriter.xlsx");
        int error = 0;
        zip_t *z = zip_open(QFile::encodeName(path).constData(), 0, &error);
        ASSERT_NE(z, nullptr);
        const zip_int64_t index = zip_name_locate(z, "xl/worksheets/sheet1.xml", 0);
        ASSERT_GE(index, 0);
        ooxml::CompressedEntry entry;
        ASSERT_TRUE(entry.deflateFrom(text, 1));
        entry.size = std::uint64_t(std::int64_t(entry.size) + c.sizeDelta);
        entry.crc ^= c.crcFlip;
        zip_source_t *src = c.stored ? zip_source_buffer(z, text.data(), text.size(), 0) : entry.source(z);
        ASSERT_EQ(zip_file_replace(z, zip_uint64_t(index), src, 0), 0);
        if (c.stored)
            zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
        ASSERT_EQ(zip_close(z), 0);
        if (c.stored) {
            // The stored text is in the file as it is: one letter changed breaks its CRC.
            QByteArray bytes = testenv::readFile(path);
            const qsizetype at = bytes.indexOf("xxxxx");
            ASSERT_GT(at, 0);
            bytes[at] = 'y';
            testenv::writeFile(path, bytes);
        }
        Package p;
        ASSERT_TRUE(p.open(path).ok()) << c.what;
        std::string data;
        const Result r = p.read("xl/worksheets/sheet1.xml", data);
        EXPECT_EQ(r.code(), Result::Unreadable) << c.what;
        EXPECT_EQ(r.part(), QStringLiteral("xl/worksheets/sheet1.xml")) << c.what;
        EXPECT_TRUE(data.empty()) << c.what;
        EXPECT_TRUE(p.read("xl/workbook.xml", data).ok()) << c.what;
    }
}

TEST(Package, SavingWithoutChangesKeepsEveryByte)
{
    const QString dir = testenv::makeTempDir();
    const QString path = copyOf("xlsxwriter.xlsx", dir);
    const QByteArray before = testenv::readFile(path);
    Package p;
    ASSERT_TRUE(p.open(path).ok());
    readEntry(p, "xl/worksheets/sheet1.xml");
    ASSERT_TRUE(p.save().ok());
    EXPECT_EQ(testenv::readFile(path), before);
    const QString other = dir + QStringLiteral("/other.xlsx");
    const Result r = p.saveAs(other);
    ASSERT_TRUE(r.ok()) << qPrintable(r.message());
    EXPECT_EQ(testenv::readFile(other), before);
    EXPECT_EQ(p.fileName(), other);
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

TEST(Package, ChangedEntryIsWrittenAndTheOthersAreCopiedRaw)
{
    for (const char *name : {"xlsxwriter.xlsx", "openpyxl.xlsx", "macro.xlsm"}) {
        const QString dir = testenv::makeTempDir();
        const QString path = copyOf(name, dir);
        const QString original = fixture(name);
        Package p;
        ASSERT_TRUE(p.open(path).ok());
        std::string sheet = readEntry(p, "xl/worksheets/sheet1.xml");
        sheet += "<!-- touched -->";
        p.write("XL/Worksheets/Sheet1.xml", sheet); // names compare without case
        EXPECT_TRUE(p.isModified());
        const Result r = p.save();
        ASSERT_TRUE(r.ok()) << qPrintable(r.message());
        EXPECT_FALSE(p.isModified());
        const auto diff = ziptest::differingEntries(original, path);
        ASSERT_EQ(diff.size(), 1u) << name;
        EXPECT_EQ(diff.begin()->first, "xl/worksheets/sheet1.xml");
        EXPECT_EQ(readEntry(p, "xl/worksheets/sheet1.xml"), sheet);
        struct stat st;
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(leftovers(dir).isEmpty());
    }
}

TEST(Package, AddAndRemoveEntries)
{
    const QString path = copyOf("xlsxwriter.xlsx");
    Package p;
    ASSERT_TRUE(p.open(path).ok());
    p.write("customXml/item1.xml", "<a/>");
    EXPECT_TRUE(p.remove("docProps/app.xml"));
    EXPECT_FALSE(p.remove("docProps/app.xml"));
    EXPECT_FALSE(p.contains("docProps/app.xml"));
    ASSERT_TRUE(p.save().ok());
    Package q;
    ASSERT_TRUE(q.open(path).ok());
    EXPECT_EQ(readEntry(q, "customXml/item1.xml"), "<a/>");
    EXPECT_FALSE(q.contains("docProps/app.xml"));
    EXPECT_EQ(q.entryNames().back(), "customXml/item1.xml");
    const auto diff = ziptest::differingEntries(fixture("xlsxwriter.xlsx"), path);
    EXPECT_EQ(diff.size(), 2u);
}

TEST(Package, FailedSaveLeavesTheTargetUntouched)
{
    // The raw copy reads the source while writing: a source cut short mid-save makes the write
    // fail after the temporary file has been started.
    const QString dir = testenv::makeTempDir();
    const QString source = copyOf("xlsxwriter.xlsx", dir);
    const QString target = copyOf("openpyxl.xlsx", dir);
    const QByteArray targetBefore = testenv::readFile(target);
    Package p;
    ASSERT_TRUE(p.open(source).ok());
    p.write("xl/worksheets/sheet1.xml", "<worksheet/>");
    ::truncate(QFile::encodeName(source).constData(), 100);
    const Result r = p.saveAs(target);
    EXPECT_EQ(r.code(), Result::WriteFailed);
    EXPECT_TRUE(r.message().contains(target)) << qPrintable(r.message());
    EXPECT_EQ(testenv::readFile(target), targetBefore);
    EXPECT_TRUE(leftovers(dir).isEmpty()) << qPrintable(leftovers(dir).join(QLatin1Char(',')));
    EXPECT_TRUE(p.isModified()); // the change is still waiting
}

TEST(Package, SaveIntoAFolderThatBecameAFileFails)
{
    const QString base = testenv::makeTempDir();
    const QString dir = base + QStringLiteral("/book");
    QDir().mkpath(dir);
    const QString path = copyOf("xlsxwriter.xlsx", dir);
    Package p;
    ASSERT_TRUE(p.open(path).ok());
    p.write("xl/worksheets/sheet1.xml", "<worksheet/>");
    ASSERT_TRUE(QDir().rename(dir, base + QStringLiteral("/moved")));
    testenv::writeFile(dir, "a file where the folder was");
    const Result r = p.save();
    EXPECT_EQ(r.code(), Result::WriteFailed);
    EXPECT_EQ(testenv::readFile(dir), QByteArray("a file where the folder was"));
    EXPECT_EQ(testenv::readFile(base + QStringLiteral("/moved/xlsxwriter.xlsx")), testenv::readFile(fixture("xlsxwriter.xlsx")));
    // The package still reads from the file it has open.
    std::string bytes;
    EXPECT_TRUE(p.read("xl/workbook.xml", bytes).ok());
}

// The last look before the rename: a save that was told which file it replaces leaves a link
// put in that file's place while the new bytes were being written as it is, and with it the
// file the link names.
TEST(Package, AWriteReplacesOnlyTheFileItWasToldOf)
{
    const QString dir = testenv::makeTempDir();
    const QString path = testenv::writeFile(dir + QStringLiteral("/book.xlsx"), "as read");
    const QString other = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/other.txt"), "another file");
    ooxml::AtomicFile out(path);
    out.setExpectedTarget(rtl::FileIdentity::ofPath(path));
    ASSERT_TRUE(out.begin());
    ASSERT_TRUE(out.write("the new package", 15));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(other, path));
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(out.errorString(), ooxml::notTheOpenedFileText());
    EXPECT_EQ(testenv::readFile(other), QByteArray("another file"));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(leftovers(dir).isEmpty()) << qPrintable(leftovers(dir).join(QLatin1Char(',')));
}

TEST(Package, SaveReplacesALinkedFileNotTheLink)
{
    const QString dir = testenv::makeTempDir();
    const QString real = copyOf("xlsxwriter.xlsx", dir);
    const QString link = dir + QStringLiteral("/link.xlsx");
    ASSERT_TRUE(QFile::link(real, link));
    Package p;
    ASSERT_TRUE(p.open(link).ok());
    p.write("docProps/custom.xml", "<x/>");
    ASSERT_TRUE(p.save().ok());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    Package q;
    ASSERT_TRUE(q.open(real).ok());
    EXPECT_TRUE(q.contains("docProps/custom.xml"));
}

// ---- Who may read a saved workbook ------------------------------------------------------

namespace {

using testenv::Access;
using testenv::accessOf;

// A copy of a fixture in `folder` that has `access`.
QString workbookWith(const QString &folder, const Access &access)
{
    const QString path = copyOf("xlsxwriter.xlsx", folder);
    const QByteArray name = QFile::encodeName(path);
    EXPECT_EQ(::chown(name.constData(), access.owner, access.group), 0);
    EXPECT_EQ(::chmod(name.constData(), access.mode), 0);
    return path;
}

// Opens, changes and saves the workbook, as a run does.
bool saveAChange(const QString &path)
{
    Package p;
    if (!p.open(path).ok())
        return false;
    p.write("xl/worksheets/sheet1.xml", readEntry(p, "xl/worksheets/sheet1.xml") + "<!-- saved -->");
    return p.save().ok();
}

} // namespace

// A process that may give the workbook's owner and group (root, whose server saves anybody's
// workbooks) keeps them, and the mode, whatever its umask; the temporary file has them before
// its first byte, so the new content is never readable by anyone the workbook shuts out.
TEST(Package, ASaveKeepsTheWorkbooksModeOwnerAndGroupFromTheFirstByte)
{
    const std::optional<gid_t> other = testenv::anotherGroupToGive();
    const uid_t owner = ::geteuid() == 0 ? testenv::kNobody : ::geteuid();
    const testenv::ScopedUmask umask(077);
    for (const mode_t mode : {0640u, 0664u, 0600u}) {
        const Access before{mode, owner, other.value_or(::getegid())};
        SCOPED_TRACE(::testing::PrintToString(before));
        const QString dir = testenv::makeTempDir();
        const QString path = workbookWith(dir, before);

        ooxml::AtomicFile out(path);
        ASSERT_TRUE(out.begin()) << qPrintable(out.errorString());
        EXPECT_EQ(accessOf(out.temporaryName()), before);
        EXPECT_EQ(QFileInfo(out.temporaryName()).size(), 0);
        out.discard();

        ASSERT_TRUE(saveAChange(path));
        EXPECT_EQ(accessOf(path), before);
        EXPECT_TRUE(leftovers(dir).isEmpty());
    }
    if (!other)
        GTEST_SKIP() << "no group other than the process's own to give: the owner's own group was kept";
}


// A server run by a user who may not give the workbook's group (nobody, over a workbook of
// nobody's in a group nobody is not in) leaves it in the user's own group, and so the group's
// bits go: they would now let in that group, which the workbook never admitted. The others'
// bits stay as they were.
TEST(Package, ASaveThatCannotKeepTheGroupTakesTheGroupsBitsAlong)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a workbook to another user and run a save as that user";
    // Root's group, which nobody without privileges belongs to.
    constexpr gid_t foreign = 0;
    const struct
    {
        mode_t mode;
        mode_t expected;
    } cases[] = {{0640, 0600}, {0660, 0600}, {0664, 0604}, {0600, 0600}};
    const testenv::FolderForAnyone anyone;
    ASSERT_FALSE(anyone.path().isEmpty());
    for (const auto &c : cases) {
        const Access before{c.mode, testenv::kNobody, foreign};
        SCOPED_TRACE(::testing::PrintToString(before));
        const QString path = workbookWith(anyone.path(), before);

        ASSERT_TRUE(testenv::runAsNobody([&] { return saveAChange(path); }));

        const Access after = accessOf(path);
        EXPECT_EQ(after, (Access{c.expected, testenv::kNobody, testenv::kNobody}));
        Package saved;
        ASSERT_TRUE(saved.open(path).ok());
        EXPECT_NE(readEntry(saved, "xl/worksheets/sheet1.xml").find("<!-- saved -->"), std::string::npos);
        QFile::remove(path);
    }
}

// Valid parts compress far better than 100:1, small ones (a table of one text repeated, a
// picture of one colour) and large ones (a sheet formatted row by row) alike: no entry is
// refused for its ratio, only for the size it inflates to.
TEST(Package, EntriesAreRefusedForTheirSizeNotForTheirCompressionRatio)
{
    const auto withEntries = [](const char *name, const std::map<std::string, std::string> &entries) {
        const QString path = copyOf("xlsxwriter.xlsx");
        const QString target = QFileInfo(path).absolutePath() + QLatin1Char('/') + QLatin1String(name);
        QFile::rename(path, target);
        int error = 0;
        zip_t *z = zip_open(QFile::encodeName(target).constData(), 0, &error);
        EXPECT_NE(z, nullptr);
        for (const auto &[entry, bytes] : entries) {
            zip_source_t *src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
            EXPECT_GE(zip_file_add(z, entry.c_str(), src, ZIP_FL_OVERWRITE), 0) << entry;
        }
        EXPECT_EQ(zip_close(z), 0);
        return target;
    };
    std::string strings = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (int i = 0; i < 60000; ++i)
        strings += "<si><t>Quarterly figures</t></si>";
    strings += "</sst>";
    const std::string picture(1 << 20, '\0');
    const QString small = withEntries("small.xlsx", {{"xl/sharedStrings.xml", strings}, {"xl/media/image1.png", picture}});
    const std::string large(12 << 20, 'a');
    const QString largePath = withEntries("large.xlsx", {{"xl/media/image1.png", large}});

    const auto stored = ziptest::storedEntries(small);
    for (const char *entry : {"xl/sharedStrings.xml", "xl/media/image1.png"}) {
        const ziptest::StoredEntry &e = stored.at(entry);
        EXPECT_GT(e.size, 100 * e.compressed.size()) << entry << " compresses only " << e.size / e.compressed.size() << ":1";
    }
    Package p;
    ASSERT_TRUE(p.open(small).ok());
    EXPECT_EQ(readEntry(p, "xl/sharedStrings.xml"), strings);
    EXPECT_EQ(readEntry(p, "xl/media/image1.png"), picture);

    const ziptest::StoredEntry largeEntry = ziptest::storedEntries(largePath).at("xl/media/image1.png");
    EXPECT_GT(largeEntry.size, 900 * largeEntry.compressed.size());
    ASSERT_TRUE(p.open(largePath).ok());
    EXPECT_EQ(readEntry(p, "xl/media/image1.png"), large);

    // The same entry past the size one entry may inflate to is refused when it is opened.
    const ooxml::PackageLimits saved = Package::limits();
    ooxml::PackageLimits tight = saved;
    tight.maxEntryBytes = 8 << 20;
    Package::setLimits(tight);
    const Result r = p.open(largePath);
    Package::setLimits(saved);
    EXPECT_EQ(r.code(), Result::TooLarge) << qPrintable(r.message());
    EXPECT_EQ(r.part(), QStringLiteral("xl/media/image1.png"));
}
