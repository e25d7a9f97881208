// The bound client (TEasySharePoint) and the sign-in dialog, offscreen, against the fake
// SharePoint server.

#include "foundation/core/DialogPresenter.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "platform/rtl/Exceptions.h"
#include "sharepoint/SharePointAuthForm.h"
#include "support/TestEnv.h"
#include "support/sharepoint/FakeSharePointServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh fake server holding /lib/a.xlsx and /lib/b.txt, plus a fake dialog
// presenter. The presenter records each dialog in shown, takes answers from answers, and runs
// whileShown while a dialog is up, so the offscreen run never waits on a real window.
class SharePointSignIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TGUISynchronizableThread::Helper();
        // If the server does not start, the test stops here, before any file is put.
        ASSERT_TRUE(server.startServer());
        server.putFile(QStringLiteral("/lib/a.xlsx"), "a");
        server.putFile(QStringLiteral("/lib/b.txt"), "b");
    }
    QString address(const QString &path) const { return server.baseUrl() + path; }
    QString withCredentials(const QString &path, const QString &pass) const
    {
        // Tests compare against this same helper rather than a literal, so the exact escaping of
        // ':' and '@' in the password is left to GetUrlWithCredentials.
        return TSharePoint::GetUrlWithCredentials(address(path), user, pass);
    }

    // The password holds ':' and '@', the characters that split credentials from the host in a
    // URL, so each split and rebuild is checked with them inside it. These members must stay above
    // server, because members are built in declaration order and server reads them.
    const QString user = QStringLiteral("erin"), password = QStringLiteral("pa:ss@word");
    testsupport::FakeSharePointServer server{user, password};
    TScopedFakeDialogPresenter dialogs;
};

// A credentialed address is split into the bare URL, the user and the password. A new working
// address without credentials empties both user and password, and ClearWorkingUrl empties the URL
// and the UNC path.
TEST_F(SharePointSignIn, AWorkingAddressIsSplitAndReplaced)
{
    TEasySharePoint sp(withCredentials(QStringLiteral("/lib/a.xlsx"), password), true, ebIgnore, false, false);
    EXPECT_EQ(sp.UrlWithCredentials(), withCredentials(QStringLiteral("/lib/a.xlsx"), password));
    EXPECT_EQ(sp.UrlNoCredentials(), address(QStringLiteral("/lib/a.xlsx")));
    EXPECT_EQ(sp.UserName(), user);
    EXPECT_EQ(sp.Password(), password);
    // The UNC path is baseUnc plus the URL path with each '/' turned into '\'.
    EXPECT_EQ(sp.UNC(), server.baseUnc() + QStringLiteral("\\lib\\a.xlsx"));
    sp.SetWorkingUrl(address(QStringLiteral("/lib/b.txt")), true, ebIgnore);
    EXPECT_EQ(sp.UserName(), QString());
    EXPECT_EQ(sp.Password(), QString());
    sp.ClearWorkingUrl();
    EXPECT_EQ(sp.UrlWithCredentials(), QString());
    EXPECT_EQ(sp.UNC(), QString());
}

TEST_F(SharePointSignIn, OperationsUseTheWorkingAddressAndItsPolicy)
{
    // ebShowMessage is the client's own policy, which a later ebDefault call falls back to.
    TEasySharePoint sp(withCredentials(QStringLiteral("/lib/a.xlsx"), password), true, ebShowMessage, false, false);
    // A bare mask searches the working path's folder; a path is searched as it is.
    TSharePointSearchRec rec;
    // "*.txt" names no folder, so it is searched in /lib, the folder of a.xlsx, and finds b.txt.
    ASSERT_TRUE(sp.FindFirst(QStringLiteral("*.txt"), faArchive, rec, ebDefault)) << sp.GetErrors().toStdString();
    EXPECT_EQ(rec.SearchRec.Name, QStringLiteral("b.txt"));
    ASSERT_TRUE(sp.FindFirst(server.baseUnc() + QStringLiteral("\\lib\\*.xlsx"), faArchive, rec, ebDefault));
    EXPECT_EQ(rec.SearchRec.Name, QStringLiteral("a.xlsx"));
    const QString copy = testenv::makeTempDir() + QStringLiteral("/a.xlsx");
    // Download takes its source from the working address.
    ASSERT_TRUE(sp.Download(copy, false, false, ebDefault));
    EXPECT_EQ(testenv::readFile(copy), QByteArray("a"));
    // ebDefault is the client's own policy: here the failure is shown.
    sp.SetWorkingUrl(withCredentials(QStringLiteral("/lib/none.xlsx"), password), true, ebShowMessage);
    // The client's policy shows one message whose text begins with the operation name. The
    // ebIgnore given per call below overrides that policy, so the count stays at 1.
    EXPECT_FALSE(sp.DeleteFile(ebDefault));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown.first().request.text.startsWith(QStringLiteral("SharePoint Operation \"Delete\"")));
    EXPECT_FALSE(sp.DeleteFile(ebIgnore));
    EXPECT_EQ(dialogs.shown.size(), 1);
}

