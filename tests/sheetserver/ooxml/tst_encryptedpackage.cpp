// Packages encrypted with a password: opened with the right one (or the format's default), refused
// with any other, refused as damaged or beyond the limits without a crash, and saved encrypted
// again so that an independent reader decrypts them. The encrypted fixtures are written at test
// time by data/encrypted_package.py, independently of the code under test, and checked there
// with python3-msoffcrypto-tool.

#include "CompoundBytes.h"
#include "VbaScript.h"
#include "ZipCompare.h"

#include "sheetserver/ooxml/CompoundFile.h"
#include "sheetserver/ooxml/EncryptedPackage.h"
#include "sheetserver/ooxml/Package.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using ooxml::CompoundFile;
using ooxml::Package;
using ooxml::Result;

namespace {

const QString Password = QStringLiteral("Tr0ub4dor&3 ü");

QString fixture(const char *name)
{
    return testenv::dataPath(ZANDREL_TEST_DATA, QString::fromUtf8(name));
}

// Runs the fixture script; its exit code (-1 when it could not run).
int runScript(const QStringList &args, QString *error = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{fixture("encrypted_package.py")} + args);
    if (!p.waitForFinished(120000))
        return -1;
    if (error)
        *error = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The plain workbook encrypted by the script: "agile" (SHA512), "agile-sha1" or "standard".
QString encrypted(const QString &form, const QString &password, const QStringList &extra = {},
                  const QString &plain = fixture("openpyxl.xlsx"))
{
    static int serial = 0;
    const QString out = testenv::makeTempDir() + QStringLiteral("/book%1.xlsx").arg(++serial);
    QStringList args{form == QLatin1String("standard") ? form : QStringLiteral("agile"), plain, out, password};
    if (form == QLatin1String("agile-sha1"))
        args << QStringLiteral("--hash") << QStringLiteral("SHA1");
    QString error;
    EXPECT_EQ(runScript(args + extra, &error), 0) << qPrintable(error);
    return out;
}

// Every entry's bytes, as the package reads them.
std::map<std::string, std::string> contents(Package &p)
{
    std::map<std::string, std::string> out;
    for (const std::string &name : p.entryNames())
        EXPECT_TRUE(p.read(name, out[name])) << name;
    return out;
}

std::map<std::string, std::string> plainContents()
{
    Package plain;
    EXPECT_TRUE(plain.open(fixture("openpyxl.xlsx")));
    return contents(plain);
}

// The encrypted file with one of its container's streams rewritten by `change`.
QString withStream(const QString &path, const QString &stream, const std::function<void(QByteArray &)> &change)
{
    CompoundFile file;
    EXPECT_TRUE(file.read(testenv::readFile(path)));
    QByteArray bytes = file.stream(stream);
    change(bytes);
    EXPECT_TRUE(file.setStream(stream, bytes));
    return testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/changed.xlsx"), file.write());
}

QByteArray agileXml(const QString &path)
{
    CompoundFile file;
    EXPECT_TRUE(file.read(testenv::readFile(path)));
    return file.stream(QStringLiteral("EncryptionInfo")).mid(8);
}

// A copy of the plain fixture with a stored part of random bytes (so that it stays that large
// in the zip) of about `megabytes`.
QString withRandomPart(int megabytes)
{
    const QString plain = testenv::makeTempDir() + QStringLiteral("/large.xlsx");
    EXPECT_TRUE(QFile::copy(fixture("openpyxl.xlsx"), plain));
    QFile::setPermissions(plain, QFile::ReadOwner | QFile::WriteOwner);
    const QString script = QStringLiteral("import os, sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                                          "    z.writestr(zipfile.ZipInfo('xl/media/image1.bin'), os.urandom(int(sys.argv[2]) * 1024 * 1024 + 77),\n"
                                          "               compress_type=zipfile.ZIP_STORED)\n");
    EXPECT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, plain, QString::number(megabytes)}), 0);
    return plain;
}

} // namespace

