// The status window: result rows, painting during a run, Cancel with the worker held at its
// gate, closing, the watchdog, backups, opening files and the clipboard.

#include "officethread_support.h"
#include "tst_statusform_support.h"

#include "../support/TestEnv.h"
#include "support/PlantedLink.h"
#include "engine/ReplaceAnswers.h"
#include "engine/RunSharePoint.h"
#include "engine/checkOfficeApp.h"
#include "engine/statusform_paint.h"
#include "foundation/core/DialogPresenter.h"
#include "support/ShippedLanguage.h"
#include "foundation/gui/ShellExc.h"
#include "sharepoint/SharePointUri.h"
#include "support/sharepoint/FakeSharePointServer.h"
#include "support/sharepoint/WebDavServer.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <memory>
#include <vector>


namespace {

QStringList shownTexts(const QAbstractItemModel *m, const QModelIndex &parent = QModelIndex())
{
    QStringList texts;
    for (int i = 0; i < m->rowCount(parent); ++i)
        texts << m->index(i, 0, parent).data().toString();
    return texts;
}

bool tabShown(TTstatusForm &f, QWidget *page)
{
    return f.PageControl1->isTabVisible(f.PageControl1->indexOf(page));
}

} // namespace

// ---- Rows -----------------------------------------------------------------------------------

