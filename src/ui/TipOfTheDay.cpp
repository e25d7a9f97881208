/*
 * Builds and runs the tips strip. The constructor lays out a white scrolling surface and three
 * small buttons, then reads the tips. turnOn hands over two pointers into the caller's data, the
 * tip number and the shown flag, which showTip, GetTip and hide read and write for the rest of the
 * strip's life. Until turnOn those pointers are null, and showTip, GetTip and resizes do nothing.
 * Each 30 ms tick draws the tip one pixel further left; when the tip has fully left, the tick asks
 * for the next tip.
 */
#include "ui/TipOfTheDay.h"

#include "foundation/core/LoadStrings.h"
#include "foundation/core/StdRegistry.h"
#include "platform/rtl/Exceptions.h"
#include "ui/InstalledDocuments.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

#include <cstdlib>

// The drawing surface of the scrolling text: a white area that shows the text at the strip's
// current position, or nothing once the text has been erased.
class TScrollText : public QWidget
{
public:
    explicit TScrollText(QWidget *parent)
        : QWidget(parent)
    {
        // The surface fills itself white, so drawing an empty text (StopScroll) leaves a blank
        // strip instead of the parent's background.
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }
    void draw(const QString &text, int x)
    {
        m_text = text;
        m_x = x;
        update();
    }
    // Measured with the same font that paintEvent draws with, so the end-of-scroll test matches
    // the drawn text.
    int textWidth(const QString &text) const { return fontMetrics().horizontalAdvance(text); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // An empty text paints nothing; this is how StopScroll erases the strip.
        if (m_text.isEmpty())
            return;
        QPainter painter(this);
        painter.setPen(Qt::black);
        // The baseline sits 6 px below the top plus the font's ascent; a negative m_x leaves the
        // text's left part clipped off the surface.
        painter.drawText(m_x, 6 + fontMetrics().ascent(), m_text);
    }

private:
    QString m_text;
    int m_x = 0;
};

namespace {

QPushButton *smallButton(QWidget *parent, const char *name, QStyle::StandardPixmap icon, const char *hint)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(19, 18);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(12, 12));
    b->setFlat(true);
    b->setToolTip(QLatin1String(hint));
    // NoFocus: clicking a button leaves keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

TfTipOfTheDay::TfTipOfTheDay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fTipOfTheDay"));
    setWindowTitle(QStringLiteral("Tip of the day"));
    // The main window adds the same 26 px when it sizes its first start with tips on.
    setFixedHeight(26);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ScrollPanel = new QWidget(this);
    ScrollPanel->setObjectName(QStringLiteral("ScrollPanel"));
    ScrollPanel->setAutoFillBackground(true);
    ScrollPanel->setPalette(white);
    auto *scrollLayout = new QHBoxLayout(ScrollPanel);
    scrollLayout->setContentsMargins(0, 0, 0, 0);
    ScrollTxt = new TScrollText(ScrollPanel);
    ScrollTxt->setObjectName(QStringLiteral("ScrollTxt"));
    scrollLayout->addWidget(ScrollTxt);
    layout->addWidget(ScrollPanel, 1);

    TipsRightPanel = new QWidget(this);
    TipsRightPanel->setObjectName(QStringLiteral("TipsRightPanel"));
    TipsRightPanel->setFixedWidth(66);
    TipsRightPanel->setAutoFillBackground(true);
    TipsRightPanel->setPalette(white);
    auto *buttons = new QHBoxLayout(TipsRightPanel);
    buttons->setContentsMargins(4, 0, 4, 0);
    buttons->setSpacing(1);
    bPrevious = smallButton(TipsRightPanel, "bPrevious", QStyle::SP_ArrowLeft, "Previous Tip");
    bNext = smallButton(TipsRightPanel, "bNext", QStyle::SP_ArrowRight, "Next Tip");
    bClose = smallButton(TipsRightPanel, "bClose", QStyle::SP_TitleBarCloseButton, "Close Tips Panel");
    buttons->addWidget(bPrevious);
    buttons->addWidget(bNext);
    buttons->addWidget(bClose);
    layout->addWidget(TipsRightPanel);

    ScrollTimer.setInterval(30);
    connect(&ScrollTimer, &QTimer::timeout, this, [this] { ScrollTimerTimer(); });
    // Both arrows go through bPreviousClick; the sender it receives picks the direction.
    connect(bPrevious, &QPushButton::clicked, this, [this] { bPreviousClick(bPrevious); });
    connect(bNext, &QPushButton::clicked, this, [this] { bPreviousClick(bNext); });
    connect(bClose, &QPushButton::clicked, this, [this] { bCloseClick(); });

    // The base class's hide is called, so the shown flag (not yet handed over) is left alone.
    QWidget::hide(); // until turnOn
    // Runs after the buttons exist, because it enables or disables them by the number of tips.
    FormCreate();
}

