// The compound-file container, the code project's compression and its password: files made by
// an independent writer (tests/sheetserver/model/data/vbaproject.py) are read; what we write is
// read back by olefile; the compression round-trips awkward inputs.

#include "CompoundBytes.h"
#include "sheetserver/ooxml/CompoundFile.h"
#include "sheetserver/ooxml/VbaPassword.h"
#include "sheetserver/ooxml/VbaProject.h"
#include "support/TestEnv.h"
#include "VbaScript.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace compoundtest;
using ooxml::CompoundFile;

namespace {


QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray projectBin(int version)
{
    const QString path = testenv::makeTempDir() + QStringLiteral("/vbaProject.bin");
    EXPECT_EQ(vbatest::runScript({QStringLiteral("bin"), path, QStringLiteral("--version"), QString::number(version)}), QString());
    return readFile(path);
}

QByteArray srpPattern(int size)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7) & 0xFF);
    return out;
}

QString sha1(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

// A code project as this writer lays it out (512-byte sectors, each chain a run, the directory
// one run): two streams in regular sectors, VBA/__SRP_0 (16 KiB) and VBA/Class1 (8 KiB), the
// others in the mini stream.
struct LaidOut
{
    CompoundFile file;
    QByteArray bytes;

    LaidOut()
    {
        EXPECT_TRUE(file.read(projectBin(3)).ok());
        EXPECT_TRUE(file.setStream(QStringLiteral("VBA/__SRP_0"), srpPattern(16384)));
        EXPECT_TRUE(file.setStream(QStringLiteral("VBA/Class1"), srpPattern(8192)));
        bytes = file.write();
    }
    qsizetype entry(const char *path) const { return entryOffset(bytes, QString::fromLatin1(path)); }
    std::uint32_t start(const char *path) const { return u32At(bytes, entry(path) + 116); }
    // The file with a path's first sector (or mini sector) set to `sector`.
    QByteArray withStart(const char *path, std::uint32_t sector) const
    {
        QByteArray out = bytes;
        putU32(out, entry(path) + 116, sector);
        return out;
    }
    // The file with the FAT's next pointer of `sector` set to `next`.
    QByteArray withNext(std::uint32_t sector, std::uint32_t next) const
    {
        QByteArray out = bytes;
        const qsizetype fatSector = u32At(bytes, 0x4C + 4 * qsizetype(sector / 128));
        putU32(out, (fatSector + 1) * 512 + qsizetype(sector % 128) * 4, next);
        return out;
    }
};

} // namespace

class CompoundVersions : public ::testing::TestWithParam<int>
{
};

TEST_P(CompoundVersions, ReadsStreamsStoragesAndTheirMetadata)
{
    CompoundFile file;
    const ooxml::Result r = file.read(projectBin(GetParam()), QStringLiteral("vbaProject.bin"));
    ASSERT_TRUE(r.ok()) << r.message().toStdString();
    EXPECT_EQ(file.majorVersion(), GetParam());
    QStringList paths = file.streamPaths();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"Form1/f", "Form1/o", "PROJECT", "PROJECTwm", "VBA/Class1", "VBA/Form1", "VBA/Module1",
                                  "VBA/Sheet1", "VBA/ThisWorkbook", "VBA/_VBA_PROJECT", "VBA/__SRP_0", "VBA/dir"}));
    EXPECT_EQ(file.stream(QStringLiteral("Form1/o")), QByteArray());
    // A regular-sector stream and a mini stream, byte for byte; names ignore case.
    EXPECT_EQ(file.stream(QStringLiteral("vba/__srp_0")), srpPattern(5000));
    EXPECT_EQ(file.stream(QStringLiteral("PROJECTwm")), QByteArray("ThisWorkbook\0T\0h\0i\0s\0W\0o\0r\0k\0b\0o\0o\0k\0\0\0\0", 40));
    EXPECT_FALSE(file.hasStream(QStringLiteral("VBA")));
    EXPECT_FALSE(file.hasStream(QStringLiteral("VBA/missing")));

    const auto &root = file.entries()[0];
    EXPECT_EQ(root.clsid[15], 15);
    const auto &vba = file.entries()[file.find(QStringLiteral("VBA"))];
    EXPECT_EQ(vba.modified, 132000000000000000ull);
}

