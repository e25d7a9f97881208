/*
 * Builds the docked help-and-chat panel: clicks on its image and labels go to a handler the owner
 * supplies, and a small chat sends questions to the product's web server and polls for answers. A
 * send goes through HTTPGet; its reply gives a thread id in the app info, which the timer's polls
 * through RequestHTTP then use. Poll replies set the thread id, the poll interval, a stop flag
 * that keeps later questions local, an e-mail address used in later sends, and new chat lines.
 * DockHelpPanel puts at most one living panel beside a main area in a splitter whose right-hand
 * width goes to the per-user registry.
 */
#include "ui/helpPanel.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "platform/HttpGet.h"
#include "platform/rtl/Format.h"
#include "settings/FileRegistry.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>

namespace {

// The tag property goes on each label; link labels are drawn blue and underlined, and every label
// made here gets a pointing-hand cursor.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int tag, bool link)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setProperty("tag", tag);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    if (link) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::blue);
        label->setPalette(p);
        QFont f = label->font();
        f.setUnderline(true);
        label->setFont(f);
    }
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// Both the chat log and the question box use the system's fixed-width font at 10 points.
QPlainTextEdit *chatEdit(QWidget *parent, const char *name)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(10);
    edit->setFont(mono);
    return edit;
}

const QString sendError = QStringLiteral("Error sending question to server - please try again");

} // namespace

bool IsPlausibleEmailAddress(const QString &address)
{
    // Local part: no blanks, quotes, brackets or list separators; domain: labels of letters,
    // digits and hyphens, at least two.
    static const QRegularExpression form(
        QStringLiteral("^[^@\\s,;:<>()\\[\\]\"\\\\]+@[\\p{L}\\p{N}-]+(\\.[\\p{L}\\p{N}-]+)+$"));
    return address.size() <= 254 && form.match(address).hasMatch();
}

ThelpPanelForm::ThelpPanelForm(QWidget *AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("helpPanelForm"));
    setWindowFlags(Qt::Widget);
    setProperty("tag", 11);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(248, 245, 243));
    setPalette(background);
    setMinimumWidth(150);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    bClose = new QToolButton(this);
    bClose->setObjectName(QStringLiteral("bClose"));
    bClose->setToolTip(QStringLiteral("Close Help and Chat Panel"));
    bClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    bClose->setAutoRaise(true);
    bClose->setIconSize(QSize(10, 10));
    top->addWidget(bClose);
    layout->addLayout(top);

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setProperty("tag", 11);
    Image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(48, 48));
    layout->addWidget(Image);
    heading = makeLabel(this, "heading", QStringLiteral("Need Help?"), 11, false);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    prompt = makeLabel(
        this, "prompt",
        QStringLiteral("Click here to email your questions and %s settings directly to Velmora Support"), 11, true);
    layout->addWidget(prompt);
    helpLabel = makeLabel(this, "helpLabel", QStringLiteral("\r\nOpen Help File"), 0, true);
    helpLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(helpLabel);
    OnlineSupportLabel = makeLabel(this, "OnlineSupportLabel", QStringLiteral("\r\nOnline Support"), 8, true);
    OnlineSupportLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(OnlineSupportLabel);

    pnlChat = new QWidget(this);
    pnlChat->setObjectName(QStringLiteral("pnlChat"));
    pnlChat->setCursor(Qt::ArrowCursor);
    auto *chat = new QVBoxLayout(pnlChat);
    chat->setContentsMargins(0, 0, 0, 0);
    chatLogLabel = makeLabel(pnlChat, "chatLogLabel", QStringLiteral("\r\nChat Log (click here for help):"), 12, false);
    chatLogLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    chat->addWidget(chatLogLabel);
    chatLog = chatEdit(pnlChat, "chatLog");
    chatLog->setReadOnly(true);
    chatLog->setPlainText(QStringLiteral(">Enter your question \nbelow"));
    chat->addWidget(chatLog, 1);
    questionLabel = new QLabel(QStringLiteral("Your %s question:"), pnlChat);
    questionLabel->setObjectName(QStringLiteral("questionLabel"));
    questionLabel->setWordWrap(true);
    chat->addWidget(questionLabel);
    question = chatEdit(pnlChat, "question");
    question->setFixedHeight(80);
    chat->addWidget(question);
    sendButton = new QPushButton(QStringLiteral("Send..."), pnlChat);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    chat->addWidget(sendButton);
    layout->addWidget(pnlChat, 1);
    layout->addStretch(0);

    // Sending and polling use two separate getters with their own handlers, so a poll can run
    // while a question is being sent.
    HTTPGet = new platform::HttpGet(this);
    HTTPGet->setObjectName(QStringLiteral("HTTPGet"));
    HTTPGet->setAgent(QStringLiteral("HelpPanelChat"));
    RequestHTTP = new platform::HttpGet(this);
    RequestHTTP->setObjectName(QStringLiteral("RequestHTTP"));
    RequestHTTP->setAgent(QStringLiteral("HelpPanelChat"));
    Timer.setObjectName(QStringLiteral("Timer"));

    // These six widgets act as click targets through eventFilter; the close and send buttons use
    // their clicked signals instead.
    for (QWidget *w : {static_cast<QWidget *>(Image), static_cast<QWidget *>(heading), static_cast<QWidget *>(prompt),
                       static_cast<QWidget *>(helpLabel), static_cast<QWidget *>(OnlineSupportLabel),
                       static_cast<QWidget *>(chatLogLabel)})
        w->installEventFilter(this);
    connect(bClose, &QToolButton::clicked, this, [this] { bCloseClick(); });
    connect(sendButton, &QPushButton::clicked, this, [this] { sendButtonClick(); });
    connect(HTTPGet, &platform::HttpGet::doneString, this, &ThelpPanelForm::HTTPGetDoneString);
    connect(HTTPGet, &platform::HttpGet::error, this, &ThelpPanelForm::HTTPGetError);
    // A failed poll is silent: the timer tries again at its next tick.
    connect(RequestHTTP, &platform::HttpGet::doneString, this, &ThelpPanelForm::RequestHTTPDoneString);
    connect(&Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
}

