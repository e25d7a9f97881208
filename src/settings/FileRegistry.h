#pragma once
// Small per-application data objects kept in a file ("application.info") per folder kind,
// where the older programs used the registry, and the install-folder lookup that keeps its
// answer there.

#include "foundation/core/Serializable.h"
#include "foundation/core/SerializableLists.h"
#include "foundation/core/ZqApplication.h"

#include <QMutex>
#include <QStringList>

class TFileRegistry : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(TObjectList *Data MEMBER Data)

public:
    Q_INVOKABLE TFileRegistry();
    ~TFileRegistry() override;

    int GetVersion() const override { return 1; }

    // The data objects; the list owns them.
    TObjectList *Data = nullptr;

    void AddData(TSerializableObject *data);
    // The first object of that class or a class derived from it; null when there is none.
    TSerializableObject *GetData(const QMetaObject *cls);
    // The first object whose class name, or actual class name, is exactly that name.
    TSerializableObject *GetData(const QString &className);
    TSerializableObject *GetOrCreate(const TSerializableObjectClass &cls);
    TSerializableObject *GetOrCreate(const QString &className);
    template <class T> T *GetOrCreate() { return static_cast<T *>(GetOrCreate(TSerializableObjectClass::of<T>())); }

private:
    TSerializableObject *findLocked(const QMetaObject *cls, const QString &className) const;
    mutable QRecursiveMutex FLock;
};

// The install folder of an application, kept in the all-users registry.
class TSettingsRegistryData : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(QString RootDir MEMBER RootDir)

public:
    Q_INVOKABLE TSettingsRegistryData() = default;
    int GetVersion() const override { return 1; }
    QString RootDir;
};

// The application ids 1 to 11 keep file registries (0 is the running application).
bool AppUsesFileRegistry(TVelmoraApplication id);
// The cached registry of that application and folder kind, made on first use: loaded from
// its file when that exists; for an id without file registries, empty and bound to no file.
TFileRegistry *GetAppFileRegistry(TVelmoraApplication id, TFileRegistryFolderType folderType);
// Saves the cached registry (serialiser XML, no flags) when the id uses file registries.
bool SaveAppFileRegistry(TVelmoraApplication id, TFileRegistryFolderType folderType);
// Forgets every cached registry and install folder (tests).
void ClearFileRegistryCache();

// Where the lookup looks when neither the registry file nor the older registry values name
// an install folder: on this system the usual install roots (the program-files folders of
// the older systems). Tests replace it.
using TInstallFolderCandidatesFunc = QStringList (*)(const QString &appName);
extern TInstallFolderCandidatesFunc InstallFolderCandidatesHook;

// The folder-browse dialog of the install-folder lookup: the chosen folder, or empty when
// cancelled. The default answers empty at once (it has no window to show); the program
// installs the toolkit's dialog, which answers empty in unattended mode. Tests replace it.
using TBrowseForFolderFunc = QString (*)(const QString &title, const QString &startFolder);
extern TBrowseForFolderFunc BrowseForFolderHook;
