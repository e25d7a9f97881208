/*
 * Injects test behavior into the automation server from a settings file. install parses [server]
 * keys and [rule ...] sections into a Private held by the global g_hooks, and registers a commit
 * observer with AtomicFile. beforeCall numbers each call and appends it to an optional journal. It
 * then lets a matching rule hang, hold, wait, delay, fail, crash, or arm a crash at a commit point
 * of a save. The armed point lives in g_crashAt, which each call clears, so it applies only to
 * saves made during the call that armed it.
 */
#include "sheetserver/model/TestHooks.h"

#include "platform/ole/AutomationServer.h"
#include "platform/ole/OleErrors.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/ooxml/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sheet {

namespace {

enum class Action { Hang, Hold, Wait, Delay, Reject, Fail, Crash, CrashBeforeRename, CrashAfterRename };

// One rule section; every filter it sets must match a call for its action to run, and call numbers
// count from 1 across all calls since install.
struct Rule
{
    QString member; // "Member" or "Class.Member", lower case; empty for any
    QRegularExpression file;
    bool wholePath = false;
    qint64 call = 0; // 0: any
    Action action = Action::Fail;
    int ms = 0;
    QString until; // hold: the file whose existence lets the call go on
    HRESULT hr = code::Application;
    QString description;
};

std::unique_ptr<TestHooks> g_hooks;

// SIGKILL ends the process without running destructors or flushing buffers; _exit runs only if
// kill returns.
[[noreturn]] void crashNow()
{
    ::kill(::getpid(), SIGKILL);
    ::_exit(70);
}

// Where a save of the current call ends the process (set by its rule, cleared by the next call).
std::optional<ooxml::AtomicFile::CommitPoint> g_crashAt;

// Called by AtomicFile at each commit point; it ends the process only at the point the current
// call armed.
void crashIfArmed(ooxml::AtomicFile::CommitPoint point)
{
    if (g_crashAt == point)
        crashNow();
}

// Names are matched ignoring case; an unknown name leaves action untouched and returns false.
bool parseAction(const QString &text, Action *action)
{
    static const std::pair<const char *, Action> names[] = {
        {"hang", Action::Hang}, {"hold", Action::Hold}, {"wait", Action::Wait}, {"delay", Action::Delay}, {"reject", Action::Reject},
        {"fail", Action::Fail}, {"crash", Action::Crash},
        {"crash-before-rename", Action::CrashBeforeRename}, {"crash-after-rename", Action::CrashAfterRename}};
    for (const auto &[name, value] : names) {
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            *action = value;
            return true;
        }
    }
    return false;
}

// "*" any run of characters (across "/" too), "?" one character; the whole text must match.
QRegularExpression wildcard(const QString &pattern)
{
    // Escaping first makes every other character literal. Then the escaped \* and \? become .* and
    // . so "report?.xlsx" matches "Report1.xlsx", since matching ignores case.
    QString rx = QRegularExpression::escape(pattern);
    rx.replace(QLatin1String("\\*"), QLatin1String(".*")).replace(QLatin1String("\\?"), QLatin1String("."));
    return QRegularExpression(QRegularExpression::anchoredPattern(rx), QRegularExpression::CaseInsensitiveOption);
}

// Polls every 10 ms with no timeout, so the calling thread blocks until the file appears.
void waitForFile(const QString &fileName)
{
    while (!QFileInfo::exists(fileName))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

const char *kindName(ole::InvokeKind kind)
{
    switch (kind) {
    case ole::InvokeKind::Get: return "get";
    case ole::InvokeKind::Put: return "put";
    default: return "call";
    }
}

} // namespace

struct TestHooks::Private
{
    QString version;
    QString journal;
    bool startHangs = false;
    int startDelayMs = 0;
    std::vector<Rule> rules;
    qint64 calls = 0;
};

TestHooks::TestHooks() : d(std::make_unique<Private>()) {}
TestHooks::~TestHooks() = default;

