#include "foundation/core/DataFileLocator.h"

#include "foundation/core/ZqApplication.h"
#include "platform/Paths.h"
#include "platform/rtl/Exceptions.h"

#include <QFileInfo>

static QString defaultCompanyName()
{
    return QStringLiteral("Company");
}

static QString defaultApplicationName()
{
    return QFileInfo(RunningModuleFileName()).completeBaseName();
}

TGetStringFunc GetCompanyNameHook = &defaultCompanyName;
TGetStringFunc GetApplicationNameHook = &defaultApplicationName;

void InitDataFileLocator()
{
    GetCompanyNameHook = &defaultCompanyName;
    GetApplicationNameHook = &defaultApplicationName;
}

QString GetAppDataFolder()
{
    // LOCALAPPDATA and APPDATA win when set (tests and users who want the old places set
    // them); otherwise the desktop's per-user data folder.
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = platform::appDataPath();
    if (base.isEmpty())
        throw Exception(QStringLiteral("Neither LOCALAPPDATA nor APPDATA environment variables are set."));
    return IncludeTrailingPathDelimiter(base) + GetCompanyNameHook() + QLatin1Char('/') + GetApplicationNameHook()
        + QLatin1Char('/');
}
