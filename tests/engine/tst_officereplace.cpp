// The prompt dialog, driven offscreen: every answer button, Escape and the window's close,
// the edited replacement, the preselected answer, the hex view and unattended runs.

#include "engine/officeReplace.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DialogPresenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QPushButton>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>

// gtest picks up this overload to print QString values in failure messages as quoted text rather
// than as raw object bytes.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A key as the user presses it on a widget.
void pressKey(QWidget *widget, int key, const QString &text = QString())
{
    // Both events go straight to the widget through sendEvent, handled before this returns and not
    // queued; the text is what an editor inserts.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

void typeText(QWidget *widget, const QString &text)
{
    // The key code is the upper-case character's code, as Qt's letter keys are, while the text
    // keeps the real case: 'g' sends Key_G with text "g".
    for (QChar c : text)
        pressKey(widget, c.toUpper().unicode(), QString(c));
}

// replace is handed to the dialog by reference and comes back edited; a lastResponse of 0 stands
// for no earlier answer on the line.
struct Question
{
    QString prelim = QStringLiteral("before ");
    QString found = QStringLiteral("Tiger");
    QString postlim = QStringLiteral(" after");
    QString replace = QStringLiteral("Lion");
    int lastResponse = 0;
    QString extra = QStringLiteral("Find what:Tiger\r\nReplace with:Lion");
    QString filename = QStringLiteral("/data/zoo.xlsx");
};

class QueryReplaceTest : public ::testing::Test
{
protected:
    // Each test gets its own dialog, destroyed with the fixture unless the test resets it itself.
    void SetUp() override { dialog.reset(CreateForm<TQueryReplace>()); }

    // Asks the question; `whileShown` runs once the dialog is on screen and must close it.
    int ask(Question &q, const std::function<void()> &whileShown)
    {
        bool ran = false;
        // The zero timer fires only once showReplaceWindow runs the event loop, so ran proves the
        // dialog was visible by then; if whileShown does not hide the dialog, the call below never
        // returns.
        QTimer::singleShot(0, dialog.get(), [&] {
            ran = dialog->isVisible();
            whileShown();
        });
        // q.replace is passed so the caller sees the replacement as it stood when the dialog was
        // answered.
        const int answer = dialog->showReplaceWindow(q.prelim, q.found, q.postlim, q.replace, q.lastResponse,
                                                     q.extra, q.filename);
        EXPECT_TRUE(ran) << "the dialog was not on screen";
        EXPECT_FALSE(dialog->isVisible());
        return answer;
    }

    std::unique_ptr<TQueryReplace> dialog;
};

TEST_F(QueryReplaceTest, EachButtonAnswersItsCode)
{
    const struct
    {
        const char *button;
        int answer;
    } cases[] = {
        {"yesButton", 6},     {"noButton", 7},     {"yesFileButton", 20}, {"noFileButton", 21},
        {"yesJobButton", 22}, {"noJobButton", 23}, {"cancelButton", 2},
    };
    for (const auto &c : cases) {
        Question q;
        // Buttons are found by object name, so renaming one in the form fails this test.
        auto *button = dialog->findChild<QPushButton *>(QLatin1String(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        EXPECT_EQ(ask(q, [&] { button->click(); }), c.answer) << c.button;
        // Clicking an answer without editing leaves the proposal as it was.
        EXPECT_EQ(q.replace, QStringLiteral("Lion")) << c.button;
    }
}

TEST_F(QueryReplaceTest, EscapeAndClosingTheWindowAnswerCancel)
{
    Question q;
    // The same dialog is asked twice, so it must show again after Escape has hidden it.
    EXPECT_EQ(ask(q, [&] { pressKey(dialog.get(), Qt::Key_Escape); }), TQueryReplace::Cancel);
    EXPECT_EQ(ask(q, [&] { dialog->close(); }), TQueryReplace::Cancel);
}

TEST_F(QueryReplaceTest, ShowsTheQuestionAndReturnsTheEditedReplacementForThisOccurrence)
{
    Question q;
    // The NUL in the context must be dropped from the memo, giving "abc Tiger after".
    q.prelim = QStringLiteral("ab") + QChar(0) + QStringLiteral("c ");
    q.replace = QStringLiteral("Li") + QChar(0xA0) + QStringLiteral("on");
    QString shownText, shownName, shownExtra;
    const int answer = ask(q, [&] {
        shownText = dialog->foundText->toPlainText();
        shownName = dialog->foundFilename->text();
        shownExtra = dialog->extraInfo->toPlainText();
        // Select-all and then typing replaces the whole proposal, no-break space included, as the
        // user's own input would.
        dialog->replaceText->selectAll();
        typeText(dialog->replaceText, QStringLiteral("Big cat"));
        dialog->yesButton->click();
    });
    EXPECT_EQ(answer, TQueryReplace::Replace);
    EXPECT_EQ(q.replace, QStringLiteral("Big cat"));
    EXPECT_EQ(shownText, QStringLiteral("abc Tiger after")) << "NUL characters of the context are dropped";
    EXPECT_EQ(shownName, q.filename);
    EXPECT_TRUE(shownExtra.startsWith(QStringLiteral("Find what:Tiger")));

    // Untouched, the proposal comes back exactly, no-break space and line breaks included.
    Question untouched;
    // CR LF and the no-break space must survive a round trip through the edit field when the user
    // does not touch it.
    untouched.replace = QStringLiteral("Li") + QChar(0xA0) + QStringLiteral("on\r\nKing");
    const QString proposal = untouched.replace;
    EXPECT_EQ(ask(untouched, [&] { dialog->yesButton->click(); }), TQueryReplace::Replace);
    EXPECT_EQ(untouched.replace, proposal);
}

TEST_F(QueryReplaceTest, TheLastAnswerOfTheLineIsPreselectedAndEnterGivesIt)
{
    const struct
    {
        int lastResponse;
        const char *focused;
        int onEnter;
    } cases[] = {
        {0, "yesButton", 6},      {6, "yesButton", 6},      {7, "noButton", 7},       {20, "yesFileButton", 20},
        {21, "noFileButton", 21}, {22, "yesJobButton", 22}, {23, "noJobButton", 23},
        // Any other value leaves the focus where it was.
        {99, "cancelButton", 2},
    };
    for (const auto &c : cases) {
        Question q;
        q.lastResponse = c.lastResponse;
        // Cancel is focused before each question so the 99 case has a known focus to keep and no
        // focus carries over from the previous case.
        dialog->cancelButton->setFocus();
        QString focused;
        const int answer = ask(q, [&] {
            // Empty name when nothing has focus.
            focused = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
            // Return on the focused button answers with that button's code.
            pressKey(dialog->focusWidget(), Qt::Key_Return);
        });
        EXPECT_EQ(focused, QLatin1String(c.focused)) << "last answer " << c.lastResponse;
        EXPECT_EQ(answer, c.onEnter) << "last answer " << c.lastResponse;
    }
}

TEST(QueryReplaceHexView, RowsOfSixteenCodeUnits)
{
    // A row with no code units: 3 columns per unit and one extra space per group of four, 16 × 3 +
    // 4 = 52 blanks, then 16 dots.
    const QString blank16 = QString(16 * 3 + 4, QLatin1Char(' '));
    const QString dots16 = QString(16, QLatin1Char('.'));
    // A full 16-unit text also yields a blank row at offset 00010. A unit above 0xFF is printed
    // with four hex digits and one space, so the padding after seven units is 1 + 9 × 3 + 3; CR,
    // LF and the space show as dots in the text column.
    const struct
    {
        QString text;
        QString dump;
    } cases[] = {
        {QString(), QStringLiteral("00000  ") + blank16 + dots16 + QStringLiteral("\r\n")},
        {QStringLiteral("0123456789abcdef"),
         QStringLiteral("00000  30 31 32 33  34 35 36 37  38 39 61 62  63 64 65 66  0123456789abcdef\r\n"
                        "00010  ")
             + blank16 + dots16 + QStringLiteral("\r\n")},
        {QStringLiteral("a\r\nb c") + QChar(0x263A),
         QStringLiteral("00000  61 0D 0A 62  20 63 263A") + QString(1 + 9 * 3 + 3, QLatin1Char(' '))
             + QStringLiteral("a..b.c")
             + QChar(0x263A) + QString(9, QLatin1Char('.')) + QStringLiteral("\r\n")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TQueryReplace::hexDumpOf(c.text), c.dump) << c.text.toStdString();
}

TEST_F(QueryReplaceTest, TheHexPageShowsTheFoundTextWithoutContext)
{
    Question q;
    q.found = QStringLiteral("x\ny");
    QString dump;
    ask(q, [&] {
        // Only switching to the hex page fills hexDump for this question.
        dialog->PageControl1->setCurrentWidget(dialog->TabSheet3);
        dump = dialog->hexDump->toPlainText();
        dialog->noButton->click();
    });
    // The memo gives back line breaks as LF, so the expected dump has its CR LF row ends turned
    // into LF.
    EXPECT_EQ(dump, TQueryReplace::hexDumpOf(q.found).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // 78 0A 79 are x, LF and y; the context "before " does not appear.
    EXPECT_TRUE(dump.startsWith(QStringLiteral("00000  78 0A 79 ")));

    // Shown while the hex page is the active one, the next question rebuilds it at once.
    Question next;
    next.found = QStringLiteral("Z");
    ask(next, [&] {
        // Read without switching tabs, because the hex page is still current from the previous
        // question.
        dump = dialog->hexDump->toPlainText();
        dialog->noButton->click();
    });
    EXPECT_TRUE(dump.startsWith(QStringLiteral("00000  5A ")));
}

TEST_F(QueryReplaceTest, TheFoundTextIsMarkedInItsContext)
{
    // What the memo marks, as text; empty when nothing is marked.
    const auto marked = [this] {
        QString text;
        for (const QTextEdit::ExtraSelection &mark : dialog->foundText->extraSelections())
            text += mark.cursor.selectedText();
        // selectedText returns U+2029 at each line break, so it is mapped to LF; a found
        // "Ti\r\nger" therefore reads back as "Ti\nger".
        return text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    };
    const struct
    {
        const char *prelim, *found, *postlim, *marked;
    } cases[] = {
        {"before ", "Tiger", " after", "Tiger"},
        {"", "colour", " 2", "colour"},
        // A line break in the context, also as CR LF, moves nothing.
        {"one\r\ntwo\n", "Tiger", "\r\nthree", "Tiger"},
        {"a\r\n", "Ti\r\nger", "", "Ti\nger"},
        // Without context the found text is all there is and is not marked.
        {"", "Tiger", "", ""},
    };
    for (const auto &c : cases) {
        Question q;
        q.prelim = QString::fromUtf8(c.prelim);
        q.found = QString::fromUtf8(c.found);
        q.postlim = QString::fromUtf8(c.postlim);
        QString shown;
        ask(q, [&] {
            shown = marked();
            dialog->noButton->click();
        });
        // The raw C strings go into the failure message so the failing case can be identified.
        EXPECT_EQ(shown, QString::fromUtf8(c.marked)) << c.prelim << c.found << c.postlim;
    }
}

TEST_F(QueryReplaceTest, FoundTextAndReplacementShareThePageAndThePlacementIsKept)
{
    Question q;
    QList<int> halves;
    ask(q, [&] {
        dialog->resize(600, 400);
        // Lets the layout and splitter take the new size before their sizes are read.
        QCoreApplication::processEvents();
        halves = dialog->Splitter2->sizes();
        dialog->noButton->click();
    });
    ASSERT_EQ(halves.size(), 2);
    // A one-pixel difference allows for an odd total that cannot be split evenly.
    EXPECT_LE(qAbs(halves.at(0) - halves.at(1)), 1) << halves.at(0) << " " << halves.at(1);

    dialog.reset(); // stores the placement
    // The new dialog comes back at the stored 600 × 400 and opens on the first tab.
    dialog.reset(CreateForm<TQueryReplace>());
    EXPECT_EQ(dialog->size(), QSize(600, 400));
    EXPECT_EQ(dialog->PageControl1->currentWidget(), dialog->TabSheet1);

    // Never smaller than its tabs, buttons and fields need (its layout sets that at once).
    dialog->layout()->activate();
    dialog->resize(100, 100);
    EXPECT_EQ(dialog->size(), dialog->layout()->totalMinimumSize());
}

// While this object lives, the command line reads as "-svc"; the destructor puts back the previous
// hook so later tests see the normal parameters.
struct UnattendedRun
{
    static QStringList params() { return {QStringLiteral("-svc")}; }
    UnattendedRun() : previous(SetCommandLineParamsHook(params)) {}
    ~UnattendedRun() { SetCommandLineParamsHook(previous); }
    TCommandLineParamsHook previous;
};

TEST_F(QueryReplaceTest, UnattendedRunsAnswerNothingWithoutShowing)
{
    UnattendedRun svc;
    bool shown = false;
    // The timer would click Yes if the dialog ever showed, so a wrongly shown dialog would still
    // be closed and would show up as shown being true.
    QTimer::singleShot(0, dialog.get(), [&] {
        shown = dialog->isVisible();
        dialog->yesButton->click();
    });
    Question q;
    const int answer = dialog->showReplaceWindow(q.prelim, q.found, q.postlim, q.replace, 0, q.extra, q.filename);
    // Runs the pending timer so its check happens, and finds the dialog still hidden.
    QCoreApplication::processEvents();
    EXPECT_EQ(answer, TQueryReplace::NoAnswer);
    EXPECT_FALSE(shown);
    // With no answer given, the proposal is left unchanged.
    EXPECT_EQ(q.replace, QStringLiteral("Lion"));
}

} // namespace
