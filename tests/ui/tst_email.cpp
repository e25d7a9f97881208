// The support and settings e-mails: handed to a fake xdg-email on PATH (a stand-in for the
// desktop's mail client, which cannot run here) that records its arguments and the
// attachments it was given; when it fails or is missing, the RFC 5322 draft in the user
// folder, read back by Python's email module.

#include "tst_help_support.h"
#include "ui/EmailUtils.h"
#include "ui/main.h"
#include "ui/Ribbon_defaultOfficeForm.h"
#include "ui/ribbon/RibbonMarkup.h"
#include "ui/ribbon/UIRibbon.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>

using uitest::InstalledProgramTest;
using uitest::OpenedRecorder;

namespace {

// Records its arguments (NUL-separated) and a copy of every attachment, then ends with the
// code in ZANDREL_FAKE_MAIL_EXIT.
const char fakeXdgEmail[] = R"(#!/bin/sh
rec="$ZANDREL_FAKE_MAIL_RECORD"
: > "$rec/args"
prev=
for a in "$@"; do
  printf '%s\0' "$a" >> "$rec/args"
  if [ "$prev" = "--attach" ]; then cp "$a" "$rec/"; fi
  prev="$a"
done
exit ${ZANDREL_FAKE_MAIL_EXIT:-0}
)";

// Runs under python3 with the draft's path as its first argument. It prints one JSON object:
// recipient, subject, the X-Unsent header, whether the Date header parses, the plain-text body,
// and each attachment's file name mapped to its UTF-8 content.
const char parseDraft[] = R"(
import email, json, sys
from email import policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
out = {'to': str(m['To'] or ''), 'subject': str(m['Subject']), 'unsent': str(m['X-Unsent']),
       'dated': m['Date'] is not None and m['Date'].datetime is not None,
       'body': m.get_body(('plain',)).get_content(), 'attachments': {}}
for a in m.iter_attachments():
    out['attachments'][a.get_filename()] = a.get_content().decode('utf-8')
print(json.dumps(out))
)";

// Each test gets a configuration with a support address and a bin folder holding the xdg-email
// script. Environment variables tell the script which folder to record into and which exit code to
// return.
class Email : public InstalledProgramTest
{
protected:
    void SetUp() override
    {
        InstalledProgramTest::SetUp();
        testenv::writeFile(install + QStringLiteral("zandrel.conf"), "[Web]\nSupportEmail=help@maker.example\n");
        bin = testenv::makeTempDir(QStringLiteral("bin"));
        record = testenv::makeTempDir(QStringLiteral("mailrecord"));
        const QString script = testenv::writeFile(bin + QStringLiteral("/xdg-email"), fakeXdgEmail);
        // The script must be executable by its owner, or it cannot be started from PATH.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The bin folder comes first so its xdg-email is found before any other. /usr/bin and /bin
        // stay on PATH so sh, cp and printf still resolve.
        path.emplace("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toUtf8());
        recordVar.emplace("ZANDREL_FAKE_MAIL_RECORD", record.toUtf8());
        exitVar.emplace("ZANDREL_FAKE_MAIL_EXIT", QByteArray("0"));
    }
    void TearDown() override
    {
        // The environment overrides are dropped in the reverse order of SetUp, before the base
        // fixture tears down.
        exitVar.reset();
        recordVar.reset();
        path.reset();
        InstalledProgramTest::TearDown();
    }

    // Waits until the hand-over has ended (the mail program ended, or the draft was opened).
    static void waitForHandOver()
    {
        QElapsedTimer t;
        t.start();
        // Waits at most 10 s, sleeping in 50 ms event waits. If the time runs out, the expectation
        // below reports the hand-overs still pending.
        while (PendingEmailHandOvers() > 0 && t.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_EQ(PendingEmailHandOvers(), 0);
    }
    QStringList recordedArguments() const
    {
        // Each argument is written with a NUL after it, so splitting leaves an empty last entry.
        // For example, a\0b\0 gives a, b and an empty entry, which becomes a, b. An empty or
        // missing file gives an empty list.
        QStringList args = QString::fromUtf8(testenv::readFile(record + QStringLiteral("/args"))).split(QChar(0));
        if (!args.isEmpty() && args.last().isEmpty())
            args.removeLast();
        return args;
    }
    QJsonObject draftOf(const QUrl &url) const
    {
        QProcess p;
        // Waits up to 30 s. On a non-zero exit, the script's error output is shown with the
        // failure.
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(parseDraft), url.toLocalFile()});
        p.waitForFinished(30000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }
    QString userFolder() const { return GetAppInfo()->userFolder(); }

    QString bin;
    QString record;
    // These are optionals so a test can emplace a new exit code over the old one, and TearDown can
    // drop them in a chosen order.
    std::optional<testenv::ScopedEnv> path;
    std::optional<testenv::ScopedEnv> recordVar;
    std::optional<testenv::ScopedEnv> exitVar;
};

// Makes an action owned by owner, so the form deletes it. The action carries the tag property that
// the handler under test reads.
QAction *tagged(QObject *owner, const char *name, int tag)
{
    auto *a = new QAction(owner);
    a->setObjectName(QLatin1String(name));
    a->setProperty("tag", tag);
    return a;
}

// %1 takes the version; lines end in CRLF.
const QString supportBody = QStringLiteral(
    "Please take a moment to describe what you're trying to do with Zandrel.\r\nWe'll get back to you promptly:\r\n"
    "\r\n\r\n--\r\nZandrel version %1\r\nMicrosoft Excel version 16.0\r\n"
    "Note: Your Zandrel settings have been attached, but may not be visible");

} // namespace

