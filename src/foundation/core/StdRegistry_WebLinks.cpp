// The maker's web pages with their tracking parameters, the mail links, the web configuration
// and the help display.

#include "foundation/core/StdRegistry.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/Logging_C.h"
#include "foundation/core/ZqIniFiles.h"
#include "platform/HelpViewer.h"

#include <QMutex>

// --- Configuration ---------------------------------------------------------------------------

namespace {

// Every trailing slash is removed, not just one: "site//" gives "site". Callers then append paths
// that start with "/".
QString withoutTrailingSlash(QString address)
{
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

} // namespace

TWebConfiguration TWebConfiguration::load(const QString &fileName)
{
    // An unreadable file must not stop the program: its addresses fall back to the built-in ones.
    std::unique_ptr<TZqMemIniFile> ini;
    // When reading fails, ini stays null and every key takes its built-in value.
    try {
        ini = std::make_unique<TZqMemIniFile>(fileName);
    } catch (const std::exception &e) {
        TLogger::GetLogger()->logError(QStringLiteral("Cannot read %s"), {fileName}, &e);
    }
    const QString section = QStringLiteral("Web");
    // A key that is missing, or that holds only whitespace, also takes the built-in value.
    auto read = [&](const char *key, const char *def) {
        const QString value = ini ? ini->ReadString(section, QLatin1String(key), QString()).trimmed() : QString();
        return value.isEmpty() ? QLatin1String(def) : value;
    };
    TWebConfiguration web;
    web.site = withoutTrailingSlash(read("Site", "https://www.velmora.example"));
    web.supportEmail = read("SupportEmail", "support@velmora.example");
    web.mailingListService = withoutTrailingSlash(read("MailingListService", "https://groups.velmora.example/g"));
    web.mailLinkRecipient = read("MailLinkRecipient", "your.friend@example.com");
    // Server and download page are resolved after the site, because their fallbacks are built from
    // the site already read.
    web.server = withoutTrailingSlash(read("Server", ""));
    if (web.server.isEmpty())
        web.server = web.site;
    web.downloadPage = read("DownloadPage", "");
    if (web.downloadPage.isEmpty())
        web.downloadPage = web.site + QStringLiteral("/download.html");
    return web;
}

TWebConfiguration TWebConfiguration::loadInstalled()
{
    return load(InstallFolder() + QStringLiteral("zandrel.conf"));
}

// --- Addresses -------------------------------------------------------------------------------

QString UrlEncode(const QString &text)
{
    // ASCII letters, digits and "*-._" are kept as they are. Every other UTF-8 byte becomes "%"
    // plus two uppercase hex digits: a space gives "%20", and "é" (two bytes) gives "%C3%A9".
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    const QByteArray bytes = text.toUtf8();
    // Three characters per byte is the most any input can need.
    result.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const uchar c = uchar(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
            || c == '.' || c == '_') {
            result += QLatin1Char(char(c));
        } else {
            result += QLatin1Char('%');
            result += QLatin1Char(hex[c >> 4]);
            result += QLatin1Char(hex[c & 0xF]);
        }
    }
    return result;
}

QString TAppInfo::trackURL(const QString &url, const QString &source) const
{
    // This adds "&" when the address already has a query and "?" otherwise, then the encoded
    // program name, version and source. For example, "page" with program "My App" gives
    // "page?application=My%20App&ver=…&source=…".
    return url + (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QStringLiteral("application=")
        + UrlEncode(programName) + QStringLiteral("&ver=") + UrlEncode(version) + QStringLiteral("&source=")
        + UrlEncode(source);
}

QString TAppInfo::VelmoraHomePage(const QString &source) const
{
    return trackURL(fVelmoraHomePage, source);
}

QString TAppInfo::productHomePage(const QString &source) const
{
    return trackURL(fproductHomePage, source);
}

QString TAppInfo::supportPage(const QString &source) const
{
    return trackURL(fsupportPage, source);
}

QString TAppInfo::languagePage(const QString &source) const
{
    return trackURL(fVelmoraHomePage + QStringLiteral("/languages.html"), source);
}

QString TAppInfo::chatSupportPage(const QString &source) const
{
    return trackURL(fVelmoraHomePage + QStringLiteral("/chatsupport.html"), source);
}

QString TAppInfo::uninstallPage(const QString &source) const
{
    return trackURL(fVelmoraHomePage + QStringLiteral("/templates/uninstall.html"), source);
}

QString TAppInfo::troubleshootingPage(const QString &source) const
{
    // The page folder is the program name in lower case with the spaces removed, so "My App" gives
    // "myapp".
    const QString folder = programName.toLower().remove(QLatin1Char(' '));
    return trackURL(fVelmoraHomePage + QLatin1Char('/') + folder + QStringLiteral("/troubleshooting.html"), source);
}

// The group name goes into the address as given. Only the e-mail address is encoded.
QString TAppInfo::eGroupsURL(const QString &AGroupName) const
{
    // The address is the user's own text: encoded, it cannot add parameters of its own.
    return FWeb.mailingListService + QStringLiteral("/subscribe/") + AGroupName + QStringLiteral("?user=")
        + UrlEncode(EmailAddress);
}

QString TAppInfo::eGroupsSubscribeURL() const
{
    return eGroupsURL(eGroupName);
}

QString TAppInfo::supportEmail() const
{
    return FWeb.supportEmail;
}

QString TAppInfo::tellAFriend() const
{
    // Only the subject is encoded. The recipient is used exactly as the web configuration holds
    // it.
    return QStringLiteral("mailto:") + FWeb.mailLinkRecipient + QStringLiteral("?Subject=") + UrlEncode(programName);
}

// --- Help ------------------------------------------------------------------------------------

namespace {

QMutex helpFileLock;
// The name is read and written only under helpFileLock, and ApplicationHelpFile returns a copy
// taken under that lock.
QString &helpFileName()
{
    static QString name;
    return name;
}

// Logged, and shown through the dialog presenter (an unattended run only logs it): without
// it a desktop that cannot show the page leaves F1 without any visible answer.
void showHelpError(const QString &message)
{
    // The translated heading, with the English text as its fallback, comes before the viewer's own
    // error text.
    const QString text = TranslateStr(61010, QStringLiteral("Error displaying HTML Help:")) + message;
    TLogger::GetLogger()->logError(text);
    ShowAppMessageBox(text);
}

} // namespace

QString ApplicationHelpFile()
{
    QMutexLocker guard(&helpFileLock);
    return helpFileName();
}

void SetApplicationHelpFile(const QString &fileName)
{
    QMutexLocker guard(&helpFileLock);
    helpFileName() = fileName;
}

namespace {

// Shows help through one of the viewer's operations; the failure is shown to the user.
template <class Show> bool showHelp(Show show)
{
    // Each call uses a fresh viewer, so errorString describes this attempt only.
    platform::HelpViewer viewer;
    if (show(viewer))
        return true;
    showHelpError(viewer.errorString());
    return false;
}

} // namespace

bool ShowHelpContext(int context)
{
    return showHelp([context](platform::HelpViewer &v) { return v.showContext(ApplicationHelpFile(), context); });
}

int ShowHelpContents(QWidget *window)
{
    // The result is 1 when the page was shown and 0 when showing it failed.
    return showHelp([](platform::HelpViewer &v) { return v.showContents(ApplicationHelpFile()); }) ? 1 : 0;
}

int ShowHelpIndex(QWidget *window)
{
    return showHelp([](platform::HelpViewer &v) { return v.showIndex(ApplicationHelpFile()); }) ? 1 : 0;
}
