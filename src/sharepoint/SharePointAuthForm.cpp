#include "sharepoint/SharePointAuthForm.h"

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DialogPresenter.h"
#include "foundation/core/logging.h"
#include "foundation/gui/ThreadGUISyncHelper.h"
#include "platform/rtl/Exceptions.h"
#include "sharepoint/SharePointUri.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

template<class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

[[noreturn]] void programmingError(const QString &text)
{
    LogMsg(text, lvError, true);
    throw Exception(text);
}

// Puts the client's work texts into the status line while the dialog edits it, and the
// client's own handlers back afterwards, also when the dialog ends with an exception.
class BorrowedEvents
{
public:
    BorrowedEvents(TEasySharePoint &client, QLabel *status)
        : m_client(client), m_start(client.OnStartWork), m_progress(client.OnProgressWork), m_finish(client.OnFinishWork)
    {
        client.OnStartWork = [status](QObject *, const QString &text) { status->setText(text); };
        client.OnProgressWork = [status](QObject *, const QString &text) { status->setText(text); };
        client.OnFinishWork = [status](QObject *) { status->clear(); };
    }
    ~BorrowedEvents()
    {
        m_client.OnStartWork = m_start;
        m_client.OnProgressWork = m_progress;
        m_client.OnFinishWork = m_finish;
    }

private:
    TEasySharePoint &m_client;
    TWorkEvent m_start, m_progress;
    TNotifyEvent m_finish;
};

} // namespace

TfrmSharePointAuth::TfrmSharePointAuth(QWidget *AOwner) : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("frmSharePointAuth"));
    setWindowTitle(QStringLiteral("SharePoint Authentication"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(426, 323);
    setMinimumSize(347, 240);
    auto *layout = new QVBoxLayout(this);

    lblMessage = named(new QLabel(this), "lblMessage");
    lblMessage->setWordWrap(true);
    lblMessage->hide();
    layout->addWidget(lblMessage);

    Panel1 = named(new QWidget(this), "Panel1");
    auto *grid = new QGridLayout(Panel1);
    lblUserName = named(new QLabel(QStringLiteral("Username"), Panel1), "lblUserName");
    edtUserName = named(new QLineEdit(Panel1), "edtUserName");
    lblPassword = named(new QLabel(QStringLiteral("Password"), Panel1), "lblPassword");
    edtPassword = named(new QLineEdit(Panel1), "edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    lblUrl = named(new QLabel(QStringLiteral("URL"), Panel1), "lblUrl");
    edtUrl = named(new QLineEdit(Panel1), "edtUrl");
    Label1 = named(new QPlainTextEdit(Panel1), "Label1");
    Label1->setReadOnly(true);
    Label1->setPlainText(QStringLiteral("https://server/sites/share/\n"
                                        "\n"
                                        "This dialog embeds the user name and the password in the address:\n"
                                        "https://username:password@server/sites/share/\n"
                                        "\n"
                                        "A UNC path:\n"
                                        "//server/share/folder/path"));
    lblStatus = named(new QLabel(Panel1), "lblStatus");
    grid->addWidget(lblUserName, 0, 0);
    grid->addWidget(edtUserName, 0, 1);
    grid->addWidget(lblPassword, 1, 0);
    grid->addWidget(edtPassword, 1, 1);
    grid->addWidget(lblUrl, 2, 0);
    grid->addWidget(edtUrl, 2, 1);
    grid->addWidget(Label1, 3, 0, 1, 2);
    grid->addWidget(lblStatus, 4, 0, 1, 2);
    grid->setRowStretch(3, 1);
    layout->addWidget(Panel1, 1);

    Panel2 = named(new QWidget(this), "Panel2");
    auto *buttons = new QHBoxLayout(Panel2);
    btnTest = named(new QPushButton(QStringLiteral("Test"), Panel2), "btnTest");
    btnOk = named(new QPushButton(QStringLiteral("OK"), Panel2), "btnOk");
    btnOk->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), Panel2), "btnCancel");
    buttons->addWidget(btnTest);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addWidget(Panel2);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnTest, &QPushButton::clicked, this, &TfrmSharePointAuth::btnTestClick);
    setTabOrder(edtUserName, edtPassword);
    setTabOrder(edtPassword, edtUrl);
    edtUserName->setFocus();
}

