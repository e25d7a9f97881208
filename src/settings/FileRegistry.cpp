/*
 * Keeps per-application file registries and finds each application's install folder. TFileRegistry
 * is a list of serializable data objects guarded by FLock, searched by meta-object or class name
 * and extended on demand. GetAppFileRegistry loads one registry per folder type and id into a
 * process-wide cache, and recovers from a damaged file by moving it aside; SaveAppFileRegistry
 * writes a cached one back. getAppPathRegistry resolves an install folder once per id: from the
 * running program's folder, a stored root folder, older registry values, candidate folders and
 * finally the user's choice. It records the answer in the file registry or in the older registry.
 */
#include "settings/FileRegistry.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DataFileLocator.h"
#include "foundation/core/SerializableLog.h"
#include "foundation/core/StdRegistry.h"
#include "platform/LegacyRegistry.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "settings/settings_base.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>

#include <map>
#include <memory>

// ---- TFileRegistry

TFileRegistry::TFileRegistry() = default;

TFileRegistry::~TFileRegistry() = default;

void TFileRegistry::AddData(TSerializableObject *data)
{
    QMutexLocker lock(&FLock);
    // Nothing checks for duplicates; lookups return the first match in list order.
    Data->Add(data);
}

// The caller must hold FLock. With cls, the first object whose meta-object inherits cls matches,
// subclasses included; otherwise the name is compared with both ClassName and ActualClassName.
// Null entries are skipped.
TSerializableObject *TFileRegistry::findLocked(const QMetaObject *cls, const QString &className) const
{
    for (qsizetype i = 0; i < Data->Count(); ++i) {
        QObject *o = Data->Items(i);
        if (!o)
            continue;
        auto *s = qobject_cast<TSerializableObject *>(o);
        if (cls) {
            if (s && o->metaObject()->inherits(cls))
                return s;
        } else if (s && (s->ClassName() == className || s->ActualClassName() == className)) {
            return s;
        }
    }
    return nullptr;
}

TSerializableObject *TFileRegistry::GetData(const QMetaObject *cls)
{
    QMutexLocker lock(&FLock);
    return findLocked(cls, QString());
}

TSerializableObject *TFileRegistry::GetData(const QString &className)
{
    QMutexLocker lock(&FLock);
    return findLocked(nullptr, className);
}

TSerializableObject *TFileRegistry::GetOrCreate(const TSerializableObjectClass &cls)
{
    QMutexLocker lock(&FLock);
    if (TSerializableObject *found = findLocked(cls.meta, QString()))
        return found;
    // The factory runs under the lock and its object is appended, so the next call finds it
    // instead of making another.
    TSerializableObject *made = cls.factory();
    Data->Add(made);
    return made;
}

TSerializableObject *TFileRegistry::GetOrCreate(const QString &className)
{
    QMutexLocker lock(&FLock);
    if (TSerializableObject *found = findLocked(nullptr, className))
        return found;
    // The unique_ptr deletes an instance that is not a TSerializableObject when the exception
    // leaves; ownership passes to Data only at the Add.
    std::unique_ptr<QObject> made(CreateNewInstance(className));
    auto *s = qobject_cast<TSerializableObject *>(made.get());
    if (!s)
        throw Exception(className + QStringLiteral(" is not a data class"));
    if (s->LoadedVersion() == 0)
        s->LinkUnder(this);
    Data->Add(made.release());
    return s;
}

// ---- the registry cache

