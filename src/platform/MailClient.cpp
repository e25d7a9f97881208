/*
 * Creates an e-mail, preferring to hand it to the desktop's xdg-email and otherwise saving it as a
 * MIME draft file. compose() runs xdg-email without waiting, and the first outcome is turned into
 * one call of done; any failure falls back to finishWithDraft(). writeDraft() builds the bytes
 * with draft(), picks a free file name from the subject and writes it atomically. Both routes end
 * in a MailResult that names the route taken.
 */
#include "platform/MailClient.h"

#include "platform/AtomicWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace platform {

namespace {

const QByteArray crlf("\r\n");

bool isPlainAscii(const QString &text)
{
    // Only printable ASCII counts as plain, so a tab or newline sends the text through encoding.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// Base64 in lines of 76 characters, as MIME wants them.
QByteArray base64Lines(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    // Example: 100 bytes give 136 Base64 characters, written as lines of 76 and 60.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        out += encoded.mid(i, 76) + crlf;
    return out;
}

// An RFC 2047 encoded word sequence for a header value that is not plain ASCII; each word
// encodes whole characters and stays under the 75-character limit.
QByteArray headerText(const QString &text)
{
    if (isPlainAscii(text))
        return text.toLatin1();
    QByteArray out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // Each later word goes on a folded line that starts with a space.
        if (!out.isEmpty())
            out += crlf + ' ';
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken whole, so no word splits a character.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray piece = text.mid(i, n).toUtf8();
        // 45 bytes encode to 60 Base64 characters; with the 10-character prefix and the
        // 2-character end the word is 72 long, under 75.
        if (chunk.size() + piece.size() > 45)
            flush();
        chunk += piece;
        i += n - 1;
    }
    flush();
    return out;
}

// The file-name parameter of an attachment: quoted ASCII, else the RFC 2231 form.
QByteArray fileNameParameter(const char *key, const QString &name)
{
    // Quotes and backslashes would need escaping inside the quotes, so they take the
    // percent-encoded form too.
    if (isPlainAscii(name) && !name.contains(QLatin1Char('"')) && !name.contains(QLatin1Char('\\')))
        return QByteArray(key) + "=\"" + name.toLatin1() + '"';
    return QByteArray(key) + "*=UTF-8''" + name.toUtf8().toPercentEncoding();
}

QByteArray withCrlf(const QString &text)
{
    QString t = text;
    // CRLF is turned into LF before lone CRs are, or each CRLF would become two line breaks; every
    // LF then becomes CRLF.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.toUtf8().replace('\n', crlf);
}

// A file name made of the subject: characters that no file name may hold become "_".
QString draftBaseName(const QString &subject)
{
    QString name = subject.trimmed();
    for (QChar &c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    // Example: ".notes" becomes "message.notes", so the draft is not a hidden file; an empty
    // subject gives "message".
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("message"));
    return name.left(120);
}

void finishWithDraft(const MailMessage &message, const QString &draftFolder, const QString &mailProgramError,
                     const MailClient::Done &done)
{
    MailResult result;
    result.mailProgramError = mailProgramError;
    result.draftFile = MailClient::writeDraft(message, draftFolder, &result.errorString);
    // An empty draftFile means the draft could not be written, and errorString says why.
    result.route = result.draftFile.isEmpty() ? MailResult::Failed : MailResult::Draft;
    if (done)
        done(result);
}

} // namespace

QStringList MailClient::mailProgramArguments(const MailMessage &message)
{
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                     QStringLiteral("--body"), message.body};
    for (const QString &file : message.attachments)
        args << QStringLiteral("--attach") << file;
    // xdg-email takes addresses after the options; "--" is not understood there, so an
    // address that looks like an option is left out rather than misread.
    for (const QString &to : message.recipients)
        if (!to.startsWith(QLatin1Char('-')))
            args << to;
    return args;
}

