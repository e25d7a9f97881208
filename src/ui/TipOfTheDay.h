#pragma once
// The tips strip at the bottom of the main window: it reads the tips from TIPS.TXT in the
// install folder (one tip per line; the first character of a line is a marker that is not
// shown; empty lines do not count) and scrolls the current tip from right to left, one pixel
// every 30 ms; when a tip has left the strip the next one follows. Its buttons step back or
// forward or close the strip.
//
// The number of the next tip and whether tips are shown belong to the main window's data;
// the strip works on them through the two references handed to turnOn().

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QPushButton;
class TScrollText;

class TfTipOfTheDay : public QWidget
{
    Q_OBJECT
public:
    explicit TfTipOfTheDay(QWidget *parent = nullptr);
    ~TfTipOfTheDay() override;

    // Stores both references, shows the strip and starts the current tip.
    void turnOn(int *CurrentTip, bool *showTips);
    // Starts the tip numbered by *CurrentTip (wrapped into the list, a negative number taken
    // by its absolute value) and advances *CurrentTip to the tip after it.
    void showTip();
    void showNextTip(QObject *Sender = nullptr) { showTip(); }
    // Steps forward, or back to the tip before the one now shown, and shows it.
    void GetTip(bool Next);
    // Stops the scrolling and erases the text.
    void StopScroll();
    // Turns tips off: ShowTips false, the strip hidden (the window's bottom area shrinks).
    // Hides QWidget::hide on purpose: hiding the strip through it always turns tips off.
    void hide();

    const QStringList &tips() const { return Tips; }
    QString currentText() const { return cTip; }
    // The x position of the text (the timer's tag).
    int scrollPosition() const { return FScrollX; }
    bool isScrolling() const { return ScrollTimer.isActive(); }

    // One timer step (tests drive it instead of waiting).
    void ScrollTimerTimer();
    void bPreviousClick(QObject *Sender);
    void bCloseClick();

Q_SIGNALS:
    // The strip was closed by its button: tips are off now.
    void tipsClosed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();

    int *CurrentTip = nullptr;
    bool *showTips = nullptr;
    QString cTip;
    QStringList Tips;
    int FScrollX = 0;
    QTimer ScrollTimer;

    QWidget *TipsRightPanel = nullptr;
    QPushButton *bPrevious = nullptr;
    QPushButton *bNext = nullptr;
    QPushButton *bClose = nullptr;
    QWidget *ScrollPanel = nullptr;
    TScrollText *ScrollTxt = nullptr;
};
