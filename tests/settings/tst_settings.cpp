// Settings classes: defaults, setters, name tables, registration; the current file layout.

#include "tst_settings_support.h"

#include "foundation/core/DataFileLocator.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/Obscure.h"
#include "foundation/core/SerializableLog.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/XmlDocument.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"
#include "settings/SettingsSharePoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace settingstest;

namespace {

// Where the untitled document is kept: the user's folder, beside the samples and languages.
QString userFolder()
{
    return TAppInfo::myDocuments() + GetCompanyNameHook() + u'/' + GetApplicationNameHook() + u'/';
}

// An office settings class of another product: no TSettings defaults, the office table.
class TPlainOffice : public TOfficeBase
{
    Q_OBJECT
public:
    Q_INVOKABLE TPlainOffice() = default;
    int thisVersion() const override { return 1; }
};

class Settings : public ::testing::Test
{
protected:
    void SetUp() override { registerOnce(); }
};

} // namespace

TEST_F(Settings, NewObjectHasTheDefaultsAndKeepsTheLogLevel)
{
    // A level set before (by "-debug", say) holds: only a file or the user sets another.
    const testenv::ScopedLogLevel level(::llDebug);
    Owned s;
    EXPECT_EQ(GetLogLevel(), ::llDebug);
    EXPECT_EQ(s->FileType, "*.xls*");
    EXPECT_EQ(s->getDefaultFileType(), "*.xls*");
    EXPECT_EQ(s->getStartFolder(), platform::documentsPath());
    EXPECT_TRUE(s->Backup);
    EXPECT_TRUE(s->Search_Subdir);
    EXPECT_TRUE(s->getScanForFiles());
    EXPECT_TRUE(s->DisableAddins);
    EXPECT_TRUE(s->SkipIfIdentical);
    EXPECT_EQ(s->RestartDocCount, 100);
    EXPECT_EQ(s->ISOIncrement, "0.1");
    EXPECT_EQ(s->ReplaceHighlightColor, 65535);
    EXPECT_EQ(s->FileMode, 0);
    EXPECT_EQ(s->lineCount(), 0);
    EXPECT_EQ(s->thisVersion(), 11);
    EXPECT_EQ(s->ourPatternsAllowedRanges(), 8190);

    std::unique_ptr<TPlainOffice> plain(create<TPlainOffice>());
    EXPECT_EQ(plain->FileType, "*.*");
    EXPECT_EQ(plain->getDefaultFileType(), "*.*");
}

TEST_F(Settings, SettersKeepTheirRules)
{
    Owned s;
    s->setScanForFiles(false);
    EXPECT_EQ(s->FileMode, 1);
    s->FileMode = 2;
    EXPECT_FALSE(s->getScanForFiles());
    s->setScanForFiles(true);
    EXPECT_EQ(s->FileMode, 0);

    s->setRestartFileName(QStringLiteral("  /a/b.xlsx \t"));
    EXPECT_EQ(s->getRestartFileName(), "/a/b.xlsx");

    s->setDefaultFileType(QString());
    EXPECT_EQ(s->getDefaultFileType(), "*.*");

    // A folder that does not exist is kept; validation reports it.
    s->setStartFolder(QStringLiteral("/no/such/folder"));
    EXPECT_EQ(s->getStartFolder(), "/no/such/folder");
    s->setStartFolder(QStringLiteral("https://example.sharepoint.test/sites/team/Docs"));
    EXPECT_EQ(s->getStartFolder(), "https://example.sharepoint.test/sites/team/Docs");

    const testenv::ScopedLogLevel level(::llNone);
    s->setProperty("LogLevel", QVariant::fromValue(TSettingsBase::llDebug));
    EXPECT_EQ(GetLogLevel(), ::llDebug);
}