TEST(EncryptedPackage, OpensWithTheRightOrTheDefaultPasswordOnly)
{
    const auto plain = plainContents();
    const QString defaultPassword = ooxml::DefaultEncryptionPassword.toString();
    for (const QString &form : {QStringLiteral("agile"), QStringLiteral("agile-sha1"), QStringLiteral("standard")}) {
        const QString withPassword = encrypted(form, Password);
        const QString withDefault = encrypted(form, defaultPassword);
        const struct
        {
            QString file;
            QString password;
            Result::Code code;
        } cases[] = {
            {withPassword, Password, Result::Ok},
            {withPassword, QStringLiteral("Tr0ub4dor&3 u"), Result::Encrypted},
            {withPassword, QStringLiteral(""), Result::Encrypted},
            {withPassword, QString(), Result::Encrypted},
            // The default password opens its files whatever password is passed.
            {withDefault, QString(), Result::Ok},
            {withDefault, Password, Result::Ok},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(qPrintable(form + QLatin1Char(' ') + c.password));
            Package p;
            const Result r = p.open(c.file, c.password);
            ASSERT_EQ(r.code(), c.code) << qPrintable(r.message());
            if (c.code == Result::Ok) {
                EXPECT_TRUE(p.isEncrypted());
                EXPECT_EQ(contents(p), plain);
            } else {
                EXPECT_FALSE(p.isOpen());
            }
        }
    }
}

TEST(EncryptedPackage, DamagedOrOutOfBoundsFilesAreRefusedWithTheirReason)
{
    const QString agile = encrypted(QStringLiteral("agile"), Password, {QStringLiteral("--spin"), QStringLiteral("1000")});
    const auto replaceXml = [&](const char *from, const char *to) {
        return withStream(agile, QStringLiteral("EncryptionInfo"), [&](QByteArray &b) { b.replace(from, to); });
    };
    const struct
    {
        const char *what;
        QString file;
        Result::Code code;
        const char *detail;
    } cases[] = {
        {"tampered", encrypted(QStringLiteral("agile"), Password, {QStringLiteral("--tamper")}), Result::CannotDecrypt, "integrity check fails"},
        {"spin count", replaceXml("spinCount=\"1000\"", "spinCount=\"10000001\""), Result::CannotDecrypt, "spin count 10000001"},
        {"certificate", replaceXml("keyEncryptor/password\"><p:", "keyEncryptor/certificate\"><p:"), Result::CannotDecrypt, "certificate"},
        {"cipher", replaceXml("ChainingModeCBC", "ChainingModeCFB"), Result::CannotDecrypt, "cipher not read here"},
        {"not xml", withStream(agile, QStringLiteral("EncryptionInfo"), [](QByteArray &b) { b.truncate(200); }), Result::CannotDecrypt, "not well-formed"},
        {"version", withStream(agile, QStringLiteral("EncryptionInfo"), [](QByteArray &b) { b[0] = 9; }), Result::CannotDecrypt, "version 9.4"},
        {"claims more than it holds", withStream(agile, QStringLiteral("EncryptedPackage"), [](QByteArray &b) { b[2] = 0x7f; }),
         Result::CannotDecrypt, "its stream holds"},
        // Read before any password is tried: bounded before it is read (70 KB of XML elements
        // would parse to far more).
        {"EncryptionInfo past its bound",
         withStream(agile, QStringLiteral("EncryptionInfo"), [](QByteArray &b) { b.insert(b.lastIndexOf("</encryption>"), QByteArray(70000, ' ')); }),
         Result::CannotDecrypt, "the stream \"EncryptionInfo\" holds"},
        {"claims beyond the limit", withStream(agile, QStringLiteral("EncryptedPackage"), [](QByteArray &b) { b[7] = 0x7f; }),
         Result::TooLarge, "claims more than"},
    };
    for (const auto &c : cases) {
        Package p;
        const Result r = p.open(c.file, Password);
        EXPECT_EQ(r.code(), c.code) << c.what << ": " << qPrintable(r.message());
        EXPECT_TRUE(r.message().contains(QLatin1String(c.detail))) << c.what << ": " << qPrintable(r.message());
        EXPECT_FALSE(p.isOpen());
    }
}