namespace {

TVelmoraApplication actualId(TVelmoraApplication id)
{
    // zqaCurrent is resolved through the running module's file name to the application it belongs
    // to.
    return id == zqaCurrent ? AppFromFileName(RunningModuleFileName()) : id;
}

// The key is (folder type, id as passed); entries live until ClearFileRegistryCache.
std::map<std::pair<int, int>, std::unique_ptr<TFileRegistry>> &registryCache()
{
    static std::map<std::pair<int, int>, std::unique_ptr<TFileRegistry>> cache;
    return cache;
}

QHash<int, QString> &installFolderCache()
{
    static QHash<int, QString> cache;
    return cache;
}

QStringList defaultInstallFolderCandidates(const QString &appName)
{
    return {QStringLiteral("/opt/Velmora/") + appName + u'/', QStringLiteral("/usr/local/lib/Velmora/") + appName + u'/',
            QStringLiteral("/usr/lib/Velmora/") + appName + u'/'};
}

// The user interface installs its folder dialog; without one nobody can choose.
QString defaultBrowseForFolder(const QString &title, const QString &startFolder)
{
    serial::logError(title
                     + (DialogPresenter().isUnattended() ? QStringLiteral(": no folder can be chosen in unattended mode")
                                                         : QStringLiteral(": no folder can be chosen without a window")));
    return QString();
}

} // namespace

TInstallFolderCandidatesFunc InstallFolderCandidatesHook = &defaultInstallFolderCandidates;
TBrowseForFolderFunc BrowseForFolderHook = &defaultBrowseForFolder;

bool AppUsesFileRegistry(TVelmoraApplication id)
{
    const int actual = actualId(id);
    // Only ids from 1 to 11 after resolution use file registries; all others use the older
    // registry.
    return actual >= 1 && actual <= 11;
}

TFileRegistry *GetAppFileRegistry(TVelmoraApplication id, TFileRegistryFolderType folderType)
{
    auto &cache = registryCache();
    const auto key = std::make_pair(int(folderType), int(id));
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    std::unique_ptr<TFileRegistry> registry;
    if (AppUsesFileRegistry(id)) {
        // The registry's name joins company, application and "application.info" with backslashes.
        const QString name = GetCompanyNameHook() + u'\\' + GetApplicationNameHook() + QStringLiteral("\\application.info");
        try {
            registry.reset(TSerializableObject::CreateFromFileRegistry<TFileRegistry>(name, folderType));
        } catch (const std::exception &e) {
            // A damaged file (a crash while writing, a hand edit) must not keep the program
            // from starting: it is kept aside for the user and the registry starts empty.
            const QString fileName = TSerializableObject::GetRegistryFileName(name, folderType);
            // The file is moved aside before the retry, so the second load no longer finds the
            // damaged file.
            const QString aside = MoveDamagedFileAside(fileName);
            ShowErrorMessage(Format(QStringLiteral("The file \"%s\" could not be loaded: %s\r\n"
                                                   "It was kept as \"%s\"; the program starts without it."),
                                    {fileName, rtl::exceptionMessage(e), aside}),
                             false);
            registry.reset(TSerializableObject::CreateFromFileRegistry<TFileRegistry>(name, folderType));
        }
    } else {
        // Ids without file registries still get a cached registry, but SaveAppFileRegistry never
        // writes it.
        registry.reset(create<TFileRegistry>());
    }
    TFileRegistry *result = registry.get();
    cache.emplace(key, std::move(registry));
    return result;
}

bool SaveAppFileRegistry(TVelmoraApplication id, TFileRegistryFolderType folderType)
{
    // The result says whether the id uses a file registry, not whether anything was written; a
    // registry not yet in the cache is not loaded just to be saved.
    const bool uses = AppUsesFileRegistry(id);
    if (uses) {
        auto &cache = registryCache();
        auto it = cache.find(std::make_pair(int(folderType), int(id)));
        if (it != cache.end())
            it->second->SaveToFileRegistry(smXML, {});
    }
    return uses;
}

void ClearFileRegistryCache()
{
    // The registries are deleted here, so any pointer GetAppFileRegistry handed out earlier must
    // no longer be used.
    registryCache().clear();
    installFolderCache().clear();
}

// ---- install folders