TEST_F(Settings, NameTablesAnswerThroughTheObjectsClass)
{
    Owned s;
    std::unique_ptr<TPlainOffice> plain(create<TPlainOffice>());
    EXPECT_EQ(s->str(11), "EntireCell");
    EXPECT_EQ(plain->str(11), "WholeWord");
    EXPECT_EQ(s->str(42), "AllowAlerts");
    EXPECT_EQ(plain->str(42), "AllowAlerts");
    EXPECT_EQ(s->str(0), "SOFTWARE\\Velmora\\Zandrel");
    EXPECT_EQ(s->str(38), "SearchLine");
    EXPECT_EQ(s->str(21), "FileType");
    EXPECT_EQ(s->str(95), "HasEndTime");
    try {
        s->str(3);
        FAIL() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Invalid str(3)");
    }
    EXPECT_THROW(plain->str(0), std::exception);

    // Stored names come from the same table.
    xml::Document doc;
    s->SaveToRttiXml(doc.setRoot(QStringLiteral("settings")));
    for (const char *name : {"IncludeSubdirs", "FromFilename", "MatchCase", "EntireCell"})
        EXPECT_NE(doc.root()->firstElement(QLatin1String(name)), nullptr) << name;
    xml::Document plainDoc;
    plain->SaveToRttiXml(plainDoc.setRoot(QStringLiteral("settings")));
    EXPECT_NE(plainDoc.root()->firstElement(QStringLiteral("WholeWord")), nullptr);
}

TEST_F(Settings, TheListNeverFreesItsLines)
{
    QPointer<TSearchLine> first(line(QStringLiteral("a"), QStringLiteral("b"), searchNormal, 1));
    {
        std::unique_ptr<TSettings> s(create<TSettings>());
        s->addLine(first);
        s->clearBeforeLoad();
        EXPECT_EQ(s->lineCount(), 0);
    }
    ASSERT_FALSE(first.isNull());

    std::unique_ptr<TSettings> s(create<TSettings>());
    s->addLine(first);
    s->addLine(line(QStringLiteral("c"), QStringLiteral("d"), searchNormal, 1));
    s->DestroySearchLines();
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(s->lineCount(), 2);
    EXPECT_EQ(s->SearchLines->Objects(0), nullptr);
    EXPECT_EQ(s->SearchLines->Objects(1), nullptr);
}

TEST_F(Settings, RegisteredByClassNameWithTheProductsLineNames)
{
    const TSettingsBaseClass cls = FindSerializableClass(QStringLiteral("TSettings"));
    ASSERT_NE(cls.meta, nullptr);
    std::unique_ptr<TSerializableObject> o(cls.factory());
    auto *s = qobject_cast<TSettingsBase *>(o.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->defaultExtension(), ".zdx");
    ASSERT_NE(FindSerializableClass(QStringLiteral("TSearchLine")).meta, nullptr);

    std::unique_ptr<TSearchLine> l(create<TSearchLine>());
    xml::Document doc;
    l->SaveToRttiXml(doc.setRoot(QStringLiteral("line")));
    EXPECT_NE(doc.root()->firstElement(QStringLiteral("FindWhat")), nullptr);
    EXPECT_NE(doc.root()->firstElement(QStringLiteral("EntireCell")), nullptr);
}

TEST_F(Settings, ApplicationIdentity)
{
    Owned s;
    EXPECT_EQ(s->ActualApplicationID(zqaCurrent), zqaZandrel);
    EXPECT_EQ(s->ActualApplicationID(zqaOstrel), zqaOstrel);
    EXPECT_EQ(s->GetAppNameFor(5), "Zandrel");
    EXPECT_EQ(s->GetAppNameFor(11), s->GetAppNameFor(10));
    EXPECT_THROW(s->GetAppNameFor(12), std::exception);
}