INSTANTIATE_TEST_SUITE_P(Versions, CompoundVersions, ::testing::Values(3, 4));

TEST(CompoundFile, WrittenFileKeepsEveryStreamAndOlefileReadsIt)
{
    CompoundFile file;
    ASSERT_TRUE(file.read(projectBin(4)).ok());
    // A stream big enough for more FAT sectors than the header lists (a DIFAT chain), a mini
    // stream that grows past the cutoff into regular sectors, and one emptied.
    QByteArray big(8 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    ASSERT_TRUE(file.setStream(QStringLiteral("VBA/__SRP_0"), big));
    ASSERT_TRUE(file.setStream(QStringLiteral("VBA/Class1"), srpPattern(4096)));
    ASSERT_TRUE(file.setStream(QStringLiteral("PROJECTwm"), QByteArray()));
    EXPECT_FALSE(file.setStream(QStringLiteral("VBA"), QByteArray("storage")));

    const QByteArray written = file.write();
    CompoundFile again;
    ASSERT_TRUE(again.read(written).ok());
    EXPECT_EQ(again.majorVersion(), 3);
    for (const QString &path : file.streamPaths())
        EXPECT_EQ(again.stream(path), file.stream(path)) << path.toStdString();

    const QString path = testenv::makeTempDir() + QStringLiteral("/written.bin");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(written);
    out.close();
    const QJsonObject dump = QJsonDocument::fromJson(vbatest::runScript({QStringLiteral("dump"), path}).toUtf8()).object();
    ASSERT_FALSE(dump.isEmpty()) << vbatest::runScript({QStringLiteral("dump"), path}).toStdString();
    const QJsonObject streams = dump[QStringLiteral("streams")].toObject();
    EXPECT_EQ(streams.size(), file.streamPaths().size());
    for (const QString &stream : file.streamPaths())
        EXPECT_EQ(streams[stream].toString(), sha1(file.stream(stream))) << stream.toStdString();
    EXPECT_EQ(dump[QStringLiteral("root_clsid")].toString(), QStringLiteral("03020100-0504-0706-0809-0A0B0C0D0E0F"));
    EXPECT_EQ(dump[QStringLiteral("storage_times")].toObject()[QStringLiteral("VBA")].toArray()[1].toString(),
              QStringLiteral("2019-04-17 18:40:00"));
}

// An encrypted package's stream can be far larger than the server wants to hold: it stays in
// the file, is read in pieces, and is written in pieces as it is made.
TEST(CompoundFile, ALargeStreamIsReadInPiecesAndWrittenAsItIsMade)
{
    CompoundFile withDifat;
    ASSERT_TRUE(withDifat.read(projectBin(3)).ok());
    QByteArray big(8 * 1024 * 1024 + 123, '\0');
    for (qsizetype i = 0; i < big.size(); i += 512)
        big[i] = char(i / 512);
    ASSERT_TRUE(withDifat.setStream(QStringLiteral("VBA/__SRP_0"), big));
    const struct
    {
        const char *what;
        QByteArray file;
        QString large;
        QByteArray bytes;
    } cases[] = {
        {"4096-byte sectors", projectBin(4), QStringLiteral("VBA/__SRP_0"), srpPattern(5000)},
        {"512-byte sectors", projectBin(3), QStringLiteral("vba/__srp_0"), srpPattern(5000)},
        {"a DIFAT chain", withDifat.write(), QStringLiteral("VBA/__SRP_0"), big},
        {"in the mini stream", projectBin(3), QStringLiteral("PROJECTwm"), QByteArray("ThisWorkbook\0T\0h\0i\0s\0W\0o\0r\0k\0b\0o\0o\0k\0\0\0\0", 40)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/file.bin"), c.file);
        QFile opened(path);
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        const ooxml::ByteSource source(opened.handle());
        CompoundFile file;
        ASSERT_TRUE(file.read(source, QStringLiteral("file.bin"), c.large).ok());
        CompoundFile whole;
        ASSERT_TRUE(whole.read(c.file).ok());

        // Pieces of odd sizes cross sector boundaries and runs of sectors.
        ASSERT_EQ(file.streamSize(c.large), std::uint64_t(c.bytes.size()));
        QByteArray read;
        for (qsizetype at = 0; at < c.bytes.size();) {
            const qsizetype piece = std::min<qsizetype>(at % 2 ? 777 : 70001, c.bytes.size() - at);
            QByteArray bytes(piece, '\0');
            ASSERT_TRUE(file.readStream(source, c.large, std::uint64_t(at), bytes.data(), std::size_t(piece)));
            read += bytes;
            at += piece;
        }
        EXPECT_TRUE(read == c.bytes);
        char past[2];
        EXPECT_FALSE(file.readStream(source, c.large, std::uint64_t(c.bytes.size()) - 1, past, 2));
        for (const QString &stream : whole.streamPaths()) {
            if (stream.compare(c.large, Qt::CaseInsensitive) != 0) {
                EXPECT_EQ(file.stream(stream), whole.stream(stream)) << stream.toStdString();
            }
        }

        // Written back with the large stream made in pieces and another stream set after it.
        const auto produce = [&](const CompoundFile::Sink &sink) {
            for (qsizetype at = 0; at < c.bytes.size(); at += 3000)
                if (!sink(c.bytes.constData() + at, std::size_t(std::min<qsizetype>(3000, c.bytes.size() - at))))
                    return false;
            return file.setStream(QStringLiteral("PROJECT"), "set after the large stream");
        };
        CompoundFile::MemoryOutput out;
        ASSERT_TRUE(file.write(out, c.large, std::uint64_t(c.bytes.size()), produce));
        CompoundFile again;
        ASSERT_TRUE(again.read(out.bytes).ok());
        EXPECT_TRUE(again.stream(c.large) == c.bytes);
        EXPECT_EQ(again.stream(QStringLiteral("PROJECT")), QByteArray("set after the large stream"));
        for (const QString &stream : whole.streamPaths()) {
            if (stream.compare(c.large, Qt::CaseInsensitive) != 0 && stream != QLatin1String("PROJECT")) {
                EXPECT_EQ(again.stream(stream), whole.stream(stream)) << stream.toStdString();
            }
        }
        // A stream that does not come out at its declared size is refused.
        CompoundFile::MemoryOutput refused;
        EXPECT_FALSE(file.write(refused, c.large, std::uint64_t(c.bytes.size()) + 1, produce));
    }
}

TEST(CompoundFile, BrokenFilesAreRefusedWithAReason)
{
    const QByteArray good = projectBin(3);
    QByteArray loop = good;
    // The directory's first sector, set past the end of the file.
    loop[0x30] = char(0x7F);
    loop[0x31] = char(0x7F);
    QByteArray badShift = good;
    badShift[0x1E] = 10;
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"not a compound file", QByteArray("PK\3\4 a zip, not a compound file").leftJustified(600, '\0')},
        {"truncated", good.left(1024)},
        {"directory past the end", loop},
        {"unknown sector size", badShift},
    };
    for (const auto &c : cases) {
        CompoundFile file;
        const ooxml::Result r = file.read(c.bytes, QStringLiteral("vbaProject.bin"));
        EXPECT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.code(), ooxml::Result::Unreadable) << c.name;
        EXPECT_TRUE(r.message().contains(QStringLiteral("vbaProject.bin"))) << c.name;
    }
}

