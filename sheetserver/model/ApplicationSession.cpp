/*
 * Keeps one process-wide list of open workbooks, each tagged with the connection that opened it,
 * and a map from each connection to its active workbook, held as weak pointers. The connection is
 * asked for again on each call, so every query filters by the connection whose call is running.
 * Opening and adding both end in opened(), which appends the workbook and makes it the caller's
 * active one. Closing runs the other way: a workbook's close() calls back into workbookClosed(),
 * which drops its entry and activates the owner's latest remaining workbook. The add-in list is
 * read lazily from an ini file and written back whole, and new workbooks' packages go into a
 * private temporary folder made on first use.
 */
#include "sheetserver/model/ApplicationSession.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/NewWorkbook.h"
#include "sheetserver/model/Workbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sheet {

ApplicationSession::ApplicationSession(std::function<quint64()> connection) : m_connection(std::move(connection)) {}

ApplicationSession::~ApplicationSession()
{
    // Workbooks close before the scratch folder is removed, since added workbooks were loaded from
    // packages written there.
    closeAll();
    if (!m_scratch.isEmpty())
        QDir(m_scratch).removeRecursively();
}

QString addInsFileName()
{
    // Follows the XDG base directory rule: with XDG_CONFIG_HOME unset the list lives in
    // ~/.config/zandrel/sheetserver-addins.ini.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/zandrel/sheetserver-addins.ini");
}

quint64 ApplicationSession::callingConnection() const
{
    // Without a connection function every call counts as connection 0, so all workbooks share one
    // owner.
    return m_connection ? m_connection() : 0;
}

std::vector<std::shared_ptr<Workbook>> ApplicationSession::workbooks() const
{
    const quint64 caller = callingConnection();
    std::vector<std::shared_ptr<Workbook>> books;
    for (const OpenBook &open : m_workbooks)
        if (open.connection == caller)
            books.push_back(open.book);
    return books;
}

std::vector<std::shared_ptr<Workbook>> ApplicationSession::listedWorkbooks() const
{
    const quint64 caller = callingConnection();
    // Example: A opened by 1, B by 2, C by 1; caller 2 gets B, A, C.
    std::vector<std::shared_ptr<Workbook>> books = workbooks();
    for (const OpenBook &open : m_workbooks)
        if (open.connection != caller)
            books.push_back(open.book);
    return books;
}

bool ApplicationSession::isCallersOwn(const WorkbookSession &session) const
{
    return ownerOf(session) == callingConnection();
}

std::shared_ptr<Workbook> ApplicationSession::activeWorkbook() const
{
    const auto it = m_active.find(callingConnection());
    // The entry is weak, so a workbook already released yields null rather than a dangling book.
    return it == m_active.end() ? nullptr : it->second.lock();
}

std::shared_ptr<Workbook> ApplicationSession::openFileOf(quint64 connection, const QString &canonical) const
{
    for (const OpenBook &open : m_workbooks)
        if (open.connection == connection && !open.book->isNew()
            && QFileInfo(open.book->fullName()).canonicalFilePath() == canonical)
            return open.book;
    return nullptr;
}

bool ApplicationSession::heldForChangeByOther(quint64 connection, const QString &canonical) const
{
    for (const OpenBook &open : m_workbooks)
        if (open.connection != connection && !open.book->isNew() && !open.book->session()->isReadOnly()
            && QFileInfo(open.book->fullName()).canonicalFilePath() == canonical)
            return true;
    return false;
}