TEST_F(Settings, ActualStartFolderAsksTheSharePointLayer)
{
    struct Fake : ISettingsSharePoint
    {
        bool isSharePointAddress(const QString &f) const override { return f.startsWith(u"https://sp/"); }
        QString actualFolder(const QString &a) override { return QStringLiteral("//sp@SSL/DavWWWRoot/x"); }
    } fake;
    Owned s;
    s->setStartFolder(QStringLiteral("/data"));
    EXPECT_EQ(s->ActualStartFolder(), "/data");
    s->setStartFolder(QStringLiteral("https://sp/x"));
    EXPECT_EQ(s->ActualStartFolder(), "https://sp/x"); // the plain test: no client, no site path
    ISettingsSharePoint *previous = SetSettingsSharePoint(&fake);
    EXPECT_EQ(s->ActualStartFolder(), "//sp@SSL/DavWWWRoot/x");
    SetSettingsSharePoint(previous);

    EXPECT_TRUE(IsPlainSharePointAddress(QStringLiteral("http://host/sites/a")));
    EXPECT_FALSE(IsPlainSharePointAddress(QStringLiteral("http://host")));
    EXPECT_FALSE(IsPlainSharePointAddress(QStringLiteral("ftp://host/a")));
    EXPECT_FALSE(IsPlainSharePointAddress(QStringLiteral("/home/u")));
}

// ---- the current layout

TEST_F(Settings, NewSettingsGolden)
{
    const testenv::ScopedLogLevel level(::llNone); // the level the golden file holds
    Owned s;
    s->setStartFolder(QStringLiteral("/data/books"));
    const QString path = testenv::makeTempDir() + QStringLiteral("/new.zdx");
    s->saveToFile(path);
    EXPECT_EQ(s->current_filename(), path);
    const QString golden = dataFile(QStringLiteral("new.zdx"));
    if (qEnvironmentVariableIsSet("ZANDREL_UPDATE_GOLDEN"))
        testenv::writeFile(golden, testenv::readFile(path));
    EXPECT_EQ(withoutComment(testenv::readFile(path)), withoutComment(testenv::readFile(golden)));
    // Settings files hold passwords: owner-only.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(path).permissions() & others, QFile::Permissions());
    EXPECT_TRUE(QFileInfo(path).permissions() & QFile::ReadOwner);
}

TEST_F(Settings, EveryPropertyGoldenAndRoundTrip)
{
    const testenv::ScopedLogLevel level(::llNone); // the level the golden file holds
    Owned s;
    fillEverything(s.get());
    const QString dir = testenv::makeTempDir();
    s->saveToFile(dir + QStringLiteral("/all.zdx"));
    const QString golden = dataFile(QStringLiteral("all.zdx"));
    if (qEnvironmentVariableIsSet("ZANDREL_UPDATE_GOLDEN"))
        testenv::writeFile(golden, testenv::readFile(dir + QStringLiteral("/all.zdx")));
    EXPECT_EQ(withoutComment(testenv::readFile(dir + QStringLiteral("/all.zdx"))),
              withoutComment(testenv::readFile(golden)));

    Owned back;
    back->loadFromFile(golden);
    EXPECT_EQ(back->current_filename(), golden);
    ASSERT_EQ(back->lineCount(), 3);
    EXPECT_TRUE(s->Equals(back.get()));
    EXPECT_EQ(back->Password, s->Password);
    EXPECT_EQ(back->line(0)->Replace_Box, "x\ry");
    EXPECT_EQ(back->line(1)->SearchType, searchTressel);
    EXPECT_EQ(back->line(2)->Search_Box, "(\\d+)\\s*€");

    back->saveToFile(dir + QStringLiteral("/again.zdx"));
    EXPECT_EQ(withoutComment(testenv::readFile(dir + QStringLiteral("/again.zdx"))),
              withoutComment(testenv::readFile(golden)));
    Owned third;
    third->loadFromFile(dir + QStringLiteral("/again.zdx"));
    EXPECT_TRUE(back->Equals(third.get()));
}