// An EncryptedPackage stream stating a size its container cannot hold is damage, in version 3
// and version 4 containers alike: near 2^64, rounding up to whole sectors wrapped to none, and
// the read ran off the end of the stream's sector list. Version 3 counts only the low half of
// a stated size, so a garbage high half over the right low half still opens.
TEST(EncryptedPackage, AStatedSizeTheContainerCannotHoldIsDamage)
{
    using namespace compoundtest;
    const QString version3 = encrypted(QStringLiteral("agile"), Password, {QStringLiteral("--spin"), QStringLiteral("1000")});
    const QString version4 = testenv::makeTempDir() + QStringLiteral("/book.xlsx");
    ASSERT_EQ(vbatest::runScript({QStringLiteral("recast"), version3, version4, QStringLiteral("--version"), QStringLiteral("4")}), QString());
    const QByteArray files[] = {testenv::readFile(version3), testenv::readFile(version4)};
    const QString stream = QStringLiteral("EncryptedPackage");
    CompoundFile container;
    ASSERT_TRUE(container.read(files[0]));
    const std::uint64_t real = std::uint64_t(container.stream(stream).size());
    const struct
    {
        int version;
        std::uint64_t size;
        const char *detail; // empty: opens
    } cases[] = {
        {4, near64(0), "broken chain of stream \"EncryptedPackage\""},
        {4, near64(4094), "broken chain of stream \"EncryptedPackage\""},
        {4, Exp32 - 1, "broken chain of stream \"EncryptedPackage\""},
        {4, Exp32 + real, "broken chain of stream \"EncryptedPackage\""},
        {4, std::uint64_t(files[1].size()) + 1, "broken chain of stream \"EncryptedPackage\""},
        {3, near64(0), "broken chain of stream \"EncryptedPackage\""},
        {3, near64(4094), "broken chain of stream \"EncryptedPackage\""},
        {3, Exp32, "the EncryptedPackage stream is too short"},
        {3, Exp32 + real, ""},
    };
    const auto plain = plainContents();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", stating " << c.size);
        const QString path = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/book.xlsx"),
                                                withStatedSize(files[c.version - 3], stream, c.size));
        Package p;
        const Result r = p.open(path, Password);
        if (*c.detail) {
            EXPECT_EQ(r.code(), Result::CannotDecrypt) << qPrintable(r.message());
            EXPECT_TRUE(r.message().contains(QLatin1String(c.detail))) << qPrintable(r.message());
        } else {
            ASSERT_TRUE(r.ok()) << qPrintable(r.message());
            EXPECT_EQ(contents(p), plain);
        }
    }
}