TEST(StatusFormAddresses, CredentialsNeverReachTheWindow)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"/home/ann/a.xlsx", "/home/ann/a.xlsx"},
        {"https://ann:pw@sp.example.com/s/a.xlsx", "https://sp.example.com/s/a.xlsx"},
        {"https://ann@sp.example.com/s/a.xlsx", "https://sp.example.com/s/a.xlsx"},
        {"https://ann:p@ss@sp.example.com/s/a.xlsx", "https://sp.example.com/s/a.xlsx"},
        {"Error opening https://a:b@h/x.xlsx and http://c:d@h2", "Error opening https://h/x.xlsx and http://h2"},
        {"mail ann@example.com", "mail ann@example.com"},
        {"https://h/path@x", "https://h/path@x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RemoveUrlCredentials(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(StatusFormTest, RowsGoToTheirListsAndRevealTheirPages)
{
    EXPECT_FALSE(tabShown(*form, form->errorsSheet));
    EXPECT_FALSE(tabShown(*form, form->infosSheet));
    EXPECT_FALSE(tabShown(*form, form->linkReportSheet));

    form->addChangedFile(1, QStringLiteral("/w/a.xlsx"), QStringLiteral("a.xlsx - At least 3 change(s) made"), 3,
                         QString());
    form->addChildRows(rlChanged, {{QStringLiteral("x"), 2, QStringLiteral("x - At least 2 change(s) made")},
                                   {QStringLiteral("y"), 1, QStringLiteral("y - At least 1 change(s) made")}});
    form->addNotChangedFile(2, QStringLiteral("https://ann:pw@sp.example.com/s/b.xlsx"),
                            QStringLiteral("https://sp.example.com/s/b.xlsx"));
    form->addErrorFile(3, QStringLiteral("/w/c.xlsx"), QStringLiteral("Error opening file-800A03EC: bad"), QString());
    form->addErrorFile(4, QStringLiteral("/w/d.xlsx"), QStringLiteral("Error saving file"), QString());
    form->addChildRows(rlErrors, {{QStringLiteral("z"), 1, QStringLiteral("z - At least 1 change(s) made")}});
    form->addLinkReport(1, QStringLiteral("/w/a.xlsx"), QStringLiteral("old -> new"), QString());
    form->addInfoFile(0, QString(), QStringLiteral("App: note"), QString());

    const TResultListModel *changed = form->model(rlChanged);
    EXPECT_EQ(shownTexts(changed), QStringList{QStringLiteral("a.xlsx - At least 3 change(s) made")});
    EXPECT_EQ(shownTexts(changed, changed->index(0, 0)),
              (QStringList{QStringLiteral("x - At least 2 change(s) made"), QStringLiteral("y - At least 1 change(s) made")}));
    EXPECT_EQ(changed->childRows(0).at(0).term, QStringLiteral("x"));
    EXPECT_EQ(changed->childRows(0).at(0).count, 2);
    EXPECT_EQ(form->changedCount, 1);

    // An unchanged row shows its display name; nothing keeps the credentials.
    const TResultRow &b = form->model(rlNotChanged)->topLevelRow(0);
    EXPECT_EQ(b.filename, QStringLiteral("https://sp.example.com/s/b.xlsx"));
    EXPECT_EQ(b.shownText(), QStringLiteral("https://sp.example.com/s/b.xlsx"));
    EXPECT_EQ(b.count, -1);

    // The application's general failure code adds the hint row for the same file.
    const TResultListModel *errors = form->model(rlErrors);
    ASSERT_EQ(errors->topLevelCount(), 3);
    EXPECT_EQ(errors->topLevelRow(1).number, 3);
    EXPECT_EQ(errors->topLevelRow(1).filename, QStringLiteral("/w/c.xlsx"));
    EXPECT_EQ(errors->topLevelRow(1).text,
              QStringLiteral("May be corrupted - try opening manually. Ensure Microsoft is closed before start"));
    EXPECT_EQ(errors->childRows(2).size(), 1);

    EXPECT_EQ(form->model(rlLinks)->topLevelRow(0).text, QStringLiteral("/w/a.xlsx:old -> new"));
    EXPECT_EQ(form->linkReportRows, 1);
    EXPECT_EQ(shownTexts(form->model(rlInfos)), QStringList{QStringLiteral("App: note")});

    EXPECT_TRUE(tabShown(*form, form->errorsSheet));
    EXPECT_TRUE(tabShown(*form, form->infosSheet));
    EXPECT_TRUE(tabShown(*form, form->linkReportSheet));
}

TEST_F(StatusFormTest, ASearchRunNamesItsPagesForFoundTextAndHasNoBackupButtons)
{
    form->setJobType(true, true);
    EXPECT_EQ(form->pageCaption(1), QStringLiteral("Files with search text"));
    EXPECT_EQ(form->pageCaption(2), QStringLiteral("Files without search text"));
    EXPECT_FALSE(form->removeBakButton->isVisibleTo(form));
    EXPECT_FALSE(form->restoreBakButton->isVisibleTo(form));

    auto replace = QPointer<TTstatusForm>(CreateForm<TTstatusForm>());
    replace->setJobType(false, true);
    EXPECT_TRUE(replace->removeBakButton->isVisibleTo(replace));
    replace->setJobType(false, false);
    EXPECT_FALSE(replace->restoreBakButton->isVisibleTo(replace));
    delete replace.data();
}

TEST_F(StatusFormTest, ARunWithoutChangesEndsWithTheTroubleshootingRow)
{
    form->setTimeoutTimerEnabled(true);
    form->setProgressTimerEnabled(true);
    form->setStatus(QStringLiteral("Complete. 0 documents changed (0 processed)"));
    form->complete();

    EXPECT_FALSE(form->timeoutTimerEnabled());
    EXPECT_FALSE(form->progressTimerEnabled());
    EXPECT_EQ(form->cancelKind(), TTstatusForm::ckOK);
    EXPECT_EQ(form->cancelButton->text(), QStringLiteral("&OK"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Complete. 0 documents changed (0 processed)"));
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet2);
    ASSERT_EQ(form->model(rlChanged)->topLevelCount(), 1);
    const TResultRow &row = form->model(rlChanged)->topLevelRow(0);
    EXPECT_EQ(row.text, QStringLiteral("** Click here for our Troubleshooting Guide..."));
    EXPECT_TRUE(row.filename.startsWith(QLatin1String("http://127.0.0.1:9/zandrel/troubleshooting.html?")));
    EXPECT_TRUE(row.filename.endsWith(QLatin1String("source=nochanges")));
    EXPECT_EQ(row.number, 0);
    EXPECT_EQ(row.count, 0);
}

// ---- Painting during a run ------------------------------------------------------------------

namespace {

// Counts the paint events that reach a window's widgets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    int of(const QWidget *w) const { return m_counts.value(w); }
    int total() const
    {
        int sum = 0;
        for (int n : m_counts)
            sum += n;
        return sum;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            auto *w = qobject_cast<QWidget *>(watched);
            if (w && (w == m_window || m_window->isAncestorOf(w)))
                ++m_counts[w];
        }
        return false;
    }

private:
    QWidget *m_window;
    QHash<const QWidget *, int> m_counts;
};

// One file's worth of what a run tells its window.
void feedFile(TTstatusForm &f, int n)
{
    const QString file = QStringLiteral("/w/%1.xlsx").arg(n);
    f.setTaskProgressPercentage(n % 100);
    f.setStatus(QStringLiteral("Document %1 of 300: %2").arg(n).arg(file));
    if (n % 2) {
        f.addChangedFile(n, file, file + QStringLiteral(" - At least 1 change(s) made"), 1, QString());
        f.addChildRows(rlChanged, {{QStringLiteral("x"), 1, QStringLiteral("x - At least 1 change(s) made")}});
        f.setChangesMade(QStringLiteral("At least %1 change(s) made").arg(n / 2 + 1));
    } else {
        f.addNotChangedFile(n, file, QString());
    }
}

bool settle(QWidget *w, const PaintCounter &paints)
{
    // The first pictures of a window just shown come when the platform exposes it.
    QElapsedTimer clock;
    clock.start();
    while (paints.of(w) == 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return paints.of(w) > 0;
}

} // namespace

TEST_F(StatusFormTest, ARunPaintsAFewPicturesAndTheLastOneIsComplete)
{
    form->showStatusWindow();
    PaintCounter paints(form);
    ASSERT_TRUE(settle(form->statusText, paints));
    const int before = paints.of(form->statusText);

    // Hundreds of files, each followed by the event loop's turn that would paint it: the
    // label is painted once per interval at most (a slow machine may see a tick or two).
    QElapsedTimer clock;
    clock.start();
    for (int n = 1; n <= 300; ++n) {
        feedFile(*form, n);
        QCoreApplication::processEvents();
    }
    EXPECT_LE(paints.of(form->statusText) - before, 1 + clock.elapsed() / StatusPaintThrottle::DefaultIntervalMs);
    EXPECT_TRUE(form->paintThrottle()->isHolding());
    // The contents are current all along; only the pictures wait.
    EXPECT_EQ(form->statusText->text(), QStringLiteral("Document 300 of 300: /w/300.xlsx"));
    EXPECT_EQ(form->model(rlChanged)->topLevelCount(), 150);
    EXPECT_EQ(form->model(rlNotChanged)->topLevelCount(), 150);

    // The interval's end paints the whole window, the texts and the progress bar with it
    // (a label held alone would be left blank by its page painting over it).
    const int label = paints.of(form->statusText);
    const int bar = paints.of(form->taskProgress);
    form->paintThrottle()->tick();
    EXPECT_EQ(paints.of(form->statusText), label + 1);
    EXPECT_EQ(paints.of(form->taskProgress), bar + 1);
    EXPECT_FALSE(form->paintThrottle()->isHolding());
    EXPECT_TRUE(form->updatesEnabled());

    // The run's end lets go at once; a quiet interval ends the ticking.
    feedFile(*form, 301);
    feedFile(*form, 302);
    EXPECT_TRUE(form->paintThrottle()->isHolding());
    form->setStatus(QStringLiteral("Complete. 151 documents changed (302 processed)"));
    form->complete();
    EXPECT_FALSE(form->paintThrottle()->isHolding());
    EXPECT_TRUE(form->updatesEnabled());
    form->paintThrottle()->tick();
    EXPECT_FALSE(form->paintThrottle()->isTicking());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Complete. 151 documents changed (302 processed)"));
}

TEST_F(StatusFormTest, AnUnattendedRunNeverPaintsItsWindow)
{
    struct Unattended
    {
        static QStringList params() { return {QStringLiteral("-svc")}; }
        TCommandLineParamsHook previous = SetCommandLineParamsHook(params);
        ~Unattended() { SetCommandLineParamsHook(previous); }
    } svc;
    PaintCounter paints(form);
    form->showStatusWindow();
    // Shown as far as the run is concerned, so that it completes and reports as always.
    EXPECT_TRUE(form->statusWindowVisible());
    for (int n = 1; n <= 20; ++n) {
        feedFile(*form, n);
        QCoreApplication::processEvents();
        form->paintThrottle()->tick();
    }
    form->addErrorFile(21, QStringLiteral("/w/21.xlsx"), QStringLiteral("Error opening file"), QString());
    form->setStatus(QStringLiteral("Complete. 10 documents changed (21 processed)"));
    form->complete();
    QCoreApplication::processEvents();
    form->paintThrottle()->tick();
    QCoreApplication::processEvents();

    EXPECT_EQ(paints.total(), 0);
    EXPECT_EQ(form->model(rlChanged)->topLevelCount(), 10);
    EXPECT_EQ(form->model(rlErrors)->topLevelCount(), 1);
    EXPECT_EQ(form->ChangesMade->text(), QStringLiteral("At least 10 change(s) made"));
    EXPECT_EQ(form->cancelKind(), TTstatusForm::ckOK);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Complete. 10 documents changed (21 processed)"));
}

// ---- Cancel ---------------------------------------------------------------------------------

TEST_F(StatusFormTest, CancelHoldsTheWorkerWhileItAsks)
{
    struct Case
    {
        int answer;
        bool stops;
    };
    const Case cases[] = {{msgbox::IDYES, true}, {msgbox::IDNO, false}, {msgbox::IDCANCEL, false}, {0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        delete form.data();
        form = CreateForm<TTstatusForm>();
        officethreadtest::TestRun worker; // never started
        form->setThread(&worker);
        worker.statusForm = form.data();
        form->setTimeoutTimerEnabled(true);
        form->setProgressTimerEnabled(true);

        TScopedFakeDialogPresenter presenter;
        presenter.answers = {c.answer};
        bool heldWhileAsking = false, timersOffWhileAsking = false;
        presenter.whileShown = [&](const TDialogRequest &) {
            heldWhileAsking = worker.Suspended();
            timersOffWhileAsking = !form->timeoutTimerEnabled() && !form->progressTimerEnabled();
        };
        form->cancelButtonClick();

        ASSERT_EQ(presenter.shown.size(), 1);
        EXPECT_EQ(presenter.shown[0].request.text, QStringLiteral("Cancel job - are you sure?"));
        EXPECT_EQ(presenter.shown[0].request.flags & msgbox::MB_BUTTONMASK, unsigned(msgbox::MB_YESNOCANCEL));
        EXPECT_TRUE(heldWhileAsking);
        EXPECT_TRUE(timersOffWhileAsking);
        EXPECT_FALSE(worker.Suspended()); // always let go again
        EXPECT_EQ(worker.Terminated(), c.stops);
        EXPECT_EQ(form->shared()->terminated.load(), c.stops);
        EXPECT_EQ(form->thread() == nullptr, c.stops);
        EXPECT_EQ(worker.statusForm.load() == nullptr, c.stops);
        EXPECT_EQ(form->timeoutTimerEnabled(), !c.stops);
        EXPECT_EQ(form->progressTimerEnabled(), !c.stops);
        EXPECT_EQ(form->cancelKind(), c.stops ? TTstatusForm::ckClose : TTstatusForm::ckCancel);
        form->setThread(nullptr);
    }
}

// While a prompt shows the workbook itself, the program's windows step aside; afterwards the
// run's window is in front again, not behind the main window.
TEST_F(StatusFormTest, AfterAPromptOnTheWorkbookTheRunsWindowIsInFrontAgain)
{
    officethreadtest::FakeMainWindow mainWindow;
    mainWindow.show();
    form->show();
    form->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), form.data());

    TScopedFakeDialogPresenter presenter;
    presenter.answers = {TReplaceAnswers::Skip};
    bool bothAside = false;
    presenter.whileShown = [&](const TDialogRequest &) { bothAside = !form->isVisible() && !mainWindow.isVisible(); };
    TReplaceQuestion question;
    question.found = QStringLiteral("x");
    question.showDocument = true;
    EXPECT_EQ(form->askReplace(question), TReplaceAnswers::Skip);
    QCoreApplication::processEvents();

    EXPECT_TRUE(bothAside);
    EXPECT_TRUE(mainWindow.isVisible());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), form.data());
}

