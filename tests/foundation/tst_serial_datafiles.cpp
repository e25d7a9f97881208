#include "tst_serial_fixtures.h"

#include "foundation/core/DataFileFolders.h"
#include "foundation/core/DataFileLocator.h"
#include "platform/rtl/Exceptions.h"
#include "../support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace serialtest;

namespace {

QString publicFolder;
QString testPublicFolder()
{
    return publicFolder;
}
QString velmora()
{
    return QStringLiteral("Velmora");
}
QString zandrel()
{
    return QStringLiteral("Zandrel");
}

class SerialDataFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerClasses();
        publicFolder = testenv::makeTempDir(QStringLiteral("public"));
        m_savedHook = DataFilePublicDocumentsFolderHook;
        m_savedCompany = GetCompanyNameHook;
        m_savedApplication = GetApplicationNameHook;
        DataFilePublicDocumentsFolderHook = testPublicFolder;
        GetCompanyNameHook = velmora;
        GetApplicationNameHook = zandrel;
    }
    void TearDown() override
    {
        DataFilePublicDocumentsFolderHook = m_savedHook;
        GetCompanyNameHook = m_savedCompany;
        GetApplicationNameHook = m_savedApplication;
    }
    TDataFileFolderHook m_savedHook = nullptr;
    TGetStringFunc m_savedCompany = nullptr;
    TGetStringFunc m_savedApplication = nullptr;
};

} // namespace

TEST_F(SerialDataFiles, FolderKinds)
{
    const testenv::ScopedEnv local("LOCALAPPDATA", QByteArray("/l/local"));
    const testenv::ScopedEnv roaming("APPDATA", QByteArray("/l/roaming"));
    const testenv::ScopedEnv all("ALLUSERSPROFILE", QByteArray("/l/all"));
    struct Row
    {
        const char *name;
        TFileRegistryFolderType kind;
        QString expected;
    };
    const Row rows[] = {
        {"Velmora\\Zandrel\\FormInfos.xml", frftUser, QStringLiteral("/l/local/Velmora/Zandrel/FormInfos.xml")},
        {"a.xml", frftUserData, QStringLiteral("/l/local/Velmora/Zandrel/a.xml")},
        {"a.xml", frftAdmin, QStringLiteral("/l/all/a.xml")},
        {"a.xml", frftHidden, publicFolder + QStringLiteral("/a.xml")},
        {"a.xml", frftPublicDocuments, publicFolder + QStringLiteral("/a.xml")},
    };
    for (const Row &r : rows)
        EXPECT_EQ(TSerializableObject::GetRegistryFileName(QLatin1String(r.name), r.kind), r.expected) << r.name;

    const testenv::ScopedEnv noLocal("LOCALAPPDATA", QByteArray());
    EXPECT_EQ(TSerializableObject::GetRegistryFileName(QStringLiteral("a.xml"), frftUser), QStringLiteral("/l/roaming/a.xml"));

    publicFolder = testenv::root() + QStringLiteral("/missing-public");
    EXPECT_EQ(messageOf([] { TSerializableObject::GetRegistryFileName(QStringLiteral("a"), frftPublicDocuments); }),
              QStringLiteral("Cannot get public documents folder."));
    EXPECT_EQ(messageOf([] { TSerializableObject::GetRegistryFileName(QStringLiteral("a"), TFileRegistryFolderType(9)); }),
              QStringLiteral("Not implemented: "));
}

TEST_F(SerialDataFiles, RegistryLocations)
{
    QString relative;
    TFileRegistryFolderType kind = frftAdmin;
    TSerializableObject::RegistryLocationToFile(TRegistryRootKey::HKEY_CURRENT_USER, QStringLiteral("\\Software\\Velmora\\Zandrel"),
                                                QStringLiteral("FormInfos.xml"), relative, kind);
    EXPECT_EQ(relative, QStringLiteral("Velmora/Zandrel/FormInfos.xml"));
    EXPECT_EQ(kind, frftUser);
    EXPECT_EQ(messageOf([&] {
                  TSerializableObject::RegistryLocationToFile(TRegistryRootKey::HKEY_USERS, QStringLiteral("Software\\X"),
                                                              QStringLiteral("f"), relative, kind);
              }),
              QStringLiteral("Key HKEY_USERS is not supported for file persistance."));
}

