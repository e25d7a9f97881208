#pragma once
// The folders behind the folder kinds of data files, as hooks: the application's start-up
// sets them from its own identity; until then the defaults below serve.
//
// Defaults: user folder LOCALAPPDATA, else APPDATA, else the XDG data home; all-users folder
// ALLUSERSPROFILE, else the first XDG data folder; public documents the XDG public folder;
// company name "Velmora"; application folder name "Zandrel". An empty result means the folder
// is unknown, and data-file paths of that kind then fail.

#include <QString>

using TDataFileFolderHook = QString (*)();

extern TDataFileFolderHook DataFileUserFolderHook;
extern TDataFileFolderHook DataFileAllUsersFolderHook;
extern TDataFileFolderHook DataFilePublicDocumentsFolderHook;
extern TDataFileFolderHook DataFileCompanyNameHook;
extern TDataFileFolderHook DataFileApplicationFolderNameHook;