TEST(EncryptedPackage, SavesEncryptedAgainForAnIndependentReader)
{
    const auto plain = plainContents();
    const struct
    {
        QString form;
        const char *savedAs; // the agile parameters of the saved file
    } cases[] = {
        {QStringLiteral("agile"), "keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\""},
        {QStringLiteral("agile-sha1"), "keyBits=\"128\" hashSize=\"20\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA1\""},
        {QStringLiteral("standard"), "keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.form));
        const QString path = encrypted(c.form, Password);
        const QByteArray original = testenv::readFile(path);
        Package p;
        ASSERT_TRUE(p.open(path, Password));
        const std::string marker = "<!-- a change only the decrypted package shows -->";
        std::string core;
        ASSERT_TRUE(p.read("docProps/core.xml", core));
        p.write("docProps/core.xml", core + marker);
        ASSERT_TRUE(p.save());

        const QByteArray saved = testenv::readFile(path);
        EXPECT_TRUE(saved.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")));
        EXPECT_FALSE(saved.contains("docProps") || saved.contains("worksheet"));
        EXPECT_TRUE(agileXml(path).contains(c.savedAs)) << agileXml(path).constData();
        EXPECT_TRUE(agileXml(path).contains("spinCount=\"100000\""));

        // The independent reader decrypts it with the same password, HMAC checked where it can.
        const QString decrypted = testenv::makeTempDir() + QStringLiteral("/plain.xlsx");
        ASSERT_EQ(runScript({QStringLiteral("decrypt"), path, decrypted, Password}), 0);
        const QString plainPath = testenv::makeTempDir() + QStringLiteral("/plain.xlsx");
        QFile::copy(fixture("openpyxl.xlsx"), plainPath);
        const auto differing = ziptest::differingEntries(plainPath, decrypted);
        EXPECT_EQ(differing.size(), 1u);
        EXPECT_TRUE(differing.count("docProps/core.xml"));
        EXPECT_EQ(runScript({QStringLiteral("decrypt"), path, decrypted, QStringLiteral("wrong")}), 2);

        // We read it back ourselves, from the new file, and a second save draws fresh salts.
        Package again;
        ASSERT_TRUE(again.open(path, Password));
        auto expected = plain;
        expected["docProps/core.xml"] += marker;
        EXPECT_EQ(contents(again), expected);
        again.write("docProps/app.xml", plain.at("docProps/app.xml"));
        const QByteArray firstXml = agileXml(path);
        ASSERT_TRUE(again.save());
        EXPECT_NE(agileXml(path), firstXml);
        EXPECT_NE(testenv::readFile(path), saved);
        EXPECT_NE(testenv::readFile(path), original);
    }
}

TEST(EncryptedPackage, AnUnchangedCopyIsTheEncryptedFileByteForByte)
{
    const QString path = encrypted(QStringLiteral("agile"), Password, {QStringLiteral("--spin"), QStringLiteral("1000")});
    const QString copy = testenv::makeTempDir() + QStringLiteral("/copy.xlsx");
    Package p;
    ASSERT_TRUE(p.open(path, Password));
    ASSERT_TRUE(p.saveAs(copy));
    EXPECT_EQ(testenv::readFile(copy), testenv::readFile(path));
    EXPECT_EQ(p.fileName(), copy);
    // The package now belongs to the copy, still encrypted and still readable.
    p.write("docProps/custom-note.txt", "note");
    ASSERT_TRUE(p.save());
    Package reread;
    ASSERT_TRUE(reread.open(copy, Password));
    std::string note;
    EXPECT_TRUE(reread.read("docProps/custom-note.txt", note));
    EXPECT_EQ(note, "note");
}

TEST(EncryptedPackage, AFileLargerThanAnEntryMayBeIsRefusedBeforeItIsRead)
{
    const QString path = encrypted(QStringLiteral("agile"), Password, {QStringLiteral("--spin"), QStringLiteral("1000")});
    const ooxml::PackageLimits saved = Package::limits();
    ooxml::PackageLimits small = saved;
    small.maxEntryBytes = 4096;
    Package::setLimits(small);
    Package p;
    const Result r = p.open(path, Password);
    Package::setLimits(saved);
    EXPECT_EQ(r.code(), Result::TooLarge) << qPrintable(r.message());
    EXPECT_TRUE(r.message().contains(QStringLiteral("the encrypted file is larger than 4096 bytes"))) << qPrintable(r.message());
}

// A package of many pieces: a workbook with a picture part of 9 MB (random, so it stays that
// large in the zip) in a container with a DIFAT chain, opened and saved encrypted again.
TEST(EncryptedPackage, ALargePackageIsDecryptedAndEncryptedPieceByPiece)
{
    const QString plain = withRandomPart(9);
    Package original;
    ASSERT_TRUE(original.open(plain));
    const auto plainEntries = contents(original);

    for (const QString &form : {QStringLiteral("agile"), QStringLiteral("standard")}) {
        SCOPED_TRACE(qPrintable(form));
        const QString path = encrypted(form, Password, {}, plain);
        Package p;
        ASSERT_TRUE(p.open(path, Password));
        EXPECT_EQ(contents(p), plainEntries);
        std::string core;
        ASSERT_TRUE(p.read("docProps/core.xml", core));
        p.write("docProps/core.xml", core + "<!-- changed -->");
        ASSERT_TRUE(p.save());

        const QString decrypted = testenv::makeTempDir() + QStringLiteral("/plain.xlsx");
        ASSERT_EQ(runScript({QStringLiteral("decrypt"), path, decrypted, Password}), 0);
        const auto differing = ziptest::differingEntries(plain, decrypted);
        EXPECT_EQ(differing.size(), 1u);
        EXPECT_TRUE(differing.count("docProps/core.xml"));
        Package again;
        ASSERT_TRUE(again.open(path, Password));
        std::string picture;
        ASSERT_TRUE(again.read("xl/media/image1.bin", picture));
        EXPECT_TRUE(picture == plainEntries.at("xl/media/image1.bin"));
    }
}

// The encrypted stream changed in place while the file is read, at the moment decryption begins
// (the file's size and times as they were): a byte the reader has not read yet is refused by
// the integrity check; a byte it has read changes nothing, since what the check saw is what is
// decrypted. Either way no changed byte is ever decrypted, and the open writes nothing. The
// standard form, which has no integrity check, reads each byte once as well.
TEST(EncryptedPackage, BytesChangedWhileTheFileIsReadAreNeverDecryptedUnchecked)
{
    const QString plain = withRandomPart(3);
    Package original;
    ASSERT_TRUE(original.open(plain));
    const auto plainEntries = contents(original);
    // The encrypted file of each form, and its EncryptedPackage stream.
    struct Encrypted
    {
        QString path;
        QByteArray file, stream;
    };
    const auto encryptedAs = [&](const QString &form) {
        Encrypted e{encrypted(form, Password, {QStringLiteral("--spin"), QStringLiteral("1000")}, plain), {}, {}};
        e.file = testenv::readFile(e.path);
        CompoundFile container;
        EXPECT_TRUE(container.read(e.file));
        e.stream = container.stream(QStringLiteral("EncryptedPackage"));
        EXPECT_GT(e.stream.size(), 3 << 20);
        return e;
    };
    const Encrypted agile = encryptedAs(QStringLiteral("agile")), standard = encryptedAs(QStringLiteral("standard"));

    const struct
    {
        const char *what;
        const Encrypted &encrypted;
        std::function<std::uint64_t(std::uint64_t read)> at; // the stream offset changed
        Result::Code code;
    } cases[] = {
        {"a byte not read yet", agile, [&](std::uint64_t read) { return read + (std::uint64_t(agile.stream.size()) - read) / 2; },
         Result::CannotDecrypt},
        {"a byte read already", agile, [](std::uint64_t read) { return read / 2; }, Result::Ok},
        // No integrity check in this form, but it too reads each byte once.
        {"standard form, a byte read already", standard, [](std::uint64_t read) { return read / 2; }, Result::Ok},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString &path = c.encrypted.path;
        const QByteArray &file = c.encrypted.file, &stream = c.encrypted.stream;
        testenv::writeFile(path, file);
        QByteArray changed;
        ooxml::EncryptedPackage::setDecryptionHook([&](std::uint64_t read) {
            const std::uint64_t at = c.at(read);
            ASSERT_LT(at + 64, std::uint64_t(stream.size()));
            // Random bytes: 64 of them are found in the file only where the stream holds them.
            const qsizetype where = file.indexOf(stream.mid(qsizetype(at), 64));
            ASSERT_GE(where, 0);
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
            ASSERT_GE(fd, 0);
            struct stat st;
            ASSERT_EQ(::fstat(fd, &st), 0);
            const char flipped = char(file[where] ^ 0x5a);
            EXPECT_EQ(::pwrite(fd, &flipped, 1, off_t(where)), 1);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            EXPECT_EQ(::futimens(fd, times), 0);
            ::close(fd);
            changed = file;
            changed[where] = flipped;
        });
        Package p;
        const Result r = p.open(path, Password);
        ooxml::EncryptedPackage::setDecryptionHook({});
        if (changed.isEmpty()) {
            ADD_FAILURE() << "the stream was not changed";
            continue;
        }
        EXPECT_EQ(r.code(), c.code) << qPrintable(r.message());
        if (c.code == Result::Ok) {
            EXPECT_TRUE(contents(p) == plainEntries); // 3 MB of them: not printed
        } else {
            EXPECT_TRUE(r.message().contains(QLatin1String("integrity check fails"))) << qPrintable(r.message());
            EXPECT_FALSE(p.isOpen());
        }
        EXPECT_TRUE(testenv::readFile(path) == changed);
    }
}
