// Data files: serialisable objects kept in files below the per-user, all-users and public
// folders. Files are written whole or not at all: the content is built first, then written to
// a temporary file in the target's folder that is renamed over the target.

#include "foundation/core/CommonUtils.h"
#include "foundation/core/DataFileFolders.h"
#include "foundation/core/DataFileLocator.h"
#include "foundation/core/Serializable.h"
#include "foundation/core/SerializableLog.h"
#include "foundation/core/SerializableValues.h"
#include "platform/AtomicWrite.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace serial;

namespace {

// Falls back to Qt's generic data location; the result is empty only when all three sources are
// empty, which GetRegistryFileName turns into an exception.
QString defaultUserFolder()
{
    QString folder = qEnvironmentVariable("LOCALAPPDATA");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("APPDATA");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return folder;
}

// Only the first entry of XDG_DATA_DIRS is used. Example: "/usr/share:/opt/share" gives
// "/usr/share", and an unset or empty variable gives /usr/local/share, so this default is never
// empty.
QString defaultAllUsersFolder()
{
    QString folder = qEnvironmentVariable("ALLUSERSPROFILE");
    if (folder.isEmpty()) {
        const QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts);
        folder = dirs.isEmpty() ? QStringLiteral("/usr/local/share") : dirs.first();
    }
    return folder;
}

// An Exception from GetPublicDocumentsFolder becomes an empty result, which GetRegistryFileName
// reports as its own error; other exception types pass through.
QString defaultPublicDocumentsFolder()
{
    try {
        return GetPublicDocumentsFolder();
    } catch (const Exception &) {
        return QString();
    }
}

} // namespace

// Start-up code may reassign these; GetRegistryFileName reads them afresh at every call.
TDataFileFolderHook DataFileUserFolderHook = defaultUserFolder;
TDataFileFolderHook DataFileAllUsersFolderHook = defaultAllUsersFolder;
TDataFileFolderHook DataFilePublicDocumentsFolderHook = defaultPublicDocumentsFolder;

QString TSerializableObject::GetRegistryFileName(const QString &AFileName, TFileRegistryFolderType AFolderType)
{
    QString folder;
    // frftUser and frftUserData share one base folder, as do frftHidden and frftPublicDocuments.
    // Only frftUserData adds the company and application names. Example: base
    // /home/a/.local/share, frftUserData and "x.xml" give
    // /home/a/.local/share/<company>/<application>/x.xml.
    switch (AFolderType) {
    case frftUser:
    case frftUserData:
        folder = DataFileUserFolderHook();
        if (folder.isEmpty())
            throw Exception(QStringLiteral("Neither LOCALAPPDATA nor APPDATA environment variables are set."));
        break;
    case frftAdmin:
        folder = DataFileAllUsersFolderHook();
        if (folder.isEmpty())
            throw Exception(QStringLiteral("ALLUSERSPROFILE environment variable not set."));
        break;
    case frftHidden:
    case frftPublicDocuments:
        folder = DataFilePublicDocumentsFolderHook();
        // The public folder must also exist as a directory; the other kinds are not checked for
        // existence here.
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            throw Exception(QStringLiteral("Cannot get public documents folder."));
        break;
    default: raiseNotImplemented(QString());
    }
    folder = platform::slashPath(folder);
    if (AFolderType == frftUserData)
        folder = platform::joinPath(folder, GetCompanyNameHook() + u'/' + GetApplicationNameHook());
    return platform::joinPath(folder, AFileName);
}

void TSerializableObject::RegistryLocationToFile(TRegistryRootKey ARegKey, const QString &ARegPath,
                                                 const QString &AFileName, QString &ARelativeName,
                                                 TFileRegistryFolderType &AFolderType)
{
    static const char *const keyNames[] = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
                                           "HKEY_USERS",            "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                           "HKEY_DYN_DATA"};
    switch (ARegKey) {
    case TRegistryRootKey::HKEY_CURRENT_USER: AFolderType = frftUser; break;
    case TRegistryRootKey::HKEY_LOCAL_MACHINE: AFolderType = frftAdmin; break;
    default:
        throw Exception(QStringLiteral("Key ") + QLatin1String(keyNames[int(ARegKey)])
                        + QStringLiteral(" is not supported for file persistance."));
    }
    QString path = ARegPath;
    // Example: "\Software\Vendor\Tool" loses the leading backslash, splits into Software, Vendor
    // and Tool, drops the first part and yields "Vendor/Tool/" plus the file name. A single part
    // such as "Software" leaves just the file name.
    if (path.startsWith(u'\\'))
        path.remove(0, 1);
    QStringList parts = path.split(u'\\');
    // A path that is empty after the strip, such as a lone backslash, goes to raiseNotSupported.
    if (path.isEmpty())
        raiseNotSupported(QStringLiteral("an empty registry path"));
    parts.removeFirst();
    ARelativeName = parts.isEmpty() ? platform::slashPath(AFileName) : platform::joinPath(parts.join(u'/'), AFileName);
}