TEST_F(StatusFormTest, CancelWithoutARunClosesTheWindow)
{
    TScopedFakeDialogPresenter presenter;
    form->setTimeoutTimerEnabled(true);
    form->cancelButtonClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_TRUE(form.isNull());
}

TEST_F(StatusFormTest, ClosingDuringARunStopsAndDetachesTheWorker)
{
    officethreadtest::TestRun worker; // never started
    form->setThread(&worker);
    worker.statusForm = form.data();
    auto shared = form->shared();
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(shared->terminated);
    EXPECT_TRUE(worker.Terminated());
    EXPECT_EQ(worker.statusForm.load(), nullptr);
}

TEST_F(StatusFormTest, ClosingWithBackupsNotDealtWithAsksFirst)
{
    const QString dir = testenv::makeTempDir();
    const QString file = testenv::writeFile(dir + QStringLiteral("/a.xlsx"), "a");
    form->setJobType(false, true);
    form->backupFile(file, QString());
    form->complete();
    form->PageControl1->setCurrentIndex(2);

    TScopedFakeDialogPresenter presenter;
    presenter.answers = {mrCancel, mrOk};
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(form.isNull());
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown[0].request.text, QStringLiteral("Backup files have not been dealt with - close anyway?"));
    EXPECT_EQ(presenter.shown[0].request.type, mtConfirmation);
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);

    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