TEST_F(SharePointSignIn, DialogRefusesIncompleteFieldsAndCompletesTheAddress)
{
    TfrmSharePointAuth *form = CreateForm<TfrmSharePointAuth>(nullptr);
    // The unique_ptr deletes the form at the end, even when an ASSERT returns early.
    std::unique_ptr<TfrmSharePointAuth> owner(form);
    TEasySharePoint sp(QString(), true, ebIgnore, false, false);

    // OK with an empty password: the dialog stays open and says what is missing.
    dialogs.whileShown = [&](const TDialogRequest &request) {
        if (request.kind != TDialogRequest::Form)
            return;
        // Runs inside the modal form. The first OK has no password and an ftp URL, so it fails and
        // shows a message. The second has every field set and closes the form.
        form->edtUserName->setText(user);
        form->edtUrl->setText(QStringLiteral("ftp://x"));
        form->btnOk->click();
        form->edtPassword->setText(QStringLiteral("p"));
        // "@SSL@8443" in the UNC form becomes an https URL with port 8443, as checked below.
        form->edtUrl->setText(QStringLiteral("\\\\127.0.0.1@SSL@8443\\lib\\a.xlsx"));
        form->btnOk->click();
    };
    dialogs.answers = {mrOk};
    ASSERT_TRUE(form->Execute(&sp, false, QString()));
    // Dialog 0 is the form and dialog 1 is the validation message. The message lists only the
    // failing fields, which is why User Name is absent. An exact count of 2 shows that the valid
    // OK added no dialog.
    ASSERT_GE(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown.at(1).request.text,
              QStringLiteral("Please fill in correct values in all fields:Password is missing\r\n"
                             "SharePoint URL must start with \\\\, http:// or https://\r\n"));
    EXPECT_EQ(dialogs.shown.size(), 2) << "the valid OK shows nothing";
    // The UNC form became its address, with its scheme and port.
    EXPECT_EQ(sp.UrlNoCredentials(), QStringLiteral("https://127.0.0.1:8443/lib/a.xlsx"));
    EXPECT_EQ(sp.UserName(), user);
    EXPECT_EQ(sp.Password(), QStringLiteral("p"));
    // After Execute the password field is empty, while the client still holds "p".
    EXPECT_TRUE(form->edtPassword->text().isEmpty()) << "the dialog keeps no password";
    EXPECT_EQ(TfrmSharePointAuth::completeUrl(QStringLiteral("host/a.xlsx")), QStringLiteral("http://host/a.xlsx"));

    // Every field empty: every text, in order.
    form->edtUrl->clear();
    form->edtUserName->clear();
    form->edtPassword->clear();
    // With every field empty the lines come in order URL, User Name, Password, and then the scheme
    // rule, since an empty URL also fails that rule. Each line ends in CRLF.
    EXPECT_EQ(form->validationErrors(), QStringLiteral("URL is missing\r\nUser Name is missing\r\nPassword is missing\r\n"
                                                       "SharePoint URL must start with \\\\, http:// or https://\r\n"));
}

TEST_F(SharePointSignIn, DialogShowsTheAddressDecodedAndKeepsItsForm)
{
    TfrmSharePointAuth *form = CreateForm<TfrmSharePointAuth>(nullptr);
    std::unique_ptr<TfrmSharePointAuth> owner(form);
    // "%2541" is a name holding "%41": decoded it shows so, and it must not come back as "A".
    const QString wire = QStringLiteral("/Shared%20Documents/%C3%9Cbersicht%2541.xlsx");
    TEasySharePoint sp(withCredentials(wire, password), true, ebIgnore, false, false);
    QString shown;
    dialogs.whileShown = [&](const TDialogRequest &request) {
        if (request.kind != TDialogRequest::Form)
            return;
        shown = form->edtUrl->text();
        form->btnOk->click();
    };
    dialogs.answers = {mrOk};
    ASSERT_TRUE(form->Execute(&sp, false, QString()));
    EXPECT_EQ(shown, address(QStringLiteral("/Shared Documents/\u00dcbersicht%41.xlsx")));
    // OK with the field unchanged stores the original wire form, not a re-encoding of the decoded
    // text. The password from the address also stays, because the handler does not touch the
    // password field.
    EXPECT_EQ(sp.UrlNoCredentials(), address(wire));
    EXPECT_EQ(sp.Password(), password);
}

