/*
 * Builds and runs the prompt that asks whether to replace one found text. The constructor lays out
 * three pages (the found text with its context above an editable replacement, free search
 * information, and a hex dump of the found text) beside a grid of answer buttons, each of which
 * closes the form with its own code. showReplaceWindow fills the pages, marks the match, gives the
 * focus to the button of the previous answer, presents the form and returns the answer. It writes
 * the replacement back only when the user edited it. The hex dump is built from TheFoundText only
 * when its page is shown, and the window placement is loaded in formCreate and saved when the form
 * is destroyed.
 */
#include "engine/officeReplace.h"

#include "foundation/core/DialogPresenter.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/gui/HelpKey.h"
#include "platform/rtl/Format.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Every text field of the prompt uses this font, at the point size its caller gives.
QFont memoFont(int pointSize)
{
    QFont font(QStringLiteral("Courier New"), pointSize);
    // Where that face is missing, any fixed-pitch face: the hex rows must line up.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// The constructor calls this with a null parent; the memo gets its parent when captioned or a page
// layout takes it.
QPlainTextEdit *newMemo(QWidget *parent, const char *name, int pointSize)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setObjectName(QLatin1String(name));
    memo->setFont(memoFont(pointSize));
    return memo;
}

// What the user typed, no-break spaces included; paragraphs and soft line breaks end in "\n".
QString memoText(const QPlainTextEdit &memo)
{
    // toRawText keeps no-break spaces, which toPlainText would turn into ordinary spaces; the
    // Unicode paragraph and line separators the document uses for breaks are then mapped to "\n".
    QString text = memo.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

QPushButton *newButton(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    return button;
}

// A panel holding a caption over its control, the caption's accelerator focusing the control.
QWidget *captioned(QWidget *parent, const char *name, QLabel *&label, const char *labelName, const QString &caption,
                   QWidget *control)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(panel);
    // Zero margins keep the caption and control flush with the panel, and the stretch of 1 below
    // gives the control all spare height under the caption.
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(caption, panel);
    label->setObjectName(QLatin1String(labelName));
    label->setBuddy(control);
    // The control is made without a parent and moves into the panel here, so the panel owns and
    // deletes it.
    control->setParent(panel);
    layout->addWidget(label);
    layout->addWidget(control, 1);
    return panel;
}

// A page of the page control, its controls stacked top to bottom.
QVBoxLayout *addPage(QTabWidget *pages, QWidget *&sheet, const char *name, const QString &caption)
{
    // Made without a parent; addTab hands the sheet to the tab widget, which then owns it.
    sheet = new QWidget;
    sheet->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(sheet);
    pages->addTab(sheet, caption);
    return layout;
}

} // namespace

