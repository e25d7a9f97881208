#pragma once
// The dialog the status window shows when its watchdog sees no progress from the run thread:
// it tells the user how to clear a message box the application may be waiting on, can count
// down to an automatic restart, and restarts the application on request.
//
// Owned by the status window and living as long as it; GUI thread only. The restart pauses
// the run thread at its gate (it never waits for the thread, which may be stuck inside a call),
// drops the thread's connection, ends the application's process and lets the thread go on:
// its next use of the application reconnects.

#include "foundation/gui/FBaseForm.h"

#include <QPointer>

class IStatusWindow;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class TOfficeThread;

class TcheckOffice : public TBaseForm
{
    Q_OBJECT
public:
    // statusWindow: the owning status window (its shared flags and watchdog), may be null.
    explicit TcheckOffice(IStatusWindow *statusWindow, QWidget *AOwner = nullptr);
    ~TcheckOffice() override;

    // Shows the dialog (modeless) and starts the countdown when one is set; while a dialog
    // waits for a person's answer it hides instead, as hideForm does.
    void startDisplay();
    // Hides the dialog, stops the countdown and lets the status window's watchdog time again.
    void hideForm();

    // Seconds of the automatic-restart countdown; 0 switches it off.
    int AutoKillSeconds = 0;
    // The application's display name and executable name (from the run class).
    QString msapp;
    QString processName;
    // The run thread to pause and resume; null while none is attached.
    QPointer<TOfficeThread> thread;

    // Seconds left in the countdown.
    int remainingSeconds() const { return FRemaining; }

    // The countdown label's caption as translated, with its two placeholders.
    QString originallabel;
    // The info text and the restart button's caption as translated: "%0:s" (info) and "%s"
    // (button) take msapp, "%1:s" the program's name.
    QString originalinfo;
    QString originalrestart;

    QLabel *info;
    QCheckBox *restartLabel;
    QPushButton *okButton;
    QPushButton *restartButton;
    QTimer *autoKillTimer;

    void okButtonClick();
    void restartButtonClick();
    void restartLabelClick();
    void autoKillTimerTimer();

protected:
    void AfterLanguageLoaded() override;

private:
    void updateCountdownLabel();
    void updateApplicationTexts();

    IStatusWindow *FStatusWindow;
    int FRemaining = 0;
};
