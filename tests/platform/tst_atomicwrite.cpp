#include "platform/AtomicWrite.h"

#include "support/PlantedLink.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <grp.h>
#include <unistd.h>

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

// ---- A file as private as another --------------------------------------------------------

struct stat statOf(const QString &path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// The temporary file has the access asked for before its first byte, whatever the umask and
// whatever file was at the name (a wider one included), and the committed file keeps it.
TEST(AtomicWriteAccess, TheFileHasTheAccessAskedForFromItsFirstByteWhateverTheUmask)
{
    const std::optional<gid_t> other = testenv::anotherGroupToGive();
    const gid_t group = other.value_or(::getegid());
    for (const mode_t mask : {mode_t(022), mode_t(077)})
        for (const uint mode : {0600u, 0640u, 0664u, 0444u})
            for (const bool oldFile : {false, true}) {
                SCOPED_TRACE(QStringLiteral("umask %1, mode %2%3")
                                 .arg(mask, 3, 8, QLatin1Char('0'))
                                 .arg(mode, 4, 8, QLatin1Char('0'))
                                 .arg(oldFile ? QStringLiteral(", over a file open to all") : QString())
                                 .toStdString());
                const testenv::ScopedUmask umask(mask);
                const QString folder = testenv::makeTempDir(QStringLiteral("access"));
                const QString name = folder + QStringLiteral("/x.bak");
                if (oldFile) {
                    testenv::writeFile(name, "older");
                    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0666), 0);
                }
                platform::AtomicWriter file(name, platform::AtomicWriter::ReplaceLinkAtName);
                ASSERT_TRUE(file.open(platform::FileAccess{mode, uint(::geteuid()), uint(group)})) << file.errorString().toStdString();

                const QStringList temporaries = QDir(folder).entryList({QStringLiteral(".~*")}, QDir::Files | QDir::Hidden);
                ASSERT_EQ(temporaries.size(), 1);
                const struct stat early = statOf(folder + QLatin1Char('/') + temporaries.first());
                EXPECT_EQ(early.st_size, 0);
                EXPECT_EQ(early.st_mode & 07777, mode);
                EXPECT_EQ(early.st_gid, group);

                ASSERT_TRUE(file.write("secret") && file.commit()) << file.errorString().toStdString();
                const struct stat done = statOf(name);
                EXPECT_EQ(done.st_mode & 07777, mode);
                EXPECT_EQ(done.st_gid, group);
                EXPECT_EQ(done.st_uid, ::geteuid());
                EXPECT_EQ(testenv::readFile(name), QByteArray("secret"));
            }
    if (!other)
        GTEST_SKIP() << "no group other than the process's own to give: only the permission bits were checked";
}

// The file of a user who may not give it the group asked for stays the user's group's, and so
// the group's bits go: a group they would let in was never admitted. Run as a user without
// privileges (root's test drops them in a child process for that).
TEST(AtomicWriteAccess, AGroupThatCannotBeGivenTakesItsBitsAlong)
{
    const struct
    {
        uint asked;
        uint expected;
    } cases[] = {{0640, 0600}, {0664, 0604}, {0660, 0600}, {0604, 0604}};
    const bool root = ::geteuid() == 0;
    // Root's group, which nobody without privileges belongs to.
    constexpr gid_t foreign = 0;
    if (!root) {
        gid_t groups[256];
        const int n = ::getgroups(256, groups);
        if (::getegid() == foreign || std::find(groups, groups + std::max(n, 0), foreign) != groups + std::max(n, 0))
            GTEST_SKIP() << "this user belongs to root's group";
    }
    // A folder that the unprivileged writer may write in.
    const testenv::FolderForAnyone anyone;
    ASSERT_FALSE(anyone.path().isEmpty());
    const QString folder = anyone.path();

    for (const auto &c : cases) {
        SCOPED_TRACE(QString::number(c.asked, 8).toStdString());
        const QString name = folder + QStringLiteral("/b%1.bak").arg(c.asked, 0, 8);
        const auto write = [&] {
            platform::AtomicWriter file(name, platform::AtomicWriter::ReplaceLinkAtName);
            return file.open(platform::FileAccess{c.asked, 0, foreign}) && file.write("secret") && file.commit();
        };
        ASSERT_TRUE(root ? testenv::runAsNobody(write) : write());
        const struct stat st = statOf(name);
        EXPECT_NE(st.st_gid, foreign);
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(testenv::readFile(name), QByteArray("secret"));
    }
}

} // namespace
