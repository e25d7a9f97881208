#pragma once
// The maker's application ids: which product a module is, its executable or add-in file
// name, and the folder name its per-user data lives under.

#include <QString>
#include <QtGlobal>

enum TVelmoraApplication : quint8 {
    zqaCurrent, // the running module
    zqaQuorvix,
    zqaTollmere,
    zqaBrisvane,
    zqaLanthor,
    zqaZandrel, // this program
    zqaFennrow,
    zqaOstrel,
    zqaVarnock,
    zqaTresselHelper,
    zqaQuillet,
    zqaMarrowby,
    zqaQuorvixEngine,
    zqaTresselEngine,
    zqaCambrisk,
    zqaHalvorn,
    zqaPindrel,
    zqaLunvo,
    zqaIDE, // running inside the development environment
};

// The value name without its "zqa" prefix: zqaZandrel gives "Zandrel".
QString AppIdName(TVelmoraApplication id);

// The id of an executable or add-in file name ("Zandrel64.exe", "/opt/x/zandrel").
// Raises EConvertError "Bad conversion for <fileName>" for a name that is no id.
TVelmoraApplication AppFromFileName(const QString &fileName);

// The file name of an application's module. bitness: 0 = 32-bit, 1 = 64-bit (used only by
// the add-in libraries). Programs are named as on this system: "zandrel" for zqaZandrel.
QString AppModuleFileName(TVelmoraApplication id, int bitness = 1);

// The folder name of an application's per-user data ("Zandrel").
QString AppFolderName(TVelmoraApplication id);

// The running module's full file name. Defaults to the executable; test programs set it to
// the program they stand in for, so that zqaCurrent resolves to that program. An empty name
// restores the default.
QString RunningModuleFileName();
void SetRunningModuleFileName(const QString &fileName);

// Start-up: the data-folder hooks answer with the maker's name and the running module's
// folder name.
void InitZqApplication();