// Sector chains cost memory only as far as they hold the file's own bytes: a chain that loops,
// or one that runs into sectors another chain (or the directory) has, is refused. Otherwise a
// small file whose many entries all name one long chain reads as many copies of it.
TEST(CompoundFile, ChainsThatLoopOrShareSectorsAreRefused)
{
    const LaidOut laid;
    ASSERT_TRUE(CompoundFile().read(laid.bytes).ok());
    const std::uint32_t srp = laid.start("VBA/__SRP_0"), class1 = laid.start("VBA/Class1");
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *detail;
    } cases[] = {
        {"a chain that loops", laid.withNext(class1 + 3, class1 + 1), "broken chain of stream \"Class1\""},
        {"two streams on one chain", laid.withStart("VBA/Class1", srp), "broken chain of stream"},
        {"a chain that joins another", laid.withNext(class1 + 2, srp + 5), "broken chain of stream"},
        {"a stream on the directory's sectors", laid.withStart("VBA/Class1", u32At(laid.bytes, 0x30)), "broken chain of stream \"Class1\""},
        {"two streams on one mini chain", laid.withStart("PROJECTwm", laid.start("PROJECT")), "broken mini chain of stream"},
    };
    for (const auto &c : cases) {
        CompoundFile file;
        const ooxml::Result r = file.read(c.bytes, QStringLiteral("vbaProject.bin"));
        EXPECT_EQ(r.code(), ooxml::Result::Unreadable) << c.name;
        EXPECT_TRUE(r.message().contains(QLatin1String(c.detail))) << c.name << ": " << qPrintable(r.message());
    }
}

