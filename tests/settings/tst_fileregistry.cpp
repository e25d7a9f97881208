// The file registry: data objects by class, the cached registries and their files, and the
// install-folder lookup.

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DataFileFolders.h"
#include "foundation/core/DataFileLocator.h"
#include "foundation/core/ZqApplication.h"
#include "platform/LegacyRegistry.h"
#include "platform/rtl/Exceptions.h"
#include "settings/FileRegistry.h"
#include "settings/settings.h"

#include "../support/TestEnv.h"
#include "PrintQString.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Has no members of its own, so DataByClassAndByName can show that a lookup by the base
// meta-object finds it while a lookup by the base class name does not.
class TDerivedRegistryData : public TSettingsRegistryData
{
    Q_OBJECT
public:
    Q_INVOKABLE TDerivedRegistryData() = default;
};

QString allUsersFolder;
// Hook target that returns the folder SetUp creates, so all-users data files go under a temporary
// folder.
QString allUsers() { return allUsersFolder; }

QStringList candidates;
// Hook target for the install-folder search. It ignores its argument, and each test fills
// candidates with the folders to try.
QStringList candidateFolders(const QString &) { return candidates; }

QStringList browseAnswers;
QStringList browseTitles;
// Hook target for the folder dialog. It records every title it is asked with and gives back the
// queued answers in order. Once the queue is empty it returns an empty string, which
// CancellingTheFolderDialogAborts treats as a cancel.
QString browse(const QString &title, const QString &)
{
    browseTitles << title;
    return browseAnswers.isEmpty() ? QString() : browseAnswers.takeFirst();
}

// A folder holding the module file of the application (in "x64/" when asked).
QString installFolder(TVelmoraApplication id, bool inX64 = false)
{
    const QString dir = testenv::makeTempDir(QStringLiteral("install"));
    // Only the presence of the module file named by AppModuleFileName(id, 1) matters; its content
    // "x" does not. That file is what makes IsInstallFolder accept the folder, either directly or
    // under x64/.
    testenv::writeFile(dir + (inX64 ? QStringLiteral("/x64/") : QStringLiteral("/")) + AppModuleFileName(id, 1), "x");
    return dir;
}

// Each test gets the settings classes registered, a fixed running module path, an in-memory
// registry store, redirected hooks and an empty registry cache. presenter records dialog requests
// in shown instead of displaying them.
class FileRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both registry data classes are registered so registries can create and read these data
        // objects.
        registerSettingsClasses();
        RegisterSerializableClass<TSettingsRegistryData>();
        RegisterSerializableClass<TDerivedRegistryData>();
        SetRunningModuleFileName(QStringLiteral("/usr/bin/zandrel"));
        InitZqApplication();
        allUsersFolder = testenv::makeTempDir(QStringLiteral("allusers"));
        // Each hook is saved before it is replaced, so TearDown can put the previous one back for
        // later tests.
        previousAllUsers = DataFileAllUsersFolderHook;
        DataFileAllUsersFolderHook = &allUsers;
        previousCandidates = InstallFolderCandidatesHook;
        previousBrowse = BrowseForFolderHook;
        InstallFolderCandidatesHook = &candidateFolders;
        BrowseForFolderHook = &browse;
        // A new MemoryRegistryStore for every test keeps registry values written by the migration
        // and older-value tests from reaching the next test.
        store = std::make_shared<platform::MemoryRegistryStore>();
        platform::setDefaultRegistryStore(store);
        candidates.clear();
        browseAnswers.clear();
        browseTitles.clear();
        // The cache is cleared last, once the hooks and store are in place, so no registry cached
        // by an earlier test is reused.
        ClearFileRegistryCache();
    }
    void TearDown() override
    {
        // The cache is cleared first, while the test's hooks and store are still set. The module
        // path is then reset and InitDataFileLocator runs after it.
        ClearFileRegistryCache();
        DataFileAllUsersFolderHook = previousAllUsers;
        platform::setDefaultRegistryStore(nullptr);
        SetRunningModuleFileName(QString());
        InitDataFileLocator();
        InstallFolderCandidatesHook = previousCandidates;
        BrowseForFolderHook = previousBrowse;
    }
    QString registryFile() const
    {
        // Builds the admin registry file path from the company name, the application name and
        // "application.info", joined with backslashes. Tests use it to check whether a save wrote
        // a file.
        return TSerializableObject::GetRegistryFileName(
            GetCompanyNameHook() + QStringLiteral("\\") + GetApplicationNameHook() + QStringLiteral("\\application.info"),
            frftAdmin);
    }

    TDataFileFolderHook previousAllUsers = nullptr;
    TInstallFolderCandidatesFunc previousCandidates = nullptr;
    TBrowseForFolderFunc previousBrowse = nullptr;
    std::shared_ptr<platform::MemoryRegistryStore> store;
    // Captures each dialog request in shown, so tests can count the messages and read their text.
    TScopedFakeDialogPresenter presenter;
};

} // namespace