// ---- Watchdog -------------------------------------------------------------------------------

TEST_F(StatusFormTest, TheWatchdogSpeaksUpOnlyWhenTheWorkerMadeNoProgress)
{
    officethreadtest::TestRun worker; // never started
    form->setThread(&worker);
    form->setTimeoutTimerEnabled(true);
    form->shared()->scans = 5;
    form->TimeoutTimerTimer(); // moved since the start
    EXPECT_TRUE(form->timeoutTimerEnabled());
    EXPECT_FALSE(form->shared()->messageShown);

    ASSERT_TRUE(form->checkOffice);
    EXPECT_FALSE(form->checkOffice->isVisible());
    form->TimeoutTimerTimer(); // still 5
    EXPECT_FALSE(form->timeoutTimerEnabled());
    EXPECT_TRUE(form->shared()->messageShown);
    EXPECT_TRUE(form->checkOffice->isVisible());

    // The worker proves alive: the dialog goes and the watchdog times again.
    form->hideCheckOffice();
    EXPECT_FALSE(form->shared()->messageShown);
    EXPECT_FALSE(form->checkOffice->isVisible());
    EXPECT_TRUE(form->timeoutTimerEnabled());

    // The end of the run frees the dialog.
    form->complete();
    EXPECT_TRUE(form->checkOffice.isNull());
}

TEST_F(StatusFormTest, APersonsTimeWithADialogIsNotTheServers)
{
    officethreadtest::TestRun worker; // never started
    form->setThread(&worker);
    form->setTimeoutTimerEnabled(true);
    ASSERT_TRUE(form->checkOffice);
    form->shared()->scans = 5;
    form->TimeoutTimerTimer();

    // The run waits while somebody signs in, answers a prompt or a question: many intervals
    // without progress.
    TScopedFakeDialogPresenter person;
    person.whileShown = [&](const TDialogRequest &) {
        for (int tick = 0; tick < 3; ++tick)
            form->TimeoutTimerTimer();
        EXPECT_FALSE(form->checkOffice->isVisible());
        EXPECT_FALSE(form->shared()->messageShown);
    };
    for (const TDialogRequest::Kind kind : {TDialogRequest::Form, TDialogRequest::MessageDialog}) {
        if (kind == TDialogRequest::Form)
            PresentFormRequest(nullptr, QStringLiteral("SharePoint Authentication"), QStringLiteral("sign-in"));
        else
            MessageDlg(QStringLiteral("Replace?"), mtConfirmation, mbYes | mbNo);
        // The interval in which the answer came does not count either...
        form->TimeoutTimerTimer();
        EXPECT_FALSE(form->checkOffice->isVisible());
        // ...but a whole silent interval after it does.
        form->TimeoutTimerTimer();
        EXPECT_TRUE(form->checkOffice->isVisible());
        EXPECT_TRUE(form->shared()->messageShown);
        form->hideCheckOffice();
        form->shared()->scans = form->shared()->scans + 1;
        form->TimeoutTimerTimer();
    }

    // A dialog that comes while the unresponsive-application window is up is not covered by
    // it: that window steps aside, and the watchdog starts timing again.
    form->TimeoutTimerTimer();
    ASSERT_TRUE(form->checkOffice->isVisible());
    person.whileShown = [&](const TDialogRequest &) {
        EXPECT_FALSE(form->checkOffice->isVisible());
        EXPECT_FALSE(form->shared()->messageShown);
        EXPECT_TRUE(form->timeoutTimerEnabled());
    };
    MessageDlg(QStringLiteral("Sign in again?"), mtConfirmation, mbYes | mbNo);
    EXPECT_EQ(person.shown.size(), 3);
}

TEST_F(StatusFormTest, TheProgressTextShowsOpeningOrScanning)
{
    form->shared()->startTime = Now() - (3723.4 / 86400.0);
    form->shared()->openingDoc = true;
    form->progressTimerTimer();
    EXPECT_TRUE(form->TimeLabel->text().startsWith(QLatin1String("Opening document... 1:02:03.")));
    form->shared()->openingDoc = false;
    form->shared()->scans = 42;
    form->progressTimerTimer();
    EXPECT_TRUE(form->TimeLabel->text().startsWith(QLatin1String("Scanning 42, 1:02:03.")));
    EXPECT_TRUE(form->TimeLabel->text().endsWith(QLatin1String(" seconds")));
}

// ---- Backups --------------------------------------------------------------------------------

class StatusBackupTest : public StatusFormTest
{
protected:
    void SetUp() override
    {
        StatusFormTest::SetUp();
        dir = testenv::makeTempDir();
        form->setJobType(false, true);
    }
    QString path(const char *name) const { return dir + QLatin1Char('/') + QLatin1String(name); }

    QString dir;
};