TQueryReplace::TQueryReplace(QWidget *AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("QueryReplace"));
    setWindowTitle(QStringLiteral("Proceed with replace?"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    SetHelpContext(this, HelpContext);
    resize(702, 350);
    // The smallest size at which every button and both text fields stay usable.
    // The smallest size is the layout's: every tab and button caption whole.

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // Children may not collapse, so neither the pages nor the button panel can be dragged down to
    // nothing.
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    layout->addWidget(Splitter1);

    // Left: the three pages.
    PageControl1 = new QTabWidget(Splitter1);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setUsesScrollButtons(false); // the tabs take the room their captions need

    auto *page1 = addPage(PageControl1, TabSheet1, "TabSheet1", QStringLiteral("&1 Found text"));
    foundFilename = new QLineEdit;
    foundFilename->setObjectName(QStringLiteral("foundFilename"));
    Panel1 = captioned(TabSheet1, "Panel1", Label3, "Label3", QStringLiteral("File being processed:"), foundFilename);
    page1->addWidget(Panel1);

    Splitter2 = new QSplitter(Qt::Vertical, TabSheet1);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    foundText = newMemo(nullptr, "foundText", 13);
    foundText->setReadOnly(true);
    foundText->setToolTip(QStringLiteral("The found text, with surrounding context"));
    Panel2 = captioned(Splitter2, "Panel2", Label1, "Label1", QStringLiteral("Replace the found text"), foundText);
    replaceText = newMemo(nullptr, "replaceText", 13);
    replaceText->setToolTip(
        QStringLiteral("Any changes made here are once only. Use the Change button to make permanent changes"));
    Panel4 = captioned(Splitter2, "Panel4", Label2, "Label2", QStringLiteral("Wi&th this replacement text?"),
                       replaceText);
    Splitter2->addWidget(Panel2);
    Splitter2->addWidget(Panel4);
    page1->addWidget(Splitter2, 1);

    extraInfo = newMemo(nullptr, "extraInfo", 13);
    addPage(PageControl1, TabSheet2, "TabSheet2", QStringLiteral("&2 Search information"))->addWidget(extraInfo);

    hexDump = newMemo(nullptr, "hexDump", 11);
    hexDump->setReadOnly(true);
    hexDump->setLineWrapMode(QPlainTextEdit::NoWrap);
    hexDump->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    hexDump->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    addPage(PageControl1, TabSheet3, "TabSheet3", QStringLiteral("&3 Hex dump"))->addWidget(hexDump);

    // Right: the answers, in two columns (replace | skip), Cancel under the skip column.
    Panel3 = new QWidget(Splitter1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    // Fixed width, so when the splitter grows, the stretch factors set below give all the extra
    // width to the pages.
    Panel3->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *buttons = new QGridLayout(Panel3);
    buttons->setContentsMargins(8, 8, 8, 8);
    yesButton = newButton(Panel3, "yesButton", QStringLiteral("&Replace"), QStringLiteral("Replace this occurrence"));
    noButton = newButton(Panel3, "noButton", QStringLiteral("&Skip"), QStringLiteral("Skip replacing this occurence"));
    yesFileButton = newButton(Panel3, "yesFileButton", QStringLiteral("Replace (&file)"),
                              QStringLiteral("Replace in remainder of this file"));
    noFileButton = newButton(Panel3, "noFileButton", QStringLiteral("Ski&p file"),
                             QStringLiteral("Skip replacing in remainder of this file"));
    yesJobButton = newButton(Panel3, "yesJobButton", QStringLiteral("Repl&ace (job)"),
                             QStringLiteral("Replace all occurences in every file"));
    noJobButton = newButton(Panel3, "noJobButton", QStringLiteral("Al&ways skip"),
                            QStringLiteral("Skip replacing for every file"));
    cancelButton = newButton(Panel3, "cancelButton", QStringLiteral("Cancel"), QStringLiteral("Stop processing"));
    buttons->addWidget(yesButton, 0, 0);
    buttons->addWidget(noButton, 0, 1);
    buttons->addWidget(yesFileButton, 1, 0);
    buttons->addWidget(noFileButton, 1, 1);
    buttons->addWidget(yesJobButton, 2, 0);
    buttons->addWidget(noJobButton, 2, 1);
    buttons->addWidget(cancelButton, 3, 1);
    // An empty stretching row under Cancel keeps the buttons packed at the top of the panel.
    buttons->setRowStretch(4, 1);

    Splitter1->addWidget(PageControl1);
    Splitter1->addWidget(Panel3);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);

    answerWith(yesButton, Replace);
    answerWith(noButton, Skip);
    answerWith(yesFileButton, ReplaceFile);
    answerWith(noFileButton, SkipFile);
    answerWith(yesJobButton, ReplaceJob);
    answerWith(noJobButton, SkipJob);
    answerWith(cancelButton, Cancel);
    // The hex dump is built only when its page becomes current; showReplaceWindow rebuilds it
    // itself while that page is already showing.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl1->widget(index) == TabSheet3)
            TabSheet3Show();
    });

    FormInfo1 = new TFormInfo(this);
    FormInfo1->setObjectName(QStringLiteral("FormInfo1"));
    // Placement is not loaded at construction; formCreate loads it after centring, so a stored
    // placement wins over the centred one.
    FormInfo1->AutoLoad = false;
    FormInfo1->FormName = QStringLiteral("TQueryReplace");
}

TQueryReplace::~TQueryReplace()
{
    // Saving in the destructor means each destroyed prompt records where it was left.
    FormDestroy();
}

void TQueryReplace::answerWith(QPushButton *button, int code)
{
    // code is captured by value, so each button keeps its own answer, and done closes the form
    // with it.
    connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
}

void TQueryReplace::formCreate()
{
    TBaseForm::formCreate();
    // Centred on the desktop until the user has placed it; the placement store then keeps
    // where it was left.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    LoadFormPlacement(FormInfo1);
    // The form starts on the found-text page, whatever page was current before.
    PageControl1->setCurrentWidget(TabSheet1);
}

void TQueryReplace::FormDestroy()
{
    FormInfo1->Save();
}

void TQueryReplace::FormResize()
{
    // The found text and the replacement share the height left after the file name.
    const int available = Splitter2->height() - Splitter2->handleWidth();
    // Zero or less before the splitter has been laid out; the sizes are left alone then.
    if (available <= 0)
        return;
    // Odd heights give the extra pixel to the replacement: 301 splits into 150 and 151.
    Splitter2->setSizes({available / 2, available - available / 2});
}

void TQueryReplace::resizeEvent(QResizeEvent *event)
{
    TBaseForm::resizeEvent(event);
    // Each resize of the form splits the two text fields evenly again, so a dragged divider
    // returns to the middle.
    FormResize();
}

void TQueryReplace::keyPressEvent(QKeyEvent *event)
{
    // Only plain F1 opens this prompt's help; every other key, F1 with modifiers included, goes to
    // the base form.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        ShowHelpContext(HelpContext);
        return;
    }
    TBaseForm::keyPressEvent(event);
}

void TQueryReplace::reject()
{
    // Any rejection answers Cancel, the same code the Cancel button gives.
    done(Cancel);
}

