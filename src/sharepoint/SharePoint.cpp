#include "sharepoint/SharePoint.h"

#include "foundation/gui/FakeModalProgressDialog.h"
#include "foundation/gui/GUISynchronizableThread.h"
#include "foundation/core/logging.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "sharepoint/DavTransport.h"
#include "sharepoint/SharePointErrors.h"
#include "sharepoint/SharePointModule_p.h"
#include "sharepoint/SharePoint_wsdl.h"

#include <QPushButton>
#include <QThread>

using namespace sharepoint;

namespace {

const QString pleaseWait = QStringLiteral(" - Please wait");


void trace(const QString &text)
{
    LogMsg(text, lvDebug);
}

} // namespace

namespace sharepoint {

Module &module()
{
    static Module m;
    return m;
}

} // namespace sharepoint

TSharePoint::TSharePoint(bool AMultiThreaded, bool AShowWorkProgress)
    : FOwnerThreadID(QThread::currentThreadId()), FMultiThreaded(AMultiThreaded),
      FSession(std::make_unique<dav::Session>())
{
    if (AShowWorkProgress) {
        onGuiThread([this] {
            FWorkProgress = new TfrmFakeModalProgressDialog(nullptr);
            FWorkProgress->setWindowTitle(QStringLiteral("SharePoint communication"));
            FWorkProgress->btnCancel->setEnabled(false);
        });
    }
    Module &m = module();
    QMutexLocker lock(&m.lock);
    m.instances.append(this);
}

TSharePoint::~TSharePoint()
{
    {
        Module &m = module();
        QMutexLocker lock(&m.lock);
        m.instances.removeOne(this);
    }
    if (FWorkProgress)
        onGuiThread([this] { delete FWorkProgress; });
}

long TSharePoint::connectionsMade() const
{
    return FSession->connectionsMade();
}

QString TSharePoint::GetErrors() const
{
    return FErrors.join(u',').remove(u'"');
}

// The work stack as one text, "Upload\API:CopyFile"; an item that holds the delimiter or a
// quote is quoted, as a strict delimited list writes it.
QString TSharePoint::workPathText() const
{
    QStringList items;
    items.reserve(FWorkingPath.size());
    for (const QString &item : FWorkingPath) {
        if (item.contains(u'\\') || item.contains(u'"'))
            items.append(u'"' + QString(item).replace(u'"', QLatin1String("\"\"")) + u'"');
        else
            items.append(item);
    }
    return items.join(u'\\');
}

// --- Display ----------------------------------------------------------------------------------

bool TSharePoint::hasDisplay() const
{
    return FWorkProgress || OnStartWork || OnProgressWork || OnFinishWork;
}

void TSharePoint::onGuiThread(const std::function<void()> &AStep)
{
    if (!FMultiThreaded && IsGUIThread())
        AStep();
    else
        TGUISynchronizableThread::Helper()->Synchronize(TMethodRef<TThreadMethod>{this, AStep}, true);
}

void TSharePoint::displayWorkStart(const QString &AName)
{
    if (!FWorkingPath.isEmpty()) {
        displayProgress(AName);
        return;
    }
    if (!hasDisplay())
        return;
    const QString text = AName + pleaseWait;
    onGuiThread([this, text] {
        if (OnStartWork)
            OnStartWork(this, text);
        if (FWorkProgress) {
            FWorkProgress->StartModal(mrOk);
            FWorkProgress->ProgressWork(text);
        }
    });
}

void TSharePoint::displayProgress(const QString &AText)
{
    if (!FWorkProgress && !OnProgressWork)
        return;
    const QString text = workPathText() + QLatin1String(" - ") + AText + pleaseWait;
    onGuiThread([this, text] {
        if (FWorkProgress)
            FWorkProgress->ProgressWork(text);
        if (OnProgressWork)
            OnProgressWork(this, text);
    });
}

void TSharePoint::displayWorkEnd()
{
    if (!FWorkingPath.isEmpty()) {
        displayProgress(workPathText());
        return;
    }
    if (!FWorkProgress && !OnFinishWork)
        return;
    onGuiThread([this] {
        if (FWorkProgress)
            FWorkProgress->FinishModal();
        if (OnFinishWork)
            OnFinishWork(this);
    });
}

// --- Work stack and errors --------------------------------------------------------------------

void TSharePoint::StartWork(const QString &AName)
{
    trace(QStringLiteral("starting work on ") + AName);
    displayWorkStart(AName);
    if (FWorkingPath.isEmpty())
        FErrors.clear();
    FWorkingPath.append(AName);
    trace(QStringLiteral("  ... ok"));
}

void TSharePoint::FinishWork(bool AOk)
{
    trace(QStringLiteral("finishing work"));
    if (!FWorkingPath.isEmpty())
        FWorkingPath.removeLast();
    if (AOk)
        FErrors.clear();
    displayWorkEnd();
    trace(QStringLiteral("  ... ok"));
}

void TSharePoint::StartCallFunction(const QString &AName)
{
    trace(QStringLiteral("StartCallFunction ") + AName);
    displayProgress((FMultiThreaded || !IsGUIThread()) ? QStringLiteral("API:") + AName : AName);
    FWorkingPath.append(QStringLiteral("API:") + AName);
    trace(QStringLiteral("  path is now ") + workPathText());
    FSystemError = 0;
    FLastOSError = 0;
    FErrorDetail.clear();
}