// What a file may cost in memory is bounded before its streams are read; past a bound it is
// refused, naming the stream. The stream left in the file is not bounded.
TEST(CompoundFile, StreamsPastTheCallersBoundsAreRefusedByName)
{
    const LaidOut laid;
    const QString path = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/file.bin"), laid.bytes);
    QFile opened(path);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    const ooxml::ByteSource source(opened.handle());
    const auto bounds = [](std::uint32_t entries, std::uint64_t stream, std::uint64_t total, std::vector<std::pair<QString, std::uint64_t>> named) {
        CompoundFile::Bounds b;
        b.entries = entries;
        b.streamBytes = stream;
        b.totalBytes = total;
        b.named = std::move(named);
        return b;
    };
    const struct
    {
        const char *name;
        CompoundFile::Bounds bounds;
        QString large;
        const char *detail; // empty: read
    } cases[] = {
        {"within every bound", bounds(64, 16384, 64 << 10, {{QStringLiteral("class1"), 8192}}), QString(), ""},
        {"a named stream past its bound", bounds(64, 16384, 64 << 10, {{QStringLiteral("class1"), 8191}}), QString(),
         "the stream \"Class1\" holds 8192 bytes, more than the 8191 read here"},
        {"a stream past the bound of all", bounds(64, 16383, 64 << 10, {}), QString(), "the stream \"__SRP_0\" holds 16384 bytes"},
        {"the large stream is not bounded", bounds(64, 8192, 64 << 10, {{QStringLiteral("__SRP_0"), 1}}), QStringLiteral("VBA/__SRP_0"), ""},
        {"all streams together", bounds(64, 16384, 24000, {}), QString(), "the streams hold more than the 24000 bytes read here"},
        {"the mini stream", bounds(64, 16384, 512, {}), QString(), "the mini stream holds"},
        {"the directory", bounds(8, 16384, 64 << 10, {}), QString(), "the directory holds more than 8 entries"},
    };
    for (const auto &c : cases) {
        CompoundFile file;
        const ooxml::Result r = file.read(source, QStringLiteral("file.bin"), c.large, c.bounds);
        if (!*c.detail) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << qPrintable(r.message());
            EXPECT_EQ(file.stream(QStringLiteral("VBA/Class1")), srpPattern(8192)) << c.name;
        } else {
            EXPECT_EQ(r.code(), ooxml::Result::Unreadable) << c.name;
            EXPECT_TRUE(r.message().contains(QLatin1String(c.detail))) << c.name << ": " << qPrintable(r.message());
        }
    }
}