QString TfrmSharePointAuth::validationErrors() const
{
    QString errors;
    const QString url = edtUrl->text().trimmed();
    if (url.isEmpty())
        errors += QStringLiteral("URL is missing\r\n");
    if (edtUserName->text().trimmed().isEmpty())
        errors += QStringLiteral("User Name is missing\r\n");
    if (edtPassword->text().trimmed().isEmpty())
        errors += QStringLiteral("Password is missing\r\n");
    const QString text = edtUrl->text();
    if (!text.startsWith(QLatin1String("\\\\")) && !text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        && !text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        errors += QStringLiteral("SharePoint URL must start with \\\\, http:// or https://\r\n");
    return errors;
}

QString TfrmSharePointAuth::completeUrl(const QString &AText)
{
    if (AText.contains(QLatin1String("://")))
        return AText;
    // A UNC path keeps its scheme and port ("\\host@SSL\..." is https).
    if (AText.startsWith(QLatin1String("\\\\")))
        return TSharePoint::GetURLFromUNC(AText);
    return QStringLiteral("http://") + AText;
}

void TfrmSharePointAuth::applyFields()
{
    const QString url = edtUrl->text() == FShownUrl ? FGivenUrl : completeUrl(edtUrl->text());
    FSharePoint->SetWorkingUrl(TSharePoint::GetUrlWithCredentials(url, edtUserName->text(), edtPassword->text()), true,
                               ebShowMessage);
}

bool TfrmSharePointAuth::FormCloseQuery(int AModalResult)
{
    if (AModalResult != QDialog::Accepted)
        return true;
    const QString errors = validationErrors();
    if (errors.isEmpty())
        return true;
    ShowInfoMessage(QStringLiteral("Please fill in correct values in all fields:") + errors);
    return false;
}

void TfrmSharePointAuth::done(int r)
{
    if (FormCloseQuery(r))
        TBaseForm::done(r);
}

void TfrmSharePointAuth::btnTestClick()
{
    try {
        const QString errors = validationErrors();
        if (!errors.isEmpty()) {
            ShowInfoMessage(QStringLiteral("Must enter valid credentials and url: ") + errors);
            return;
        }
        if (!FSharePoint)
            return;
        applyFields();
        if (FSharePoint->Auth(ebIgnore, true))
            ShowInfoMessage(QStringLiteral("Success."));
        else
            ShowInfoMessage(QStringLiteral("Failure: ") + FSharePoint->GetErrors());
    } catch (const EAbort &) {
        // A length limit was shown already.
    } catch (const std::exception &e) {
        HandleApplicationException(e);
    }
}

bool TfrmSharePointAuth::Execute(TEasySharePoint *ASharePoint, bool AAllowEmptyPassword, const QString &GreetingMessage)
{
    Q_UNUSED(AAllowEmptyPassword);
    BorrowedEvents events(*ASharePoint, lblStatus);
    FSharePoint = ASharePoint;
    bool ok = false;
    try {
        lblMessage->setVisible(!GreetingMessage.isEmpty());
        lblMessage->setText(GreetingMessage);
        edtUserName->setText(ASharePoint->UserName());
        edtPassword->setText(ASharePoint->Password());
        FGivenUrl = ASharePoint->UrlNoCredentials();
        FShownUrl = sharepoint::displayAddress(FGivenUrl);
        edtUrl->setText(FShownUrl);
        ok = PresentForm(*this, windowTitle()) == mrOk;
        if (ok)
            applyFields();
    } catch (...) {
        FSharePoint = nullptr;
        edtPassword->clear();
        throw;
    }
    FSharePoint = nullptr;
    edtPassword->clear(); // the password stays with the client only
    return ok;
}

bool TfrmSharePointAuth::Execute(QString &AUserName, QString &APassword, QString &AUrl, bool AAllowEmptyPassword,
                                 const QString &GreetingMessage)
{
    TEasySharePoint client(TSharePoint::GetUrlWithCredentials(AUrl, AUserName, APassword), true, ebShowMessage, false,
                           false);
    const bool ok = Execute(&client, AAllowEmptyPassword, GreetingMessage);
    if (ok) {
        AUserName = client.UserName();
        APassword = client.Password();
        AUrl = client.UrlNoCredentials();
    }
    return ok;
}

// --- TEasySharePointUI ---------------------------------------------------------------------------

namespace {

const QString &requireGuiThread(const QString &url)
{
    if (!IsGUIThread())
        programmingError(QStringLiteral("PROGRAMMING ERROR: created VCL form from non-main thread."));
    return url;
}

} // namespace

TEasySharePointUI::TEasySharePointUI(const QString &AUrlWithCredentials, bool ARememberLogin,
                                     TErrorBehavior AErrorBehavior, bool AMultiThreaded, bool AShowWorkProgress)
    : TEasySharePoint(requireGuiThread(AUrlWithCredentials), ARememberLogin, AErrorBehavior, AMultiThreaded,
                      AShowWorkProgress),
      FAuthWindow(CreateForm<TfrmSharePointAuth>(nullptr))
{
}

TEasySharePointUI::~TEasySharePointUI()
{
    delete FAuthWindow;
}

bool TEasySharePointUI::ShowUIAuth()
{
    if (!IsGUIThread())
        programmingError(QStringLiteral("PROGRAMMING ERROR: showing VCL form from non-main thread."));
    const bool ok = FAuthWindow->Execute(this, false, QString());
    if (!ok)
        ClearWorkingUrl();
    return ok;
}

void TEasySharePointUI::DoShowUIAuth()
{
    ShowUIAuth();
}