TEST_F(Settings, SearchLinesWithCharactersXmlCannotCarryLoadBackExactly)
{
    // Such lines come from line files and the clipboard. One line per character, and lines
    // that hold the written forms literally, so that those forms cannot be mistaken on load.
    QStringList texts;
    for (char16_t c = 1; c < 0x20; ++c)
        if (c != u'\t' && c != u'\n' && c != u'\r')
            texts << QStringLiteral("a") + QChar(c) + QStringLiteral("b");
    texts << QString(QChar(0xFFFF)) << QString(QChar(0xFFFE)) << QStringLiteral("<?char U+0001?>")
          << QStringLiteral("\\u0001") << QStringLiteral("&#1;");
    Owned s;
    s->setStartFolder(QStringLiteral("/data/odd\x01_folder"));
    for (const QString &text : std::as_const(texts))
        s->addLine(line(text, text + QChar(0x1B), searchNormal, 0x1));
    const QString path = testenv::makeTempDir() + QStringLiteral("/odd.zdx");
    s->saveToFile(path);

    const QByteArray bytes = testenv::readFile(path);
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();

    Owned back;
    back->loadFromFile(path);
    EXPECT_EQ(back->getStartFolder(), QStringLiteral("/data/odd\x01_folder"));
    ASSERT_EQ(back->lineCount(), texts.size());
    for (int i = 0; i < back->lineCount(); ++i) {
        EXPECT_EQ(back->line(i)->Search_Box, texts.at(i)) << i;
        EXPECT_EQ(back->line(i)->Replace_Box, texts.at(i) + QChar(0x1B)) << i;
    }
    back->saveToFile(path);
    EXPECT_EQ(withoutComment(testenv::readFile(path)), withoutComment(bytes));
}

// A lone surrogate is no character: a file that says one in a character instruction cannot be
// read (and names the element), and a line holding one is saved with U+FFFD in its place, so
// that what the program saves always loads.
TEST_F(Settings, ALoneSurrogateIsNoCharacterOfASettingsFile)
{
    const QString dir = testenv::makeTempDir();
    Owned s;
    s->addLine(line(QStringLiteral("colour"), QStringLiteral("color"), searchNormal, 0x1));
    const QString path = dir + QStringLiteral("/s.zdx");
    s->saveToFile(path);
    const QByteArray bytes = testenv::readFile(path);
    ASSERT_TRUE(bytes.contains(">colour<"));
    for (const char *code : {"D800", "DBFF", "DC00", "DFFF"}) {
        SCOPED_TRACE(code);
        const QByteArray instruction = QByteArray("<?char U+") + code + "?>";
        testenv::writeFile(path, QByteArray(bytes).replace(">colour<", ">col" + instruction + "our<"));
        Owned back;
        try {
            back->loadFromFile(path);
            ADD_FAILURE() << "loaded";
        } catch (const std::exception &e) {
            const QString message = rtl::exceptionMessage(e);
            EXPECT_TRUE(message.contains(QString::fromLatin1(instruction))) << message.toStdString();
        }
    }

    Owned odd;
    odd->addLine(line(QStringLiteral("col") + QChar(0xD800) + QStringLiteral("our"), QStringLiteral("color"), searchNormal, 0x1));
    odd->saveToFile(path);
    Owned back;
    back->loadFromFile(path);
    ASSERT_EQ(back->lineCount(), 1);
    EXPECT_EQ(back->line(0)->Search_Box, QStringLiteral("col") + QChar(0xFFFD) + QStringLiteral("our"));
}

TEST_F(Settings, ElementsOutOfOrderAndUnknownOnesLoad)
{
    Owned s;
    s->loadFromFile(dataFile(QStringLiteral("out_of_order.zdx")));
    EXPECT_EQ(s->RestartDocCount, 12);
    EXPECT_EQ(s->FileType, "*.xlsm");
    EXPECT_FALSE(s->Search_Subdir);
    EXPECT_EQ(s->Password, "pw");
    EXPECT_TRUE(s->Whole_Word);
    ASSERT_EQ(s->lineCount(), 1);
    EXPECT_EQ(s->line(0)->Search_Box, "cat");
    EXPECT_EQ(s->line(0)->Replace_Box, "dog");
    EXPECT_EQ(s->Backup, true); // absent: the default
}

