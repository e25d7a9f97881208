#pragma once
// Opening documents, folders, web addresses and programs with the desktop. Programs are
// started with an argument list, never through a shell.

#include <QString>

#include <functional>

class QUrl;

// Show modes of ShellOpenFile, in the platform's numbering (only a hint on Linux).
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3 };

// Result codes of ShellOpenFile: above 32 is success.
enum : int {
    SE_ERR_FNF = 2,        // the file was not found
    SE_ERR_ACCESSDENIED = 5,
    SE_ERR_NOASSOC = 31,   // no program opens this kind of document
    SE_OK = 42,
};

// One "open": a program (an executable file, or a name found on PATH) is started with
// `parameters` split into arguments like a command line, in `folder`; anything else (a
// document, a folder, a web address) is handed to the desktop. True when the result code
// (kept for LastShellResult) is above 32.
bool ShellOpenFile(const QString &file, const QString &parameters = QString(), const QString &folder = QString(),
                   int showMode = SW_SHOWNORMAL);

// The result code of the last ShellOpenFile.
int LastShellResult();

// Opens a document, file or web address with the desktop: true when that worked. Otherwise
// it is shown as plain text in the desktop's text editor (a file through a ".txt" link to it,
// anything else as a text file holding it) and the answer is false. When that fails too the
// text goes to the clipboard and Exception "Shell command failed. It has been copied to the
// clipboard.\r\n%s" is raised.
bool ShellOpen(const QString &text);

// How the desktop is asked to open an address: QDesktopServices::openUrl unless replaced
// (tests replace it; an empty function restores the default).
using TDesktopUrlOpener = std::function<bool(const QUrl &)>;
void SetDesktopUrlOpener(TDesktopUrlOpener opener);
