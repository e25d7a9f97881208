// The tips strip: the tips file in each encoding it may have, missing, unreadable and empty
// files, the stepping and wrapping of the tip number, the scrolling driven tick by tick, and
// the main window's switch.

#include "platform/CodePages.h"
#include "tst_help_support.h"

#include <QAction>
#include <QPushButton>

using uitest::InstalledProgramTest;

namespace {

class Tips : public InstalledProgramTest
{
protected:
    QString tipsFile() const { return install + QStringLiteral("TIPS.TXT"); }
    // Three tips between empty lines; the first character of each is the marker.
    static QString threeTips() { return QStringLiteral("*Größe zählt\r\n\r\n*Second tip €\r\n\r\n\r\n-Third\r\n"); }

    // A strip turned on at tip `start`, wide enough to scroll.
    std::unique_ptr<TfTipOfTheDay> strip(int start = 0)
    {
        number = start;
        shown = true;
        auto s = std::make_unique<TfTipOfTheDay>();
        s->resize(300, 26);
        s->turnOn(&number, &shown);
        return s;
    }
    int number = 0;
    bool shown = true;
};

QPushButton *button(QWidget *strip, const char *name)
{
    return strip->findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

TEST_F(Tips, TipsFileInEachEncodingHoldsThreeTipsShownWithoutTheirMarker)
{
    using platform::TextEncoding;
    const QString text = threeTips();
    const struct
    {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"UTF-8 with BOM", TextEncoding::utf8(true).bom() + text.toUtf8()},
        {"UTF-8 without BOM", text.toUtf8()},
        {"UTF-16LE", TextEncoding::utf16LE().bom() + TextEncoding::utf16LE().encode(text)},
        {"UTF-16BE", TextEncoding::utf16BE().bom() + TextEncoding::utf16BE().encode(text)},
        {"Windows-1252", TextEncoding::fromCodePage(1252).encode(text)},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        testenv::writeFile(tipsFile(), f.bytes);
        auto s = strip();
        EXPECT_EQ(s->tips().size(), 3);
        EXPECT_EQ(s->currentText(), QStringLiteral("Größe zählt"));
        s->GetTip(true);
        EXPECT_EQ(s->currentText(), QStringLiteral("Second tip €"));
        s->GetTip(true);
        EXPECT_EQ(s->currentText(), QStringLiteral("Third"));
        EXPECT_TRUE(button(s.get(), "bPrevious")->isEnabled());
    }
}

TEST_F(Tips, MissingUnreadableAndEmptyFilesScrollTheirMessageOrNothing)
{
    QFile::remove(tipsFile());
    {
        auto s = strip();
        EXPECT_EQ(s->currentText(), QStringLiteral("Couldn't find Tip Of The Day file ") + tipsFile());
        EXPECT_FALSE(button(s.get(), "bPrevious")->isEnabled());
        EXPECT_FALSE(button(s.get(), "bNext")->isEnabled());
    }
    // A folder where the file should be cannot be read.
    QDir().mkpath(tipsFile());
    {
        auto s = strip();
        EXPECT_TRUE(s->currentText().startsWith(QStringLiteral("Couldn't load Tip Of The Day file ") + install
                                                + QStringLiteral("TIPS.TXT: ")))
            << s->currentText().toStdString();
    }
    QDir().rmdir(tipsFile());
    testenv::writeFile(tipsFile(), "\r\n\r\n\n");
    {
        auto s = strip(5);
        EXPECT_TRUE(s->tips().isEmpty());
        EXPECT_TRUE(s->currentText().isEmpty());
        EXPECT_FALSE(s->isScrolling());
        s->GetTip(false);
        s->GetTip(true);
        EXPECT_TRUE(s->currentText().isEmpty());
    }
}

TEST_F(Tips, TipNumberWrapsAndStepsBothWays)
{
    testenv::writeFile(tipsFile(), threeTips().toUtf8());
    const struct
    {
        int stored;
        const char *shows;
        int next;
    } cases[] = {{7, "Second tip €", 2}, {-2, "Third", 3}, {0, "Größe zählt", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        auto s = strip(c.stored);
        EXPECT_EQ(s->currentText(), QString::fromUtf8(c.shows));
        EXPECT_EQ(number, c.next);
    }
    // Previous on the first tip shows the last; next from the last shows the first.
    auto s = strip(0);
    button(s.get(), "bPrevious")->click();
    EXPECT_EQ(s->currentText(), QStringLiteral("Third"));
    button(s.get(), "bNext")->click();
    EXPECT_EQ(s->currentText(), QStringLiteral("Größe zählt"));

    testenv::writeFile(tipsFile(), "*Only one\r\n");
    auto single = strip();
    EXPECT_FALSE(button(single.get(), "bPrevious")->isEnabled());
    EXPECT_FALSE(button(single.get(), "bNext")->isEnabled());
}

TEST_F(Tips, TextScrollsLeftUntilGoneThenTheNextTipStartsAtTheRightEdge)
{
    testenv::writeFile(tipsFile(), "*ab\r\n*cd\r\n");
    auto s = strip();
    s->show();
    const int right = s->scrollPosition();
    EXPECT_GT(right, 0);
    EXPECT_TRUE(s->isScrolling());
    s->ScrollTimerTimer();
    s->ScrollTimerTimer();
    EXPECT_EQ(s->scrollPosition(), right - 2);
    int ticks = 2;
    while (s->currentText() == QLatin1String("ab") && ticks < 5000) {
        s->ScrollTimerTimer();
        ++ticks;
    }
    EXPECT_EQ(s->currentText(), QStringLiteral("cd"));
    EXPECT_GT(ticks, right); // it left the strip entirely first
    EXPECT_TRUE(s->isScrolling());

    // Resizing restarts the tip from the new right edge.
    s->ScrollTimerTimer();
    s->resize(400, 26);
    QApplication::processEvents();
    EXPECT_EQ(s->currentText(), QStringLiteral("cd"));
    EXPECT_GT(s->scrollPosition(), right);
    EXPECT_TRUE(s->isScrolling());
}

TEST_F(Tips, ClosingTheStripSwitchesTipsOffForTheNextStart)
{
    testenv::writeFile(tipsFile(), threeTips().toUtf8());
    {
        auto form = makeForm();
        TfTipOfTheDay *s = form->tipStrip();
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->isHidden());
        EXPECT_EQ(form->currentTip(), 1);
        const int shownHeight = form->bottomPanel()->sizeHint().height();
        button(s, "bClose")->click();
        EXPECT_TRUE(s->isHidden());
        EXPECT_FALSE(form->showTips());
        EXPECT_FALSE(form->findChild<QAction *>(QStringLiteral("ShowTipoftheDay1"))->isChecked());
        EXPECT_LT(form->bottomPanel()->sizeHint().height(), shownHeight);
    }
    ClearFileRegistryCache();
    {
        auto form = makeForm();
        EXPECT_EQ(form->tipStrip(), nullptr);
        // The menu item turns them on again and goes on with the next tip.
        QAction *item = form->findChild<QAction *>(QStringLiteral("ShowTipoftheDay1"));
        item->trigger();
        ASSERT_NE(form->tipStrip(), nullptr);
        EXPECT_FALSE(form->tipStrip()->isHidden());
        EXPECT_EQ(form->tipStrip()->currentText(), QStringLiteral("Second tip €"));
        EXPECT_TRUE(item->isChecked());
        item->trigger();
        EXPECT_TRUE(form->tipStrip()->isHidden());
        EXPECT_FALSE(form->showTips());
    }
}

// A picture of the strip in a main window, for a person to look at: run with
// --gtest_also_run_disabled_tests; it goes to the test root's "pictures" folder.
TEST_F(Tips, DISABLED_WritesPicture)
{
    QFile::copy(QStringLiteral(ZANDREL_BIN_DIR "/TIPS.TXT"), tipsFile());
    auto form = makeForm();
    form->resize(900, 640);
    form->show();
    pump();
    for (int i = 0; i < 400; ++i)
        form->tipStrip()->ScrollTimerTimer();
    pump();
    const QString folder = testenv::root() + QStringLiteral("/pictures/");
    QDir().mkpath(folder);
    EXPECT_TRUE(form->grab().save(folder + QStringLiteral("tips.png")));
}
