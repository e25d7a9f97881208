/*
 * Runs the program's update check as a modeless dialog. The user either postpones the check to a
 * date, which is stored in the app info and saved, or starts a web request for a version list. The
 * constructor builds the widgets, reads the build time into B, and routes button clicks and the
 * HTTP getter's reply and error signals to the handlers. While FRequesting is set, OK turns into
 * Abort. A reply is searched for this program's line, which dateFound splits, checks and compares
 * with B before offering to open a download page. Closing or destroying the form aborts any
 * running request.
 */
#include "ui/updateForm.h"

#include "foundation/core/AppCompiledDateTime.h"
#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/DialogPresenter.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/gui/HelpKey.h"
#include "foundation/gui/ShellExc.h"
#include "foundation/core/StdRegistry.h"
#include "foundation/core/logging.h"
#include "platform/HttpGet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FloatText.h"
#include "platform/rtl/Format.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

#include <pwd.h>
#include <unistd.h>

namespace {

// The fields of a version-list line: split at commas, a field in double quotes keeps its
// commas (and "" stands for one quote); an empty last field is dropped.
QStringList splitFields(const QString &line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote and skips the second. A single quote
            // ends the quoting, and any text after it up to the next comma is still added to the
            // same field.
            if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is always added, even when empty.
    fields << field;
    // Example: "a,b",c, gives "a,b", "c" and an empty field, which is dropped. Only one is
    // dropped, so a,, gives "a" and "". An empty line gives one empty field, which is kept because
    // the list has size 1.
    if (fields.size() > 1 && fields.last().isEmpty())
        fields.removeLast();
    return fields;
}

bool isWebAddress(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

QString GetNetworkUserName()
{
    // Uses the password entry of the real user ID, cut to 260 characters. Returns empty when there
    // is no entry or no name in it.
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name).left(260);
    return QString();
}

double BuildTimeOfStamp(const QString &stamp)
{
    // The pattern is not anchored, so text before the numbers, such as a weekday, is skipped. The
    // fraction may have one to three digits.
    static const QRegularExpression form(
        QStringLiteral("(\\d{2})/(\\d{2})/(\\d{4}) (\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,3}))?"));
    const QRegularExpressionMatch m = form.match(stamp);
    if (!m.hasMatch())
        return 0;
    const QString fraction = m.captured(7);
    // The fraction is padded on the right to milliseconds: ".81" gives 810 ms and ".5" gives 500
    // ms.
    const int ms = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    TDateTime date = 0;
    TDateTime time = 0;
    // The third group is passed first, then the first and second. Any failed match or encoding
    // gives 0 rather than a partial value.
    if (!TryEncodeDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt(), date)
        || !TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms, time))
        return 0;
    return date + time;
}

void CheckUpdateDue()
{
    // Does nothing while no app info object exists; otherwise the decision is left to
    // updateRequired.
    if (TAppInfo *info = AppInfoExists())
        info->updateRequired();
}

// ---- TupdateForm

