#include "engine/checkOfficeApp.h"

#include "engine/RunOutput.h"
#include "engine/officeThread.h"
#include "foundation/core/PersonWait.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TcheckOffice::TcheckOffice(IStatusWindow *statusWindow, QWidget *AOwner)
    : TBaseForm(AOwner), FStatusWindow(statusWindow)
{
    setObjectName(QStringLiteral("checkOffice"));
    setWindowTitle(QStringLiteral("Manual intervention *MAY* be required"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(false);
    SetPosition(poScreenCenter);
    resize(487, 210);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    // "%0:s" is the application's display name, "%1:s" the program's name; both are filled
    // in once the language is loaded and again whenever the dialog is shown.
    info = new QLabel(QStringLiteral(
                          "%0:s is not responding to instructions from %1:s. It is probably showing a message box "
                          "and waiting for an answer.\n"
                          "1. Switch to %0:s with Alt+Tab.\n"
                          "2. Clear the message box that %0:s shows (drag this window aside if it is in the way).\n"
                          "3. Return to %1:s with Alt+Tab.\n"
                          "4. Click OK below.\n"
                          "This window clears itself when %0:s starts responding again."),
                      this);
    info->setObjectName(QStringLiteral("info"));
    info->setWordWrap(true);
    KeepWrappedTextWhole(info);
    layout->addWidget(info, 1);

    restartLabel = new QCheckBox(QStringLiteral("Restarting %s automatically in %d seconds"), this);
    restartLabel->setObjectName(QStringLiteral("restartLabel"));
    restartLabel->hide();
    layout->addWidget(restartLabel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    okButton = new QPushButton(QStringLiteral("Wait - do not restart"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setAutoDefault(false);
    restartButton = new QPushButton(QStringLiteral("Restart %s"), this);
    restartButton->setObjectName(QStringLiteral("restartButton"));
    restartButton->setDefault(true);
    buttons->addWidget(okButton);
    buttons->addWidget(restartButton);
    layout->addLayout(buttons);

    autoKillTimer = new QTimer(this);
    autoKillTimer->setObjectName(QStringLiteral("autoKillTimer"));
    autoKillTimer->setInterval(1000);

    // Until a language is loaded the texts above are the ones translated.
    originallabel = restartLabel->text();
    originalinfo = info->text();
    originalrestart = restartButton->text();

    connect(okButton, &QPushButton::clicked, this, &TcheckOffice::okButtonClick);
    connect(restartButton, &QPushButton::clicked, this, &TcheckOffice::restartButtonClick);
    // Only a person's click toggles the countdown; ticking the box in code does not.
    connect(restartLabel, &QCheckBox::clicked, this, &TcheckOffice::restartLabelClick);
    connect(autoKillTimer, &QTimer::timeout, this, &TcheckOffice::autoKillTimerTimer);
    // A dialog that waits for a person's answer is never covered by this one, which stays on
    // top: it steps aside, and the watchdog does not count the person's time.
    connect(&TPersonWaitNotifier::instance(), &TPersonWaitNotifier::started, this, [this] {
        if (isVisible())
            hideForm();
    });
}

TcheckOffice::~TcheckOffice() = default;

void TcheckOffice::AfterLanguageLoaded()
{
    TBaseForm::AfterLanguageLoaded();
    originallabel = restartLabel->text();
    originalinfo = info->text();
    originalrestart = restartButton->text();
    updateApplicationTexts();
}

void TcheckOffice::updateApplicationTexts()
{
    auto filled = [](const QString &text, std::initializer_list<FormatArg> args) {
        try {
            return Format(text, args);
        } catch (const EConvertError &e) {
            // A translation whose placeholders do not fit keeps its text as it is.
            LogMsg(QStringLiteral("checkOffice text: ") + e.Message(), lvWarning);
            return text;
        }
    };
    info->setText(filled(originalinfo, {msapp, GetProgramName()}));
    restartButton->setText(filled(originalrestart, {msapp}));
}

void TcheckOffice::updateCountdownLabel()
{
    if (FRemaining != 0) {
        QString caption;
        try {
            caption = Format(originallabel, {msapp, FRemaining});
        } catch (const EConvertError &) {
            caption = Format(QStringLiteral("Restarting %s automatically in %d seconds"), {msapp, FRemaining});
        }
        restartLabel->setText(caption);
        restartLabel->show();
        restartLabel->repaint();
    } else {
        restartLabel->hide();
    }
}

void TcheckOffice::startDisplay()
{
    if (TPersonWait::count() > 0) {
        // Somebody is answering a dialog: the run is waiting for them, not stuck.
        hideForm();
        return;
    }
    updateApplicationTexts();
    FRemaining = AutoKillSeconds;
    if (AutoKillSeconds != 0) {
        autoKillTimer->start();
        restartLabel->setChecked(true);
    } else {
        autoKillTimer->stop();
    }
    updateCountdownLabel();
    show();
}

void TcheckOffice::autoKillTimerTimer()
{
    --FRemaining;
    updateCountdownLabel();
    if (FRemaining > 0)
        return;
    FRemaining = AutoKillSeconds;
    autoKillTimer->stop();
    if (restartLabel->isChecked())
        restartButtonClick();
}

void TcheckOffice::restartLabelClick()
{
    if (autoKillTimer->isActive())
        autoKillTimer->stop();
    else
        autoKillTimer->start();
}

void TcheckOffice::okButtonClick()
{
    hideForm();
}

void TcheckOffice::hideForm()
{
    hide();
    FRemaining = AutoKillSeconds;
    autoKillTimer->stop();
    if (FStatusWindow) {
        FStatusWindow->shared()->messageShown.store(false);
        if (FStatusWindow->thread())
            FStatusWindow->setTimeoutTimerEnabled(true);
    }
}

void TcheckOffice::restartButtonClick()
{
    hideForm();
    TOfficeThread *worker = thread.data();
    if (!worker)
        return;
    LogMsg(QStringLiteral("restarting ") + msapp + QStringLiteral(" on request"), lvInfo);
    // Pausing never waits: a worker stuck inside a call stays there until the connection is
    // dropped below, then stops at its gate on the way out.
    worker->Suspend();
    try {
        worker->clearOfficePointer();
        TOfficeThread::killApplication(processName);
    } catch (const std::exception &e) {
        LogException(lvError, QStringLiteral("Error restarting the application: "), e);
    }
    worker->Resume();
}