void ThelpPanelForm::formCreate()
{
    TBaseForm::formCreate();
    // The chat area is hidden while the panel is made; it is shown once the panel is docked
    // (see DockHelpPanel), so the chat can be reached.
    pnlChat->hide();
}

void ThelpPanelForm::AfterLanguageLoaded()
{
    TBaseForm::AfterLanguageLoaded();
    // The link texts begin with a line break written as CR LF; a label shows the CR as a
    // character of its own, underlined with the link.
    for (QLabel *label : findChildren<QLabel *>())
        if (label->text().contains(QLatin1Char('\r')))
            label->setText(label->text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// The main window translates the panel again when it loads its language after the panel was
// made (the first start copies the language files only then); the texts come back with their
// "%s" and the line breaks as the file writes them.
void ThelpPanelForm::updateFormLanguage()
{
    TBaseForm::updateFormLanguage();
    AfterLanguageLoaded();
    if (!FProgramName.isEmpty())
        formatTexts(FProgramName);
}

// The name is kept so updateFormLanguage can apply it again after the texts come back with their
// "%s".
void ThelpPanelForm::formatTexts(const QString &programName)
{
    FProgramName = programName;
    prompt->setText(Format(prompt->text(), {programName}));
    questionLabel->setText(Format(questionLabel->text(), {programName}));
}

bool ThelpPanelForm::eventFilter(QObject *watched, QEvent *event)
{
    // A left-button release on a watched widget counts as a click. Returning true ends its
    // handling there.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        mainClick(watched);
        return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

void ThelpPanelForm::mainClick(QObject *Sender)
{
    // With no handler set, clicks do nothing.
    if (!OnClick)
        return;
    // Exceptions derived from std::exception are handed to the application handler so they do not
    // run out through Qt's event dispatch.
    try {
        OnClick(Sender);
    } catch (const std::exception &e) {
        HandleApplicationException(e);
    }
}

void ThelpPanelForm::bCloseClick()
{
    // The panel's place at the side goes with it, so the main area takes the width back.
    if (QWidget *location = parentWidget())
        location->hide();
    hide();
}

// ---- the chat

void ThelpPanelForm::moveCaretToEnd()
{
    chatLog->moveCursor(QTextCursor::End);
    chatLog->verticalScrollBar()->setValue(chatLog->verticalScrollBar()->maximum());
}

void ThelpPanelForm::appendQuestion()
{
    // The whole log is rewritten with the question added, then scrolled to its end. The question
    // box is cleared only now, which is why a successful send calls this.
    chatLog->setPlainText(chatLog->toPlainText() + QStringLiteral("\nYou> ") + question->toPlainText());
    moveCaretToEnd();
    question->clear();
}

void ThelpPanelForm::setSending(bool sending)
{
    // The send button and question box stay disabled while a send is in flight. The box therefore
    // still holds the sent text when the reply arrives.
    sendButton->setEnabled(!sending);
    question->setEnabled(!sending);
}

void ThelpPanelForm::sendButtonClick()
{
    const QString text = question->toPlainText();
    // Empty questions are ignored, and one longer than maxQuestionLength only shows its length.
    if (text.isEmpty())
        return;
    if (text.size() > maxQuestionLength) {
        ShowInfoMessage(QStringLiteral("Text cannot exceed 1024 characters - current length is ")
                        + QString::number(text.size()));
        return;
    }
    // Once the server has told the user to stop, questions go only into the local log and are not
    // sent.
    if (stopUser) {
        appendQuestion();
        return;
    }
    questionAsked = true;
    const TAppInfo *info = GetAppInfo();
    // The request carries the program name, version, known e-mail address and the question, each
    // URL-encoded. The chatid parameter is left empty.
    HTTPGet->get(info->webServer() + QStringLiteral("/templates/chatsend.php?chatid=&application=")
                 + UrlEncode(info->programName) + QStringLiteral("&ver=") + UrlEncode(info->version)
                 + QStringLiteral("&email=") + UrlEncode(info->EmailAddress) + QStringLiteral("&q=") + UrlEncode(text));
    setSending(true);
}

// The reply must be "OK" followed by at least two more comma-separated fields; the third is the
// thread id. For example, "OK,7,abc" stores "abc" and starts polling at firstInterval. Anything
// else keeps the question in its box and shows the error.
void ThelpPanelForm::HTTPGetDoneString(const QString &reply)
{
    setSending(false);
    const QStringList fields = reply.trimmed().split(QLatin1Char(','));
    if (fields.size() < 3 || fields.first() != QLatin1String("OK")) {
        ShowInfoMessage(sendError);
        return;
    }
    appendQuestion();
    GetAppInfo()->threadId = fields.at(2);
    Timer.setInterval(firstInterval);
    if (!stopUser)
        Timer.start();
}

void ThelpPanelForm::HTTPGetError(const QString &message)
{
    // The failure is logged and the user told. The controls are enabled again so the question can
    // be resent as it stands.
    TLogger::GetLogger()->logInfo(QStringLiteral("Chat question not sent: %s"), {message});
    ShowInfoMessage(sendError);
    setSending(false);
}

void ThelpPanelForm::startStatusRequest()
{
    const TAppInfo *info = GetAppInfo();
    // Each poll asks for messages of the stored thread id, which a send or an earlier poll reply
    // has set.
    RequestHTTP->get(info->webServer() + QStringLiteral("/templates/chatstatus.php?chatid=&application=")
                     + UrlEncode(info->programName) + QStringLiteral("&from=") + UrlEncode(info->threadId));
}

void ThelpPanelForm::TimerTimer()
{
    startStatusRequest();
}

void ThelpPanelForm::RequestHTTPDoneString(const QString &reply)
{
    TAppInfo *info = GetAppInfo();
    // Replies may use CR LF, LF or CR line breaks. Lines are read in order, and an "ID," line or
    // one starting with "3" ends the reading.
    const QStringList lines = reply.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("ID,"))) {
            const QStringList fields = line.split(QLatin1Char(','));
            const QString id = fields.value(1);
            // The thread id is taken from this line whether or not it changed; the change only
            // chooses the interval below.
            const bool changed = id != info->threadId;
            info->threadId = id;
            if (fields.value(2) == QLatin1String("1")) {
                questionAsked = true;
                // A new thread id restarts at firstInterval; otherwise the wait doubles up to
                // maxInterval. For example, 5000 ms becomes 10000 ms unless maxInterval is
                // smaller.
                Timer.setInterval(changed ? firstInterval : std::min(Timer.interval() * 2, maxInterval));
                if (!stopUser)
                    Timer.start();
            } else {
                // With no open question, the timer is not started again here.
                questionAsked = false;
            }
            break;
        }
        if (line.startsWith(QLatin1Char('3'))) {
            // From now on questions stay local (see sendButtonClick) and the timer is not started
            // again.
            stopUser = true;
            break;
        }
        if (line.startsWith(QLatin1Char('4'))) {
            // The text after the "4" marker, trimmed, is the proposed address.
            const QString address = line.mid(1).trimmed();
            // The address is sent with later requests: only something that looks like one.
            if (IsPlausibleEmailAddress(address))
                info->EmailAddress = address;
            else
                TLogger::GetLogger()->logWarning(QStringLiteral("Chat reply with an implausible e-mail address ignored"));
        } else if (line.startsWith(QLatin1Char('2'))) {
            // Lines starting with "2" are the user's own messages as the server echoes them; lines
            // starting with "1" are answers.
            chatLog->appendPlainText(QStringLiteral("You> ") + line.mid(1));
        } else if (line.startsWith(QLatin1Char('1'))) {
            chatLog->appendPlainText(QStringLiteral("Velmora> ") + line.mid(1));
        }
    }
    // The view is scrolled to the end even when the reply added nothing.
    moveCaretToEnd();
}

