#pragma once
// File-name masks as the program's file searches take them: "*" and "?", without regard to
// case; a mask ending in ".*" also takes names without any dot ("*.*" takes every name).

#include <QString>

namespace sharepoint {

bool matchesFileMask(const QString &name, const QString &mask);

} // namespace sharepoint
