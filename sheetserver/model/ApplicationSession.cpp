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
    closeAll();
    if (!m_scratch.isEmpty())
        QDir(m_scratch).removeRecursively();
}

QString addInsFileName()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/zandrel/sheetserver-addins.ini");
}

void ApplicationSession::activate(const std::shared_ptr<Workbook> &workbook)
{
    m_active = workbook;
}

std::shared_ptr<Workbook> ApplicationSession::openWorkbook(const QString &fileName, bool readOnly, const ole::Variant &password)
{
    const QFileInfo info(fileName);
    const QString absolute = info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    for (const auto &book : m_workbooks) {
        if (book->isNew())
            continue;
        // The same file again: the application hands back the workbook it has open.
        if (!canonical.isEmpty() && QFileInfo(book->fullName()).canonicalFilePath() == canonical) {
            activate(book);
            return book;
        }
    }
    for (const auto &book : m_workbooks) {
        if (book->name().compare(info.fileName(), Qt::CaseInsensitive) == 0 && info.exists())
            raiseAppError(QStringLiteral("A document with the name '%1' is already open. You cannot open two documents "
                                         "with the same name, even if the documents are in different folders.")
                              .arg(book->name()));
    }
    auto book = Workbook::create(weak_from_this(), absolute,
                                           info.fileName(), readOnly);
    book->load(fileName, password);
    opened(book);
    return book;
}

std::shared_ptr<Workbook> ApplicationSession::addWorkbook()
{
    const QString name = QStringLiteral("Book%1").arg(++m_newBooks);
    const QString folder = scratchFolder();
    if (folder.isEmpty())
        raiseAppError(QStringLiteral("Cannot create a new workbook: no private temporary folder"));
    const QString package = folder + QLatin1Char('/') + name + QStringLiteral(".xlsx");
    QString error;
    if (!writeNewWorkbook(package, &error))
        raiseAppError(error);
    auto book = Workbook::create(weak_from_this(), QString(), name, false);
    book->load(package, ole::Variant());
    opened(book);
    return book;
}

void ApplicationSession::opened(const std::shared_ptr<Workbook> &book)
{
    m_workbooks.push_back(book);
    m_openedBy[book.get()] = m_connection ? m_connection() : 0;
    activate(book);
}

std::shared_ptr<WorkbookSession> ApplicationSession::activeSession() const
{
    const std::shared_ptr<Workbook> book = m_active.lock();
    return book ? book->session() : nullptr;
}

void ApplicationSession::activate(const WorkbookSession &session)
{
    for (const auto &book : m_workbooks)
        if (book->session().get() == &session)
            m_active = book;
}

bool ApplicationSession::isActive(const WorkbookSession &session) const
{
    const std::shared_ptr<Workbook> book = m_active.lock();
    return book && book->session().get() == &session;
}

bool ApplicationSession::isOtherWorkbookNamed(const WorkbookSession &session, const QString &name) const
{
    for (const auto &book : m_workbooks)
        if (book->session().get() != &session && book->name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void ApplicationSession::workbookClosed(const WorkbookSession &session)
{
    const auto it = std::find_if(m_workbooks.begin(), m_workbooks.end(),
                                 [&session](const auto &b) { return b->session().get() == &session; });
    if (it == m_workbooks.end())
        return;
    const bool wasActive = isActive(session);
    m_openedBy.erase(it->get());
    m_workbooks.erase(it);
    if (wasActive)
        m_active = m_workbooks.empty() ? std::weak_ptr<Workbook>() : std::weak_ptr<Workbook>(m_workbooks.back());
}

void ApplicationSession::closeAll()
{
    // close() calls back into workbookClosed, which edits the list.
    const auto books = m_workbooks;
    for (const auto &book : books)
        book->close();
    m_workbooks.clear();
    m_openedBy.clear();
    m_active.reset();
}

void ApplicationSession::closeWorkbooksOf(quint64 connection)
{
    // close() calls back into workbookClosed, which edits the list.
    const auto books = m_workbooks;
    for (const auto &book : books) {
        const auto owner = m_openedBy.find(book.get());
        if (owner != m_openedBy.end() && owner->second == connection)
            book->close();
    }
}

std::vector<AddInEntry> &ApplicationSession::addIns()
{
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
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(name).constData()) != 0)
        raiseAppError(QStringLiteral("Cannot write %1").arg(name));
}

QString ApplicationSession::scratchFolder()
{
    if (m_scratch.isEmpty()) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/sheetserver-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            m_scratch = QFile::decodeName(pattern);
    }
    return m_scratch;
}

} // namespace sheet