TEST_F(StatusBackupTest, FilesThatShareABackupNameKeepTheirOwnBackups)
{
    testenv::writeFile(path("a.xlsx"), "x-before");
    testenv::writeFile(path("a.xlsm"), "m-before");
    testenv::writeFile(path("a.bak"), "from an older run");

    EXPECT_EQ(form->backupFile(path("a.xlsx"), QString()), path("a.bak"));
    EXPECT_EQ(form->backupFile(path("a.xlsm"), QString()), path("a.xlsm.bak"));
    // The same file again keeps its one backup and its one entry.
    EXPECT_EQ(form->backupFile(path("a.xlsx"), QString()), path("a.bak"));
    EXPECT_EQ(testenv::readFile(path("a.bak")), QByteArray("x-before"));
    EXPECT_EQ(testenv::readFile(path("a.xlsm.bak")), QByteArray("m-before"));
    ASSERT_EQ(form->backups().entries().size(), 2);

    testenv::writeFile(path("a.xlsx"), "x-after");
    testenv::writeFile(path("a.xlsm"), "m-after");
    // The run gives each backup the times the file had before it.
    const QDateTime before(QDate(2020, 5, 17), QTime(8, 30, 0));
    {
        QFile bak(path("a.bak"));
        ASSERT_TRUE(bak.open(QIODevice::ReadWrite));
        ASSERT_TRUE(bak.setFileTime(before, QFileDevice::FileModificationTime));
    }
    form->complete();
    EXPECT_TRUE(form->restoreBakButton->isEnabled());
    TScopedFakeDialogPresenter presenter;
    form->restoreBakButtonClick();

    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(testenv::readFile(path("a.xlsx")), QByteArray("x-before"));
    EXPECT_EQ(QFileInfo(path("a.xlsx")).lastModified(), before);
    EXPECT_EQ(testenv::readFile(path("a.xlsm")), QByteArray("m-before"));
    EXPECT_FALSE(QFileInfo::exists(path("a.bak")));
    EXPECT_FALSE(QFileInfo::exists(path("a.xlsm.bak")));
    EXPECT_TRUE(form->backups().isEmpty());
    EXPECT_FALSE(form->restoreBakButton->isEnabled());
    EXPECT_FALSE(form->removeBakButton->isEnabled());
    EXPECT_TRUE(form->lblRestoreProgress->isHidden());
}

TEST_F(StatusBackupTest, ARestoreThatFailsIsReportedAndKept)
{
    testenv::writeFile(path("good.xlsx"), "good");
    testenv::writeFile(path("bad.xlsx"), "bad");
    form->backupFile(path("good.xlsx"), QString());
    form->backupFile(path("bad.xlsx"), QString());
    // A folder now stands where the file should go back.
    ASSERT_TRUE(QFile::remove(path("bad.xlsx")));
    ASSERT_TRUE(QDir().mkdir(path("bad.xlsx")));
    form->complete();

    TScopedFakeDialogPresenter presenter;
    form->restoreBakButtonClick();

    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown[0].request.type, mtError);
    EXPECT_TRUE(presenter.shown[0].request.text.contains(path("bad.xlsx")));
    EXPECT_FALSE(presenter.shown[0].request.text.contains(path("good.xlsx")));
    EXPECT_EQ(testenv::readFile(path("good.xlsx")), QByteArray("good"));
    ASSERT_EQ(form->backups().entries().size(), 1);
    EXPECT_EQ(form->backups().entries()[0].fileName, path("bad.xlsx"));
    EXPECT_EQ(testenv::readFile(path("bad.bak")), QByteArray("bad"));
    EXPECT_TRUE(form->restoreBakButton->isEnabled());
}

// Restoring moves names and never writes through a link. A link put at the file's name is
// replaced by the backup. A link put at the backup's name is not the backup that was made, and
// moved into the file's place it would make the file a link to somewhere else: that entry fails
// and is kept, and the file stays as it is. The links' targets stay byte for byte as they were.
TEST_F(StatusBackupTest, ARestoreNeverWritesThroughALinkNorPutsOneInTheFilesPlace)
{
    using testenv::LinkKind;
    struct Case
    {
        LinkKind kind;
        bool atBackup; // the link is at the backup's name, else at the file's
        QString file;
        std::unique_ptr<testenv::PlantedLink> link;
    };
    std::vector<Case> cases;
    for (const bool atBackup : {false, true})
        for (const LinkKind kind : testenv::kLinkKinds) {
            const QString n = QString::number(cases.size());
            const QString file = path("b") + n + QStringLiteral(".xlsx");
            const QString backup = path("b") + n + QStringLiteral(".bak");
            testenv::writeFile(file, "before");
            ASSERT_EQ(form->backupFile(file, QString()), backup);
            testenv::writeFile(file, "after");
            const QString at = atBackup ? backup : file;
            ASSERT_TRUE(QFile::remove(at));
            cases.push_back(Case{kind, atBackup, file, std::make_unique<testenv::PlantedLink>(kind, at)});
            ASSERT_TRUE(cases.back().link->planted());
        }
    form->complete();

    TScopedFakeDialogPresenter presenter;
    form->restoreBakButtonClick();

    ASSERT_EQ(presenter.shown.size(), 1);
    QStringList kept;
    for (const TBackupEntry &entry : form->backups().entries())
        kept << entry.fileName;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(testenv::linkKindName(c.kind)) + (c.atBackup ? " at the backup's name" : " at the file's name"));
        EXPECT_TRUE(c.link->targetUntouched());
        EXPECT_FALSE(QFileInfo(c.file).isSymLink());
        EXPECT_EQ(testenv::readFile(c.file), c.atBackup ? QByteArray("after") : QByteArray("before"));
        EXPECT_EQ(kept.contains(c.file), c.atBackup);
        EXPECT_EQ(presenter.shown[0].request.text.contains(c.file), c.atBackup);
    }
}