void TSharePoint::FinishCallFunction(bool AUseSystemError)
{
    const quint32 e = FSystemError;
    trace(QStringLiteral("FinishCallFunction"));
    if (AUseSystemError && FLastOSError == 0)
        FLastOSError = e;
    if (FLastOSError != 0)
        AddOSError(FLastOSError);
    if (AUseSystemError && e != 0 && e != FLastOSError)
        AddOSError(e);
    if (!FWorkingPath.isEmpty())
        FWorkingPath.removeLast();
    displayWorkEnd();
    trace(QStringLiteral("  path is now ") + workPathText());
}

void TSharePoint::setSystemError(quint32 ACode, const QString &ADetail)
{
    FSystemError = ACode;
    if (!ADetail.isEmpty())
        FErrorDetail.insert(ACode, ADetail);
}

void TSharePoint::setLastError(quint32 ACode, const QString &ADetail)
{
    FLastOSError = ACode;
    if (!ADetail.isEmpty())
        FErrorDetail.insert(ACode, ADetail);
}

void TSharePoint::AddOSError(quint32 ACode)
{
    const QString text = Format(QStringLiteral("%d: %s at %s"),
                                {int(ACode), systemMessage(ACode, FErrorDetail.value(ACode)),
                                 workPathText().remove(u'"')});
    LogMsg(QStringLiteral("ERROR: ") + text, lvError);
    FErrors.append(text);
}

void TSharePoint::AddExceptionError(const std::exception &E)
{
    QString text;
    if (const auto *fault = dynamic_cast<const ERemotableException *>(&E))
        text = Format(QStringLiteral("FaultActor: %s\r\n FaultCode: %s\r\n FaultDetail: %s\r\n FaultReason: %s\r\n "
                                     "FaultReasonLang: %s\r\n FaultNode: %s\r\n FaultRole"),
                      {fault->FaultActor, fault->FaultCode, fault->FaultDetail, fault->FaultReason,
                       fault->FaultReasonLang, fault->FaultNode});
    else if (const auto *e = dynamic_cast<const Exception *>(&E))
        text = Format(QStringLiteral("%s: %s"), {QString::fromLatin1(e->ClassName()), e->Message()});
    else
        text = Format(QStringLiteral("%s: %s"), {QStringLiteral("Exception"), QString::fromUtf8(E.what())});
    LogException(lvError, QStringLiteral("ERROR: ") + text, E);
    FErrors.append(text);
}

void TSharePoint::ReportFailure(const QString &AOperation, const QString &ARemoteFile, const QString *ALocalFile,
                                TErrorBehavior AErrorBehavior)
{
    const QString local = ALocalFile ? Format(QStringLiteral("(for local file \"%s\")"), {*ALocalFile}) : QString();
    const QString text = Format(QStringLiteral("SharePoint Operation \"%s\" on remote file \"%s\"%s failed with error(s): %s"),
                                {AOperation, ARemoteFile, local, GetErrors()});
    trace(text);
    switch (AErrorBehavior) {
    case ebShowMessage:
        TGUISynchronizableThread::dlgInfoFromThread(text, false);
        break;
    case ebRaiseException:
        throw Exception(text);
    case ebIgnore:
    case ebDefault:
        break;
    }
}

void TSharePoint::TruncateErrors(qsizetype ACount)
{
    while (FErrors.size() > ACount)
        FErrors.removeLast();
}

bool TSharePoint::davCall(const QString &ACallName, int AContext, const std::function<dav::Reply()> &ARequest)
{
    StartCallFunction(ACallName);
    bool ok = false;
    try {
        const dav::Reply reply = ARequest();
        const quint32 code = errorCodeFor(reply, CallContext(AContext));
        setSystemError(code, errorDetailFor(reply, code));
        ok = code == 0;
    } catch (...) {
        FinishCallFunction(true);
        throw;
    }
    FinishCallFunction(true);
    return ok;
}

bool TSharePoint::runOperation(const QString &AWork, const QString &AReportName, const QString &ARemoteUNCFile,
                               const QString *ALocalFile, const QString &AUserName, const QString &APassword,
                               bool ARememberLogin, TErrorBehavior AErrorBehavior, const std::function<bool()> &ASteps)
{
    StartWork(AWork);
    bool ok = false;
    try {
        FSession->setCredentials(AUserName, APassword);
        ok = Auth(ARemoteUNCFile, AUserName, APassword, ARememberLogin, ebIgnore, false);
        if (ok)
            ok = ASteps();
        if (!ok)
            ReportFailure(AReportName, ARemoteUNCFile, ALocalFile, AErrorBehavior);
    } catch (...) {
        FinishWork(false);
        throw;
    }
    FinishWork(ok);
    return ok;
}

// --- Address wrappers -------------------------------------------------------------------------

bool IsSharePointPath(const QString &APath)
{
    return TSharePoint::isSharePointURL(APath);
}

QString SharePointUrlToUnc(const QString &AUrl)
{
    return TSharePoint::GetUNCFromURL(AUrl);
}

QString SharePointUrlSplitCredentials(const QString &AUrl, QString &AUserName, QString &APassword)
{
    return TSharePoint::GetUrlNoCredentials(AUrl, AUserName, APassword);
}

QString SharePointUrlWithCredentials(const QString &AUrl, const QString &AUserName, const QString &APassword)
{
    return TSharePoint::GetUrlWithCredentials(AUrl, AUserName, APassword);
}

QString SharePointUrlNoCredentials(const QString &AUrl)
{
    return TSharePoint::GetUrlNoCredentials(AUrl);
}