TEST_F(SharePointSignIn, TestSignsInWithTheEnteredCredentials)
{
    TfrmSharePointAuth *form = CreateForm<TfrmSharePointAuth>(nullptr);
    std::unique_ptr<TfrmSharePointAuth> owner(form);
    TEasySharePoint sp(address(QStringLiteral("/lib/a.xlsx")), true, ebIgnore, false, false);
    QStringList statusTexts;
    TWorkEvent own = [](QObject *, const QString &) {};
    // A do-nothing handler is installed so that the end of the test can check the form put it back
    // and left OnFinishWork empty.
    sp.OnStartWork = own;
    QString passwordUsed = QStringLiteral("wrong");
    dialogs.whileShown = [&](const TDialogRequest &request) {
        if (request.kind != TDialogRequest::Form)
            return;
        form->edtUserName->setText(user);
        // The first Test uses "wrong" and gives the failure message, dialog 1. The second uses the
        // real password and gives "Success.", dialog 2.
        form->edtPassword->setText(passwordUsed);
        form->btnTest->click();
        passwordUsed = password;
        form->edtPassword->setText(passwordUsed);
        form->btnTest->click();
        // The status is read after both tests, while the form is still open.
        statusTexts << form->lblStatus->text();
    };
    // The two messages of Test are answered while the dialog is up; then it is cancelled.
    dialogs.answers = {mrOk, mrOk, mrCancel};
    // Cancel makes Execute return false and leaves the working address as it was.
    EXPECT_FALSE(form->Execute(&sp, false, QStringLiteral("Please sign in")));
    EXPECT_EQ(sp.UrlNoCredentials(), address(QStringLiteral("/lib/a.xlsx")));
    ASSERT_EQ(dialogs.shown.size(), 3);
    EXPECT_TRUE(dialogs.shown.at(1).request.text.startsWith(QStringLiteral("Failure: "))) << dialogs.shown.at(1).request.text.toStdString();
    EXPECT_TRUE(dialogs.shown.at(1).request.text.contains(QStringLiteral("1326: ")));
    // The failure text carries a code but not the password that was entered.
    EXPECT_FALSE(dialogs.shown.at(1).request.text.contains(QStringLiteral("wrong")));
    EXPECT_EQ(dialogs.shown.at(2).request.text, QStringLiteral("Success."));
    EXPECT_EQ(statusTexts, QStringList{QString()}) << "the status line is empty once the work ended";
    // The client's own event handlers are back.
    EXPECT_TRUE(bool(sp.OnStartWork));
    EXPECT_FALSE(bool(sp.OnFinishWork));
}

TEST_F(SharePointSignIn, UiClientOnTheGuiThreadOnly)
{
    TEasySharePointUI sp(withCredentials(QStringLiteral("/lib/a.xlsx"), password), true, ebShowMessage, false, false);
    dialogs.answers = {mrCancel};
    // The only queued answer, mrCancel, cancels the sign-in, so ShowUIAuth returns false.
    EXPECT_FALSE(sp.ShowUIAuth());
    EXPECT_EQ(sp.UrlWithCredentials(), QString()) << "a cancelled sign-in clears the working address";

    QString error;
    QThread *worker = QThread::create([&] {
        // The exception is caught inside the thread function, so it does not escape the worker and
        // only its message is kept.
        try {
            TEasySharePointUI other(QString(), true, ebIgnore, false, false);
        } catch (const Exception &e) {
            error = e.Message();
        }
    });
    worker->start();
    // If the worker does not end within the limit, the ASSERT returns before the delete, so a
    // running thread is never deleted.
    ASSERT_TRUE(TGUISynchronizableThread::WaitForWithEvents(worker, 10000));
    delete worker;
    EXPECT_EQ(error, QStringLiteral("PROGRAMMING ERROR: created VCL form from non-main thread."));
}

} // namespace
