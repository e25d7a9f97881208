// How failures reach the caller (ignored, shown from a worker on the GUI thread, raised), the
// texts they carry, and the progress the operations report.

#include "SharePointTestSupport.h"

#include "foundation/core/DialogPresenter.h"
#include "platform/rtl/Exceptions.h"
#include "sharepoint/SharePoint.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

namespace {

using Suite = sptest::DavSuite<>;

class SharePointBehaviour : public Suite
{
protected:
    TScopedFakeDialogPresenter dialogs;
    QString work = testenv::makeTempDir(QStringLiteral("behaviour"));
};

TEST_F(SharePointBehaviour, FailureTextNamesOperationFileAndWorkPath)
{
    QDir().mkpath(local(QStringLiteral("b")));
    TSharePoint sp(false, false);
    const QString remote = unc(QStringLiteral("b/gone.xlsx"));
    EXPECT_FALSE(sp.DeleteFile(remote, user(), password(), true, ebIgnore));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    const QString errors = sp.GetErrors();
    EXPECT_TRUE(errors.startsWith(QStringLiteral("2: The file does not exist on the server. at DeleteFile\\API:DeleteFile")))
        << errors.toStdString();

    // Raised: the same text as an exception, and the work stack is empty again.
    try {
        sp.DeleteFile(remote, user(), password(), true, ebRaiseException);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("SharePoint Operation \"Delete\" on remote file \"") + remote
                                   + QStringLiteral("\" failed with error(s): ") + errors);
    }
    EXPECT_FALSE(sp.IsWorking());

    // With a local file the text names it too.
    const QString localFile = work + QStringLiteral("/l.xlsx");
    try {
        sp.Download(remote, localFile, user(), password(), false, false, true, ebRaiseException);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("SharePoint Operation \"Download\" on remote file \"") + remote
                                           + QStringLiteral("\"(for local file \"") + localFile
                                           + QStringLiteral("\") failed with error(s): 2: ")))
            << e.Message().toStdString();
    }
}

TEST_F(SharePointBehaviour, AWorkerShowsItsFailureOnTheGuiThreadAndWaits)
{
    const QString remote = unc(QStringLiteral("nowhere/x.xlsx"));
    Qt::HANDLE shownOn = nullptr;
    bool workerWaited = false;
    std::atomic<bool> workerDone{false};
    dialogs.whileShown = [&](const TDialogRequest &) {
        shownOn = QThread::currentThreadId();
        workerWaited = !workerDone.load();
    };
    bool result = true;
    QThread *worker = QThread::create([&] {
        TSharePoint sp(false, false);
        result = sp.DeleteFile(remote, user(), password(), true, ebShowMessage);
        workerDone = true;
    });
    worker->start();
    ASSERT_TRUE(TGUISynchronizableThread::WaitForWithEvents(worker, 20000));
    delete worker;
    EXPECT_FALSE(result);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().request.type, mtInformation);
    EXPECT_TRUE(dialogs.shown.first().request.text.startsWith(QStringLiteral("SharePoint Operation \"Delete\" on remote file \"")
                                                            + remote));
    EXPECT_EQ(shownOn, QThread::currentThreadId());
    EXPECT_TRUE(workerWaited);
}

TEST_F(SharePointBehaviour, ProgressEventsAndDialogFollowTheOutermostWork)
{
    QDir().mkpath(local(QStringLiteral("p")));
    const QString source = testenv::writeFile(work + QStringLiteral("/p.xlsx"), "p");
    TSharePoint sp(false, true);
    QStringList events;
    bool dialogVisible = false;
    sp.OnStartWork = [&](QObject *sender, const QString &text) {
        EXPECT_EQ(sender, &sp);
        events << QStringLiteral("start ") + text;
    };
    sp.OnProgressWork = [&](QObject *, const QString &text) {
        events << QStringLiteral("progress ") + text;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QStringLiteral("SharePoint communication") && w->isVisible())
                dialogVisible = true;
    };
    sp.OnFinishWork = [&](QObject *) { events << QStringLiteral("finish"); };
    ASSERT_TRUE(sp.Upload(source, unc(QStringLiteral("p/p.xlsx")), user(), password(), false, true, ebIgnore))
        << sp.GetErrors().toStdString();
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.first(), QStringLiteral("start Upload - Please wait"));
    EXPECT_EQ(events.last(), QStringLiteral("finish"));
    EXPECT_EQ(events.count(QStringLiteral("finish")), 1);
    EXPECT_TRUE(events.contains(QStringLiteral("progress Upload - CopyFile - Please wait"))) << events.join(u'\n').toStdString();
    EXPECT_TRUE(dialogVisible);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == QStringLiteral("SharePoint communication")) {
            EXPECT_FALSE(w->isVisible());
        }
    }
}

} // namespace
