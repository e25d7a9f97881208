// The run thread's own pieces that need no server: the shared file list and its events.

#include "engine/officeThread.h"

#include <gtest/gtest.h>

TEST(OfficeThreadFileList, keepsNamesSortedWithoutDuplicates)
{
    TSortedFileList list;
    EXPECT_TRUE(list.Add(QStringLiteral("/d/b.xlsx")));
    EXPECT_TRUE(list.Add(QStringLiteral("/d/A.xlsx")));
    EXPECT_TRUE(list.Add(QStringLiteral("/d/a.xlsx")));
    EXPECT_FALSE(list.Add(QStringLiteral("/d/b.xlsx")));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Strings(0), QStringLiteral("/d/A.xlsx"));
    EXPECT_EQ(list.Strings(1), QStringLiteral("/d/a.xlsx"));
    EXPECT_EQ(list.Strings(2), QStringLiteral("/d/b.xlsx"));
    list.Delete(0);
    EXPECT_EQ(list.Strings(0), QStringLiteral("/d/a.xlsx"));
}