TEST_F(Settings, AFailedLoadLeavesTheObjectAsItWas)
{
    Owned s;
    fillEverything(s.get());
    std::unique_ptr<TSettings> before(static_cast<TSettings *>(s->Clone()));
    const testenv::ScopedLogLevel level(::llWarn);
    for (const char *name : {"bad_value.zdx", "truncated.zdx"}) {
        EXPECT_THROW(s->loadFromFile(dataFile(QLatin1String(name))), std::exception) << name;
        EXPECT_TRUE(before->Equals(s.get())) << name;
        EXPECT_EQ(s->lineCount(), 3);
        EXPECT_EQ(GetLogLevel(), ::llWarn);
        EXPECT_EQ(s->current_filename(), QString());
    }
}

// A file of no settings layout is named in the error, never described by its first byte.
TEST_F(Settings, AFileThatIsNoSettingsFileIsNamed)
{
    const QString dir = testenv::makeTempDir();
    const struct
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"notes.zdx", "this is plain text, not XML\n"},
        {"ini.zdx", "; a comment\n[section]\nkey=value\n"},
        {"binary.zdx", QByteArray("\xFE\x00\x00\x7F garbage", 12)},
    };
    for (const auto &c : cases) {
        const QString file = testenv::writeFile(dir + u'/' + QLatin1String(c.name), c.content);
        Owned s;
        try {
            s->loadFromFile(file);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const std::exception &e) {
            EXPECT_EQ(rtl::exceptionMessage(e), u'"' + file + QStringLiteral("\" is not a settings file that Zandrel can read"))
                << c.name;
        }
        EXPECT_EQ(s->current_filename(), QString()) << c.name;
    }
}

TEST_F(Settings, TheLogLevelComesFromTheFile)
{
    const testenv::ScopedLogLevel level;
    Owned s;
    s->setStartFolder(QStringLiteral("/x"));
    s->setLogLevel(TSettingsBase::llInfo);
    const QString path = testenv::makeTempDir() + QStringLiteral("/level.zdx");
    s->saveToFile(path);
    SetLogLevel(::llNone);
    Owned back;
    back->loadFromFile(path);
    EXPECT_EQ(GetLogLevel(), ::llInfo);
}

TEST_F(Settings, TheDefaultFileIsMadeInTheUsersFolder)
{
    Owned s;
    const QString expected = userFolder() + QStringLiteral("settings.zdx");
    QFile::remove(expected);
    s->LoadUntitled();
    EXPECT_TRUE(QFileInfo::exists(expected));
    EXPECT_EQ(s->current_filename(), QString());
    s->Backup = false;
    s->loadFromFile(QString());
    EXPECT_EQ(s->current_filename(), expected);
    EXPECT_TRUE(s->Backup); // read back from the file with the defaults
}

// Earlier versions kept it in the data folder: it moves to the user's folder once, and never
// over a file the user's folder already has.
TEST_F(Settings, ADefaultFileLeftInTheDataFolderMovesOnce)
{
    const QString expected = userFolder() + QStringLiteral("settings.zdx");
    const QString old = GetAppDataFolder() + QStringLiteral("settings.zdx");
    QFile::remove(expected);
    QDir().mkpath(GetAppDataFolder());
    QFile::remove(old);
    ASSERT_TRUE(QFile::copy(dataFile(QStringLiteral("out_of_order.zdx")), old));
    Owned s;
    s->LoadUntitled();
    EXPECT_EQ(s->RestartDocCount, 12);
    EXPECT_TRUE(QFileInfo::exists(expected));
    EXPECT_FALSE(QFileInfo::exists(old));

    testenv::writeFile(old, "left behind");
    Owned again;
    again->LoadUntitled();
    EXPECT_EQ(again->RestartDocCount, 12);
    EXPECT_TRUE(QFileInfo::exists(old)) << "the user's own file wins";
    QFile::remove(old);
    QFile::remove(expected);
}

