#pragma once
// Where the program keeps its files, and file-name arithmetic on "/" paths.
//
// Paths inside the program always use "/"; relative paths that arrive "\"-joined (from
// settings, language files, older data) go through slashPath() once. Folder functions return
// paths without a trailing "/"; functions that can fail return an empty string and, when
// `errorString` is given, put the reason there.

#include <QString>

namespace platform {

// Per-user data roots: LOCALAPPDATA / APPDATA when set (the test main sets both), otherwise
// $XDG_DATA_HOME, otherwise ~/.local/share. Not created here.
QString localAppDataPath();
QString appDataPath();

// The user's documents folder (QStandardPaths::DocumentsLocation).
QString documentsPath();

// The private per-user runtime folder: $XDG_RUNTIME_DIR/zandrel, or /tmp/zandrel-<uid> when
// XDG_RUNTIME_DIR is not set or does not exist. Created with mode 0700 when missing. An
// existing entry there is refused when it is a symbolic link, not a folder, or owned by
// another user; group and other permission bits on our own folder are removed.
QString runtimePath(QString *errorString = nullptr);

// A new private folder (mode 0700, made by mkdtemp) in the temporary folder (TMPDIR, else
// /tmp): `prefix` followed by six random characters. The caller owns and removes it.
QString makeTempDir(const QString &prefix, QString *errorString = nullptr);

// The running executable's absolute path (from /proc/self/exe, links resolved) and folder.
QString executablePath();
QString executableDir();

// "Templates\Default\a.ini" -> "Templates/Default/a.ini". Only separators change.
QString slashPath(const QString &relative);
// `folder` + "/" + slashPath(relative), with exactly one "/" between them.
QString joinPath(const QString &folder, const QString &relative);

} // namespace platform

// The runtime's file-name functions on "/" paths; "/" is the only delimiter.
//   IncludeTrailingPathDelimiter("/a")  "/a/"      ExcludeTrailingPathDelimiter("/a/")  "/a"
//   ExtractFilePath("/a/b.txt")         "/a/"      ExtractFileDir("/a/b.txt")           "/a"
//   ExtractFileName("/a/b.txt")         "b.txt"    ExtractFileExt("/a/b.tar.gz")        ".gz"
//   ChangeFileExt("/a/b.txt", ".log")   "/a/b.log" ChangeFileExt("/a.d/b", ".log")      "/a.d/b.log"
// The extension is the text from the last "." of the file name on, dot included ("" when the
// name has no dot). ExcludeTrailingPathDelimiter and ExtractFileDir keep the root "/" (a
// bare "" would turn the root into the current folder).
QString IncludeTrailingPathDelimiter(const QString &path);
QString ExcludeTrailingPathDelimiter(const QString &path);
QString ExtractFilePath(const QString &fileName);
QString ExtractFileDir(const QString &fileName);
QString ExtractFileName(const QString &fileName);
QString ExtractFileExt(const QString &fileName);
QString ChangeFileExt(const QString &fileName, const QString &extension);
