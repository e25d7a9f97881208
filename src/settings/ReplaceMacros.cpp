/*
 * Expands "@" macros in replacement texts. replace_box_Substituted scans the text with a
 * three-state machine and hands each completed name to addFunction, which answers the
 * workbook-name macros itself and passes every other upper-cased name to baseMacros for clock,
 * clipboard, random and environment values. The clock and clipboard come from process-wide
 * function slots that setClock and setClipboardReader fill; while a slot is empty, the local time
 * or the system clipboard serves. Reading the clipboard off the GUI thread posts the read to that
 * thread and waits with a timeout.
 */
#include "settings/ReplaceMacros.h"

#include "platform/Paths.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMutex>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>
#include <QWaitCondition>

#include <memory>

namespace {

// A function-local static, so the slot is built on its first use no matter which file calls first;
// an empty function means the local clock.
std::function<QDateTime()> &clockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

std::function<QString()> &clipboardFunction()
{
    static std::function<QString()> reader;
    return reader;
}

QDateTime now()
{
    const auto &clock = clockFunction();
    return clock ? clock() : QDateTime::currentDateTime();
}

// Pads to at least two digits, so 7 gives "07"; rightJustified does not truncate by default, so a
// longer number is kept whole.
QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, u'0');
}

// Year padded to four digits, then month and day: year 987, month 3, day 5 gives "09870305".
QString dateText(const QDate &d)
{
    return QString::number(d.year()).rightJustified(4, u'0') + twoDigits(d.month()) + twoDigits(d.day());
}

// Hours, minutes and seconds without separators: 9:05:07 gives "090507".
QString timeText(const QTime &t)
{
    return twoDigits(t.hour()) + twoDigits(t.minute()) + twoDigits(t.second());
}

QString environmentValue(const QString &name)
{
    // Variable names are written in macros without regard to case (they are upper-cased
    // before they get here); on this system they are case-sensitive, so an exact name
    // wins and otherwise the first variable whose name differs only in case is taken.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains(name))
        return env.value(name);
    const QStringList keys = env.keys();
    for (const QString &key : keys) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return env.value(key);
    }
    return {};
}

// Only ASCII letters start a name, so an accented letter after "@" leaves the "@" as literal text.
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isNameStart(QChar c)
{
    return isAsciiLetter(c) || c == u'_';
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

} // namespace

namespace macros {

void setClock(std::function<QDateTime()> clock)
{
    clockFunction() = std::move(clock);
}

void setClipboardReader(std::function<QString()> reader)
{
    clipboardFunction() = std::move(reader);
}

QString clipboardText(int timeoutMs)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Without a QGuiApplication, as in a console or test run, there is no clipboard and the answer
    // is empty.
    if (!app)
        return {};
    // On the GUI thread the clipboard is read directly; posting the read and waiting would block
    // the very thread that has to run it.
    if (QThread::currentThread() == app->thread())
        return QGuiApplication::clipboard()->text();

    // Shared with the posted request, which may still run after this thread gave up.
    struct Request
    {
        QMutex mutex;
        QWaitCondition ready;
        bool done = false;
        QString text;
    };
    // The lambda's copy of this shared_ptr keeps the mutex and condition alive until the posted
    // read finishes, even after this function has returned.
    auto request = std::make_shared<Request>();
    QMetaObject::invokeMethod(
        app,
        [request] {
            const QString text = QGuiApplication::clipboard()->text();
            QMutexLocker lock(&request->mutex);
            request->text = text;
            request->done = true;
            request->ready.wakeAll();
        },
        Qt::QueuedConnection);
    QMutexLocker lock(&request->mutex);
    // done is tested under the mutex before waiting, so a read that finished before this thread
    // took the lock is not missed; after the single deadline wait, a timeout leaves done false and
    // the answer empty.
    if (!request->done)
        request->ready.wait(&request->mutex, QDeadlineTimer(timeoutMs));
    return request->done ? request->text : QString();
}