std::shared_ptr<Workbook> ApplicationSession::openWorkbook(const QString &fileName, bool readOnly, const ole::Variant &password)
{
    const quint64 caller = callingConnection();
    const QFileInfo info(fileName);
    // Empty when the file does not exist, which skips both the reuse and the lock check below.
    const QString canonical = info.canonicalFilePath();
    // The same file again: the application hands back the workbook it has open.
    if (!canonical.isEmpty()) {
        if (const auto book = openFileOf(caller, canonical)) {
            m_active[caller] = book;
            return book;
        }
    }
    if (info.exists()) {
        // The name clash is checked case-insensitively and only against the caller's own
        // workbooks, so another connection's same-named book does not block this open.
        for (const auto &book : workbooks())
            if (book->name().compare(info.fileName(), Qt::CaseInsensitive) == 0)
                raiseAppError(QStringLiteral("A document with the name '%1' is already open. You cannot open two "
                                             "documents with the same name, even if the documents are in different "
                                             "folders.")
                                  .arg(book->name()));
    }
    // Held for change by another connection, as by another instance: what that one has changed
    // and not saved is its own, so this one reads the file as it is on disk and may not write it.
    const bool lockedElsewhere = !canonical.isEmpty() && heldForChangeByOther(caller, canonical);
    // The workbook is read-only if the caller asked for it or another connection holds the file
    // for change.
    auto book = Workbook::create(weak_from_this(), info.absoluteFilePath(), info.fileName(), readOnly || lockedElsewhere);
    book->load(fileName, password);
    opened(book);
    return book;
}

std::shared_ptr<Workbook> ApplicationSession::addWorkbook()
{
    // Pre-increment makes the first new workbook Book1; the counter never goes down, so a closed
    // Book2 is not reused.
    const QString name = QStringLiteral("Book%1").arg(++m_newBooks);
    const QString folder = scratchFolder();
    if (folder.isEmpty())
        raiseAppError(QStringLiteral("Cannot create a new workbook: no private temporary folder"));
    const QString package = folder + QLatin1Char('/') + name + QStringLiteral(".xlsx");
    QString error;
    if (!writeNewWorkbook(package, &error))
        raiseAppError(error);
    // Created with no full name; the scratch package path is used only to load it.
    auto book = Workbook::create(weak_from_this(), QString(), name, false);
    book->load(package, ole::Variant());
    opened(book);
    return book;
}

void ApplicationSession::opened(const std::shared_ptr<Workbook> &book)
{
    const quint64 caller = callingConnection();
    // Example: caller 3 opens a book; it is appended with owner 3 and replaces whatever was active
    // for 3.
    m_workbooks.push_back({book, caller});
    m_active[caller] = book;
}

std::shared_ptr<WorkbookSession> ApplicationSession::activeSession() const
{
    const std::shared_ptr<Workbook> book = activeWorkbook();
    return book ? book->session() : nullptr;
}

std::vector<ApplicationSession::OpenBook>::const_iterator ApplicationSession::find(const WorkbookSession &session) const
{
    return std::find_if(m_workbooks.begin(), m_workbooks.end(),
                        [&session](const OpenBook &open) { return open.book->session().get() == &session; });
}

quint64 ApplicationSession::ownerOf(const WorkbookSession &session) const
{
    const auto it = find(session);
    // A workbook not in the list reports owner 0, the same as the in-process client's books.
    return it == m_workbooks.end() ? 0 : it->connection;
}

// A workbook is reached only through the connection that opened it, so its owner is the
// connection its activation is kept for.
void ApplicationSession::activate(const WorkbookSession &session)
{
    if (const auto it = find(session); it != m_workbooks.end())
        m_active[it->connection] = it->book;
}

bool ApplicationSession::isActive(const WorkbookSession &session) const
{
    // Looks up the owner's active entry, not the caller's, so the answer is the same for any
    // connection that asks.
    const auto it = m_active.find(ownerOf(session));
    const std::shared_ptr<Workbook> book = it == m_active.end() ? nullptr : it->second.lock();
    return book && book->session().get() == &session;
}

