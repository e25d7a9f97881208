#include "platform/HelpViewer.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace platform {

namespace {

QMutex openerLock;
QString lastOpenerError;

// How long the desktop's opener may take to say that nothing can show the page. An opener
// still running then has handed the page to a program that keeps it waiting (a browser in
// the foreground), which is success.
constexpr int kOpenerVerdictMs = 2000;

// The last line the opener wrote to standard error, which says why it failed.
QString lastLine(const QByteArray &output)
{
    const QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

// xdg-open is asked directly and waited for: through QDesktopServices a desktop without a
// browser failed unseen, since it reports success once the opener has started, and the
// opener's reason went to standard error only.
bool openWithDesktop(const QUrl &url)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        if (QDesktopServices::openUrl(url))
            return true;
        lastOpenerError = QStringLiteral("no program to open web pages was found");
        return false;
    }
    auto *process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, {url.toString()});
    if (!process->waitForStarted()) {
        lastOpenerError = process->errorString();
        delete process;
        return false;
    }
    if (!process->waitForFinished(kOpenerVerdictMs)) {
        // Left to run; what it writes later is read and dropped, so it never blocks on a
        // full pipe.
        QObject::connect(process, &QProcess::readyReadStandardError, process,
                         [process] { process->readAllStandardError(); });
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    if (!opened) {
        lastOpenerError = lastLine(process->readAllStandardError());
        if (lastOpenerError.isEmpty())
            lastOpenerError = QStringLiteral("xdg-open ended with code %1").arg(process->exitCode());
    }
    delete process;
    return opened;
}

HelpViewer::Opener &currentOpener()
{
    static HelpViewer::Opener opener = openWithDesktop;
    return opener;
}

} // namespace

void HelpViewer::setOpener(Opener opener)
{
    QMutexLocker guard(&openerLock);
    currentOpener() = opener ? std::move(opener) : HelpViewer::Opener(openWithDesktop);
}

QString HelpViewer::helpFolder(const QString &helpFile)
{
    const QFileInfo info(helpFile);
    return info.absolutePath() + QStringLiteral("/help/") + info.completeBaseName() + QLatin1Char('/');
}

bool HelpViewer::showContext(const QString &helpFile, int context)
{
    const QString map = helpFolder(helpFile) + QStringLiteral("contexts.map");
    QFile f(map);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_error = QStringLiteral("The help file %1 cannot be found.").arg(helpFile);
        return false;
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().toInt() == context)
            return openPage(helpFile, line.mid(eq + 1).trimmed());
    }
    m_error = QStringLiteral("Help topic %1 is not in %2.").arg(context).arg(helpFile);
    return false;
}

bool HelpViewer::showContents(const QString &helpFile)
{
    return openPage(helpFile, QStringLiteral("index.html"));
}

bool HelpViewer::showIndex(const QString &helpFile)
{
    return openPage(helpFile, QStringLiteral("keywords.html"));
}

bool HelpViewer::openPage(const QString &helpFile, const QString &page)
{
    const QString path = helpFolder(helpFile) + page;
    if (!QFileInfo(path).isFile()) {
        m_error = QStringLiteral("The help page %1 cannot be found.").arg(path);
        return false;
    }
    Opener opener;
    {
        QMutexLocker guard(&openerLock);
        opener = currentOpener();
    }
    lastOpenerError.clear();
    if (!opener(QUrl::fromLocalFile(path))) {
        m_error = lastOpenerError.isEmpty() ? QStringLiteral("No program could open %1.").arg(path)
                                            : QStringLiteral("No program could open %1 (%2).").arg(path, lastOpenerError);
        return false;
    }
    m_error.clear();
    return true;
}

} // namespace platform
