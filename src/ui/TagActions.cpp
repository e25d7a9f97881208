/*
 * Maps the integer "tag" property of a clicked object to a help, document, web-page or e-mail
 * action. Documents and pages go to the caller's open callback with a translated status text. The
 * support e-mail goes through SendOutlookEmail with the caller's attachment callback. A tag with
 * no case raises an exception that names the tag, the sender's object name and its class.
 */
#include "ui/TagActions.h"

#include "foundation/core/LoadStrings.h"
#include "foundation/core/StdRegistry.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "ui/InstalledDocuments.h"

#include <QObject>

namespace {

QString openingDocument()
{
    return TranslateStr(2060, QStringLiteral("Opening document "));
}

QString openingWebPage(int number)
{
    return TranslateStr(number, QStringLiteral("Opening web page "));
}

// Contents and index: compiled help shows the page itself; any other help file is a
// document for the open callback.
void showHelp(bool index, const TTagOpenCallback &open)
{
    const QString helpFile = ApplicationHelpFile();
    // The test looks for ".CHM" anywhere in the upper-cased path, so letter case does not matter.
    if (helpFile.toUpper().contains(QLatin1String(".CHM"))) {
        if (index)
            ShowHelpIndex();
        else
            ShowHelpContents();
        return;
    }
    open(openingDocument(), helpFile);
}

} // namespace

void DoTagAction(QObject *Sender, const TTagOpenCallback &openCallback, const TPrepareEmailAttachments &emailCallback)
{
    // With no sender the tag is 0 and the source is empty, so the help contents are shown.
    const int tag = Sender ? Sender->property("tag").toInt() : 0;
    const QString source = Sender ? Sender->objectName() : QString();
    TAppInfo *info = GetAppInfo();
    switch (tag) {
    case 0:
        showHelp(false, openCallback);
        return;
    case 9:
        showHelp(true, openCallback);
        return;
    case 1:
        openCallback(openingDocument(), InstalledDocument(QStringLiteral("WhatsNew.Txt")));
        return;
    case 4:
        openCallback(openingDocument(), InstalledDocument(QStringLiteral("Products.Txt")));
        return;
    case 6:
        openCallback(openingWebPage(2000), info->productHomePage(source));
        return;
    case 7:
        openCallback(openingWebPage(2090), info->VelmoraHomePage(source));
        return;
    case 8:
        openCallback(openingWebPage(2090), info->supportPage(source));
        return;
    case 10:
        openCallback(openingWebPage(2090), info->eGroupsSubscribeURL());
        return;
    case 11:
        // Without an attachment callback, the support e-mail is not sent at all.
        if (emailCallback)
            SendOutlookEmail(info->supportEmail(), info->programName, info->version, true, emailCallback);
        return;
    case 12:
        // Unlike the other pages, this status text carries a "%s" in its fallback.
        openCallback(TranslateStr(2090, QStringLiteral("Opening web page %s")), info->chatSupportPage(source));
        return;
    case 13:
        openCallback(openingWebPage(2090), info->languagePage(source));
        return;
    case 14:
        openCallback(openingWebPage(2090), info->tellAFriend());
        return;
    // Tags 2, 3 and 5, and any tag below 0 or above 14, land here.
    default:
        throw Exception(Format(QStringLiteral("for tag %d of %s: %s"),
                               {tag, source, QString::fromLatin1(Sender ? Sender->metaObject()->className() : "")}));
    }
}