TupdateForm::TupdateForm(QWidget *AOwner)
    : TBaseForm(AOwner)
{
    setObjectName(QStringLiteral("updateForm"));
    // The form is deleted whenever it closes, including the close of a hidden form after a failed
    // request, so the destructor runs then.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);
    // The %s here, in the group caption and in the checkWeb tooltip are placeholders.
    // AfterLanguageLoaded fills them with the program name, and the caption also gets the version.
    setWindowTitle(QStringLiteral("%s update"));
    SetHelpContext(this, 1350);
    resize(360, 198);
    SetPosition(poScreenCenter);
    // B is 0 when the build stamp cannot be read. dateFound compares release dates against it.
    B = BuildTimeOfStamp(AppCompiledDateTime());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto *TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *page = new QVBoxLayout(TabSheet1);
    GroupBox1 = new QGroupBox(QStringLiteral(" This copy of %s may be out of date "), TabSheet1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *group = new QVBoxLayout(GroupBox1);
    checkWeb = new QRadioButton(QStringLiteral("Check web for updates now"), GroupBox1);
    checkWeb->setObjectName(QStringLiteral("checkWeb"));
    checkWeb->setToolTip(QStringLiteral("Access the internet to find out if %s needs updating"));
    checkWeb->setChecked(true);
    dontAsk = new QRadioButton(QStringLiteral("Don't ask me again until"), GroupBox1);
    dontAsk->setObjectName(QStringLiteral("dontAsk"));
    dontAsk->setToolTip(QStringLiteral("Don't perform this check until the date specified"));
    nextDate = new QDateEdit(GroupBox1);
    nextDate->setObjectName(QStringLiteral("nextDate"));
    nextDate->setToolTip(QStringLiteral("Remind me after this date"));
    nextDate->setCalendarPopup(true);
    // The date is editable only while dontAsk is chosen; checkWebClick keeps this in step.
    nextDate->setEnabled(false);
    group->addWidget(checkWeb);
    auto *later = new QHBoxLayout;
    later->addWidget(dontAsk);
    later->addWidget(nextDate, 1);
    group->addLayout(later);
    page->addWidget(GroupBox1);
    PageControl1->addTab(TabSheet1, QStringLiteral("Update"));
    layout->addWidget(PageControl1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    okButton = new QPushButton(StandardButtonCaption(QDialogButtonBox::Ok), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(StandardButtonCaption(QDialogButtonBox::Cancel), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    HTTPGet1 = new platform::HttpGet(this);
    HTTPGet1->setObjectName(QStringLiteral("HTTPGet1"));
    FormInfo1 = new TFormInfo(this);
    FormInfo1->setObjectName(QStringLiteral("FormInfo1"));
    FormInfo1->FormName = QStringLiteral("Update");
    // Settings are neither loaded automatically nor stored with a position. formCreate calls Load
    // and the destructor calls Save.
    FormInfo1->recordPosition = false;
    FormInfo1->AutoLoad = false;

    // Switching options toggles both buttons. checkWebClick reads only dontAsk, so it does not
    // matter which signal arrives last.
    connect(checkWeb, &QRadioButton::toggled, this, [this] { checkWebClick(); });
    connect(dontAsk, &QRadioButton::toggled, this, [this] { checkWebClick(); });
    // Wraps a member handler so that a std::exception thrown from a click goes to
    // HandleApplicationException instead of leaving through the Qt event loop.
    auto guarded = [this](auto handler) {
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception &e) {
                HandleApplicationException(e);
            }
        };
    };
    connect(okButton, &QPushButton::clicked, this, guarded(&TupdateForm::okButtonClick));
    connect(cancelButton, &QPushButton::clicked, this, guarded(&TupdateForm::cancelButtonClick));
    // The reply handler gets the same exception wrapping as the buttons.
    connect(HTTPGet1, &platform::HttpGet::doneString, this, [this](const QString &reply) {
        try {
            HTTPGet1DoneString(reply);
        } catch (const std::exception &e) {
            HandleApplicationException(e);
        }
    });
    connect(HTTPGet1, &platform::HttpGet::error, this, &TupdateForm::HTTPGet1Error);
}

TupdateForm::~TupdateForm()
{
    FormInfo1->Save();
    // Disconnecting before the abort keeps anything HTTPGet1 emits during or after the abort from
    // reaching this form's handlers.
    HTTPGet1->disconnect(this);
    HTTPGet1->abort();
}

void TupdateForm::afterConstruction()
{
    TBaseForm::afterConstruction();
    // Shows itself once construction is complete, so creating the form is enough to open it.
    show();
}

void TupdateForm::formCreate()
{
    TBaseForm::formCreate();
    FormInfo1->Load();
    const TAppInfo *info = GetAppInfo();
    // If the check is already postponed to a later day, focus goes to the "check now" option.
    if (Date() < info->DateForUpdateCheck)
        checkWeb->setFocus();
    // The date edit starts at the stored postponement date, or at today when none is stored (0).
    nextDate->setDate(DateTimeToQDateTime(info->DateForUpdateCheck != 0 ? info->DateForUpdateCheck : Date()).date());
}

void TupdateForm::AfterLanguageLoaded()
{
    TBaseForm::AfterLanguageLoaded();
    const TAppInfo *info = GetAppInfo();
    const QString P = info->programName;
    // Format puts the program name into the %s placeholder; for example, "%s update" becomes
    // "<name> update".
    setWindowTitle(Format(windowTitle(), {P}));
    GroupBox1->setTitle(Format(GroupBox1->title(), {P + QStringLiteral(" v") + info->version}));
    checkWeb->setToolTip(Format(checkWeb->toolTip(), {P}));
}

void TupdateForm::checkWebClick()
{
    nextDate->setEnabled(dontAsk->isChecked());
}

void TupdateForm::setRequesting(bool requesting)
{
    FRequesting = requesting;
    // The same button serves both states, and its caption shows which one applies.
    okButton->setText(StandardButtonCaption(requesting ? QDialogButtonBox::Abort : QDialogButtonBox::Ok));
}

void TupdateForm::okButtonClick()
{
    // While a request runs, the button cancels it and restores the OK state instead of starting
    // another.
    if (FRequesting) {
        HTTPGet1->abort();
        setRequesting(false);
        return;
    }
    setRequesting(true);
    if (dontAsk->isChecked()) {
        TAppInfo *info = GetAppInfo();
        // The chosen day at midnight becomes the next check date and is written to the registry
        // before the form closes.
        info->DateForUpdateCheck = QDateTimeToDateTime(nextDate->date().startOfDay());
        info->StdSaveRegistry();
        close();
        return;
    }
    StatusBar->showMessage(TranslateStr(300, QStringLiteral("Checking for update...please wait")));
    // The status text stays until a reply or an error replaces or clears it.
    fetchPage();
}

void TupdateForm::cancelButtonClick()
{
    close();
}

void TupdateForm::fetchPage()
{
    const TAppInfo *info = GetAppInfo();
    // The address is <web server>/versions.txt?name=<login>&email=<address>, with both values
    // URL-encoded. It is then passed through trackURL with "updater", and the program name is sent
    // as the user agent.
    const QString address = info->webServer() + QStringLiteral("/versions.txt?name=") + UrlEncode(GetNetworkUserName())
        + QStringLiteral("&email=") + UrlEncode(info->EmailAddress);
    HTTPGet1->setAgent(info->programName);
    HTTPGet1->get(info->trackURL(address, QStringLiteral("updater")));
}

void TupdateForm::HTTPGet1DoneString(const QString &reply)
{
    const QString P = GetAppInfo()->programName;
    // Any of CRLF, LF or CR ends a line. Only the text before a line's first comma is compared
    // with the program name, in any letter case, and the first matching line wins.
    const QStringList lines = reply.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &line : lines) {
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma >= 0 && line.left(comma).compare(P, Qt::CaseInsensitive) == 0) {
            dateFound(line);
            return;
        }
    }
    // The check has ended: "please wait" must not stay behind the message.
    StatusBar->clearMessage();
    // The not-found message appears only on a visible form, and an exception from showing it is
    // swallowed.
    if (isVisible()) {
        try {
            ShowInfoMessage(TranslateFmt(350, QStringLiteral("%s update information not found"), {P}));
        } catch (const std::exception &) {
        }
    }
}

