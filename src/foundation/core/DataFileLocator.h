#pragma once
// The per-user application-data folder. Lower modules ask for the company name and the
// application name through the two hooks below, so they need not know which program they are
// part of; the application-id module fills them at start-up.

#include <QString>

using TGetStringFunc = QString (*)();

// Company name used in per-user folders. Default: a placeholder name.
extern TGetStringFunc GetCompanyNameHook;
// Application folder name. Default: the executable's name without extension.
extern TGetStringFunc GetApplicationNameHook;

// Start-up: puts both hooks back to their defaults.
void InitDataFileLocator();

// The folder for per-user application data, with a trailing "/":
// LOCALAPPDATA, else APPDATA, else the XDG data folder, then company and application name.
// Raises Exception when none of these folders is known.
QString GetAppDataFolder();
