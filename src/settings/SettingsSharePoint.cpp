/*
 * Keeps the process-wide SharePoint hook: SettingsSharePoint returns the installed implementation,
 * or a static fallback while none is installed. The fallback uses the plain address test and
 * returns addresses unchanged.
 */
#include "settings/SettingsSharePoint.h"

#include <QUrl>

namespace {

class PlainSharePoint : public ISettingsSharePoint
{
public:
    bool isSharePointAddress(const QString &folder) const override { return IsPlainSharePointAddress(folder); }
    QString actualFolder(const QString &address) override { return address; }
};

PlainSharePoint plain;
ISettingsSharePoint *installed = nullptr;

} // namespace

bool IsPlainSharePointAddress(const QString &folder)
{
    const QUrl url(folder, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    const QString path = url.path();
    return !url.host().isEmpty() && path.size() > 1;
}

ISettingsSharePoint &SettingsSharePoint()
{
    return installed ? *installed : plain;
}

ISettingsSharePoint *SetSettingsSharePoint(ISettingsSharePoint *implementation)
{
    ISettingsSharePoint *previous = installed;
    installed = implementation;
    return previous;
}