// ---- docking

ThelpPanelForm *DockHelpPanel(QBoxLayout *layout, QWidget *mainArea, const std::function<void(QObject *)> &onClick)
{
    // One panel at a time: a second main window of the process has none.
    static QPointer<ThelpPanelForm> existing;
    // The QPointer clears itself when the panel is destroyed, so a later call may dock a new
    // panel. A null layout or main area also returns null.
    if (existing || !layout || !mainArea)
        return nullptr;
    QWidget *owner = layout->parentWidget();
    RegisterSerializableClass<THelpPanelData>();
    // The registry entry is fetched on each use, so the splitter handler writes to whatever object
    // the registry holds then.
    auto data = [] { return GetAppFileRegistry(zqaCurrent, frftUser)->GetOrCreate<THelpPanelData>(); };

    auto *splitter = new QSplitter(Qt::Horizontal, owner);
    splitter->setObjectName(QStringLiteral("helpPanelSplitter"));
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(HelpPanelHandleWidth);
    // The splitter takes the main area's place in the layout; the main area then becomes its left
    // pane and the panel's location its right.
    layout->replaceWidget(mainArea, splitter);
    splitter->addWidget(mainArea);
    // The location has no parent until the splitter adopts it on the next lines.
    auto *location = new QWidget;
    location->setObjectName(QStringLiteral("helpPanelLocation"));
    auto *inner = new QVBoxLayout(location);
    inner->setContentsMargins(0, 0, 0, 0);
    splitter->addWidget(location);
    // Only the main area stretches, so a resized window leaves the panel's width as it is.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);

    ThelpPanelForm *panel = CreateForm<ThelpPanelForm>(location);
    existing = panel;
    panel->formatTexts(GetProgramName());
    panel->OnClick = onClick;
    inner->addWidget(panel);
    panel->pnlChat->show();
    panel->show();

    // Shown and laid out now rather than from the event loop, so that the window can measure
    // its main area at once.
    splitter->show();
    // The stored width is used but never below the panel's minimum. For example, stored 120 with
    // minimum 150 and total 1000 gives sizes 850 and 150; the main area keeps at least one pixel.
    const int width = std::max(data()->Width, panel->minimumWidth());
    const int total = std::max(splitter->width(), owner ? owner->width() : 0);
    splitter->setSizes({std::max(total - width, 1), width});
    // Stored with the window's other per-user data when it saves them.
    QObject::connect(splitter, &QSplitter::splitterMoved, location,
                     [splitter, data] { data()->Width = splitter->sizes().value(1); });
    return panel;
}