TEST_F(Settings, ADamagedDefaultFileIsSetAsideAndTheDefaultsServe)
{
    const QString expected = userFolder() + QStringLiteral("settings.zdx");
    QDir().mkpath(userFolder());
    testenv::writeFile(expected, "<?xml version=\"1.0\"?><settings UseRTTI=\"True\"><RestartDocCount>12</Rest");
    Owned s;
    s->RestartDocCount = 5;
    EXPECT_NO_THROW(s->LoadUntitled());
    EXPECT_EQ(s->current_filename(), QString());
    EXPECT_EQ(testenv::readFile(expected + QStringLiteral(".damaged")).left(5), QByteArray("<?xml"));
    // The defaults were written in its place and read back.
    Owned back;
    back->loadFromFile(expected);
    EXPECT_EQ(back->RestartDocCount, s->RestartDocCount);
    QFile::remove(expected);
    QFile::remove(expected + QStringLiteral(".damaged"));
}

TEST_F(Settings, SavingWhereAFileBlocksTheFolderRaises)
{
    const QString dir = testenv::makeTempDir();
    testenv::writeFile(dir + QStringLiteral("/blocker"), "x");
    Owned s;
    EXPECT_THROW(s->saveToFile(dir + QStringLiteral("/blocker/s.zdx")), std::exception);
    EXPECT_EQ(s->current_filename(), QString());
}

