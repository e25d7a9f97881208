#pragma once
// The update check: asks the maker's web server for its list of current versions, compares
// this program's entry with the program's build time and offers to open the download page
// when a newer release exists; or postpones the check to a date. Modeless, on top, and freed
// when closed.
//
// The version list holds one product per line: "name,date,url,version", the date as days
// since 1899-12-30 written with "." ("45000.5"). A field in double quotes may hold commas.

#include "foundation/gui/FBaseForm.h"

class QDateEdit;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
namespace platform {
class HttpGet;
}

class TupdateForm : public TBaseForm
{
    Q_OBJECT
public:
    explicit TupdateForm(QWidget *AOwner = nullptr);
    ~TupdateForm() override;

    QString vclClassName() const override { return QStringLiteral("TupdateForm"); }
    void afterConstruction() override;
    void AfterLanguageLoaded() override;

    void checkWebClick();
    void okButtonClick();
    void cancelButtonClick();
    // Sends the request for the version list.
    void fetchPage();
    void HTTPGet1DoneString(const QString &reply);
    void HTTPGet1Error(const QString &message);
    // Evaluates this program's line of the version list.
    void dateFound(const QString &line);

    // The build time this program compares with (days since 1899-12-30, local time).
    double buildTime() const { return B; }
    void setBuildTime(double value) { B = value; }
    bool isRequesting() const { return FRequesting; }
    // The OK button's two states: OK, and Abort while a request runs.
    void setRequesting(bool requesting);

    QTabWidget *PageControl1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QRadioButton *checkWeb = nullptr;
    QRadioButton *dontAsk = nullptr;
    QDateEdit *nextDate = nullptr;
    QStatusBar *StatusBar = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    platform::HttpGet *HTTPGet1 = nullptr;

protected:
    void formCreate() override;
    void closeEvent(QCloseEvent *event) override;

private:

    TFormInfo *FormInfo1 = nullptr;
    double B = 0;
    bool FRequesting = false;
};

// The user name sent with the update check: the login name of this user, or empty.
QString GetNetworkUserName();

// The build time of this program from its build stamp ("Thu 07/01/2021 20:32:17.81") as days
// since 1899-12-30; 0 when the stamp is missing or unreadable.
double BuildTimeOfStamp(const QString &stamp);

// On every activation of the application: when the check is due, plans the next one a week
// ahead (the dialog is not opened by itself).
void CheckUpdateDue();