namespace {

// A trailing "/" added and a final "x64/" removed.
QString normaliseFolder(const QString &folder)
{
    // Empty stays empty rather than becoming "/". For example, "/a/App/x64" becomes "/a/App/x64/"
    // and then "/a/App/".
    if (folder.isEmpty())
        return folder;
    QString f = IncludeTrailingPathDelimiter(folder);
    if (f.endsWith(QStringLiteral("x64/"), Qt::CaseInsensitive))
        f.chop(4);
    return f;
}

QString runningAppFolder()
{
    return normaliseFolder(platform::executableDir());
}

QString readOlderRootDir(platform::RegistryRoot root, TVelmoraApplication id, const QString &name,
                         const QString &valueName)
{
    const bool uses = AppUsesFileRegistry(id);
    const QString key = QStringLiteral("SOFTWARE\\Velmora\\") + name;
    auto registry = std::make_unique<TRegistry>();
    registry->RootKey = root;
    QString folder;
    // The key is opened writable only for ids with file registries, whose older data is migrated.
    if (uses ? registry->OpenKey(key, false) : registry->OpenKeyReadOnly(key)) {
        folder = normaliseFolder(RegReadStringDef(*registry, valueName, QString(), uses));
        RegFreeDeleteIfEmpty(registry, uses, key);
    }
    // A stored folder that fails the install check counts as not found.
    if (!folder.isEmpty() && !TSettingsBase::IsInstallFolder(id, folder))
        folder.clear();
    return folder;
}

// The older install data, migrated for ids with file registries; the user is asked when
// none names an install folder.
QString registrySearch(TVelmoraApplication id, const QString &name, bool runningApp)
{
    // The current user's "rootDir" is tried first, then the local machine's "rootdir", then the
    // hook's candidates, then the user's choice.
    QString folder = readOlderRootDir(platform::RegistryRoot::CurrentUser, id, name, QStringLiteral("rootDir"));
    if (folder.isEmpty())
        folder = readOlderRootDir(platform::RegistryRoot::LocalMachine, id, name, QStringLiteral("rootdir"));
    if (folder.isEmpty()) {
        for (const QString &candidate : InstallFolderCandidatesHook(name)) {
            if (TSettingsBase::IsInstallFolder(id, normaliseFolder(candidate))) {
                folder = normaliseFolder(candidate);
                break;
            }
        }
    }
    if (folder.isEmpty()) {
        ShowInfoMessage(QStringLiteral("Error - could not locate ") + name
                        + QStringLiteral("'s install path in the registry under\r\n'HKCU\\SOFTWARE\\Velmora\\") + name
                        + QStringLiteral("\\rootDir' (or HKLM). Click OK to use the browse dialog to locate this folder,\r\nor ")
                        + name + QStringLiteral(" will not work properly"));
        QString start = runningApp ? runningAppFolder() : QString();
        // This loops until a chosen folder passes the install check; an empty choice gives a
        // warning and AbortOperation.
        while (folder.isEmpty()) {
            const QString chosen = BrowseForFolderHook(QStringLiteral("Browse for ") + name + QStringLiteral("'s installation folder"), start);
            if (chosen.isEmpty()) {
                ShowWarningMessage(Format(QStringLiteral("Cannot set the application path for %s. Aborting."), {name}), false);
                AbortOperation();
            }
            folder = normaliseFolder(chosen);
            if (!TSettingsBase::IsInstallFolder(id, folder))
                folder.clear();
        }
    }
    return folder;
}

} // namespace

