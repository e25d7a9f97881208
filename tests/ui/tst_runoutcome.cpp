// The code the program ends with, as the product window keeps it: a start that runs a
// command-line run ends with its last run's code, with or without "/Q"; a window started
// without one ends with 0, whatever its runs did. Real runs of the product's worker over real
// workbooks through the real server.

#include "ui/main.h"

#include "engine/statusform.h"
#include "engine/thread.h"
#include "foundation/core/Serializable.h"
#include "settings/SearchLine.h"
#include "support/SheetServer.h"
#include "tst_defaultmain_support.h"
#include "ui/Ribbon_defaultOfficeForm.h"
#include "ui/ribbon/RibbonMarkup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QThread>

#include <memory>

using uitest::closeStatusWindows;
using uitest::MainWindowTest;

namespace {

// The product's worker, except that it works until it is cancelled.
class TUntilCancelledRun : public TEmailThread
{
protected:
    int runProcess() override
    {
        while (!isCancelled())
            QThread::msleep(5);
        return 0;
    }
};

class TOutcomeForm : public TForm1
{
public:
    TOutcomeForm() { setCommandLine({}); }
    TOfficeThreadClass runClass = nullptr;
    QPushButton *replaceButton() const { return btnReplace; }

protected:
    TOfficeThreadClass threadClass() const override { return runClass ? runClass : TForm1::threadClass(); }
    // The test plays the program's end.
    void terminateApplication() override {}
};

class RunOutcome : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        registerRibbonMarkup();
        SetRibbonMarkupFolder(QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../resources/ribbon")));
        sheettest::installSheetServer();
        books = dir + QStringLiteral("/books");
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QDir::cleanPath(QStringLiteral(ZANDREL_TEST_DATA "/../../../tools/make-workbooks.py")), books,
                 QStringLiteral("--count"), QStringLiteral("2")});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        job = dir + QStringLiteral("/job.zdx");
        std::unique_ptr<TSettings> s(create<TSettings>());
        s->setStartFolder(books);
        s->FileType = QStringLiteral("*.xlsx");
        s->Search_Subdir = false;
        s->FileMode = 0;
        s->addLine(TSearchLine::create2(QStringLiteral("colour"), QStringLiteral("color"), 0, 1, false, false, false, 0,
                                        65535, false, true));
        s->saveToFile(job);
        s->DestroySearchLines();
        FreeAppInfo();
        form.reset(CreateForm<TOutcomeForm>());
        form->show();
        pump();
    }
    void TearDown() override
    {
        closeStatusWindows();
        form.reset();
        SetRibbonMarkupFolder(QString());
        MainWindowTest::TearDown();
    }

    void runCommandLine(const QStringList &parameters)
    {
        form->setCommandLine(parameters);
        form->processCommandLine();
    }
    // Until the window's runs have ended (their end has reached the window).
    void waitForRuns()
    {
        QElapsedTimer t;
        t.start();
        while ((form->threadCount > 0 || form->officeThread()) && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(form->threadCount, 0) << "the run did not end";
        pump();
    }
    void breakOneBook() { testenv::writeFile(books + QStringLiteral("/zz.xlsx"), "this is no workbook"); }
    // Closed by hand, as File > Exit closes it.
    void exitByHand()
    {
        form->SetHasChanged(false);
        form->findChild<QAction *>(QStringLiteral("Exit1"))->trigger();
        pump();
        EXPECT_FALSE(form->isVisible());
    }

    QString books;
    QString job;
    std::unique_ptr<TOutcomeForm> form;
};

TEST_F(RunOutcome, aCommandLineRunWithAnErrorRowEndsTheWindowWithOne)
{
    breakOneBook();
    runCommandLine({QStringLiteral("/F=") + job, QStringLiteral("/REPORT=") + dir + QStringLiteral("/r.xml"),
                    QStringLiteral("/G")});
    waitForRuns();
    exitByHand();
    EXPECT_EQ(form->exitCode(), 1);
}

TEST_F(RunOutcome, aCommandLineRunCancelledAndConfirmedEndsTheWindowWithThree)
{
    form->runClass = []() -> TOfficeThread * { return new TUntilCancelledRun; };
    runCommandLine({QStringLiteral("/F=") + job, QStringLiteral("/G")});
    TTstatusForm *status = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<TTstatusForm *>(w); s && s->thread())
            status = s;
    ASSERT_TRUE(status);
    presenter.defaultAnswer = mrYes; // "Cancel job - are you sure?"
    status->cancelButton->click();
    waitForRuns();
    closeStatusWindows();
    exitByHand();
    EXPECT_EQ(form->exitCode(), 3);
}

// The code is the last run's: a run from the window after a failed command-line run decides.
TEST_F(RunOutcome, theLastRunDecidesAfterACommandLineRun)
{
    breakOneBook();
    runCommandLine({QStringLiteral("/F=") + job, QStringLiteral("/G")});
    waitForRuns();
    EXPECT_EQ(form->exitCode(), 1);
    QFile::remove(books + QStringLiteral("/zz.xlsx"));
    form->replaceButton()->click();
    waitForRuns();
    exitByHand();
    EXPECT_EQ(form->exitCode(), 0);
}

TEST_F(RunOutcome, aWindowStartedWithoutARunEndsWithZeroWhateverItsRunsDid)
{
    breakOneBook();
    runCommandLine({QStringLiteral("/F=") + job});
    form->replaceButton()->click();
    waitForRuns();
    exitByHand();
    EXPECT_EQ(form->exitCode(), 0);
}

} // namespace