// Builds the new hooks apart from the live ones. They are installed only when the whole file has
// parsed and every hold or wait rule names an until file, so a failed install keeps whatever hooks
// were active.
bool TestHooks::install(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the test hooks file %1").arg(fileName);
        return false;
    }
    std::unique_ptr<TestHooks> hooks(new TestHooks);
    Private &p = *hooks->d;
    QString section;
    Rule *rule = nullptr;
    int lineNo = 0;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        ++lineNo;
        const QString line = raw.trimmed();
        // Blank lines and those starting with ; or # are skipped, and so are lines without =.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Section names are trimmed and lowercased, and any section starting with "rule" opens
            // a new rule. rule is taken from back() after the emplace, since growing the vector
            // may move earlier rules.
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            rule = nullptr;
            if (section.startsWith(QLatin1String("rule"))) {
                p.rules.emplace_back();
                rule = &p.rules.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (section == QLatin1String("server")) {
            if (key == QLatin1String("version"))
                p.version = value;
            else if (key == QLatin1String("start"))
                p.startHangs = value.compare(QLatin1String("hang"), Qt::CaseInsensitive) == 0;
            else if (key == QLatin1String("start-delay"))
                p.startDelayMs = value.toInt();
            else if (key == QLatin1String("journal"))
                p.journal = value;
            continue;
        }
        // Keys outside [server] and rule sections are ignored, as are unknown keys inside them.
        if (!rule)
            continue;
        if (key == QLatin1String("member")) {
            rule->member = value == QLatin1String("*") ? QString() : value.toLower();
        } else if (key == QLatin1String("file")) {
            rule->file = wildcard(value);
            // A pattern containing a slash is matched against the whole path; otherwise only the
            // file name is matched.
            rule->wholePath = value.contains(QLatin1Char('/'));
        } else if (key == QLatin1String("call")) {
            rule->call = value.toLongLong();
        } else if (key == QLatin1String("action")) {
            if (!parseAction(value, &rule->action)) {
                *error = QStringLiteral("%1:%2: unknown action %3").arg(fileName).arg(lineNo).arg(value);
                return false;
            }
        } else if (key == QLatin1String("until")) {
            rule->until = value;
        } else if (key == QLatin1String("ms")) {
            rule->ms = value.toInt();
        } else if (key == QLatin1String("hr")) {
            bool ok = false;
            // A 0x prefix is read as hexadecimal, anything else as decimal; the cast through
            // quint32 keeps the 32-bit pattern of codes above the signed range.
            const qint64 code = value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                    ? value.mid(2).toLongLong(&ok, 16)
                                    : value.toLongLong(&ok);
            rule->hr = HRESULT(quint32(code));
        } else if (key == QLatin1String("description")) {
            rule->description = value;
        }
    }
    for (const Rule &r : p.rules) {
        if ((r.action == Action::Hold || r.action == Action::Wait) && r.until.isEmpty()) {
            *error = QStringLiteral("%1: a hold or wait rule needs until=FILE").arg(fileName);
            return false;
        }
    }
    g_hooks = std::move(hooks);
    // The observer is set together with the hooks so that armed crashes reach AtomicFile saves;
    // uninstall clears both.
    ooxml::AtomicFile::setCommitObserver(&crashIfArmed);
    return true;
}

TestHooks *TestHooks::active()
{
    return g_hooks.get();
}

void TestHooks::uninstall()
{
    g_hooks.reset();
    g_crashAt.reset();
    ooxml::AtomicFile::setCommitObserver(nullptr);
}

QString TestHooks::version() const
{
    return d->version;
}

void TestHooks::beforeServing() const
{
    // start-delay sleeps first. With start=hang, the thread then loops on pause(), so even a
    // signal that pause() returns from does not let serving begin.
    if (d->startDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(d->startDelayMs));
    while (d->startHangs)
        ::pause();
}

void TestHooks::beforeCall(const QString &className, const ole::Invocation &invocation, const QString &file)
{
    // Clearing g_crashAt here drops any crash armed by the previous call.
    const qint64 number = ++d->calls;
    g_crashAt.reset();
    // The journal is reopened in append mode on each call. Each line holds the number,
    // Class.Member, kind and file, separated by tabs, for example 4, Workbook.Save, call,
    // book.xlsx. If the file cannot be opened, the line is silently skipped.
    if (!d->journal.isEmpty()) {
        QFile journal(d->journal);
        if (journal.open(QIODevice::Append)) {
            journal.write(QStringLiteral("%1\t%2.%3\t%4\t%5\n")
                              .arg(number)
                              .arg(className, invocation.name, QLatin1String(kindName(invocation.kind)), file)
                              .toUtf8());
        }
    }
    const QString member = invocation.name.toLower();
    const QString qualified = className.toLower() + QLatin1Char('.') + member;
    for (const Rule &rule : d->rules) {
        // A member filter matches either the bare lower-case member or Class.member. A
        // default-constructed file pattern is empty and matches any file, and call 0 matches any
        // call number.
        if (!rule.member.isEmpty() && rule.member != member && rule.member != qualified)
            continue;
        if (rule.file.isValid() && !rule.file.pattern().isEmpty()
            && !rule.file.match(rule.wholePath ? file : QFileInfo(file).fileName()).hasMatch())
            continue;
        if (rule.call && rule.call != number)
            continue;
        // Hold, Wait, Delay and the crash-arming actions return, so later rules are not looked at;
        // Hang and Crash never return.
        switch (rule.action) {
        case Action::Hang:
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        case Action::Hold:
            waitForFile(rule.until);
            return;
        case Action::Wait:
            // Unlike Hold, which sleeps in place, Wait runs its polling inside
            // AutomationServer::letOthersCallWhile.
            ole::AutomationServer::letOthersCallWhile([&rule] { waitForFile(rule.until); });
            return;
        case Action::Delay:
            std::this_thread::sleep_for(std::chrono::milliseconds(rule.ms));
            return;
        case Action::Reject:
            ole::raiseSysError(ole::hr::CallRejected);
        case Action::Fail:
            raiseAppError(rule.description, rule.hr);
        case Action::Crash:
            crashNow();
        // These only arm g_crashAt; the process ends only if this call saves through AtomicFile
        // and reaches that commit point.
        case Action::CrashBeforeRename:
            g_crashAt = ooxml::AtomicFile::CommitPoint::BeforeRename;
            return;
        case Action::CrashAfterRename:
            g_crashAt = ooxml::AtomicFile::CommitPoint::AfterRename;
            return;
        }
    }
}

} // namespace sheet
