#pragma once
// Mail in place of a mail session: a message is handed to the desktop's mail client with
// xdg-email, started with an argument list (never through a shell), for the user to complete
// and send. When xdg-email is missing or reports a failure, the message is written as an
// unsent RFC 5322 draft (".eml", MIME with the attachments inside) for the desktop to open.
// Nothing is ever sent by the program itself.
//
//     platform::MailMessage m{{"support@maker.example"}, "Subject", "Body\r\n", {"/tmp/a.zdx"}};
//     platform::MailClient::compose(m, draftFolder, [](const platform::MailResult &r) { ... });
//
// xdg-email may run as long as the mail client it starts (it waits for a client it had to
// start itself), so handing over is asynchronous: the result arrives on the calling thread's
// event loop. A hand-over still running when the program ends is left running, never killed.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

struct MailMessage
{
    QStringList recipients;  // plain addresses; none for a message the user addresses
    QString subject;
    QString body;            // plain text; lines end in CR LF or LF
    QStringList attachments; // paths of files that exist while the client reads them
};

struct MailResult
{
    enum Route {
        MailProgram, // xdg-email took the message
        Draft,       // the draft was written to `draftFile`
        Failed,      // neither worked: `errorString` says why
    };
    Route route = Failed;
    QString draftFile;
    QString errorString;
    QString mailProgramError; // why xdg-email did not take it (Draft and Failed)
};

class MailClient
{
public:
    using Done = std::function<void(const MailResult &)>;

    // Hands the message over; `done` runs once, from the event loop of the calling thread
    // (or at once when xdg-email cannot be started). Drafts go to `draftFolder` (created),
    // named after the subject, never over an existing file.
    static void compose(const MailMessage &message, const QString &draftFolder, const Done &done);

    // The arguments given to xdg-email for the message.
    static QStringList mailProgramArguments(const MailMessage &message);

    // The message as an RFC 5322 draft: Date, To (when any), Subject (RFC 2047 when not
    // ASCII), MIME-Version, X-Unsent (mail programs open it for editing), a UTF-8 text part
    // and one base64 part per attachment with its file name. CR LF line ends. Raises
    // nothing; an attachment that cannot be read makes `error` non-empty and the result empty.
    static QByteArray draft(const MailMessage &message, const QDateTime &date, QString *error);

    // Writes the draft into `folder` under a new name; returns its path, or empty with
    // `error` set.
    static QString writeDraft(const MailMessage &message, const QString &folder, QString *error);
};

} // namespace platform
