#pragma once
// The help and chat panel docked at the right of the main window. Its upper part starts a
// support e-mail (picture, heading, prompt) and opens the help file and the online support
// page; its clicks go to the main window's help commands, chosen by the clicked control's
// tag. Its lower part is a support chat through two web requests: one sends a question, the
// other fetches new replies, repeated by a timer whose interval doubles (up to 30 minutes)
// while nothing new arrives.

#include "foundation/gui/FBaseForm.h"
#include "foundation/core/Serializable.h"

#include <QTimer>

#include <functional>

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolButton;
namespace platform {
class HttpGet;
}

class ThelpPanelForm : public TBaseForm
{
    Q_OBJECT
public:
    // The polling interval after a question was taken or a new state arrived, and its cap.
    static constexpr int firstInterval = 30000;
    static constexpr int maxInterval = 30 * 60 * 1000;
    static constexpr int maxQuestionLength = 1024;

    explicit ThelpPanelForm(QWidget *AOwner = nullptr);

    QString vclClassName() const override { return QStringLiteral("ThelpPanelForm"); }
    void AfterLanguageLoaded() override;
    void updateFormLanguage() override;

    // The main window's help command handler; clicks call it with the clicked control.
    std::function<void(QObject *Sender)> OnClick;
    // Fills the "%s" of the prompt and question texts.
    void formatTexts(const QString &programName);

    void mainClick(QObject *Sender);
    void bCloseClick();
    void sendButtonClick();
    void HTTPGetDoneString(const QString &reply);
    void HTTPGetError(const QString &message);
    void TimerTimer();
    void RequestHTTPDoneString(const QString &reply);

    bool questionAsked = false; // a question waits for an answer
    bool stopped() const { return stopUser; }
    QTimer *timer() { return &Timer; }

    QLabel *Image = nullptr;
    QLabel *heading = nullptr;
    QLabel *prompt = nullptr;
    QLabel *helpLabel = nullptr;
    QLabel *OnlineSupportLabel = nullptr;
    QToolButton *bClose = nullptr;
    QWidget *pnlChat = nullptr;
    QLabel *chatLogLabel = nullptr;
    QPlainTextEdit *chatLog = nullptr;
    QLabel *questionLabel = nullptr;
    QPlainTextEdit *question = nullptr;
    QPushButton *sendButton = nullptr;
    platform::HttpGet *HTTPGet = nullptr;
    platform::HttpGet *RequestHTTP = nullptr;

protected:
    void formCreate() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString FProgramName; // the name formatTexts put into the texts, again after a translation
    void appendQuestion();
    void setSending(bool sending);
    void startStatusRequest();
    void moveCaretToEnd();

    bool stopUser = false; // the server asked the user to stop chatting
    QTimer Timer;
};

// The panel's width at the side of the main window the first time, and the splitter handle's.
constexpr int HelpPanelDefaultWidth = 190;
constexpr int HelpPanelHandleWidth = 2;

// The panel's width at the side of the main window, kept between runs.
class THelpPanelData : public TSerializableObject
{
    Q_OBJECT
    Q_PROPERTY(int Width MEMBER Width)
public:
    Q_INVOKABLE explicit THelpPanelData(QObject *AOwner = nullptr) : TSerializableObject(AOwner) {}
    int GetVersion() const override { return 1; }
    int Width = HelpPanelDefaultWidth;
};

// Docks the panel at the right of `mainArea`, which `layout` holds: both go into a splitter in
// its place, the panel as wide as it was last time (190 the first time). Made once per
// process; a second call answers null.
ThelpPanelForm *DockHelpPanel(QBoxLayout *layout, QWidget *mainArea, const std::function<void(QObject *)> &onClick);

// A plausible e-mail address: one "@", no blanks or separators, a dot in the domain.
bool IsPlausibleEmailAddress(const QString &address);
