/*
 * Reports the version compiled in from the build for this program's own executable and no version
 * for any other path.
 */
#include "platform/FileVersion.h"

#include "platform/Paths.h"

#include <QFileInfo>

// Given by the build (src/platform/CMakeLists.txt) from the project version.
#ifndef ZANDREL_FILE_VERSION
#error "ZANDREL_FILE_VERSION must be defined by the build"
#endif

namespace platform {

QString FileVersion::toString() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
}

FileVersion builtVersion()
{
    constexpr std::uint16_t parts[] = {ZANDREL_FILE_VERSION};
    static_assert(sizeof parts / sizeof parts[0] == 4, "the version has four numbers");
    return FileVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<FileVersion> fileVersion(const QString &path)
{
    const QString self = executablePath();
    if (path.isEmpty() || self.isEmpty())
        return std::nullopt;
    // canonicalFilePath() resolves links and is empty for a missing file, so a link to this
    // executable still matches and a missing path gets nothing.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || canonical != QFileInfo(self).canonicalFilePath())
        return std::nullopt;
    return builtVersion();
}

} // namespace platform