TfTipOfTheDay::~TfTipOfTheDay()
{
    ScrollTimer.stop();
}

void TfTipOfTheDay::FormCreate()
{
    const QString file = InstalledDocument(QStringLiteral("TIPS.TXT"));
    if (!QFileInfo::exists(file)) {
        // The leading tab stands in for the marker character that showTip drops, so the whole
        // message is shown.
        Tips << TranslateFmt(4360, QStringLiteral("\tCouldn't find Tip Of The Day file %s"), {file});
    } else {
        try {
            // Any line-ending style splits; skipped empty lines never count toward Tips.size().
            const QStringList lines = ReadDocumentText(file).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
            for (const QString &line : lines)
                if (!line.isEmpty())
                    Tips << line;
        } catch (const std::exception &e) {
            // Lines read before the failure are dropped, so only the error message is shown.
            Tips.clear();
            // The folder is part of the format, so a "%" in it must not act as a specifier.
            const QString folder = QString(InstallFolder()).replace(QLatin1Char('%'), QStringLiteral("%%"));
            Tips << TranslateFmt(-1, QStringLiteral("\tCouldn't load Tip Of The Day file ") + folder
                                         + QStringLiteral("TIPS.TXT: %s"),
                                 {rtl::exceptionMessage(e)});
        }
    }
    // With one tip or none (for example only an error message), stepping has nowhere to go.
    bPrevious->setEnabled(Tips.size() > 1);
    bNext->setEnabled(Tips.size() > 1);
}

void TfTipOfTheDay::turnOn(int *ACurrentTip, bool *AShowTips)
{
    // The pointers are kept and written later, so they must stay valid while the strip exists.
    CurrentTip = ACurrentTip;
    showTips = AShowTips;
    show();
    showTip();
}

void TfTipOfTheDay::showTip()
{
    // Stops the running scroll before the text changes, so no tick draws a stale position.
    StopScroll();
    // A file of empty lines leaves nothing to show: the strip stays empty.
    if (Tips.isEmpty() || !CurrentTip)
        return;
    *CurrentTip = std::abs(*CurrentTip) % Tips.size();
    cTip = Tips.at(*CurrentTip).mid(1);
    // Starts at the surface's right edge, so the text slides in from the right.
    FScrollX = ScrollTxt->width();
    ScrollTxt->setToolTip(cTip);
    ScrollTimer.start();
    *CurrentTip += 1;
}

void TfTipOfTheDay::ScrollTimerTimer()
{
    ScrollTxt->draw(cTip, FScrollX);
    --FScrollX;
    // Ends once x is at or below minus the text width, when the last character has left: a 400 px
    // surface and a 300 px text take 700 ticks, about 21 s.
    if (FScrollX <= -ScrollTxt->textWidth(cTip)) {
        ScrollTimer.stop();
        // The number was already advanced by showTip, so "next" just shows it.
        GetTip(true);
    }
}

void TfTipOfTheDay::StopScroll()
{
    ScrollTimer.stop();
    // Drawing an empty text erases the strip; FScrollX keeps its value.
    ScrollTxt->draw(QString(), FScrollX);
}

void TfTipOfTheDay::GetTip(bool Next)
{
    if (!CurrentTip)
        return;
    if (!Next) {
        *CurrentTip -= 2;
        if (*CurrentTip < 0)
            *CurrentTip = int(Tips.size()) - 1;
    }
    showTip();
}

void TfTipOfTheDay::bPreviousClick(QObject *Sender)
{
    // Only bNext steps forward; any other sender steps back.
    GetTip(Sender == bNext);
}

void TfTipOfTheDay::bCloseClick()
{
    // Hides first, so the shown flag is already false when listeners of tipsClosed read it.
    hide();
    Q_EMIT tipsClosed();
}

void TfTipOfTheDay::hide()
{
    // Writes through to the caller's data, so tips stay off after a restart.
    if (showTips)
        *showTips = false;
    QWidget::hide();
    StopScroll();
}

void TfTipOfTheDay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Nothing is restarted before turnOn, while hidden, or when no tip has been started.
    if (!CurrentTip || !isVisible() || cTip.isEmpty())
        return;
    StopScroll();
    // Restarts the same tip from the new right edge without advancing the tip number.
    FScrollX = ScrollPanel->width();
    ScrollTimer.start();
}
