#include "platform/HelpViewer.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTextStream>

namespace platform {

namespace {

QMutex openerLock;
HelpViewer::Opener &currentOpener()
{
    static HelpViewer::Opener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace

void HelpViewer::setOpener(Opener opener)
{
    QMutexLocker guard(&openerLock);
    currentOpener() = std::move(opener);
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
    if (!opener(QUrl::fromLocalFile(path))) {
        m_error = QStringLiteral("No program could open %1.").arg(path);
        return false;
    }
    m_error.clear();
    return true;
}

} // namespace platform
