#include "foundation/gui/ShellExc.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>

namespace {

std::atomic<int> g_lastShellResult{0};

TDesktopUrlOpener &urlOpener()
{
    static TDesktopUrlOpener opener;
    return opener;
}

bool openUrl(const QUrl &url)
{
    if (const TDesktopUrlOpener &open = urlOpener())
        return open(url);
    return QDesktopServices::openUrl(url);
}

// A program is an executable file that really is one (a binary or a script): files on
// shared drives often carry execute bits, and a workbook must never be run.
bool isProgram(const QFileInfo &info)
{
    if (!info.isFile() || !info.isExecutable())
        return false;
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head == "\x7F" "ELF" || head.startsWith("#!");
}

// A web address or other URL with a scheme ("https:", "mailto:"), as opposed to a path.
bool isAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1 && !text.startsWith(QLatin1Char('/'));
}

int setResult(int code)
{
    g_lastShellResult.store(code);
    return code;
}

// Shows the text as plain text in the desktop's text editor: a file through a ".txt" link to
// it, anything else (a web address, a missing file) as a text file holding it. The files live
// in a private temporary folder that outlives this call, since the editor opens them later.
bool openAsText(const QString &text)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zandrel-text-XXXXXX"));
    if (!dir.isValid())
        return false;
    const QFileInfo info(text);
    QString path;
    if (info.isFile()) {
        path = dir.filePath(info.fileName() + QStringLiteral(".txt"));
        if (!QFile::link(info.absoluteFilePath(), path))
            return false;
    } else {
        path = dir.filePath(QStringLiteral("text.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8() + '\n') < 0)
            return false;
    }
    if (!ShellOpenFile(path))
        return false;
    dir.setAutoRemove(false);
    return true;
}

} // namespace

void SetDesktopUrlOpener(TDesktopUrlOpener opener)
{
    urlOpener() = std::move(opener);
}

int LastShellResult()
{
    return g_lastShellResult.load();
}

bool ShellOpenFile(const QString &file, const QString &parameters, const QString &folder, int showMode)
{
    Q_UNUSED(showMode) // window states are the desktop's business on Linux
    if (file.isEmpty())
        return setResult(SE_ERR_FNF) > 32;

    if (isAddress(file))
        return setResult(openUrl(QUrl(file)) ? SE_OK : SE_ERR_NOASSOC) > 32;

    const QDir base(folder.isEmpty() ? QDir::currentPath() : folder);
    QFileInfo info(base, file);
    if (!info.exists() && !file.contains(QLatin1Char('/'))) {
        // A bare program name, as found on PATH.
        const QString program = QStandardPaths::findExecutable(file);
        if (!program.isEmpty())
            info = QFileInfo(program);
    }
    if (!info.exists())
        return setResult(SE_ERR_FNF) > 32;

    if (isProgram(info)) {
        const bool started = QProcess::startDetached(info.absoluteFilePath(), QProcess::splitCommand(parameters),
                                                     folder.isEmpty() ? QString() : base.absolutePath());
        return setResult(started ? SE_OK : SE_ERR_ACCESSDENIED) > 32;
    }
    return setResult(openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? SE_OK : SE_ERR_NOASSOC) > 32;
}

bool ShellOpen(const QString &text)
{
    if (ShellOpenFile(text))
        return true;
    if (openAsText(text))
        return false;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(text);
    throw Exception(Format(QStringLiteral("Shell command failed. It has been copied to the clipboard.\r\n%s"), {text}));
}
