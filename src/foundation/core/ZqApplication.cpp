/*
 * Maps application ids to display names, module file names and folder names, and maps a module
 * file name back to its id. kIdNames is indexed by id value, so its order must follow the
 * enumeration up to zqaIDE; larger ids are handled apart. The running module's file name is a
 * process-wide override set through SetRunningModuleFileName, or else the executable path, and
 * zqaCurrent always resolves through it. InitZqApplication installs the company-name and
 * application-name hooks, and the latter resolves the current folder on each call.
 */
#include "foundation/core/ZqApplication.h"

#include "foundation/core/DataFileLocator.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <array>
#include <mutex>

namespace {

// Indexed by TVelmoraApplication value: entry i is the name of id i, and the last entry belongs to
// zqaIDE.
constexpr std::array<const char *, zqaIDE + 1> kIdNames = {
    "Current",  "Quorvix",       "Tollmere",      "Brisvane",      "Lanthor",       "Zandrel", "Fennrow",
    "Ostrel",   "Varnock",       "TresselHelper", "Quillet",       "Marrowby",      "QuorvixEngine",
    "TresselEngine", "Cambrisk", "Halvorn",       "Pindrel",       "Lunvo",         "IDE",
};

std::mutex &moduleNameMutex()
{
    // Allocated and never deleted, so the mutex and name stay usable even during static
    // destruction.
    static auto *m = new std::mutex;
    return *m;
}

QString &moduleNameOverride()
{
    static auto *name = new QString;
    return *name;
}

// The development environment is not recognisable on this system: a module whose name is no
// id is always an error.
bool runsInsideIde()
{
    return false;
}

// Whether a debugger traces this process (the kernel reports the tracer's pid).
bool debuggerAttached()
{
    // Read from /proc/self/status; when it cannot be opened, no debugger is assumed.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "TracerPid:" is 10 characters; the number after it is the tracer's pid, or 0 when no one
        // traces.
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toInt() != 0;
    }
    return false;
}

[[noreturn]] void notImplementedFor(const QString &what)
{
    throw Exception(Format(QStringLiteral("Not implemented for %s"), {what}));
}

QString valueName(TVelmoraApplication id)
{
    return QStringLiteral("zqa") + AppIdName(id);
}

} // namespace

QString AppIdName(TVelmoraApplication id)
{
    // Ids past the table are shown as their number.
    if (id > zqaIDE)
        return QString::number(int(id));
    return QString::fromLatin1(kIdNames[id]);
}

TVelmoraApplication AppFromFileName(const QString &fileName)
{
    // completeBaseName drops only the last extension: "/x/BvaddIn64.dll" gives "BvaddIn64", then
    // "BvaddIn".
    QString name = QFileInfo(fileName).completeBaseName();
    // A module built for one architecture carries its bitness at the end of its name.
    if (name.endsWith(QLatin1String("32")) || name.endsWith(QLatin1String("64")))
        name.chop(2);

    static const struct {
        const char *fileBase;
        TVelmoraApplication id;
    } kAddIns[] = {
        {"BvaddIn", zqaBrisvane},
        {"MrbOutlook", zqaMarrowby},
        {"QuorvixEngine", zqaQuorvixEngine},
        {"TresselEngine", zqaTresselEngine},
    };
    // Add-in file bases are checked before id names, both without regard to case.
    for (const auto &addIn : kAddIns) {
        if (name.compare(QLatin1String(addIn.fileBase), Qt::CaseInsensitive) == 0)
            return addIn.id;
    }
    for (int i = 0; i <= zqaIDE; ++i) {
        if (name.compare(QLatin1String(kIdNames[size_t(i)]), Qt::CaseInsensitive) == 0)
            return TVelmoraApplication(i);
    }
    if (runsInsideIde())
        return zqaIDE;
    // A name matching neither table throws EConvertError.
    throw EConvertError(QStringLiteral("Bad conversion for ") + fileName);
}

QString AppModuleFileName(TVelmoraApplication id, int bitness)
{
    switch (id) {
    // Bitness is 1 when the CPU architecture name contains "64", as in "x86_64" or "arm64", and 0
    // otherwise.
    case zqaCurrent:
        return AppModuleFileName(AppFromFileName(RunningModuleFileName()),
                                 QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? 1 : 0);
    case zqaBrisvane:
    case zqaMarrowby:
    case zqaQuorvixEngine:
    case zqaTresselEngine: {
        // Add-in libraries: while being registered or debugged they run under their project
        // name; installed, they carry the bitness in their name. Nothing registers modules
        // on this system, so only the debugger case applies.
        const bool plainName = debuggerAttached();
        QString base;
        switch (id) {
        case zqaBrisvane:
            base = plainName ? QStringLiteral("Brisvane") : QStringLiteral("BvaddIn");
            break;
        case zqaMarrowby:
            base = QStringLiteral("MrbOutlook");
            break;
        case zqaQuorvixEngine:
            base = QStringLiteral("QuorvixEngine");
            break;
        // Only zqaTresselEngine reaches this default.
        default:
            base = QStringLiteral("XqEngine");
            break;
        }
        if (plainName)
            return base + QLatin1String(".dll");
        if (bitness == 0)
            return base + QLatin1String("32.dll");
        if (bitness == 1)
            return base + QLatin1String("64.dll");
        // Any bitness other than 0 or 1 throws.
        notImplementedFor(QStringLiteral("architecture/bitness"));
    }
    default:
        // Ids from zqaPindrel on have no module name here. Earlier ids give their lower-cased
        // name, such as "lanthor".
        if (id >= zqaPindrel)
            notImplementedFor(valueName(id));
        // Executables on this system are lower-case names without extension.
        return AppIdName(id).toLower();
    }
}

QString AppFolderName(TVelmoraApplication id)
{
    if (id == zqaCurrent)
        return AppFolderName(AppFromFileName(RunningModuleFileName()));
    if (id == zqaMarrowby) // the add-in shares its tool's folder
        return AppIdName(zqaQuillet);
    if (id > zqaIDE)
        notImplementedFor(QString::number(int(id)));
    return AppIdName(id);
}

QString RunningModuleFileName()
{
    {
        // The lock is released before executablePath is called.
        std::lock_guard lock(moduleNameMutex());
        if (!moduleNameOverride().isEmpty())
            return moduleNameOverride();
    }
    return platform::executablePath();
}

void SetRunningModuleFileName(const QString &fileName)
{
    std::lock_guard lock(moduleNameMutex());
    moduleNameOverride() = fileName;
}

static QString velmoraCompanyName()
{
    return QStringLiteral("Velmora");
}

static QString currentAppFolderName()
{
    return AppFolderName(zqaCurrent);
}

void InitZqApplication()
{
    // The hooks hold plain function pointers; they take effect only for reads made after this
    // call.
    GetCompanyNameHook = &velmoraCompanyName;
    GetApplicationNameHook = &currentAppFolderName;
}