TEST_F(StatusBackupTest, LibraryBackupsAreRestoredAndRemovedOnTheLibrary)
{
    testsupport::FakeSharePointServer server(QStringLiteral("ann"), QStringLiteral("pw-1"));
    ASSERT_TRUE(server.startServer());
    server.setListsSite(QStringLiteral("/sites/a/"));
    server.requireCheckout(QStringLiteral("/sites/a/Locked/"));
    server.putFile(QStringLiteral("/sites/a/Locked/Q 1.xlsx"), "changed by the run");
    server.putFile(QStringLiteral("/sites/a/Locked/Q 1.bak"), "original");
    server.putFile(QStringLiteral("/sites/a/Plain/R 2.xlsx"), "changed");
    server.putFile(QStringLiteral("/sites/a/Plain/R 2.bak"), "original");
    const QString base = server.baseUrl();
    // The run signed in with these; the entries hold the addresses without them.
    runsharepoint::rememberCredentials(QString(base).replace(QStringLiteral("://"), QStringLiteral("://ann:pw-1@"))
                                       + QStringLiteral("/sites/a/"));
    auto entry = [&](const char *name, const char *document, const char *backup) {
        return TBackupEntry{path(name), base + QLatin1String(document), base + QLatin1String(backup)};
    };
    form->backups().setEntries({entry("q.xlsx", "/sites/a/Locked/Q%201.xlsx", "/sites/a/Locked/Q%201.bak")});
    form->complete();

    // Restore moves the backup over the document in one step, through a check-out where the
    // library asks for one, and says which step it is at.
    form->restoreBakButtonClick();
    EXPECT_EQ(server.file(QStringLiteral("/sites/a/Locked/Q 1.xlsx")), QByteArray("original"));
    EXPECT_FALSE(server.hasFile(QStringLiteral("/sites/a/Locked/Q 1.bak")));
    EXPECT_TRUE(server.checkedOutTo(QStringLiteral("/sites/a/Locked/Q 1.xlsx")).isEmpty());
    EXPECT_TRUE(form->backups().isEmpty());

    // Remove deletes the backup on the library and leaves the document.
    form->backups().setEntries({entry("r.xlsx", "/sites/a/Plain/R%202.xlsx", "/sites/a/Plain/R%202.bak")});
    form->removeBakButtonClick();
    EXPECT_FALSE(server.hasFile(QStringLiteral("/sites/a/Plain/R 2.bak")));
    EXPECT_EQ(server.file(QStringLiteral("/sites/a/Plain/R 2.xlsx")), QByteArray("changed"));
    EXPECT_TRUE(form->backups().isEmpty());
}

// A status window that notes what its restore label says right after each library step.
class LabelNotingStatusForm : public TTstatusForm
{
public:
    QStringList steps;

protected:
    bool restoreSharePointBackup(const TBackupEntry &entry, QString &error) override
    {
        const bool ok = TTstatusForm::restoreSharePointBackup(entry, error);
        steps << lblRestoreProgress->text();
        return ok;
    }
};

// In German the label names the library step in German, and once the restore is over it shows
// its own caption again, so that a later restore of local files never shows the library text.
TEST_F(StatusBackupTest, TheRestoreLabelSpeaksTheWindowsLanguageAndShowsItsCaptionAgain)
{
    const ScopedShippedLanguage german("de-DE.ini");
    ASSERT_TRUE(german.loaded());
    testsupport::FakeSharePointServer server(QStringLiteral("ann"), QStringLiteral("pw-1"));
    ASSERT_TRUE(server.startServer());
    server.setListsSite(QStringLiteral("/sites/a/"));
    server.putFile(QStringLiteral("/sites/a/Plain/R 2.xlsx"), "changed");
    server.putFile(QStringLiteral("/sites/a/Plain/R 2.bak"), "original");
    const QString base = server.baseUrl();
    runsharepoint::rememberCredentials(QString(base).replace(QStringLiteral("://"), QStringLiteral("://ann:pw-1@"))
                                       + QStringLiteral("/sites/a/"));
    testenv::writeFile(path("a.xlsx"), "changed");
    testenv::writeFile(path("a.bak"), "original");
    const TBackupEntry onLibrary{path("r.xlsx"), base + QStringLiteral("/sites/a/Plain/R%202.xlsx"),
                                 base + QStringLiteral("/sites/a/Plain/R%202.bak")};
    const TBackupEntry local{path("a.xlsx"), QString(), path("a.bak")};

    std::unique_ptr<LabelNotingStatusForm> form(CreateForm<LabelNotingStatusForm>());
    form->setJobType(false, true);
    form->backups().setEntries({onLibrary});
    form->complete();
    form->restoreBakButtonClick();
    EXPECT_EQ(form->steps, QStringList{QStringLiteral("SharePoint-Sicherung wird zur\u00fcckgespielt: Umbenennen. Bitte warten...")});
    EXPECT_EQ(server.file(QStringLiteral("/sites/a/Plain/R 2.xlsx")), QByteArray("original"));
    form->backups().setEntries({local});
    form->restoreBakButtonClick();
    EXPECT_EQ(testenv::readFile(path("a.xlsx")), QByteArray("original"));
    EXPECT_EQ(form->lblRestoreProgress->text(), QStringLiteral("Wird zur\u00fcckgespielt..."));
    EXPECT_TRUE(form->lblRestoreProgress->isHidden());
}

TEST_F(StatusBackupTest, RemovingDeletesEveryBackupAndEmptiesTheList)
{
    testenv::writeFile(path("a.xlsx"), "a");
    testenv::writeFile(path("b.xlsx"), "b");
    form->backupFile(path("a.xlsx"), QString());
    form->backupFile(path("b.xlsx"), QString());
    form->complete();
    form->removeBakButtonClick();
    EXPECT_FALSE(QFileInfo::exists(path("a.bak")));
    EXPECT_FALSE(QFileInfo::exists(path("b.bak")));
    EXPECT_TRUE(QFileInfo::exists(path("a.xlsx")));
    EXPECT_TRUE(form->backups().isEmpty());
    EXPECT_FALSE(form->removeBakButton->isEnabled());
}

