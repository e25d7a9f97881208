#pragma once
// The two e-mails the main window prepares for the user: a support request to the maker's
// support address and a message that carries the current settings ("Send to..."). The
// message goes to the desktop's mail client, or becomes a draft file that the desktop opens
// (platform/MailClient.h); the user completes and sends it.

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// Files handed to the e-mail operation: the name and a marker, 1 for a temporary file of the
// program's (removed at program end: the mail client reads it after the hand-over), 0 for a
// file of the user's.
using TEmailAttachments = QList<QPair<QString, int>>;

// Fills the attachment list and answers the spreadsheet application's name and version
// (the main window's prepareEmailAttachments).
using TPrepareEmailAttachments =
    std::function<void(TEmailAttachments &attachments, QString &applicationName, QString &applicationVersion)>;

// Builds the message (subject, body, attachments, and for a support request the recipient)
// and hands it over. Errors of prepareAttachments pass to the caller. A hand-over that fails
// later ends in a draft in the user folder, which is opened; when even that fails, the
// reason goes to the application's error display.
void SendOutlookEmail(const QString &recipient, const QString &programName, const QString &version,
                      bool supportRequest, const TPrepareEmailAttachments &prepareAttachments);

// The subject and body of the message, as SendOutlookEmail builds them.
QString EmailSubject(const QString &programName, bool supportRequest);
QString EmailBody(const QString &programName, const QString &version, bool supportRequest,
                  const QString &applicationName, const QString &applicationVersion);

// The hand-overs started and not yet ended.
int PendingEmailHandOvers();

// Removes the temporary attachments handed over so far. Runs by itself at program end.
void RemoveTemporaryAttachments();