TEST_F(SerialDataFiles, CreateSaveAndLoadBack)
{
    const QString name = QStringLiteral("Velmora/Zandrel/All.xml");
    // The folder is the user's data folder, which other files share.
    const QDir folder(QFileInfo(TSerializableObject::GetRegistryFileName(name, frftUser)).absolutePath());
    const QStringList before = folder.entryList(QDir::Files);
    ASSERT_FALSE(before.contains(QStringLiteral("All.xml")));
    std::unique_ptr<TSerialTestAll> o(TSerializableObject::CreateFromFileRegistry<TSerialTestAll>(name, frftUser));
    EXPECT_EQ(o->m_count, 7) << "no file yet: the defaults";
    EXPECT_EQ(o->RegistryFileName(), TSerializableObject::GetRegistryFileName(name, frftUser));
    fill(o.get());
    o->SaveToFileRegistry(smXML, {});
    EXPECT_TRUE(o->LoadedFromFileRegistry());
    EXPECT_EQ(o->LoadedVersion(), 4);
    EXPECT_TRUE(o->m_child->LoadedFromFileRegistry());

    std::unique_ptr<TSerialTestAll> back(TSerializableObject::CreateFromFileRegistry<TSerialTestAll>(
        QStringLiteral("All.xml"), TRegistryRootKey::HKEY_CURRENT_USER, QStringLiteral("Software\\Velmora\\Zandrel")));
    EXPECT_TRUE(o->Equals(back.get()));
    EXPECT_TRUE(back->LoadedFromFileRegistry());
    // No temporary file is left beside the data file.
    QStringList after = folder.entryList(QDir::Files);
    after.removeOne(QStringLiteral("All.xml"));
    EXPECT_EQ(after, before);
    QFile::remove(o->RegistryFileName());
}

TEST_F(SerialDataFiles, AVersionOneFileIsWrittenBackAsVersionOne)
{
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    o->m_caption = QStringLiteral("old");
    const QString path = testenv::makeTempDir() + QStringLiteral("/v1.xml");
    o->SaveToFile(path, smXML, {}, 1);
    std::unique_ptr<TSerialTestItem> loaded(create<TSerialTestItem>());
    loaded->LoadFromFile(path);
    EXPECT_EQ(loaded->EffectiveVersion(), 1);
    loaded->SaveToFileRegistry(smXML, {});
    EXPECT_TRUE(testenv::readFile(path).contains("version=1 obscured=False"));
    loaded->SaveToFile(path, smXML, {}, 0);
    loaded->LoadFromFile(path);
    EXPECT_EQ(loaded->EffectiveVersion(), 1);
}

TEST_F(SerialDataFiles, MissingAndEmptyFilesLeaveTheObjectAlone)
{
    const QString dir = testenv::makeTempDir();
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    o->m_caption = QStringLiteral("mine");
    o->LoadFromFile(dir + QStringLiteral("/none.xml"));
    EXPECT_EQ(o->RegistryFileName(), dir + QStringLiteral("/none.xml"));
    o->LoadFromFile(testenv::writeFile(dir + QStringLiteral("/empty.xml"), QByteArray()));
    EXPECT_EQ(o->m_caption, QStringLiteral("mine"));
    EXPECT_FALSE(o->LoadedFromFileRegistry());
}

TEST_F(SerialDataFiles, UnreadableContentNamesTheFile)
{
    const QString name = QStringLiteral("Velmora/Zandrel/bad.xml");
    const QString path = testenv::writeFile(TSerializableObject::GetRegistryFileName(name, frftUser),
                                            "<?xml version=\"1.0\"?><!--signature=\"TSerializableObject-signature\" version=\"4\"--><object>");
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    const QString message = messageOf([&] { o->LoadFromFile(path); });
    EXPECT_TRUE(message.startsWith(QLatin1String("Invalid XML: Unexpected end of document at offset "))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(" in file ") + path)) << message.toStdString();
    EXPECT_EQ(messageOf([&] { delete TSerializableObject::CreateFromFileRegistry<TSerialTestItem>(name, frftUser); }), message);

    // A binary file with a hostile count fails the same clean way.
    QByteArray hostile("\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    hostile += QByteArray("\x1d\x00\x00\x00", 4) + SerializerSignature + QByteArray("\xff\xff\xff\x7f", 4);
    const QString hostilePath = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/hostile.bin"), hostile);
    EXPECT_TRUE(messageOf([&] { o->LoadFromFile(hostilePath); }).endsWith(QStringLiteral(" in file ") + hostilePath));
    QFile::remove(path); // the user's data folder, shared with other tests
}

TEST_F(SerialDataFiles, AFailedWriteLeavesTheFileAsItWas)
{
    const QString path = testenv::makeTempDir() + QStringLiteral("/keep.xml");
    std::unique_ptr<TSerialTestItem> o(create<TSerialTestItem>());
    o->m_caption = QStringLiteral("first");
    o->SaveToFile(path);
    const QByteArray before = testenv::readFile(path);
    o->AddProperty(QStringLiteral("Odd"), svtUnknown);
    EXPECT_THROW(o->SaveToFile(path), Exception);
    EXPECT_EQ(testenv::readFile(path), before);

    // A folder where the file should be: the file cannot be created.
    const QString folder = testenv::makeTempDir() + QStringLiteral("/taken");
    QDir().mkpath(folder);
    std::unique_ptr<TSerialTestItem> other(create<TSerialTestItem>());
    EXPECT_THROW(other->SaveToFile(folder), EFileStreamError);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}