bool ApplicationSession::isOtherWorkbookNamed(const WorkbookSession &session, const QString &name) const
{
    const quint64 owner = ownerOf(session);
    for (const OpenBook &open : m_workbooks)
        if (open.connection == owner && open.book->session().get() != &session
            && open.book->name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void ApplicationSession::workbookClosed(const WorkbookSession &session)
{
    const auto it = find(session);
    if (it == m_workbooks.end())
        return;
    const quint64 owner = it->connection;
    // Must be read before the erase, because isActive finds the owner through the list.
    const bool wasActive = isActive(session);
    m_workbooks.erase(it);
    if (!wasActive)
        return;
    // The owner's previous workbook becomes its active one.
    m_active.erase(owner);
    // The reverse scan picks the owner's most recently opened remaining workbook; if none is left,
    // the owner has no active entry.
    for (auto open = m_workbooks.rbegin(); open != m_workbooks.rend(); ++open) {
        if (open->connection == owner) {
            m_active[owner] = open->book;
            break;
        }
    }
}

void ApplicationSession::closeAll()
{
    // close() calls back into workbookClosed, which edits the list.
    const auto books = m_workbooks;
    for (const OpenBook &open : books)
        open.book->close();
    // Both containers are emptied afterwards in any case, even for a workbook whose close() did
    // not call back.
    m_workbooks.clear();
    m_active.clear();
}

void ApplicationSession::closeWorkbooksOf(quint64 connection)
{
    // close() calls back into workbookClosed, which edits the list.
    const auto books = m_workbooks;
    for (const OpenBook &open : books)
        if (open.connection == connection)
            open.book->close();
    // workbookClosed may have moved the active entry to another of this connection's books;
    // erasing it here drops whatever remains.
    m_active.erase(connection);
}

std::vector<AddInEntry> &ApplicationSession::addIns()
{
    // Read once only: a missing or unreadable file leaves the list empty, and it is not retried.
    if (m_addInsRead)
        return m_addIns;
    m_addInsRead = true;
    QFile file(addInsFileName());
    if (!file.open(QIODevice::ReadOnly))
        return m_addIns;
    // [AddIn] sections in order, each with Name, FullName and Installed.
    AddInEntry *entry = nullptr;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Any bracketed line starts a new entry whatever the section is called; key lines before
        // the first section are ignored.
        if (line.startsWith(QLatin1Char('['))) {
            m_addIns.emplace_back();
            entry = &m_addIns.back();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!entry || eq < 0 || line.startsWith(QLatin1Char(';')))
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("name"))
            entry->name = value;
        else if (key == QLatin1String("fullname"))
            entry->fullName = value;
        else if (key == QLatin1String("installed"))
            entry->installed = value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    for (AddInEntry &e : m_addIns)
        if (e.name.isEmpty())
            e.name = QFileInfo(e.fullName).fileName();
    return m_addIns;
}

void ApplicationSession::saveAddIns()
{
    QString text = QStringLiteral("; add-ins of sheetserver: name, path and whether installed\n");
    // Sections are numbered AddIn1, AddIn2 and so on; the reader ignores the numbers and keeps
    // file order.
    int n = 0;
    for (const AddInEntry &e : m_addIns)
        text += QStringLiteral("\n[AddIn%1]\nName=%2\nFullName=%3\nInstalled=%4\n")
                    .arg(++n)
                    .arg(e.name, e.fullName, e.installed ? QStringLiteral("1") : QStringLiteral("0"));
    const QString name = addInsFileName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    // Written aside and renamed, so that a reader never sees half a list.
    const QString temporary = name + QStringLiteral(".tmp");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        raiseAppError(QStringLiteral("Cannot write %1").arg(name));
    file.write(text.toUtf8());
    file.close();
    // On POSIX, rename replaces an existing list in one step.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(name).constData()) != 0)
        raiseAppError(QStringLiteral("Cannot write %1").arg(name));
}

QString ApplicationSession::scratchFolder()
{
    if (m_scratch.isEmpty()) {
        // mkdtemp replaces the XXXXXX in place and creates a folder only this user may enter; on
        // failure m_scratch stays empty, the next call tries again, and addWorkbook raises an
        // error.
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/sheetserver-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            m_scratch = QFile::decodeName(pattern);
    }
    return m_scratch;
}

} // namespace sheet