TEST_F(Email, BodiesAsTheMainWindowBuildsThem)
{
    EXPECT_EQ(EmailBody(QStringLiteral("Zandrel"), QStringLiteral("1.0"), true, QStringLiteral("Microsoft Excel"),
                        QStringLiteral("16.0")),
              supportBody.arg(QStringLiteral("1.0")));
    // Without an application name there is no application line.
    EXPECT_EQ(EmailBody(QStringLiteral("Zandrel"), QStringLiteral("1.0"), false, QString(), QStringLiteral("16.0")),
              QStringLiteral("\r\n\r\n--\r\nZandrel version 1.0\r\n"
                             "Note: Your Zandrel settings have been attached, but may not be visible"));
    // The flag picks the subject: true is a support request, false sends the settings file.
    EXPECT_EQ(EmailSubject(QStringLiteral("Zandrel"), true), QStringLiteral("Zandrel application support request"));
    EXPECT_EQ(EmailSubject(QStringLiteral("Zandrel"), false), QStringLiteral("Zandrel settings file"));
}

// The support request of the help commands (tag 11) goes to the support address with both
// attachments; the temporary one is removed at program end, the user's own file stays.
TEST_F(Email, SupportRequestGoesToTheMailProgramWithItsAttachments)
{
    auto form = makeForm();
    const QString temporary = testenv::writeFile(testenv::makeTempDir() + QStringLiteral("/send_to_settings.zdx"),
                                                 "<settings/>");
    const QString own = testenv::writeFile(dir + QStringLiteral("/lines.csv"), "a,b\r\n");
    // Each entry pairs a path with a flag. The entry flagged 1 is deleted by
    // RemoveTemporaryAttachments, while flag 0 keeps the file. The empty path does not show up
    // among the arguments.
    form->attachments = {{temporary, 1}, {QString(), 0}, {own, 0}};
    OpenedRecorder opened;
    form->Usermanual1Click(tagged(form.get(), "heading", 11));
    waitForHandOver();

    // The expected order is the UTF-8 switch, subject, body, one --attach per file, and the
    // address last.
    EXPECT_EQ(recordedArguments(),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"),
                           QStringLiteral("Zandrel application support request"), QStringLiteral("--body"),
                           supportBody.arg(GetAppInfo()->version), QStringLiteral("--attach"), temporary,
                           QStringLiteral("--attach"), own, QStringLiteral("help@maker.example")}));
    // The script copied the attachment while it ran, which shows the file existed at hand-over
    // time.
    EXPECT_EQ(testenv::readFile(record + QStringLiteral("/send_to_settings.zdx")), QByteArray("<settings/>"));
    EXPECT_TRUE(opened.urls.isEmpty()); // no draft
    // The temporary file is kept after the hand-over and removed only by
    // RemoveTemporaryAttachments.
    EXPECT_TRUE(QFileInfo::exists(temporary)); // the mail program reads it later
    RemoveTemporaryAttachments();
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_TRUE(QFileInfo::exists(own));
}