// What Remove cannot remove stays listed, and one message names each backup still there: one
// the library refuses to delete (another client holds a lock on it), one a folder stands in
// the place of. A backup that is gone already is not still there.
TEST_F(StatusBackupTest, RemovingKeepsEveryBackupStillThereAndSaysWhich)
{
    testsupport::WebDavServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QString library = server.documentRoot() + QStringLiteral("/Shared Documents/");
    QDir().mkpath(library);
    for (const char *name : {"Kept 1.bak", "Gone 2.bak"})
        testenv::writeFile(library + QLatin1String(name), "original");
    ASSERT_TRUE(server.lockAsOtherClient(QStringLiteral("/Shared%20Documents/Kept%201.bak")));
    testenv::writeFile(path("gone.bak"), "original");
    QDir().mkpath(path("kept.bak/inside"));
    const QString base = server.baseUrl() + QStringLiteral("/Shared%20Documents/");
    runsharepoint::rememberCredentials(QString(server.baseUrl())
                                           .replace(QStringLiteral("://"),
                                                    QStringLiteral("://") + sharepoint::encodeCredential(server.userName())
                                                        + QLatin1Char(':') + sharepoint::encodeCredential(server.password())
                                                        + QLatin1Char('@'))
                                       + QStringLiteral("/Shared%20Documents/"));
    const QList<TBackupEntry> entries{
        {path("k1.xlsx"), base + QStringLiteral("Kept%201.xlsx"), base + QStringLiteral("Kept%201.bak")},
        {path("g2.xlsx"), base + QStringLiteral("Gone%202.xlsx"), base + QStringLiteral("Gone%202.bak")},
        {path("kept.xlsx"), QString(), path("kept.bak")},
        {path("gone.xlsx"), QString(), path("gone.bak")},
        {path("never.xlsx"), QString(), path("never.bak")},
    };
    form->backups().setEntries(entries);
    form->complete();

    TScopedFakeDialogPresenter presenter;
    form->removeBakButtonClick();

    EXPECT_TRUE(QFileInfo::exists(library + QStringLiteral("Kept 1.bak")));
    EXPECT_FALSE(QFileInfo::exists(library + QStringLiteral("Gone 2.bak")));
    EXPECT_FALSE(QFileInfo::exists(path("gone.bak")));
    const QList<TBackupEntry> kept = form->backups().entries();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].backupName, entries[0].backupName);
    EXPECT_EQ(kept[1].backupName, entries[2].backupName);
    EXPECT_TRUE(form->removeBakButton->isEnabled());
    EXPECT_TRUE(form->restoreBakButton->isEnabled());
    ASSERT_EQ(presenter.shown.size(), 1);
    const QString said = presenter.shown[0].request.text;
    EXPECT_EQ(presenter.shown[0].request.type, mtError);
    EXPECT_TRUE(said.startsWith(QStringLiteral("These backup files could not be removed and are still there:"))) << said.toStdString();
    EXPECT_TRUE(said.contains(server.baseUrl() + QStringLiteral("/Shared Documents/Kept 1.bak"))) << said.toStdString();
    EXPECT_TRUE(said.contains(path("kept.bak"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Gone"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("gone.bak"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("never.bak"))) << said.toStdString();
    EXPECT_FALSE(said.contains(server.password())) << said.toStdString();
}

// A library compares names without case, so "Report.xlsx" and "report.xlsm" there must not
// share one backup; local names keep comparing with case, as the file system does.
TEST_F(StatusBackupTest, ALibrarysBackupNamesClashWithoutCase)
{
    testsupport::FakeSharePointServer server(QStringLiteral("ann"), QStringLiteral("pw-1"));
    ASSERT_TRUE(server.startServer());
    server.setListsSite(QStringLiteral("/sites/a/"));
    server.addFolder(QStringLiteral("/sites/a/Lib/"));
    const QString library = QString(server.baseUrl()).replace(QStringLiteral("://"), QStringLiteral("://ann:pw-1@"))
                            + QStringLiteral("/sites/a/Lib/");
    struct Case
    {
        const char *file;
        bool onLibrary;
        QString backup;
    } cases[] = {
        {"Report.xlsx", false, path("Report.bak")},
        {"report.xlsm", false, path("report.bak")},
        {"Report.xlsx", true, server.baseUrl() + QStringLiteral("/sites/a/Lib/Report.bak")},
        {"report.xlsm", true, server.baseUrl() + QStringLiteral("/sites/a/Lib/report.xlsm.bak")},
        {"\u00dcbersicht.xlsx", true, server.baseUrl() + QStringLiteral("/sites/a/Lib/%C3%9Cbersicht.bak")},
        {"\u00fcbersicht.xlsm", true, server.baseUrl() + QStringLiteral("/sites/a/Lib/%C3%BCbersicht.xlsm.bak")},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.file);
        SCOPED_TRACE(name.toStdString() + (c.onLibrary ? " on the library" : " local"));
        // A library document's working copy lies in a folder of its own, as a run fetches it.
        const QString copy = c.onLibrary ? testenv::makeTempDir() + QLatin1Char('/') + name : dir + QLatin1Char('/') + name;
        testenv::writeFile(copy, c.file);
        const QString url = c.onLibrary ? library + QString::fromLatin1(name.toUtf8().toPercentEncoding()) : QString();
        QString error;
        EXPECT_EQ(form->backups().backupFile(copy, url, &error), c.backup) << error.toStdString();
    }
}

TEST_F(StatusBackupTest, AFailedCopyIsNotListedAndEntriesNameNoCredentials)
{
    // A failed copy names no backup (its file must then stay unchanged) and lists nothing; a
    // folder in the backup's place is a failure that does not depend on permissions.
    QString error;
    QDir().mkpath(path("taken.bak"));
    testenv::writeFile(path("taken.xlsx"), "x");
    EXPECT_EQ(form->backups().backupFile(path("taken.xlsx"), QString(), &error), QString());
    EXPECT_EQ(form->backups().backupFile(path("missing.xlsx"), QString(), &error), QString());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(form->backups().isEmpty());

    // A library document's backup goes on the library beside it, never beside its working
    // copy: one the library does not take is not listed, and its reason names no credentials.
    testenv::writeFile(path("shared.xlsx"), "s");
    error.clear();
    EXPECT_EQ(form->backups().backupFile(path("shared.xlsx"), QStringLiteral("http://u:secret-pw@127.0.0.1:1/x/shared.xlsx"),
                                         &error),
              QString());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(QStringLiteral("secret-pw"))) << error.toStdString();
    EXPECT_TRUE(form->backups().isEmpty());
    EXPECT_FALSE(QFile::exists(path("shared.bak")));
}