bool TSettingsBase::IsInstallFolder(TVelmoraApplication id, const QString &folder)
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    const bool exists = QFileInfo(folder).isDir();
    serial::logDebug(Format(QStringLiteral("IsInstallFolder (1) checking %s for %s? Folder exists? %s"),
                            {folder, arch, exists ? QStringLiteral("True") : QStringLiteral("False")}));
    bool result = false;
    if (exists) {
        const QString dir = IncludeTrailingPathDelimiter(folder);
        // Three places are tried in order: module 1 in the folder, module 1 under "x64/", then
        // module 0 in the folder. The first file found ends the search.
        const QStringList files{dir + AppModuleFileName(id, 1), dir + QStringLiteral("x64/") + AppModuleFileName(id, 1),
                                dir + AppModuleFileName(id, 0)};
        for (const QString &file : files) {
            result = QFileInfo(file).isFile();
            serial::logDebug(Format(QStringLiteral("checking if file \"%s\" exists => %s"),
                                    {file, result ? QStringLiteral("True") : QStringLiteral("False")}));
            if (result)
                break;
        }
    }
    serial::logDebug(Format(QStringLiteral("   IsInstallFolder returns %s for %s"),
                            {result ? QStringLiteral("True") : QStringLiteral("False"), folder}));
    return result;
}

QString TSettingsBase::getAppPathRegistry(TVelmoraApplication requested)
{
    const TVelmoraApplication id = actualId(requested);
    auto &cache = installFolderCache();
    const auto cached = cache.constFind(int(id));
    if (cached != cache.cend())
        return *cached;

    const QString name = AppFolderName(id);
    const bool uses = AppUsesFileRegistry(id);
    // The running application is meant either when zqaCurrent was asked for or when the id
    // resolves to the running program's own id.
    const bool runningApp = requested == zqaCurrent || id == actualId(zqaCurrent);
    TFileRegistry *registry = uses ? GetAppFileRegistry(id, frftAdmin) : nullptr;
    TSettingsRegistryData *data = nullptr;
    bool stored = false;
    if (registry) {
        // stored is taken before GetOrCreate, because GetOrCreate adds the data object and would
        // make it look stored.
        stored = registry->GetData(&TSettingsRegistryData::staticMetaObject) != nullptr;
        data = registry->GetOrCreate<TSettingsRegistryData>();
    }

    QString folder;
    if (runningApp) {
        folder = runningAppFolder();
        if (!IsInstallFolder(id, folder))
            folder = registrySearch(id, name, true);
    } else {
        // Other applications trust the stored RootDir first and search again only when it fails
        // the install check.
        folder = stored && data ? data->RootDir : registrySearch(id, name, false);
        folder = normaliseFolder(folder);
        if (!IsInstallFolder(id, folder))
            folder = normaliseFolder(registrySearch(id, name, false));
    }
    folder = normaliseFolder(folder);
    // Cached per resolved id, so later calls for this id skip every check, prompt and write below.
    cache.insert(int(id), folder);

    if (uses) {
        // A folder that differs only in case is not written again.
        if (data->RootDir.compare(folder, Qt::CaseInsensitive) != 0) {
            data->RootDir = folder;
            SaveAppFileRegistry(id, frftAdmin);
        }
    } else {
        // Applications without a file registry get the folder written as "rootdir" under the
        // current user's key.
        const QString key = QStringLiteral("SOFTWARE\\Velmora\\") + name;
        try {
            TRegistry registryKey;
            registryKey.RootKey = platform::RegistryRoot::CurrentUser;
            if (registryKey.OpenKey(key, true)) {
                registryKey.WriteString(QStringLiteral("rootdir"), folder);
                registryKey.CloseKey();
                ShowInfoMessage(name + QStringLiteral(" - New value of '") + folder
                                + QStringLiteral("' successfuly written to registry"));
            } else {
                ShowInfoMessage(name + QStringLiteral(" - Error writing to registry - do you have permission? ")
                                + QStringLiteral("the key cannot be opened"));
            }
        } catch (const std::exception &e) {
            // Failures are logged and shown, not rethrown; the folder is still returned and stays
            // cached.
            serial::logError(QStringLiteral("Error saving rootDir to registry: ") + rtl::exceptionMessage(e));
            ShowInfoMessage(name + QStringLiteral(" - Error writing to registry - do you have permission?\r\nError was: ")
                            + rtl::exceptionMessage(e));
        }
    }
    return folder;
}