// When the mail program fails or is missing, the message becomes a draft in the user folder,
// opened by the desktop; an earlier draft is never overwritten.
TEST_F(Email, FailedOrMissingMailProgramLeavesADraftThatOpens)
{
    auto form = makeForm();
    const QString own = testenv::writeFile(dir + QStringLiteral("/Größe.zdx"), "<settings>ä</settings>");
    form->attachments = {{own, 0}};
    form->applicationName.clear();
    QStringList drafts;
    // The same form is used twice, first with the script exiting with code 3, then with the script
    // deleted. The second run must write a draft of its own.
    for (const char *how : {"fails", "missing"}) {
        SCOPED_TRACE(how);
        // Emplacing replaces the earlier override of the exit code.
        if (QLatin1String(how) == QLatin1String("fails"))
            exitVar.emplace("ZANDREL_FAKE_MAIL_EXIT", QByteArray("3"));
        else
            QFile::remove(bin + QStringLiteral("/xdg-email"));
        OpenedRecorder opened;
        form->findChild<QAction *>(QStringLiteral("Sendto1"))->trigger();
        waitForHandOver();
        ASSERT_EQ(opened.urls.size(), 1);
        const QString draft = opened.urls.first().toLocalFile();
        // userFolder ends in a slash, so one is appended to the draft's folder before comparing.
        EXPECT_EQ(QFileInfo(draft).absolutePath() + QLatin1Char('/'), userFolder());
        EXPECT_TRUE(draft.endsWith(QStringLiteral(".eml")));
        drafts << draft;

        const QJsonObject m = draftOf(opened.urls.first());
        EXPECT_EQ(m[QStringLiteral("to")].toString(), QString()); // the user addresses it
        EXPECT_EQ(m[QStringLiteral("subject")].toString(), QStringLiteral("Zandrel settings file"));
        EXPECT_EQ(m[QStringLiteral("unsent")].toString(), QStringLiteral("1"));
        EXPECT_TRUE(m[QStringLiteral("dated")].toBool());
        // CRLF is turned into LF before comparing. The expected body is the settings body without
        // the application line, since applicationName was cleared.
        EXPECT_EQ(m[QStringLiteral("body")].toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                  QStringLiteral("\n\n--\nZandrel version %1\nNote: Your Zandrel settings have been attached, but may "
                                 "not be visible")
                      .arg(GetAppInfo()->version));
        const QJsonObject attachments = m[QStringLiteral("attachments")].toObject();
        // The non-ASCII file name and content must survive the draft's encoding and Python's
        // decoding.
        EXPECT_EQ(attachments.keys(), QStringList{QStringLiteral("Größe.zdx")});
        EXPECT_EQ(attachments[QStringLiteral("Größe.zdx")].toString(), QStringLiteral("<settings>ä</settings>"));
    }
    // Two different drafts, with the first still on disk, show that the second run did not reuse
    // its name.
    EXPECT_NE(drafts[0], drafts[1]);
    EXPECT_TRUE(QFileInfo::exists(drafts[0]));
    // Neither failure may show a message; any shown texts are joined with | in the failure output.
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join(QLatin1Char('|')).toStdString();
}

// The product window end to end: the settings it attaches carry neither password.
TEST_F(Email, TheProductWindowSendsSettingsWithoutPasswords)
{
    registerRibbonMarkup();
    // The real form needs the ribbon markup from the resources folder; the folder is cleared again
    // at the end of the test.
    SetRibbonMarkupFolder(QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/ribbon")));
    // No spreadsheet application can be made: its version reads as unknown.
    testenv::ScopedEnv classes("ZANDREL_AUTOMATION_CLASSES",
                               testenv::writeFile(dir + QStringLiteral("/classes.ini"),
                                                  "[Excel.Application]\nclass=Nobody\nserver=/nonexistent/server\n"));
    FreeAppInfo();
    std::unique_ptr<TForm1> form(CreateForm<TForm1>());
    pump();
    form->findChild<QLineEdit *>(QStringLiteral("password"))->setText(QStringLiteral("open sesame"));
    form->findChild<QLineEdit *>(QStringLiteral("unprotectPassword"))->setText(QStringLiteral("unlock"));
    OpenedRecorder opened;
    form->sendEmail(true);
    waitForHandOver();

    const QStringList args = recordedArguments();
    // At least 8 arguments: --utf8, --subject, the subject, --body, the body, --attach, the file,
    // and the address. args[4] is therefore the body.
    ASSERT_GE(args.size(), 8);
    EXPECT_EQ(args.last(), QStringLiteral("help@maker.example"));
    // The automation class points to a server that does not exist, so the version line reports
    // that the application could not be created.
    EXPECT_TRUE(args[4].contains(QStringLiteral("Microsoft Excel version (Unknown - couldn't create ")))
        << args[4].toStdString();
    const QByteArray sent = testenv::readFile(record + QStringLiteral("/send_to_settings.zdx"));
    EXPECT_TRUE(sent.contains("<settings")) << sent.constData();
    // Both passwords typed into the form must be missing from the attached settings.
    EXPECT_FALSE(sent.contains("open sesame"));
    EXPECT_FALSE(sent.contains("unlock"));
    // The form is destroyed before the temporary attachments are removed and the markup folder is
    // cleared.
    form.reset();
    RemoveTemporaryAttachments();
    SetRibbonMarkupFolder(QString());
}