void TSerializableObject::SaveToFile(const QString &AFileName, TSerializationMode ASaveMode,
                                     TSerializationFlags ASaveFlags, int AEnforceVersion)
{
    if (logDebugEnabled())
        logDebug(Format(QStringLiteral("saving %s to file %s"), {ClassName(), AFileName}));
    // The target's folder is created first so that the file written beside the target has
    // somewhere to go.
    QDir().mkpath(QFileInfo(AFileName).absolutePath());
    // The content first: a failure here leaves the file as it was.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(buffer, ASaveMode, ASaveFlags, AEnforceVersion);

    // The content goes to a new file beside the target that is renamed over it, so no other
    // process ever sees the target half written or busy: nothing to wait for and retry.
    QString error;
    if (!platform::writeFileAtomically(AFileName, buffer.data(), &error))
        throw EFCreateError(QStringLiteral("Cannot create file \"") + AFileName + QStringLiteral("\". ") + error, 0);
}

void TSerializableObject::LoadFromFile(const QString &AFileName)
{
    // The name is kept even when the file is missing or empty, so a later SaveToFileRegistry
    // without a name writes there; in those two cases the object keeps its current state.
    FRegistryFileName = AFileName;
    if (AFileName.isEmpty() || !QFileInfo::exists(AFileName))
        return;
    const std::unique_ptr<QFile> file = OpenFileStream(AFileName, QIODevice::ReadOnly);
    if (file->size() == 0)
        return;
    try {
        LoadFromStreamCore(*file, this);
    } catch (const std::exception &e) {
        // A load error is rethrown as Exception with the file name appended, so the original
        // exception type is not kept.
        throw Exception(rtl::exceptionMessage(e) + QStringLiteral(" in file ") + FRegistryFileName);
    }
}

void TSerializableObject::SaveToFileRegistry(TSerializationMode ASaveMode, TSerializationFlags ASaveFlags)
{
    // Only this overload uses the remembered name and records the loaded state afterwards; the
    // overloads that take a name only call SaveToFile.
    SaveToFile(FRegistryFileName, ASaveMode, ASaveFlags, 0);
    const int version = EffectiveVersion();
    setLoadedState(true, version, ASaveFlags, ASaveMode);
    LinkUnder(this);
}

void TSerializableObject::SaveToFileRegistry(const QString &AFileName, TSerializationMode ASaveMode,
                                             TSerializationFlags ASaveFlags)
{
    SaveToFile(AFileName, ASaveMode, ASaveFlags, 0);
}

void TSerializableObject::SaveToFileRegistry(const QString &AFileName, TFileRegistryFolderType AFolderType,
                                             TSerializationMode ASaveMode, TSerializationFlags ASaveFlags)
{
    SaveToFile(GetRegistryFileName(AFileName, AFolderType), ASaveMode, ASaveFlags, 0);
}

void TSerializableObject::LoadFromFileRegistry(const QString &AFileName)
{
    LoadFromFile(AFileName);
}

void TSerializableObject::LoadFromFileRegistry(const QString &AFileName, TFileRegistryFolderType AFolderType)
{
    LoadFromFile(GetRegistryFileName(AFileName, AFolderType));
}

void TSerializableObject::LoadFromFileRegistry(const QString &AFileName, TRegistryRootKey ARegKey,
                                               const QString &ARegPath)
{
    QString relative;
    // The initial frftUser is overwritten whenever RegistryLocationToFile returns normally.
    TFileRegistryFolderType folderType = frftUser;
    RegistryLocationToFile(ARegKey, ARegPath, AFileName, relative, folderType);
    LoadFromFileRegistry(relative, folderType);
}