TEST_F(FileRegistry, DataByClassAndByName)
{
    // The second GetOrCreate returns the first object instead of adding another, so Data holds one
    // entry.
    std::unique_ptr<TFileRegistry> r(create<TFileRegistry>());
    auto *first = r->GetOrCreate<TSettingsRegistryData>();
    EXPECT_EQ(r->GetOrCreate<TSettingsRegistryData>(), first);
    EXPECT_EQ(r->Data->Count(), 1);

    std::unique_ptr<TFileRegistry> d(create<TFileRegistry>());
    auto *derived = create<TDerivedRegistryData>();
    d->AddData(derived);
    // A lookup by meta-object accepts subclasses, so the derived object answers for its base
    // class.
    EXPECT_EQ(d->GetData(&TSettingsRegistryData::staticMetaObject), derived);
    EXPECT_EQ(d->GetData(QStringLiteral("TDerivedRegistryData")), derived);
    EXPECT_EQ(d->GetData(QStringLiteral("TSettingsRegistryData")), nullptr); // names compare exactly

    // An unknown class name still yields an object, marked anonymous and kept under that name, so
    // Data now holds two entries.
    TSerializableObject *anonymous = d->GetOrCreate(QStringLiteral("TNoSuchData"));
    EXPECT_TRUE(anonymous->IsAnonymous());
    EXPECT_EQ(d->GetData(QStringLiteral("TNoSuchData")), anonymous);
    EXPECT_EQ(d->Data->Count(), 2);
}

TEST_F(FileRegistry, WhichApplicationsUseFileRegistries)
{
    // Application 11 uses a file registry and 12 does not; zqaCurrent does.
    EXPECT_TRUE(AppUsesFileRegistry(zqaCurrent));
    EXPECT_TRUE(AppUsesFileRegistry(TVelmoraApplication(11)));
    EXPECT_FALSE(AppUsesFileRegistry(TVelmoraApplication(12)));

    // For an application without a file registry, GetAppFileRegistry still returns an empty
    // registry with no file name. Saving it fails and writes no file, even after data has been
    // added.
    TFileRegistry *other = GetAppFileRegistry(TVelmoraApplication(12), frftAdmin);
    EXPECT_EQ(other->Data->Count(), 0);
    EXPECT_EQ(other->RegistryFileName(), QString());
    other->GetOrCreate<TSettingsRegistryData>()->RootDir = QStringLiteral("/x/");
    EXPECT_FALSE(SaveAppFileRegistry(TVelmoraApplication(12), frftAdmin));
    EXPECT_FALSE(QFileInfo::exists(registryFile()));
}

TEST_F(FileRegistry, RegistriesAreCachedAndSavedToTheirFile)
{
    TFileRegistry *r = GetAppFileRegistry(zqaZandrel, frftAdmin);
    // Registries are cached per application and type, so the second call returns the same pointer.
    EXPECT_EQ(GetAppFileRegistry(zqaZandrel, frftAdmin), r);
    r->GetOrCreate<TSettingsRegistryData>()->RootDir = QStringLiteral("/opt/x/");
    EXPECT_TRUE(SaveAppFileRegistry(zqaZandrel, frftAdmin));
    ASSERT_TRUE(QFileInfo::exists(registryFile()));
    EXPECT_TRUE(testenv::readFile(registryFile()).contains("TSettingsRegistryData"));

    // Clearing the cache makes the next GetAppFileRegistry read the saved file. It reports that it
    // was loaded, at version 1, with the stored RootDir.
    ClearFileRegistryCache();
    TFileRegistry *back = GetAppFileRegistry(zqaZandrel, frftAdmin);
    EXPECT_TRUE(back->LoadedFromFileRegistry());
    EXPECT_EQ(back->LoadedVersion(), 1);
    auto *data = qobject_cast<TSettingsRegistryData *>(back->GetData(&TSettingsRegistryData::staticMetaObject));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->RootDir, "/opt/x/");
}

TEST_F(FileRegistry, InstallFolderFromTheCandidatesWithoutX64AndStoredBack)
{
    const QString dir = installFolder(zqaOstrel, true);
    // The first candidate does not exist. The second points at the "X64" subfolder, and the result
    // is the folder above it with a trailing slash added.
    candidates = {QStringLiteral("/no/such/place/"), dir + QStringLiteral("/X64")};
    const QString found = TSettingsBase::getAppPathRegistry(zqaOstrel);
    EXPECT_EQ(found, dir + u'/');
    // No dialog is shown when a candidate qualifies.
    EXPECT_TRUE(presenter.shown.isEmpty());

    ClearFileRegistryCache();
    candidates.clear();
    // With no candidates left, the path can only come from the registry file that the first lookup
    // stored.
    EXPECT_EQ(TSettingsBase::getAppPathRegistry(zqaOstrel), dir + u'/'); // from the registry file
}

