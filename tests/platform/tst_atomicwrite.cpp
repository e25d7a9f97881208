#include "platform/AtomicWrite.h"

#include "support/PlantedLink.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerGroup = kOwnerOnly | QFileDevice::ReadGroup;
// The mode bits, without Qt's extra ones for the current user.
constexpr QFileDevice::Permissions kAnyone = QFileDevice::Permissions::fromInt(0x7077);

struct Case
{
    const char *name;
    bool fullDisk; // the folder is a 16 KiB file system
    const char *target; // below the folder
    QByteArray old; // the target's content before; null: no target
    QFileDevice::Permissions oldPermissions;
    QByteArray bytes;
    QFileDevice::Permissions permissions; // asked for; empty: the writer's default
    const char *error; // empty: the write succeeds
    QFileDevice::Permissions expectedPermissions; // empty: not checked
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class AtomicWrite : public ::testing::TestWithParam<Case>
{
};

TEST_P(AtomicWrite, ReplacesWholeOrNotAtAll)
{
    const Case &c = GetParam();
    std::optional<testenv::SmallDisk> disk;
    QString folder = testenv::makeTempDir();
    if (c.fullDisk) {
        disk.emplace(16 * 1024);
        if (!disk->mounted())
            GTEST_SKIP() << "cannot mount a small file system here";
        folder = disk->path();
    }
    const QString target = folder + QLatin1Char('/') + QLatin1String(c.target);
    if (!c.old.isNull()) {
        testenv::writeFile(target, c.old);
        QFile::setPermissions(target, c.oldPermissions);
    }

    QString error;
    const bool written = platform::writeFileAtomically(target, c.bytes, &error, c.permissions);

    EXPECT_EQ(written, !*c.error);
    EXPECT_EQ(error, QLatin1String(c.error));
    if (written) {
        EXPECT_EQ(testenv::readFile(target), c.bytes);
    } else if (!c.old.isNull()) {
        EXPECT_EQ(testenv::readFile(target), c.old);
    } else {
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    if (c.expectedPermissions) {
        EXPECT_EQ(QFileInfo(target).permissions() & kAnyone, c.expectedPermissions);
    }
    // No temporary file stays behind, whatever happened.
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, !QFileInfo::exists(target) ? QStringList() : QStringList{QFileInfo(target).fileName()});
}

const QByteArray kBig(64 * 1024, 'n');
// Less than a write buffer, more than the 12 KiB the old file leaves free: a buffered writer
// would only find out at the final flush.
const QByteArray kBuffered(14 * 1024, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicWrite,
    ::testing::Values(
        Case{"NewFile", false, "a.txt", QByteArray(), {}, "new", {}, "", {}},
        Case{"ReplacesKeepingThePermissions", false, "a.txt", "old", kOwnerGroup, kBig, {}, "", kOwnerGroup},
        Case{"GivenPermissions", false, "a.txt", "old", kOwnerGroup, "new", kOwnerOnly, "", kOwnerOnly},
        Case{"FullDiskKeepsTheOldFile", true, "a.txt", "old", kOwnerOnly, kBuffered, {}, "No space left on device", {}},
        Case{"FullDiskNewFile", true, "a.txt", QByteArray(), {}, kBig, {}, "No space left on device", {}},
        Case{"MissingFolder", false, "none/a.txt", QByteArray(), {}, "new", {}, "No such file or directory", {}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A link at the name is followed to its end by default (the files a user names); with
// ReplaceLinkAtName the new file takes the link's own place and the link's target stays byte
// for byte as it was (a dangling link's stays absent). A folder where the file would go is an
// error either way, and no temporary file stays behind anywhere.
TEST(AtomicWriteLinks, ALinkAtTheNameIsFollowedOrReplacedAsAsked)
{
    using platform::AtomicWriter;
    using testenv::LinkKind;
    const auto noTemporaryIn = [](const QString &folder) {
        return QDir(folder).entryList({QStringLiteral(".~*")}, QDir::AllEntries | QDir::Hidden | QDir::System).isEmpty();
    };
    for (const AtomicWriter::Options options : {AtomicWriter::Options(AtomicWriter::FollowLinks),
                                                AtomicWriter::Options(AtomicWriter::ReplaceLinkAtName)}) {
        const bool replace = options.testFlag(AtomicWriter::ReplaceLinkAtName);
        for (const LinkKind kind : testenv::kLinkKinds) {
            SCOPED_TRACE(std::string(testenv::linkKindName(kind)) + (replace ? ", replaced" : ", followed"));
            const QString folder = testenv::makeTempDir(QStringLiteral("books"));
            const QString name = folder + QStringLiteral("/x.bak");
            const testenv::PlantedLink link(kind, name);
            ASSERT_TRUE(link.planted());

            QString error;
            EXPECT_TRUE(platform::writeFileAtomically(name, "new", &error, {}, options)) << error.toStdString();

            EXPECT_EQ(QFileInfo(name).isSymLink(), !replace);
            EXPECT_EQ(testenv::readFile(name), QByteArray("new"));
            if (replace)
                EXPECT_TRUE(link.targetUntouched());
            else
                EXPECT_EQ(testenv::readFile(link.target()), QByteArray("new"));
            EXPECT_TRUE(noTemporaryIn(folder));
            EXPECT_TRUE(noTemporaryIn(QFileInfo(link.target()).absolutePath()));
        }
        // A folder at the name, and a link to a folder: the link is replaced when asked, the
        // folder itself never.
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(linked ? "link to a folder" : "folder") + (replace ? ", replaced" : ", followed"));
            const QString folder = testenv::makeTempDir(QStringLiteral("books"));
            const QString name = folder + QStringLiteral("/x.bak");
            const QString inPlace = linked ? testenv::makeTempDir(QStringLiteral("outside")) : name;
            QDir().mkpath(inPlace);
            if (linked) {
                ASSERT_TRUE(testenv::makeLink(LinkKind::Absolute, name, inPlace));
            }

            QString error;
            const bool written = platform::writeFileAtomically(name, "new", &error, {}, options);

            EXPECT_EQ(written, linked && replace);
            EXPECT_EQ(error, written ? QString() : QStringLiteral("Is a directory"));
            EXPECT_TRUE(QFileInfo(inPlace).isDir());
            EXPECT_TRUE(QDir(inPlace).isEmpty());
            EXPECT_EQ(QFileInfo(name).isFile(), written);
            EXPECT_TRUE(noTemporaryIn(folder));
        }
    }
}

} // namespace
