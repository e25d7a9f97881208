#pragma once
// Application environment services: detection of a second running copy, tolerant readers of
// the older registry values that are migrated once, and a file's time stamps.

#include "platform/FileTimes.h"
#include "platform/LegacyRegistry.h"

#include <QString>

#include <memory>

// --- Second running copy ---------------------------------------------------------------------

// Set by CreateInstanceMutexes when another copy held the instance lock.
extern bool AlreadyRunning;

// Takes the per-user instance lock of `name` (a file "<name>.instance.lock" in the per-user
// runtime folder `runtimeFolder`) and sets AlreadyRunning when another copy holds it.
void CreateInstanceMutexes(const QString &name, const QString &runtimeFolder);
void ReleaseInstanceMutexes();

// --- Registry values -------------------------------------------------------------------------
// Each reader answers the default when the value is missing or of another type; with
// deleteAfter the value is deleted afterwards whether or not it could be read.

int RegReadIntegerDef(TRegistry &registry, const QString &name, int def, bool deleteAfter);
bool RegReadBoolDef(TRegistry &registry, const QString &name, bool def, bool deleteAfter);
QString RegReadStringDef(TRegistry &registry, const QString &name, const QString &def, bool deleteAfter);

// Closes the open key; with deleteIfEmpty, removes `key` (relative to the root) when the key
// held neither values nor subkeys.
void RegCloseKeyDeleteIfEmpty(TRegistry &registry, bool deleteIfEmpty, const QString &key);
// RegCloseKeyDeleteIfEmpty, then frees the registry object (also when the first step raised).
void RegFreeDeleteIfEmpty(std::unique_ptr<TRegistry> &registry, bool deleteIfEmpty, const QString &key);

// --- File times ------------------------------------------------------------------------------
// Times are those of platform::FileTimes (nanoseconds since 1970, absent = unknown / unchanged).
// The creation time cannot be set on Linux: it is read where the file system keeps it and
// ignored when setting.

// Finds `path` as a plain file: folders and hidden files (names beginning with ".") are not
// found. On success fills `times` and returns true; otherwise leaves `times` alone.
bool GetFileDateTime(const QString &path, platform::FileTimes &times);
// Sets the given times; absent ones stay. `error` (when given) receives 0 or the errno.
bool SetFileDateTime(const QString &path, const platform::FileTimes &times, int *error = nullptr);
bool GetFileDate(const QString &path, platform::FileTimes &times);
// The run has already chosen which times to pass from its settings; they are set as given.
bool SetFileDate(const QString &path, const platform::FileTimes &times);

// True when `path` lies on a network file system.
bool IsNetworkDrive(const QString &path);