TEST_F(FileRegistry, AStoredFolderThatNoLongerQualifiesIsSearchedAgain)
{
    // The stored "/gone/" holds no module file, so the lookup searches the candidates again and
    // overwrites RootDir with the folder it finds.
    GetAppFileRegistry(zqaOstrel, frftAdmin)->GetOrCreate<TSettingsRegistryData>()->RootDir = QStringLiteral("/gone/");
    SaveAppFileRegistry(zqaOstrel, frftAdmin);
    ClearFileRegistryCache();

    const QString dir = installFolder(zqaOstrel);
    candidates = {dir};
    EXPECT_EQ(TSettingsBase::getAppPathRegistry(zqaOstrel), dir + u'/');
    ClearFileRegistryCache();
    auto *data = qobject_cast<TSettingsRegistryData *>(
        GetAppFileRegistry(zqaOstrel, frftAdmin)->GetData(&TSettingsRegistryData::staticMetaObject));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->RootDir, dir + u'/');
}

TEST_F(FileRegistry, OlderRegistryValuesAreMigrated)
{
    const QString dir = installFolder(zqaOstrel);
    TRegistry reg;
    // The path is written to the older registry key without a trailing slash. The lookup returns
    // it with the slash added and removes the key.
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("SOFTWARE\\Velmora\\Ostrel"), true));
    reg.WriteString(QStringLiteral("rootDir"), dir);
    reg.CloseKey();

    EXPECT_EQ(TSettingsBase::getAppPathRegistry(zqaOstrel), dir + u'/');
    EXPECT_FALSE(TRegistry().KeyExists(QStringLiteral("SOFTWARE\\Velmora\\Ostrel"))); // value read, key emptied
}

TEST_F(FileRegistry, NothingFoundAsksForTheFolderUntilOneQualifies)
{
    const QString dir = installFolder(zqaOstrel);
    // The first answer is an empty folder that does not qualify, so the dialog is asked twice with
    // the same title, and the error message is shown once.
    browseAnswers = {testenv::makeTempDir(), dir};
    EXPECT_EQ(TSettingsBase::getAppPathRegistry(zqaOstrel), dir + u'/');
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_TRUE(presenter.shown[0].request.text.startsWith("Error - could not locate Ostrel's install path"));
    EXPECT_EQ(browseTitles, QStringList({"Browse for Ostrel's installation folder", "Browse for Ostrel's installation folder"}));
}

TEST_F(FileRegistry, CancellingTheFolderDialogAborts)
{
    // With no candidates and no answers, browse returns an empty string. This ends in EAbort after
    // two messages, the second of which is the abort text.
    EXPECT_THROW(TSettingsBase::getAppPathRegistry(zqaOstrel), EAbort);
    ASSERT_EQ(presenter.shown.size(), 2);
    EXPECT_EQ(presenter.shown[1].request.text, "Cannot set the application path for Ostrel. Aborting.");
}

TEST_F(FileRegistry, AnApplicationWithoutFileRegistryWritesTheOlderValue)
{
    // Application 12 has no file registry, so the found folder is written to the older key under
    // AppFolderName as "rootdir". A confirmation message is shown, spelled as the code spells it.
    const TVelmoraApplication id = TVelmoraApplication(12);
    const QString dir = installFolder(id);
    candidates = {dir};
    const QString name = AppFolderName(id);
    EXPECT_EQ(TSettingsBase::getAppPathRegistry(id), dir + u'/');
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Velmora\\") + name));
    EXPECT_EQ(reg.ReadString(QStringLiteral("rootdir")), dir + u'/');
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown[0].request.text,
              name + " - New value of '" + dir + "/' successfuly written to registry");
}

TEST_F(FileRegistry, InstallFolderTest)
{
    // IsInstallFolder accepts a folder that holds the module file directly or in x64/. It rejects
    // an empty folder and a path that does not exist.
    const QString plain = installFolder(zqaZandrel);
    const QString x64 = installFolder(zqaZandrel, true);
    EXPECT_TRUE(TSettingsBase::IsInstallFolder(zqaZandrel, plain + u'/'));
    EXPECT_TRUE(TSettingsBase::IsInstallFolder(zqaZandrel, x64 + u'/'));
    EXPECT_FALSE(TSettingsBase::IsInstallFolder(zqaZandrel, testenv::makeTempDir() + u'/'));
    EXPECT_FALSE(TSettingsBase::IsInstallFolder(zqaZandrel, QStringLiteral("/no/such/")));
}

#include "tst_fileregistry.moc"