// A disk that fills up mid-save leaves the settings as they were and raises with the system's
// reason.
TEST_F(Settings, SavingOnAFullDiskKeepsTheOldFile)
{
    const testenv::SmallDisk disk(16 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const QString path = disk.path() + QStringLiteral("/s.zdx");
    testenv::writeFile(path, "old");
    Owned s;
    s->setStartFolder(QString(13 * 1024, QLatin1Char('x')));
    try {
        s->saveToFile(path);
        ADD_FAILURE() << "the save did not fail";
    } catch (const std::exception &e) {
        EXPECT_TRUE(rtl::exceptionMessage(e).endsWith(QStringLiteral("No space left on device")))
            << rtl::exceptionMessage(e).toStdString();
    }
    EXPECT_EQ(testenv::readFile(path), "old");
    EXPECT_EQ(s->current_filename(), QString());
}

namespace {
QStringList logLines;
void captureLog(serial::LogLevel, const QString &line)
{
    logLines << line;
}
} // namespace

TEST_F(Settings, PasswordsNeverReachTheLog)
{
    Owned s;
    fillEverything(s.get());
    s->Password = QStringLiteral("hunter2");
    s->UnprotectPassword = QStringLiteral("swordfish");
    s->setStartFolder(QStringLiteral("https://user:topsecret@host/sites/a"));
    logLines.clear();
    serial::setLogWriter(&captureLog);
    const QString path = testenv::makeTempDir() + QStringLiteral("/masked.zdx");
    s->saveToFile(path);
    Owned back;
    back->loadFromFile(path);
    serial::setLogWriter(nullptr);
    EXPECT_FALSE(logLines.isEmpty());
    for (const QString &line : std::as_const(logLines)) {
        EXPECT_FALSE(line.contains("hunter2")) << line.toStdString();
        EXPECT_FALSE(line.contains("swordfish")) << line.toStdString();
        EXPECT_FALSE(line.contains("topsecret")) << line.toStdString();
    }
    EXPECT_EQ(back->Password, "hunter2"); // the file itself keeps them
}

TEST_F(Settings, LibraryPasswordsAreKeptObscuredInTheFile)
{
    const QString folder = QStringLiteral("http://ann:s3cret@127.0.0.1:8080/Shared%20Documents/");
    const QString list = QStringLiteral("/data/a.xlsx\r\nhttps://ann:s3cret@dav.example.com/lib/b.xlsx");
    const QString dir = testenv::makeTempDir();
    Owned s;
    s->setStartFolder(folder);
    s->ListOfFiles = list;
    s->saveToFile(dir + QStringLiteral("/library.zdx"));

    const QByteArray bytes = testenv::readFile(dir + QStringLiteral("/library.zdx"));
    EXPECT_FALSE(bytes.contains("s3cret")) << bytes.constData();
    const QString wrapped = WrapObscured(folder);
    EXPECT_TRUE(bytes.contains("<StartFolder>" + wrapped.toUtf8() + "</StartFolder>"));
    Owned back;
    back->loadFromFile(dir + QStringLiteral("/library.zdx"));
    EXPECT_EQ(back->getStartFolder(), folder);
    EXPECT_EQ(back->ListOfFiles, list);

    // Without a password there is nothing to hide; a file written with the password in clear
    // text still loads.
    const struct
    {
        const char *stored;
        const char *loaded;
    } cases[] = {
        {"http://ann@127.0.0.1:8080/lib/", "http://ann@127.0.0.1:8080/lib/"},
        {"http://127.0.0.1:8080/lib/", "http://127.0.0.1:8080/lib/"},
        {"http://ann:s3cret@127.0.0.1:8080/lib/", "http://ann:s3cret@127.0.0.1:8080/lib/"},
        // A password typed unencoded, with "/" and a blank.
        {"http://bob:pa/ss s3cret@127.0.0.1:8080/lib/", "http://bob:pa/ss s3cret@127.0.0.1:8080/lib/"},
        {"/data/books_O", "/data/books_O"},
    };
    for (const auto &c : cases) {
        QByteArray text = testenv::readFile(dataFile(QStringLiteral("new.zdx")));
        text.replace("<StartFolder>/data/books</StartFolder>",
                     "<StartFolder>" + QByteArray(c.stored) + "</StartFolder>");
        ASSERT_TRUE(text.contains(c.stored));
        testenv::writeFile(dir + QStringLiteral("/clear.zdx"), text);
        Owned clear;
        clear->loadFromFile(dir + QStringLiteral("/clear.zdx"));
        EXPECT_EQ(clear->getStartFolder(), QString::fromUtf8(c.loaded)) << c.stored;
        clear->saveToFile(dir + QStringLiteral("/again.zdx"));
        EXPECT_EQ(testenv::readFile(dir + QStringLiteral("/again.zdx")).contains(c.stored),
                  !QByteArray(c.stored).contains("s3cret"))
            << c.stored;
    }
}

TEST_F(Settings, TheDefaultFileIsCopiedFromTheCurrentFolderFirst)
{
    const QString expected = userFolder() + QStringLiteral("settings.zdx");
    QFile::remove(expected);
    const QString dir = testenv::makeTempDir();
    QFile::copy(dataFile(QStringLiteral("out_of_order.zdx")), dir + QStringLiteral("/settings.zdx"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    Owned s;
    s->loadFromFile(QString());
    QDir::setCurrent(previous);
    EXPECT_EQ(s->current_filename(), expected);
    EXPECT_EQ(s->RestartDocCount, 12);
    QFile::remove(expected);
}

TEST_F(Settings, SerialiserFormatsLoadToo)
{
    Owned s;
    fillEverything(s.get());
    const QString path = testenv::makeTempDir() + QStringLiteral("/serialised.zdx");
    s->SaveToFile(path, smXML);
    Owned back;
    back->loadFromFile(path);
    EXPECT_EQ(back->Password, s->Password);
    EXPECT_EQ(back->RestartDocCount, 7);
    EXPECT_EQ(back->lineCount(), 3);
}

#include "tst_settings.moc"
