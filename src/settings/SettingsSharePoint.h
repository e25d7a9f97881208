#pragma once
// What the settings classes need of SharePoint document access: whether a folder text is a
// SharePoint address, and the folder to scan for one. Settings sit below SharePoint access, so
// that layer installs its implementation here at start-up; until it does, a plain address
// test serves and an address is scanned as given (no client is made).

#include <QString>

class ISettingsSharePoint
{
public:
    virtual ~ISettingsSharePoint() = default;
    virtual bool isSharePointAddress(const QString &folder) const = 0;
    // The folder to scan for a SharePoint address: the client's UNC form, after signing in.
    virtual QString actualFolder(const QString &address) = 0;
};

// The installed implementation (never null). The caller keeps ownership of what it installs;
// null puts back the plain one. Returns the previous one.
ISettingsSharePoint &SettingsSharePoint();
ISettingsSharePoint *SetSettingsSharePoint(ISettingsSharePoint *implementation);

// The plain address test: an "http" or "https" address with a host and a site path.
bool IsPlainSharePointAddress(const QString &folder);
