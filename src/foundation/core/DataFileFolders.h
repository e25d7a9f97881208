#pragma once
// The folders behind the folder kinds of data files, as hooks that the application's start-up
// may replace; the company and application folder names come from the hooks of
// DataFileLocator.h.
//
// Defaults: user folder LOCALAPPDATA, else APPDATA, else the XDG data home; all-users folder
// ALLUSERSPROFILE, else the first XDG data folder; public documents GetPublicDocumentsFolder.
// An empty result means the folder is unknown, and data-file paths of that kind then fail.

#include <QString>

using TDataFileFolderHook = QString (*)();

extern TDataFileFolderHook DataFileUserFolderHook;
extern TDataFileFolderHook DataFileAllUsersFolderHook;
extern TDataFileFolderHook DataFilePublicDocumentsFolderHook;