void TupdateForm::dateFound(const QString &line)
{
    const TAppInfo *info = GetAppInfo();
    const QString P = info->programName;
    const QStringList fields = splitFields(line);
    const QString dateText = fields.value(1);
    double date = 0;
    // An empty date field counts as valid and leaves date at 0. Text that TryStrToFloat cannot
    // read makes the line invalid.
    const bool valid = dateText.isEmpty() || TryStrToFloat(dateText, date);

    QString url = fields.value(2);
    // Only a web page is opened: the reply must not start a program or open a file.
    if (!url.isEmpty() && !isWebAddress(url)) {
        // A rejected address is logged and then replaced below by the program's download page.
        TLogger::GetLogger()->logWarning(QStringLiteral("The version list names a page that is not a web address: %s"),
                                         {url});
        url.clear();
    }
    if (url.isEmpty())
        url = info->downloadPage();
    // Whichever page is chosen is passed through trackURL with "updater", the same tag the request
    // used.
    url = info->trackURL(url, QStringLiteral("updater"));
    QString version = fields.value(3);
    if (version.isEmpty())
        version = QStringLiteral("Unknown");

    StatusBar->clearMessage();
    // More than one second newer, compared in whole milliseconds (the resolution of the
    // values), so that a release exactly one second after the build is not taken for newer
    // through rounding of the decimal text.
    if (valid && std::llround((date - B) * 86400000.0) > 1000) {
        // Example: a release one day after the build gives 86400000 ms and is offered. One exactly
        // 1/86400 day later gives 1000 ms and is not.
        const QString question = Format(
            TranslateStr(330, QStringLiteral("A %s update is available - would you like to see What's New?")),
            {P + QStringLiteral(" v") + version});
        // Only Yes opens the page; No and Cancel leave it closed. The offer is shown even when the
        // form is hidden.
        if (MessageDlg(question, mtConfirmation, mbYes | mbNo | mbCancel) == mrYes)
            ShellOpen(url);
    } else if (valid) {
        // Unlike the update offer, the up-to-date and invalid-date messages appear only while the
        // form is visible.
        if (isVisible())
            ShowInfoMessage(TranslateFmt(
                340, QStringLiteral("You already have the latest version of %s - no download is necessary"), {P}));
    } else if (isVisible()) {
        ShowInfoMessage(
            TranslateFmt(320, QStringLiteral("%s date information found in invalid format %s"), {P, dateText}));
    }
}

void TupdateForm::HTTPGet1Error(const QString &message)
{
    TLogger::GetLogger()->logInfo(QStringLiteral("Update check failed: %s"), {message});
    // A visible form keeps the error on its status bar. A hidden one closes instead, and is
    // therefore deleted.
    if (isVisible())
        StatusBar->showMessage(TranslateStr(310, QStringLiteral("Error connecting to web site")));
    else
        close();
}

void TupdateForm::closeEvent(QCloseEvent *event)
{
    // The request is aborted before the base close runs, so no reply is handled by a form that is
    // closing.
    HTTPGet1->abort();
    TBaseForm::closeEvent(event);
}