// A size the file states is checked against what the file can hold before anything is counted
// from it: near 2^64, rounding a size up to whole sectors by adding first wraps to no sectors
// at all, and an empty chain then "covers" any size. Version 3 keeps only the low half of a
// stated size, as its format says, so there a garbage high half still reads.
TEST(CompoundFile, StatedSizesTheFileCannotHoldAreDamage)
{
    const QByteArray files[] = {projectBin(3), projectBin(4)};
    const struct
    {
        int version;
        const char *path; // "" is the root's mini stream
        std::uint64_t size;
        const char *detail; // empty: read, the stream holding `reads` bytes
        qsizetype reads = 0;
    } cases[] = {
        {4, "VBA/__SRP_0", near64(0), "broken chain of stream \"__SRP_0\""},
        {4, "VBA/__SRP_0", near64(7), "broken chain of stream \"__SRP_0\""},
        {4, "VBA/__SRP_0", near64(4094), "broken chain of stream \"__SRP_0\""},
        {4, "VBA/__SRP_0", Exp32 - 1, "broken chain of stream \"__SRP_0\""},
        {4, "VBA/__SRP_0", Exp32, "broken chain of stream \"__SRP_0\""},
        {4, "VBA/__SRP_0", Exp32 + 5000, "broken chain of stream \"__SRP_0\""},
        {4, "VBA/__SRP_0", std::uint64_t(files[1].size()) + 1, "broken chain of stream \"__SRP_0\""},
        {4, "PROJECTwm", near64(0), "broken chain of stream \"PROJECTwm\""},
        {4, "PROJECTwm", 4095, "broken mini chain of stream \"PROJECTwm\""},
        {4, "", near64(0), "broken mini stream chain"},
        {3, "VBA/__SRP_0", near64(0), "broken chain of stream \"__SRP_0\""},
        {3, "VBA/__SRP_0", near64(4094), "broken chain of stream \"__SRP_0\""},
        {3, "VBA/__SRP_0", Exp32 - 1, "broken chain of stream \"__SRP_0\""},
        {3, "VBA/__SRP_0", std::uint64_t(files[0].size()) + 1, "broken chain of stream \"__SRP_0\""},
        {3, "VBA/__SRP_0", Exp32 + 5000, "", 5000},
        {3, "VBA/__SRP_0", Exp32, "", 0},
        {3, "PROJECTwm", near64(0), "broken chain of stream \"PROJECTwm\""},
        {3, "", near64(0), "broken mini stream chain"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", \"" << c.path << "\" stating " << c.size);
        const QString path = QString::fromLatin1(c.path);
        const QByteArray bytes = withStatedSize(files[c.version - 3], path, c.size);
        // Read whole, and with the stream left in the file as an encrypted package's is.
        const QString name = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/file.bin"), bytes);
        QFile opened(name);
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        const ooxml::ByteSource source(opened.handle());
        CompoundFile whole, leftInFile;
        const ooxml::Result results[] = {whole.read(bytes, QStringLiteral("file.bin")),
                                         leftInFile.read(source, QStringLiteral("file.bin"), path)};
        for (const ooxml::Result &r : results) {
            if (*c.detail) {
                EXPECT_EQ(r.code(), ooxml::Result::Unreadable);
                EXPECT_TRUE(r.message().contains(QLatin1String(c.detail))) << qPrintable(r.message());
            } else {
                EXPECT_TRUE(r.ok()) << qPrintable(r.message());
            }
        }
        if (!*c.detail) {
            EXPECT_EQ(whole.stream(path), srpPattern(5000).left(c.reads));
            ASSERT_EQ(leftInFile.streamSize(path), std::uint64_t(c.reads));
            QByteArray read(c.reads, '\0');
            EXPECT_TRUE(leftInFile.readStream(source, path, 0, read.data(), std::size_t(read.size())));
            EXPECT_EQ(read, whole.stream(path));
        }
    }
}