// A backup that finds no room says so in the system's words. The disk is a small file system
// of its own (root may mount one; where it cannot, there is nothing to fill).
TEST_F(StatusBackupTest, ABackupWithoutRoomSaysSo)
{
    const testenv::SmallDisk disk(16 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const QString small = disk.path();
    const QString book = testenv::writeFile(small + QStringLiteral("/big.xlsx"), QByteArray(12 * 1024, 'x'));
    QString error;
    EXPECT_EQ(form->backups().backupFile(book, QString(), &error), QString());
    EXPECT_EQ(error, QStringLiteral("No space left on device"));
    EXPECT_TRUE(form->backups().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(small + QStringLiteral("/big.bak")));
}

// ---- Opening files and the clipboard --------------------------------------------------------

class StatusOpenTest : public StatusFormTest
{
protected:
    void SetUp() override
    {
        StatusFormTest::SetUp();
        SetDesktopUrlOpener([this](const QUrl &url) {
            opened << (url.isLocalFile() ? url.toLocalFile() : url.toString());
            return true;
        });
        dir = testenv::makeTempDir();
        file = testenv::writeFile(dir + QStringLiteral("/a.xlsx"), "a");
        form->addChangedFile(1, file, QStringLiteral("a.xlsx - At least 1 change(s) made"), 1, QString());
        form->addChildRows(rlChanged, {{QStringLiteral("x"), 1, QStringLiteral("x - At least 1 change(s) made")}});
    }
    void TearDown() override
    {
        SetDesktopUrlOpener({});
        StatusFormTest::TearDown();
    }
    void selectChild()
    {
        const QModelIndex child = form->model(rlChanged)->index(0, 0, form->model(rlChanged)->index(0, 0));
        form->changed->selectionModel()->select(child, QItemSelectionModel::ClearAndSelect);
    }
    QStringList opened;
    QString dir, file;
};

TEST_F(StatusOpenTest, DuringTheRunOpeningAsksToWait)
{
    TScopedFakeDialogPresenter presenter;
    selectChild();
    form->notChangedClick(form->changed);
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown[0].request.text,
              QStringLiteral("Please wait until Zandrel has finished processing before opening these files."));
}

TEST_F(StatusOpenTest, AChildRowOpensTheFileOfItsParent)
{
    form->complete();
    selectChild();
    form->notChangedClick(form->changed);
    EXPECT_EQ(opened, QStringList{file});

    form->globalFilename = file;
    form->mnuOpencontainingfolderClick();
    EXPECT_EQ(opened.last(), dir);
}

TEST_F(StatusOpenTest, TheClipboardGetsTheLogOrTheFileNamesOfThePage)
{
    const QString b = dir + QStringLiteral("/b.xlsx");
    form->addNotChangedFile(2, b, QString());
    QClipboard *clipboard = QGuiApplication::clipboard();

    form->PageControl1->setCurrentIndex(1);
    form->copyToClipboardClick();
    EXPECT_EQ(clipboard->text(),
              QStringLiteral("Files changed\r\na.xlsx - At least 1 change(s) made\r\n  x - At least 1 change(s) made\r\n"));
    form->copyFilenamesClick();
    EXPECT_EQ(clipboard->text(), file + QStringLiteral("\r\n"));

    // The Progress page gives every list, with captions.
    form->PageControl1->setCurrentIndex(0);
    form->copyFilenamesClick();
    EXPECT_EQ(clipboard->text(), QStringLiteral("Files changed\r\n") + file + QStringLiteral("\r\n\r\n\r\nFiles not changed\r\n")
                                     + b + QStringLiteral("\r\n\r\n\r\nLink Report\r\n\r\n\r\nErrors\r\n\r\n\r\nInfo\r\n"));
}

// ---- Picture --------------------------------------------------------------------------------

// The window after a replace run, as it is drawn. ZANDREL_STATUS_WINDOW_PNG names a file to
// keep the picture in (docs/status-window.png is made this way).
TEST_F(StatusFormTest, AFinishedRunDrawsItsResults)
{
    const QString dir = testenv::makeTempDir();
    form->setJobType(false, true);
    form->show();
    form->shared()->startTime = Now() - (83.4 / 86400.0);
    form->shared()->openingDoc = false;
    form->shared()->scans = 412;
    form->setTaskProgressPercentage(100);
    form->setChangesMade(QStringLiteral("budget 2026.xlsx - At least 7 change(s) made"));
    const char *names[] = {"budget 2026.xlsx", "forecast.xlsm", "staff list.xlsx"};
    int n = 0;
    for (const char *name : names) {
        const QString file = testenv::writeFile(dir + QLatin1Char('/') + QLatin1String(name), "x");
        form->backupFile(file, QString());
        ++n;
        form->addChangedFile(n, file, QLatin1String(name) + QStringLiteral(" - At least %1 change(s) made").arg(n * 3),
                             n * 3, QString());
        form->addChildRows(rlChanged,
                           {{QStringLiteral("Old Name Ltd"), n * 2, QStringLiteral("Old Name Ltd - At least %1 change(s) made").arg(n * 2)},
                            {QStringLiteral("2025"), n, QStringLiteral("2025 - At least %1 change(s) made").arg(n)}});
    }
    form->changed->expandAll();
    form->addNotChangedFile(4, dir + QStringLiteral("/notes.xlsx"), QString());
    form->addErrorFile(5, dir + QStringLiteral("/old.xlsx"), QStringLiteral("Error opening file-800A03EC"), QString());
    form->setStatus(QStringLiteral("Complete. 3 documents changed (5 processed)"));
    form->complete();

    const QImage picture = form->grab().toImage();
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), form->minimumWidth());
    const QString keep = qEnvironmentVariable("ZANDREL_STATUS_WINDOW_PNG");
    if (!keep.isEmpty()) {
        EXPECT_TRUE(picture.save(keep));
    }
    form->backups().clear(); // nothing to ask about when the window goes
}
