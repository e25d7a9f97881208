#pragma once
// The SharePoint sign-in dialog and the client that can show it. TfrmSharePointAuth edits a
// client's working address, user name and password; Test signs in with them at once (forced,
// so an existing sign-in is checked again). TEasySharePointUI is a TEasySharePoint that owns
// such a dialog; both live on the GUI thread only.
//
//     TEasySharePointUI sp(address, true, ebShowMessage, false, false);
//     if (sp.ShowUIAuth()) ...   // false: cancelled, and the working address is cleared

#include "foundation/gui/FBaseForm.h"
#include "sharepoint/EasySharePoint.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TfrmSharePointAuth : public TBaseForm
{
    Q_OBJECT
public:
    explicit TfrmSharePointAuth(QWidget *AOwner = nullptr);

    // Edits the client's working address; true when the user confirmed with OK. A password is
    // always required (AAllowEmptyPassword is accepted for the callers' sake).
    bool Execute(TEasySharePoint *ASharePoint, bool AAllowEmptyPassword, const QString &GreetingMessage);
    // The same on three texts, through a temporary client.
    bool Execute(QString &AUserName, QString &APassword, QString &AUrl, bool AAllowEmptyPassword,
                 const QString &GreetingMessage);

    // The texts of what is missing or wrong, each ending with "\r\n"; empty when valid.
    QString validationErrors() const;
    // An address as typed, made complete: a UNC path becomes its address, and an address
    // without scheme gets "http://".
    static QString completeUrl(const QString &AText);

    QLabel *lblMessage;
    QWidget *Panel1;
    QLabel *lblUserName;
    QLineEdit *edtUserName;
    QLabel *lblPassword;
    QLineEdit *edtPassword;
    QLabel *lblUrl;
    QLineEdit *edtUrl;
    QLabel *lblStatus;
    QPlainTextEdit *Label1;
    QWidget *Panel2;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QPushButton *btnTest;

public Q_SLOTS:
    void btnTestClick();

protected:
    // Closing with OK is allowed only with valid fields (the close query).
    void done(int r) override;
    bool FormCloseQuery(int AModalResult);

private:
    void applyFields();

    TEasySharePoint *FSharePoint = nullptr;
    // The address shows decoded; left as shown, the client's own text is taken back, so that
    // a name the decoding cannot tell apart ("%41" against "A") keeps its form.
    QString FGivenUrl, FShownUrl;
};

class TEasySharePointUI : public TEasySharePoint
{
    Q_OBJECT
public:
    // GUI thread only: elsewhere a programming error is logged and raised.
    TEasySharePointUI(const QString &AUrlWithCredentials, bool ARememberLogin, TErrorBehavior AErrorBehavior,
                      bool AMultiThreaded, bool AShowWorkProgress);
    ~TEasySharePointUI() override;

    // Shows the sign-in dialog for this client; a cancelled dialog clears the working address.
    bool ShowUIAuth();
    void DoShowUIAuth();

private:
    TfrmSharePointAuth *FAuthWindow = nullptr;
};