// A module's stream that cannot be read whole leaves the project damaged: refused with the
// stream named, never read as an empty module that a change elsewhere would save as such.
TEST(VbaProject, AModuleStreamThatCannotBeReadWholeRefusesTheProject)
{
    for (const int version : {3, 4}) {
        const QByteArray good = projectBin(version);
        ooxml::VbaProject project;
        ASSERT_TRUE(project.read(good, QStringLiteral("vbaProject.bin")));
        const struct
        {
            std::uint64_t size;
            const char *detail;
        } cases[] = {
            {near64(0), "broken chain of stream \"Module1\""},
            {near64(7), "broken chain of stream \"Module1\""},
            {Exp32 + 100, version == 3 ? "the stream of module \"Module1\" ends before its source" : "broken chain of stream \"Module1\""},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", stating " << c.size);
            const ooxml::Result r = project.read(withStatedSize(good, QStringLiteral("VBA/Module1"), c.size), QStringLiteral("vbaProject.bin"));
            EXPECT_EQ(r.code(), ooxml::Result::Unreadable);
            EXPECT_EQ(r.part(), QStringLiteral("vbaProject.bin"));
            EXPECT_TRUE(r.message().contains(QLatin1String(c.detail))) << qPrintable(r.message());
        }
    }
}

// A project's reading has bounds of its own, far above real projects (a few hundred modules,
// some megabytes): a directory padded with entries that no storage reaches, or a file past the
// size bound, is refused with the bound named.
TEST(VbaProject, AProjectPastItsBoundsIsRefusedNamingTheBound)
{
    const auto padded = [](int unreached) {
        const QString path = testenv::makeTempDir() + QStringLiteral("/vbaProject.bin");
        EXPECT_EQ(vbatest::runScript({QStringLiteral("bin"), path, QStringLiteral("--version"), QStringLiteral("4"),
                                      QStringLiteral("--unreached"), QString::number(unreached)}),
                  QString());
        return readFile(path);
    };
    ooxml::VbaProject project;
    const ooxml::Result within = project.read(padded(60000), QStringLiteral("vbaProject.bin"));
    EXPECT_TRUE(within.ok()) << qPrintable(within.message());
    EXPECT_EQ(project.modules().size(), 5u);

    const ooxml::Result entries = project.read(padded(70000), QStringLiteral("vbaProject.bin"));
    EXPECT_EQ(entries.message(), QStringLiteral("vbaProject.bin: offset 48: the directory holds more than 65536 entries"));

    QByteArray large = projectBin(3);
    large.resize(qsizetype(64 << 20) + 1);
    const ooxml::Result size = project.read(large, QStringLiteral("vbaProject.bin"));
    EXPECT_EQ(size.message(), QStringLiteral("vbaProject.bin: the file holds 67108865 bytes, more than the 67108864 read here"));
}

TEST(VbaCompression, DecompressesTheFormatsWorkedExample)
{
    const QByteArray compressed = QByteArray::fromHex(
        "012FB00023616161626364658266007061676869 6A013808616B6C00206D6E6F700671027004007273747576107778797A002C");
    EXPECT_EQ(ooxml::vba::decompress(compressed), QByteArray("#aaabcdefaaaaghijaaaaaklaaamnopqaaaaaaaaaaaarstuvwxyzaaa"));
}

