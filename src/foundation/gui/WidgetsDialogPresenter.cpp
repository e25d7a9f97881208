/*
 * Turns a dialog request from the lower layers into a Qt box and runs it modally. A form request
 * returns the form's own exec() result. Any other request goes to BuildMessageBox, which makes a
 * QMessageBox. Its icon and buttons come either from the message-box flag fields or from the
 * dialog type and button set. TMessageBoxForm records which result each button stands for, so
 * answer() can map the clicked button back after exec(). InstallWidgetsPresenters registers the
 * presenter and the splash factory used during encoding detection.
 */
#include "foundation/gui/WidgetsDialogPresenter.h"

#include "foundation/core/CommonUtils.h"
#include "foundation/core/PersonWait.h"
#include "foundation/gui/HelpKey.h"

#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QLabel>
#include <QThread>

namespace {

// mtCustom and any type outside the listed cases show no icon.
QMessageBox::Icon iconOfType(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

// Only the icon field of the flags counts; a field value without a case here gives no icon.
QMessageBox::Icon iconOfFlags(unsigned flags)
{
    switch (flags & msgbox::MB_ICONMASK) {
    case msgbox::MB_ICONERROR: return QMessageBox::Critical;
    case msgbox::MB_ICONQUESTION: return QMessageBox::Question;
    case msgbox::MB_ICONWARNING: return QMessageBox::Warning;
    case msgbox::MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// One button to add: a standard Qt button when standard is not NoButton, else a button labelled
// with text; result is what answer() returns when it is clicked.
struct ButtonSpec
{
    QMessageBox::StandardButton standard;
    const char *text; // for buttons Qt has no standard button for
    int result;
};

// Adds the buttons in the given order; returns the result of each button.
QHash<QAbstractButton *, int> addButtons(QMessageBox &box, const QList<ButtonSpec> &specs)
{
    QHash<QAbstractButton *, int> results;
    for (const ButtonSpec &s : specs) {
        // Text buttons are added with AcceptRole; the hash key is the button object itself, which
        // answer() compares with clickedButton().
        QAbstractButton *b = s.standard != QMessageBox::NoButton
                                 ? static_cast<QAbstractButton *>(box.addButton(s.standard))
                                 : box.addButton(QString::fromLatin1(s.text), QMessageBox::AcceptRole);
        results.insert(b, s.result);
    }
    return results;
}

// Buttons appear in the table's order, not the order the caller named them; mbAll has no standard
// Qt button and so gets its own text.
QList<ButtonSpec> dialogButtons(TMsgDlgButtons buttons)
{
    static const struct
    {
        TMsgDlgBtn btn;
        ButtonSpec spec;
    } table[] = {
        {mbYes, {QMessageBox::Yes, nullptr, mrYes}},
        {mbNo, {QMessageBox::No, nullptr, mrNo}},
        {mbOK, {QMessageBox::Ok, nullptr, mrOk}},
        {mbCancel, {QMessageBox::Cancel, nullptr, mrCancel}},
        {mbAbort, {QMessageBox::Abort, nullptr, mrAbort}},
        {mbRetry, {QMessageBox::Retry, nullptr, mrRetry}},
        {mbIgnore, {QMessageBox::Ignore, nullptr, mrIgnore}},
        {mbAll, {QMessageBox::NoButton, "&All", mrAll}},
        {mbNoToAll, {QMessageBox::NoToAll, nullptr, mrNoToAll}},
        {mbYesToAll, {QMessageBox::YesToAll, nullptr, mrYesToAll}},
        {mbHelp, {QMessageBox::Help, nullptr, mrHelp}},
        {mbClose, {QMessageBox::Close, nullptr, mrClose}},
    };
    QList<ButtonSpec> specs;
    for (const auto &row : table)
        if (buttons.testFlag(row.btn))
            specs.append(row.spec);
    // An empty button set still yields one OK button answering mrOk.
    if (specs.isEmpty())
        specs.append({QMessageBox::Ok, nullptr, mrOk});
    return specs;
}

QList<ButtonSpec> messageBoxButtons(unsigned flags)
{
    using namespace msgbox;
    // Any button field not matched below, plain OK included, gives a single OK button answering
    // IDOK.
    switch (flags & MB_BUTTONMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, nullptr, IDOK}, {QMessageBox::Cancel, nullptr, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, nullptr, IDABORT},
                {QMessageBox::Retry, nullptr, IDRETRY},
                {QMessageBox::Ignore, nullptr, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, nullptr, IDYES}, {QMessageBox::No, nullptr, IDNO}, {QMessageBox::Cancel, nullptr, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, nullptr, IDYES}, {QMessageBox::No, nullptr, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, nullptr, IDRETRY}, {QMessageBox::Cancel, nullptr, IDCANCEL}};
    default: return {{QMessageBox::Ok, nullptr, IDOK}};
    }
}

} // namespace

TMessageBoxForm::TMessageBoxForm() = default;
TMessageBoxForm::~TMessageBoxForm() = default;
TMessageBoxForm::TMessageBoxForm(TMessageBoxForm &&) noexcept = default;

int TMessageBoxForm::answer() const
{
    // box may be null in a default-constructed form; no click, or a button missing from answers,
    // gives closedAnswer.
    QAbstractButton *clicked = box ? box->clickedButton() : nullptr;
    return clicked && answers.contains(clicked) ? answers.value(clicked) : closedAnswer;
}

TMessageBoxForm BuildMessageBox(const TDialogRequest &request)
{
    TMessageBoxForm form;
    if (request.kind == TDialogRequest::MessageBox) {
        form.box = std::make_unique<QMessageBox>(iconOfFlags(request.flags), request.caption, request.text);
        const auto specs = messageBoxButtons(request.flags);
        form.answers = addButtons(*form.box, specs);
        // The default-button field shifted down by 8 is an index into specs: with MB_YESNO a value
        // of 1 makes No the default, while 2 or more is past the end and leaves Qt's own choice.
        const int def = int((request.flags & msgbox::MB_DEFMASK) >> 8);
        if (def < specs.size())
            form.box->setDefaultButton(static_cast<QPushButton *>(form.answers.key(specs.at(def).result)));
        // Closing without a button answers IDOK when OK is the only button, otherwise IDCANCEL,
        // even for MB_YESNO, which has no Cancel button.
        form.closedAnswer = specs.size() == 1 ? int(msgbox::IDOK) : int(msgbox::IDCANCEL);
    } else {
        form.box = std::make_unique<QMessageBox>(iconOfType(request.type), request.caption, request.text);
        form.answers = addButtons(*form.box, dialogButtons(request.buttons));
        // Closing a dialog-style box always answers mrCancel, whichever buttons it has.
        form.closedAnswer = mrCancel;
    }
    SetHelpContext(form.box.get(), request.helpContext);
    return form;
}

int TWidgetsDialogPresenter::present(const TDialogRequest &request)
{
    // asking lives until return, so it spans the whole modal run in either branch.
    const TPersonWait asking;
    if (request.kind == TDialogRequest::Form)
        return request.form ? request.form->exec() : int(mrCancel);
    TMessageBoxForm form = BuildMessageBox(request);
    form.box->exec();
    return form.answer();
}


namespace {

// A line of text centred on the screen and above other windows while the detector runs.
// Detection runs on the GUI thread and takes long only for big files; the label is painted
// once when shown, which needs no event loop, so nothing here waits for anything.
class DetectionSplash
{
public:
    explicit DetectionSplash(const QString &text)
    {
        // Without a QApplication, or off the GUI thread, m_label stays null and the object shows
        // nothing.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())
            || QThread::currentThread() != QCoreApplication::instance()->thread())
            return; // no GUI here: nobody to tell
        m_label = std::make_unique<QLabel>(text, nullptr,
                                           Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_label->setObjectName(QStringLiteral("encodingDetectionSplash"));
        m_label->setAttribute(Qt::WA_ShowWithoutActivating);
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_label->setContentsMargins(5, 5, 5, 5);
        // The width is the text's advance plus the 5-pixel left and right margins; the height is
        // fixed at 35.
        m_label->setFixedSize(m_label->fontMetrics().horizontalAdvance(text) + 10, 35);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            m_label->move(screen->availableGeometry().center() - m_label->rect().center());
        m_label->show();
        m_label->repaint();
    }

private:
    // Deleting the label removes the splash, so it is visible exactly as long as this object
    // lives.
    std::unique_ptr<QLabel> m_label;
};

} // namespace

void InstallWidgetsPresenters()
{
    // A function-local static outlives every caller, so the pointer handed over stays valid for
    // the program's life.
    static TWidgetsDialogPresenter presenter;
    SetUserInterfaceDialogPresenter(&presenter);
    // Each notice gets its own splash, shared with the caller; it goes away when the last shared
    // pointer is released.
    SetEncodingDetectionNotice([](const QString &text) { return std::make_shared<DetectionSplash>(text); });
}
