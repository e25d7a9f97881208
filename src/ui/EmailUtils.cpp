/*
 * Builds the subject and body of the support or settings e-mail, passes the message and its
 * attachments to platform::MailClient::compose, and reports how that hand-over ended.
 * SendOutlookEmail gets attachments and application details from the caller's callback. It counts
 * the hand-over in pendingHandOvers until the completion callback runs, then reportHandOver logs
 * the result, opens the draft file or sends the error to the application's error handler.
 * Temporary attachments (marker 1) collect in a mutex-guarded list, which
 * RemoveTemporaryAttachments deletes once it has been registered as a Qt post routine.
 */
#include "ui/EmailUtils.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/gui/ShellExc.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "platform/MailClient.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>

namespace {

// Guards the temporary-file list, which both removeAtProgramEnd and RemoveTemporaryAttachments
// change.
QMutex temporaryLock;
int pendingHandOvers = 0; // GUI thread only
QStringList &temporaryFiles()
{
    static QStringList files;
    return files;
}

// A temporary attachment stays until the program ends: the mail client reads it some time
// after the hand-over, and the user may take a while to send.
void removeAtProgramEnd(const QString &file)
{
    QMutexLocker guard(&temporaryLock);
    static bool registered = false;
    // Registration waits until a QCoreApplication exists; an earlier call still lists the file,
    // and registration is tried again on the next call.
    if (!registered && QCoreApplication::instance()) {
        qAddPostRoutine(RemoveTemporaryAttachments);
        registered = true;
    }
    // A file handed over twice is listed once, so it is removed once.
    if (!temporaryFiles().contains(file))
        temporaryFiles() << file;
}

void reportHandOver(const platform::MailResult &result)
{
    TLogger *log = TLogger::GetLogger();
    switch (result.route) {
    case platform::MailResult::MailProgram:
        log->logInfo(QStringLiteral("E-mail handed to the mail program"));
        return;
    case platform::MailResult::Draft:
        log->logInfo(QStringLiteral("E-mail written as draft %s (%s)"), {result.draftFile, result.mailProgramError});
        // A draft that cannot be opened is reported here and not thrown out of the completion
        // callback.
        try {
            ShellOpen(result.draftFile);
        } catch (const std::exception &e) {
            HandleApplicationException(e);
        }
        return;
    case platform::MailResult::Failed:
        HandleApplicationException(Exception(QStringLiteral("The e-mail could not be prepared: ") + result.errorString
                                             + QStringLiteral(" (") + result.mailProgramError + QStringLiteral(")")));
        return;
    }
}

} // namespace

QString EmailSubject(const QString &programName, bool supportRequest)
{
    return programName
        + (supportRequest ? QStringLiteral(" application support request") : QStringLiteral(" settings file"));
}

QString EmailBody(const QString &programName, const QString &version, bool supportRequest,
                  const QString &applicationName, const QString &applicationVersion)
{
    QString format = supportRequest ? QStringLiteral("Please take a moment to describe what you're trying to do with "
                                                     "%s.\r\nWe'll get back to you promptly:\r\n\r\n\r\n--\r\n%s "
                                                     "version %s\r\n")
                                    : QStringLiteral("\r\n\r\n--\r\n%s version %s\r\n");
    format += applicationName.isEmpty() ? QStringLiteral("%s%s") : QStringLiteral("%s version %s\r\n");
    format += QStringLiteral("Note: Your %s settings have been attached, but may not be visible");
    // Without an application name its line is "%s%s" of two empty texts.
    const QString appVersion = applicationName.isEmpty() ? QString() : applicationVersion;
    // A support request fills six %s: programName, programName, version, applicationName,
    // appVersion, programName. The settings mail lacks the first sentence and its %s, so it fills
    // five.
    if (supportRequest)
        return Format(format, {programName, programName, version, applicationName, appVersion, programName});
    return Format(format, {programName, version, applicationName, appVersion, programName});
}

void SendOutlookEmail(const QString &recipient, const QString &programName, const QString &version,
                      bool supportRequest, const TPrepareEmailAttachments &prepareAttachments)
{
    TEmailAttachments attachments;
    QString applicationName;
    QString applicationVersion;
    if (prepareAttachments)
        prepareAttachments(attachments, applicationName, applicationVersion);

    platform::MailMessage message;
    // Only a support request gets a recipient, and the settings mail goes out without one.
    if (supportRequest)
        message.recipients << recipient;
    message.subject = EmailSubject(programName, supportRequest);
    message.body = EmailBody(programName, version, supportRequest, applicationName, applicationVersion);
    for (const auto &[path, marker] : std::as_const(attachments)) {
        // Empty paths are skipped and never registered for removal.
        if (path.isEmpty())
            continue;
        message.attachments << path;
        if (marker == 1)
            removeAtProgramEnd(path);
    }
    const QString draftFolder = GetAppInfo()->userFolder();
    // The count goes up before compose, so it cannot dip below zero if the callback runs before
    // compose returns.
    ++pendingHandOvers;
    platform::MailClient::compose(message, draftFolder, [](const platform::MailResult &result) {
        --pendingHandOvers;
        reportHandOver(result);
    });
}

int PendingEmailHandOvers()
{
    return pendingHandOvers;
}

void RemoveTemporaryAttachments()
{
    QMutexLocker guard(&temporaryLock);
    for (const QString &file : std::as_const(temporaryFiles()))
        QFile::remove(file);
    temporaryFiles().clear();
}
