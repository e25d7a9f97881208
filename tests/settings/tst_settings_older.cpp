// Settings files of the older layouts: numbered-element XML with obscured passwords, and
// binary component streams.

#include "tst_settings_support.h"

#include "platform/Paths.h"
#include "settings/SettingsOlderXml.h"

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

class OlderSettings : public ::testing::Test
{
protected:
    void SetUp() override { registerOnce(); }
};

} // namespace

// Known answers made with an independent Blowfish (OpenSSL's, 8-bit feedback done by hand).
TEST(OlderPasswords, KnownAnswersOfBothReadings)
{
    struct Case
    {
        const char *obscured;
        QString plain;
        bool singleByte;
    };
    const Case cases[] = {
        {"JNyIrCuxX/0shYSh", QStringLiteral("secret"), false},
        {"J6/IwRilAlO4aLuCAl6i7TyM", QStringLiteral("pässwört€"), false},
        {"fxvLCsXk", QStringLiteral("secret"), true},
        {"fEmPYz2dz7Zo", QStringLiteral("pässwört€"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.obscured);
        EXPECT_EQ(unobscureOlderPassword(QLatin1String(c.obscured)), c.plain);
        EXPECT_EQ(obscureOlderPassword(c.plain, c.singleByte), QLatin1String(c.obscured));
    }
    EXPECT_EQ(unobscureOlderPassword(QString()), QString());
    EXPECT_EQ(unobscureOlderPassword(QStringLiteral("not base64!")), QString());
}

TEST_F(OlderSettings, MinimalXmlGivesTheDefaults)
{
    Owned s;
    s->loadFromFile(dataFile(QStringLiteral("older_minimal.zdx")));
    EXPECT_EQ(s->Version, 0);
    EXPECT_EQ(s->getStartFolder(), "/data/old");
    EXPECT_EQ(s->FileType, "*.xls*");
    EXPECT_TRUE(s->Search_Subdir);
    EXPECT_EQ(s->FileMode, 0);
    EXPECT_TRUE(s->Backup);
    EXPECT_EQ(s->ISOIncrement, "0.1");
    EXPECT_EQ(s->RestartDocCount, 100);
    EXPECT_EQ(s->Ranges, 1);
    EXPECT_TRUE(s->DisableAddins);
    EXPECT_TRUE(s->SkipIfIdentical);
    EXPECT_EQ(s->ReplaceHighlightColor, 65535);
    EXPECT_FALSE(s->ProcessHidden);
    ASSERT_EQ(s->lineCount(), 1);
    EXPECT_EQ(s->line(0)->Search_Box, "cat");
    EXPECT_EQ(s->line(0)->Replace_Box, "dog");
    EXPECT_EQ(s->line(0)->Ranges, 1);
    EXPECT_TRUE(s->line(0)->SkipIfIdentical);
}

TEST_F(OlderSettings, FullXmlWithObscuredPasswords)
{
    // The file names no log level, so the one in force is saved again: the golden one's.
    const testenv::ScopedLogLevel level(::llNone);
    Owned s;
    s->loadFromFile(dataFile(QStringLiteral("older_full.zdx")));
    EXPECT_EQ(s->Version, 0); // its element is "AllowAlerts", which holds no number
    EXPECT_TRUE(s->AllowAlerts);
    EXPECT_EQ(s->getStartFolder(), "/data/old & new");
    EXPECT_EQ(s->FileType, "*.xlsm");
    EXPECT_FALSE(s->Search_Subdir);
    EXPECT_TRUE(s->RetainFileDates);
    EXPECT_EQ(s->Password, "pässwört€");
    EXPECT_EQ(s->UnprotectPassword, "secret");
    EXPECT_FALSE(s->PasswordEncrypted);
    EXPECT_EQ(s->FileMode, 1);
    EXPECT_TRUE(s->CheckFromFile);
    EXPECT_EQ(s->EditFromFileName, "/data/lines.csv");
    EXPECT_EQ(s->ListFileName, "/data/list.txt");
    EXPECT_EQ(s->ListOfFiles, "/data/a.xlsx");
    EXPECT_FALSE(s->Backup);
    EXPECT_EQ(s->ISOName, "Revision");
    EXPECT_EQ(s->ISOIncrement, "2");
    EXPECT_EQ(s->RestartDocCount, 100); // a bad value reads as the default
    EXPECT_EQ(s->AppVersion, 12);
    EXPECT_EQ(s->AutoKillSeconds, 45);
    EXPECT_EQ(s->ExeLocation, "/opt/sheets/sheetserver");
    EXPECT_EQ(s->Ranges, 8); // look-in type 3 without Ranges: Headers
    EXPECT_TRUE(s->Match_Case);
    EXPECT_TRUE(s->Whole_Word);
    EXPECT_TRUE(s->LongestFirst);
    EXPECT_EQ(s->SearchType, 1);
    EXPECT_TRUE(s->Prompt);
    EXPECT_TRUE(s->MatchByte);
    EXPECT_TRUE(s->ReadOnly);
    EXPECT_EQ(s->Highlight, 2);
    EXPECT_TRUE(s->LinkReport);
    EXPECT_TRUE(s->KeepVisible);
    EXPECT_FALSE(s->SkipIfIdentical);
    EXPECT_TRUE(s->AcceptRevisions);
    EXPECT_EQ(s->getRestartFileName(), "/data/half.xlsx");
    EXPECT_FALSE(s->DisableAddins);
    EXPECT_TRUE(s->PreventOverlap);
    EXPECT_EQ(s->ReplaceHighlightColor, 255);
    EXPECT_TRUE(s->RetainLastAccess);
    EXPECT_EQ(s->StartDate, 45000);
    EXPECT_EQ(s->EndDate, 45100.5);
    EXPECT_EQ(s->StartTime, 0.25);
    EXPECT_EQ(s->EndTime, 0.75);
    EXPECT_TRUE(s->HasStartDate && s->HasEndDate && s->HasStartTime && s->HasEndTime);
    EXPECT_TRUE(s->ProcessHidden);

    ASSERT_EQ(s->lineCount(), 2); // the second stands deeper in the document
    const TSearchLineBase *first = s->line(0);
    EXPECT_EQ(first->Search_Box, "[Sheet1]a<b>");
    EXPECT_EQ(first->Replace_Box, "x\ry");
    EXPECT_EQ(first->Ranges, 4);
    EXPECT_TRUE(first->Match_Case && first->Whole_Word && first->Prompt && first->MatchByte);
    EXPECT_EQ(first->Highlight, 1);
    EXPECT_FALSE(first->SkipIfIdentical);
    EXPECT_EQ(first->ReplaceHighlightColor, 12);
    EXPECT_EQ(s->line(1)->Ranges, 24);
    EXPECT_EQ(s->line(1)->SearchType, searchTressel);

    // Saved again, the passwords are plain text of the current layout.
    const QString path = testenv::makeTempDir() + QStringLiteral("/resaved.zdx");
    s->saveToFile(path);
    const QByteArray text = testenv::readFile(path);
    const QString golden = dataFile(QStringLiteral("older_full_resaved.zdx"));
    if (qEnvironmentVariableIsSet("ZANDREL_UPDATE_GOLDEN"))
        testenv::writeFile(golden, text);
    EXPECT_EQ(withoutComment(text), withoutComment(testenv::readFile(golden)));
    EXPECT_TRUE(text.contains("<Password>pässwört€</Password>"));
    EXPECT_TRUE(text.contains("<UnprotectPassword>secret</UnprotectPassword>"));
    EXPECT_TRUE(text.contains("<PasswordEncrypted>False</PasswordEncrypted>"));
    Owned back;
    back->loadFromFile(path);
    EXPECT_TRUE(s->Equals(back.get()));
}

TEST_F(OlderSettings, StreamOfVersion2)
{
    Owned s;
    s->loadFromFile(dataFile(QStringLiteral("stream_v2.zdx"))); // signature in lower case
    EXPECT_EQ(s->Version, 2);
    EXPECT_EQ(s->getStartFolder(), "/data/old");
    EXPECT_EQ(s->FileType, "*.xls");
    EXPECT_FALSE(s->Search_Subdir);
    EXPECT_TRUE(s->RetainFileDates);
    EXPECT_EQ(s->Password, "pw é");
    EXPECT_TRUE(s->CheckFromFile);
    EXPECT_EQ(s->EditFromFileName, "/data/lines.txt");
    EXPECT_EQ(s->Ranges, 8);
    EXPECT_TRUE(s->Match_Case);
    EXPECT_FALSE(s->Whole_Word);
    EXPECT_EQ(s->ListFileName, "");
    EXPECT_EQ(s->FileMode, 0);
    EXPECT_FALSE(s->Backup);
    EXPECT_EQ(s->ISOName, "");
    EXPECT_EQ(s->ISOIncrement, "");
    EXPECT_EQ(s->Highlight, 0);
    ASSERT_EQ(s->lineCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const TSearchLineBase *l = s->line(i);
        EXPECT_FALSE(l->MatchByte);
        EXPECT_EQ(l->SearchType, 0);
        EXPECT_FALSE(l->Prompt);
        EXPECT_TRUE(l->SkipIfIdentical);
    }
    EXPECT_EQ(s->line(0)->Ranges, 2);
    EXPECT_EQ(s->line(1)->Ranges, 1);
    EXPECT_EQ(s->line(1)->Search_Box, "a");
    EXPECT_TRUE(s->line(1)->Whole_Word);
}

TEST_F(OlderSettings, StreamValuesInsideABinaryValue)
{
    Owned plain;
    plain->loadFromFile(dataFile(QStringLiteral("stream_v2.zdx")));
    Owned wrapped;
    wrapped->loadFromFile(dataFile(QStringLiteral("stream_v2_binary.zdx")));
    EXPECT_TRUE(plain->Equals(wrapped.get()));
    EXPECT_EQ(wrapped->lineCount(), 2);
}

TEST_F(OlderSettings, StreamOfVersion11)
{
    Owned s;
    s->loadFromFile(dataFile(QStringLiteral("stream_v11.zdx")));
    EXPECT_EQ(s->Version, 11);
    EXPECT_EQ(s->ListFileName, "/data/list.txt");
    EXPECT_EQ(s->FileMode, 1);
    EXPECT_TRUE(s->Backup);
    EXPECT_EQ(s->ISOName, "Revision");
    EXPECT_EQ(s->ISOIncrement, "0.5");
    EXPECT_EQ(s->Highlight, 2);
    EXPECT_EQ(s->SearchType, 0);
    EXPECT_TRUE(s->SkipIfIdentical);
    ASSERT_EQ(s->lineCount(), 2);
    const TSearchLineBase *first = s->line(0);
    EXPECT_EQ(first->Replace_Box, "dog\rhouse");
    EXPECT_TRUE(first->MatchByte);
    EXPECT_EQ(first->Ranges, 0x18);
    EXPECT_EQ(first->SearchType, 2);
    EXPECT_TRUE(first->Prompt);
    EXPECT_EQ(first->Highlight, 1);
    EXPECT_FALSE(first->SkipIfIdentical);
    EXPECT_EQ(s->line(1)->Search_Box, QString(300, u'x'));
    EXPECT_EQ(s->line(1)->Replace_Box, "日本");
}

TEST_F(OlderSettings, DamagedStreamsLeaveTheObjectAsItWas)
{
    struct Case
    {
        const char *file;
        const char *error;
    };
    const Case cases[] = {
        {"stream_truncated.zdx", "unexpected end of the stream"},
        {"stream_lying_length.zdx", "a length of 2147483632 where"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Owned s;
        fillEverything(s.get());
        std::unique_ptr<TSettings> before(static_cast<TSettings *>(s->Clone()));
        try {
            s->loadFromFile(dataFile(QLatin1String(c.file)));
            ADD_FAILURE() << "no exception";
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Invalid settings stream at offset ")) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.error))) << e.what();
        }
        EXPECT_TRUE(before->Equals(s.get()));
        EXPECT_EQ(s->lineCount(), 3);
    }
}

TEST_F(OlderSettings, StreamsOfUnknownVersionsOrClassesAreRefused)
{
    const QString dir = testenv::makeTempDir();
    // Version 12 where 11 is the newest.
    QByteArray v12 = testenv::readFile(dataFile(QStringLiteral("stream_v11.zdx")));
    const qsizetype at = v12.indexOf("\x09TSettings\x02\x0b");
    ASSERT_GT(at, 0);
    v12[at + 11] = 12;
    testenv::writeFile(dir + "/v12.zdx", v12);
    Owned s;
    EXPECT_THROW(s->loadFromFile(dir + "/v12.zdx"), std::exception);

    QByteArray other = testenv::readFile(dataFile(QStringLiteral("stream_v2.zdx")));
    other.replace("\x0bTSearchLine\x00\x0bTSearchLine", QByteArray("\x0bTFileSearch\x00\x0bTSearchLine", 25));
    testenv::writeFile(dir + "/other.zdx", other);
    EXPECT_THROW(s->loadFromFile(dir + "/other.zdx"), std::exception);
    EXPECT_EQ(s->lineCount(), 0);
}
