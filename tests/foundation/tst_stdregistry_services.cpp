/*
 * Tests registry helpers on an in-memory store: reads that fall back to a default and can delete
 * the value they read, freeing a registry object while removing its key once it is empty, and
 * reading and restoring file times. Each test builds its own MemoryRegistryStore and shares it
 * between TRegistry objects to check what was stored.
 */
#include "foundation/core/StdRegistry.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

TEST(StdRegistryValues, WrongTypeGivesDefaultAndIsStillDeleted)
{
    auto store = std::make_shared<platform::MemoryRegistryStore>();
    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Velmora\\Zandrel"), true));
    reg.WriteString(QStringLiteral("CurrentTip"), QStringLiteral("seven"));
    reg.WriteString(QStringLiteral("Language"), QStringLiteral("FR"));

    // "seven" is not an integer, so the default 4 comes back, and the true flag still deletes the
    // value.
    EXPECT_EQ(RegReadIntegerDef(reg, QStringLiteral("CurrentTip"), 4, true), 4);
    EXPECT_FALSE(reg.ValueExists(QStringLiteral("CurrentTip")));
    // With false as the last argument the stored string is returned. The call for ShowTips shows
    // that a missing value also gives the default.
    EXPECT_EQ(RegReadStringDef(reg, QStringLiteral("Language"), QString(), false), QStringLiteral("FR"));
    EXPECT_TRUE(RegReadBoolDef(reg, QStringLiteral("ShowTips"), true, true));
}

TEST(StdRegistryValues, EmptiedKeyIsPrunedButNotOneStillInUse)
{
    auto store = std::make_shared<platform::MemoryRegistryStore>();
    const QString key = QStringLiteral("SOFTWARE\\Velmora\\Zandrel");
    // Both passes use the same store and key. In the first pass the key's only value is deleted by
    // the read, so the key is empty, while in the second pass "Other" keeps it in use.
    for (bool keepOne : {false, true}) {
        auto reg = std::make_unique<TRegistry>(store);
        ASSERT_TRUE(reg->OpenKey(key, true));
        reg->WriteString(QStringLiteral("RecentFiles"), QStringLiteral("a.zdx"));
        if (keepOne)
            reg->WriteInteger(QStringLiteral("Other"), 1);
        EXPECT_EQ(RegReadStringDef(*reg, QStringLiteral("RecentFiles"), QString(), true), QStringLiteral("a.zdx"));
        // The helper takes the owning pointer by reference and resets it, which the next line
        // checks.
        RegFreeDeleteIfEmpty(reg, true, key);
        EXPECT_EQ(reg, nullptr);
        // A fresh registry over the same store shows whether the key survived.
        TRegistry check(store);
        EXPECT_EQ(check.KeyExists(key), keepOne) << keepOne;
    }
}

TEST(StdRegistryFileTimes, FoldersHiddenAndMissingFilesAreNotFound)
{
    const QString dir = testenv::makeTempDir();
    const QString hidden = testenv::writeFile(dir + QStringLiteral("/.hidden.xlsx"), "x");
    platform::FileTimes times;
    // A folder, a file whose name starts with a dot, and a path that does not exist all report
    // failure.
    EXPECT_FALSE(GetFileDateTime(dir, times));
    EXPECT_FALSE(GetFileDateTime(hidden, times));
    EXPECT_FALSE(GetFileDateTime(dir + QStringLiteral("/missing.xlsx"), times));
}

TEST(StdRegistryFileTimes, RoundTripKeepsTimes)
{
    const QString file = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/book.xlsx"), "x");
    platform::FileTimes saved;
    ASSERT_TRUE(GetFileDate(file, saved));
    // Rewriting the file moves its modification time, so the restore below has a real change to
    // undo.
    testenv::writeFile(file, "changed"); // moves the modification time
    ASSERT_TRUE(SetFileDate(file, saved));
    platform::FileTimes now;
    ASSERT_TRUE(GetFileDate(file, now));
    EXPECT_EQ(now.lastWrite, saved.lastWrite);
    EXPECT_EQ(now.lastAccess, saved.lastAccess);
}