QByteArray MailClient::draft(const MailMessage &message, const QDateTime &date, QString *error)
{
    QByteArray head;
    head += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + crlf;
    if (!message.recipients.isEmpty())
        head += "To: " + headerText(message.recipients.join(QStringLiteral(", "))) + crlf;
    head += "Subject: " + headerText(message.subject) + crlf;
    head += "MIME-Version: 1.0" + crlf;
    // Marks the message as one not yet sent.
    head += "X-Unsent: 1" + crlf;

    const QByteArray textPart = "Content-Type: text/plain; charset=utf-8" + crlf
        + "Content-Transfer-Encoding: base64" + crlf + crlf + base64Lines(withCrlf(message.body));
    // Without attachments the message is one text part and needs no boundary.
    if (message.attachments.isEmpty())
        return head + textPart;

    // Base64 never holds "=_", so the boundary cannot occur inside a part.
    const QByteArray boundary = "=_zandrel_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray out = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + '"' + crlf + crlf;
    out += "--" + boundary + crlf + textPart;
    for (const QString &path : message.attachments) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("Cannot read the attachment %1: %2").arg(path, file.errorString());
            // One unreadable attachment fails the whole draft; the empty result is what callers
            // test.
            return QByteArray();
        }
        const QString name = QFileInfo(path).fileName();
        out += "--" + boundary + crlf;
        out += "Content-Type: application/octet-stream; " + fileNameParameter("name", name) + crlf;
        out += "Content-Disposition: attachment; " + fileNameParameter("filename", name) + crlf;
        out += "Content-Transfer-Encoding: base64" + crlf + crlf;
        out += base64Lines(file.readAll());
    }
    out += "--" + boundary + "--" + crlf;
    return out;
}

QString MailClient::writeDraft(const MailMessage &message, const QString &folder, QString *error)
{
    QString problem;
    const QByteArray bytes = draft(message, QDateTime::currentDateTime(), &problem);
    // A built draft always holds headers, so empty bytes can only mean failure.
    if (bytes.isEmpty()) {
        if (error)
            *error = problem;
        return QString();
    }
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1 for the e-mail draft").arg(folder);
        return QString();
    }
    const QString base = QDir(folder).filePath(draftBaseName(message.subject));
    QString path = base + QStringLiteral(".eml");
    // A link takes its name too, a dangling one included.
    const auto taken = [](const QString &name) { return QFileInfo::exists(name) || QFileInfo(name).isSymLink(); };
    // Example: when "Hi.eml" is taken, "Hi (2).eml" is tried, then "Hi (3).eml".
    for (int n = 2; taken(path); ++n)
        path = base + QStringLiteral(" (%1).eml").arg(n);
    // A link put at the name after that look is replaced, never written through.
    QString reason;
    if (!writeFileAtomically(path, bytes, &reason, {}, AtomicWriter::ReplaceLinkAtName)) {
        if (error)
            *error = QStringLiteral("Cannot write the e-mail draft %1: %2").arg(path, reason);
        return QString();
    }
    return path;
}

void MailClient::compose(const MailMessage &message, const QString &draftFolder, const Done &done)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        finishWithDraft(message, draftFolder, QStringLiteral("xdg-email was not found"), done);
        return;
    }
    // Not parented: a hand-over that outlives the program must not be killed with it (the
    // mail client it started would go too). It deletes itself once it has ended.
    auto *process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Both handlers copy this shared flag, so done runs once even when a failed start and an
    // ending are both signalled.
    auto reported = std::make_shared<bool>(false);
    auto report = [=](const QString &failure) {
        if (*reported)
            return;
        *reported = true;
        if (failure.isEmpty()) {
            MailResult result;
            result.route = MailResult::MailProgram;
            if (done)
                done(result);
        } else {
            finishWithDraft(message, draftFolder, failure, done);
        }
        // The process is freed only after the outcome is reported.
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, [=](int exitCode, QProcess::ExitStatus status) {
        // Exit code 0 means the mail program took the message.
        if (status == QProcess::NormalExit && exitCode == 0)
            report(QString());
        else
            report(status == QProcess::NormalExit ? QStringLiteral("xdg-email ended with code %1").arg(exitCode)
                                                  : QStringLiteral("xdg-email crashed"));
    });
    QObject::connect(process, &QProcess::errorOccurred, [=](QProcess::ProcessError e) {
        // Only a failed start is handled here; a crash reaches the finished handler.
        if (e == QProcess::FailedToStart)
            report(QStringLiteral("xdg-email could not be started: ") + process->errorString());
    });
    // The start does not wait, so compose() returns before done is called.
    process->start(program, mailProgramArguments(message));
}

} // namespace platform