TEST(VbaCompression, RoundTripsAwkwardInputs)
{
    QByteArray text;
    while (text.size() < 20000)
        text += "    MsgBox \"Line " + QByteArray::number(text.size()) + "\" & Acme.Name\r\n";
    QByteArray random(3 * 4096, '\0');
    QRandomGenerator rng(42);
    for (char &c : random)
        c = char(rng.bounded(256));
    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("x")},
        {"one full chunk of one byte", QByteArray(4096, 'a')},
        {"a chunk and one byte", QByteArray(4097, 'a')},
        {"long runs", QByteArray(5000, 'a') + QByteArray(300, 'b') + QByteArray(9000, 'a')},
        {"repeating pattern", QByteArray("abc").repeated(3000)},
        {"source text over several chunks", text},
        {"incompressible whole chunks", random},
        {"incompressible, then text", random.left(4096) + text.left(5000)},
        {"binary with nulls", QByteArray(100, '\0') + random.left(1000) + QByteArray(100, '\0')},
    };
    for (const auto &c : cases) {
        const QByteArray packed = ooxml::vba::compress(c.data);
        EXPECT_EQ(ooxml::vba::decompress(packed), c.data) << c.name;
    }
    // Text shrinks; incompressible chunks go raw rather than growing.
    EXPECT_LT(ooxml::vba::compress(text).size(), text.size() / 2);
    EXPECT_EQ(ooxml::vba::compress(random).size(), 1 + 3 * 4098);
}

TEST(VbaCompression, MalformedContainersAreRefused)
{
    const struct
    {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"wrong signature", QByteArray::fromHex("02 03B0 00 61 62 63")},
        {"chunk without its signature bits", QByteArray::fromHex("01 0380 00 61 62 63")},
        {"copy before the chunk's start", QByteArray::fromHex("01 03B0 01 0010")},
        {"cut inside a copy token", QByteArray::fromHex("01 03B0 02 61 00")},
        {"a copy past the chunk's 4096 bytes", QByteArray::fromHex("01 03B0 02 61 FF0F")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ooxml::vba::decompress(c.data), std::nullopt) << c.name;
}

TEST(VbaPassword, OnlyAWellFormedHashOfThePasswordMatches)
{
    // The writer's hash structure, with a salt and a hash that both hold 0x00 bytes.
    const QString path = testenv::makeTempDir() + QStringLiteral("/vbaProject.bin");
    ASSERT_EQ(vbatest::runScript({QStringLiteral("bin"), path, QStringLiteral("--password"), QStringLiteral("Sesam")}), QString());
    CompoundFile file;
    ASSERT_TRUE(file.read(readFile(path), QStringLiteral("vbaProject.bin")));
    QByteArray stored;
    for (const QByteArray &line : file.stream(QStringLiteral("PROJECT")).split('\n'))
        if (line.startsWith("DPB="))
            stored = ooxml::vba::decryptValue(line.mid(4).trimmed().replace('"', "")).value_or(QByteArray());
    ASSERT_EQ(stored.size(), 29);
    const auto hash = ooxml::vba::readPasswordHash(stored);
    ASSERT_TRUE(hash);
    EXPECT_TRUE(hash->salt.contains('\0'));
    EXPECT_TRUE(hash->hash.contains('\0'));

    const auto changed = [&](int at, char value) {
        QByteArray data = stored;
        data[at] = value;
        return data;
    };
    // Byte 1 holds the salt's four bits and the first four of the hash's.
    const char saltBits = stored[1];
    const struct
    {
        const char *name;
        QByteArray data;
        const char *password;
        bool matches;
    } cases[] = {
        {"the password", stored, "Sesam", true},
        {"another password", stored, "sesam", false},
        {"no password", QByteArray(1, '\0'), "", false},
        {"the plain-text form", QByteArray("Sesam", 6), "Sesam", false},
        {"cut short", stored.left(28), "Sesam", false},
        {"no terminator", changed(28, '\x02'), "Sesam", false},
        {"a stored 0x01 read as itself", changed(1, char(saltBits | 0x0F)), "Sesam", false},
        {"a byte said to be 0x00 that is not 0x01", changed(1, char(saltBits & ~0x0F)), "Sesam", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ooxml::vba::passwordMatches(c.data, QByteArrayView(c.password)), c.matches) << c.name;
}
