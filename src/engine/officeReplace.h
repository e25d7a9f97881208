#pragma once
// The prompt dialog: asks occurrence by occurrence whether a search line's replacement is to be
// made. One dialog serves a whole run; it is created hidden, without owner, by the run thread's
// constructor and shown on the GUI thread for each question (the worker waits meanwhile).
// The answer is one of the TReplaceAnswers codes, which the engine keeps per search line.

#include "engine/ReplaceAnswers.h"
#include "foundation/gui/FBaseForm.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QWidget;

class TQueryReplace : public TBaseForm, public TReplaceAnswers
{
    Q_OBJECT
public:
    explicit TQueryReplace(QWidget *AOwner = nullptr);
    ~TQueryReplace() override;

    // Shows the question modally (GUI thread only) and returns the answer. prelim and postlim are
    // the context around found; replace is the proposed replacement and comes back as the text
    // the user left in the editable field (an edit applies to this occurrence only). Closing the
    // window or Escape answers Cancel; in unattended mode nothing is shown and the answer is
    // NoAnswer.
    int showReplaceWindow(const QString &prelim, const QString &found, const QString &postlim, QString &replace,
                          int lastResponse, const QString &extra, const QString &filename);

    // The hex view of a text: one row per 16 UTF-16 code units (so a length that is a multiple
    // of 16, including 0, ends with a blank row), each row "OOOOO  " + 16 hex cells (4 groups)
    // + the characters, control characters and blanks shown as ".", ending in "\r\n".
    static QString hexDumpOf(const QString &text);

    static constexpr int HelpContext = 1170;

    // The found text of the current question, without context; source of the hex view.
    QString TheFoundText;

    QWidget *Panel3;          // the button panel on the right
    QPushButton *yesButton;
    QPushButton *noButton;
    QPushButton *yesFileButton;
    QPushButton *noFileButton;
    QPushButton *yesJobButton;
    QPushButton *noJobButton;
    QPushButton *cancelButton;
    QSplitter *Splitter1;     // between the pages and the button panel
    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QWidget *TabSheet3;
    QWidget *Panel1;          // the file-name panel of page 1
    QLabel *Label3;
    QLineEdit *foundFilename;
    QSplitter *Splitter2;     // between the found text and the replacement
    QWidget *Panel2;          // the found-text panel
    QLabel *Label1;
    QPlainTextEdit *foundText;
    QWidget *Panel4;          // the replacement panel
    QLabel *Label2;
    QPlainTextEdit *replaceText;
    QPlainTextEdit *extraInfo;
    QPlainTextEdit *hexDump;
    TFormInfo *FormInfo1;

public Q_SLOTS:
    // Closing by the frame or by Escape answers Cancel.
    void reject() override;

protected:
    void formCreate() override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormResize();
    void FormDestroy();
    void TabSheet3Show();
    // Marks found in foundText, which shows it after before.
    void markFound(const QString &before, const QString &found, bool inContext);
    void answerWith(QPushButton *button, int code);
};
