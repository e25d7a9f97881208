#pragma once
// File versions. Our executables carry the version the build gives them (the project's four
// numbers, compiled in); executables on Linux have no version resource, so every other file
// has no version.

#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

struct FileVersion
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t release = 0;
    std::uint16_t build = 0;

    // "major.minor.release.build"
    QString toString() const;
};

// The version built into this program.
FileVersion builtVersion();

// The version of a file: the built version for this executable (compared as canonical
// paths), nothing for any other file.
std::optional<FileVersion> fileVersion(const QString &path);

} // namespace platform