QString baseMacros(const QString &upperName)
{
    // Names are compared in exact capitals, so callers upper-case first; a name that matches none
    // comes back as "@" plus the name, so it stays visible in the text.
    if (upperName == u"CLIPBOARD") {
        const auto &reader = clipboardFunction();
        return reader ? reader() : clipboardText();
    }
    if (upperName == u"RANDOMDIGIT")
        return QString(QChar(u'0' + QRandomGenerator::global()->bounded(10)));
    if (upperName == u"RANDOMLETTER")
        return QString(QChar(u'A' + QRandomGenerator::global()->bounded(26)));
    if (upperName.startsWith(QLatin1String("ENV_")))
        return environmentValue(upperName.mid(4, 255));

    // One clock reading serves the whole name, so DATETIME takes its date and its time from the
    // same instant.
    const QDateTime t = now();
    if (upperName == u"TIME")
        return timeText(t.time());
    if (upperName == u"_HOUR")
        return twoDigits(t.time().hour());
    if (upperName == u"_MINUTE")
        return twoDigits(t.time().minute());
    if (upperName == u"_SECOND")
        return twoDigits(t.time().second());
    if (upperName == u"DATE")
        return dateText(t.date());
    if (upperName == u"_DAY")
        return twoDigits(t.date().day());
    if (upperName == u"_MONTH")
        return twoDigits(t.date().month());
    if (upperName == u"_YEAR")
        return QString::number(t.date().year()).rightJustified(4, u'0');
    if (upperName == u"DATETIME")
        return dateText(t.date()) + timeText(t.time());
    return u'@' + upperName;
}

QString addFunction(const QString &name, const QString &workbookName)
{
    const QString upper = name.toUpper();
    // The file part is taken once, before the name is known, and the file-name macros share it.
    const QString fileName = ExtractFileName(workbookName);
    if (upper == u"INPUTFILENAME")
        return fileName;
    if (upper == u"INPUTFILE" || upper == u"FILENAME") {
        // Only an extension of at most ten characters (dot included) counts as one.
        const QString ext = ExtractFileExt(fileName);
        // For "book.xlsx" the extension ".xlsx" (5 characters) is cut, giving "book"; an extension
        // longer than ten characters stays part of the name.
        return ext.size() <= 10 ? fileName.left(fileName.size() - ext.size()) : fileName;
    }
    if (upper == u"FULLINPUTFILENAME")
        return workbookName;
    if (upper == u"INPUTPATH")
        return ExtractFilePath(workbookName);
    if (upper == u"INPUTEXTENSION")
        return ExtractFileExt(fileName);
    return baseMacros(upper);
}

QString replace_box_Substituted(const QString &text, const QString &workbookName)
{
    // Text copies characters until an "@", AfterAt decides whether a name starts, and Name
    // collects name characters up to the first other character. Trace "@DATE-x": "@" moves to
    // AfterAt, "D" starts Name, "ATE" extends it, "-" expands DATE and is copied, and "x" is
    // copied.
    enum { Text, AfterAt, Name } state = Text;
    QString out;
    QString name;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (state) {
        case Text:
            if (c == u'@')
                state = AfterAt;
            else
                out += c;
            break;
        case AfterAt:
            if (isNameStart(c)) {
                name = c;
                state = Name;
            } else if (c == u'@') {
                out += u'@';
                state = Text;
            } else {
                // An "@" followed by a character that cannot start a name, as in "a@ b", keeps
                // both characters unchanged.
                out += u'@';
                out += c;
                state = Text;
            }
            break;
        case Name:
            if (isNameChar(c)) {
                name += c;
                break;
            }
            out += addFunction(name, workbookName);
            state = Text;
            if (c != u'@')  // an "@" only ends the name
                out += c;
            break;
        }
    }
    // At the end of the text, a lone trailing "@" is kept, and a name that runs to the end is
    // still expanded.
    if (state == AfterAt)
        out += u'@';
    else if (state == Name)
        out += addFunction(name, workbookName);
    return out;
}

} // namespace macros