void TQueryReplace::markFound(const QString &before, const QString &found, bool inContext)
{
    // The editor keeps a line break "\r\n" as one position.
    const auto length = [](const QString &text) { return int(text.size() - text.count(QStringLiteral("\r\n"))); };
    QTextCursor cursor(foundText->document());
    // Positions count each "\r\n" once: a before of "a\r\nb" has 4 characters and one "\r\n", so
    // the match starts at position 3.
    cursor.setPosition(length(before));
    cursor.setPosition(length(before + found), QTextCursor::KeepAnchor);
    QList<QTextEdit::ExtraSelection> marks;
    // Marked also while a button has the focus. A found text without context is all there is,
    // and marking it would say nothing.
    if (inContext && !found.isEmpty()) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = cursor;
        mark.format.setBackground(palette().brush(QPalette::Active, QPalette::Highlight));
        mark.format.setForeground(palette().brush(QPalette::Active, QPalette::HighlightedText));
        marks.append(mark);
    }
    // An empty list clears the mark left by the previous prompt.
    foundText->setExtraSelections(marks);
    // The caret after the match, so that scrolling to the caret shows the match.
    cursor.clearSelection();
    foundText->setTextCursor(cursor);
}

void TQueryReplace::TabSheet3Show()
{
    // The editor keeps line breaks as blocks; a carriage return would make a blank row.
    hexDump->setPlainText(hexDumpOf(TheFoundText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

QString TQueryReplace::hexDumpOf(const QString &text)
{
    // Each row holds the offset of its first character, then 16 cells of character codes with an
    // extra space after every fourth cell, then the same 16 characters.
    static const QString kOffset = QStringLiteral("%5.5x  ");
    static const QString kCell = QStringLiteral("%2.2x ");
    // One more row than the whole rows of 16: 20 characters give 2 rows, 16 give 2 with the second
    // all blanks and dots, and an empty text gives one such row.
    const qsizetype rows = text.size() / 16 + 1;
    QString dump;
    dump.reserve(rows * 84);
    for (qsizetype row = 0; row < rows; ++row) {
        const qsizetype start = row * 16;
        dump += Format(kOffset, {qint64(start)});
        for (qsizetype i = 0; i < 16; ++i) {
            const qsizetype at = start + i;
            // Positions past the end get three spaces, the width of a cell, so the character
            // column stays aligned.
            dump += at < text.size() ? Format(kCell, {int(text.at(at).unicode())}) : QStringLiteral("   ");
            if (i % 4 == 3)
                dump += QLatin1Char(' ');
        }
        for (qsizetype i = 0; i < 16; ++i) {
            const qsizetype at = start + i;
            // Code units at or below 0x20, space and control characters alike, are shown as ".".
            dump += (at < text.size() && text.at(at).unicode() > 0x20) ? text.at(at) : QLatin1Char('.');
        }
        // Rows end in "\r\n"; TabSheet3Show turns these into "\n" before the editor gets them.
        dump += QStringLiteral("\r\n");
    }
    return dump;
}

int TQueryReplace::showReplaceWindow(const QString &prelim, const QString &found, const QString &postlim,
                                     QString &replace, int lastResponse, const QString &extra,
                                     const QString &filename)
{
    // Kept for the hex dump, which may be built later, when its page is shown.
    TheFoundText = found;
    QString context = prelim;
    // Null characters are dropped from the leading context before it is shown and before the match
    // position is counted from it.
    context.remove(QChar(0));
    foundText->setPlainText(context + found + postlim);
    // With no context on either side, the field holds only the found text, which is then left
    // unmarked.
    markFound(context, found, !context.isEmpty() || !postlim.isEmpty());
    if (PageControl1->currentWidget() == TabSheet3)
        TabSheet3Show();
    foundText->ensureCursorVisible();

    extraInfo->setPlainText(extra);
    replaceText->setPlainText(replace);
    // Cleared after filling, so that isModified below reflects only what the user typed.
    replaceText->document()->setModified(false);

    QPushButton *preselected = nullptr;
    // The button of the previous answer gets the focus; NoAnswer counts as Replace, and Cancel or
    // any other code leaves the focus where it is.
    switch (lastResponse) {
    case NoAnswer:
    case Replace: preselected = yesButton; break;
    case Skip: preselected = noButton; break;
    case ReplaceFile: preselected = yesFileButton; break;
    case SkipFile: preselected = noFileButton; break;
    case ReplaceJob: preselected = yesJobButton; break;
    case SkipJob: preselected = noJobButton; break;
    default: break;
    }
    if (preselected)
        preselected->setFocus();

    foundFilename->setText(filename);

    // The quoted text and file name label the prompt for PresentForm, whose result is returned as
    // the answer.
    const int answer = PresentForm(*this, QStringLiteral("replace prompt for \"%1\" in %2").arg(found, filename));
    // An untouched field hands back the proposal as it came: the editor's own plain text
    // would turn no-break spaces into spaces and carriage returns into line breaks.
    if (replaceText->document()->isModified())
        replace = memoText(*replaceText);
    hide();
    return answer;
}
