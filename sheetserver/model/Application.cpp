#include "sheetserver/model/Application.h"

#include "platform/ole/OleErrors.h"
#include "sheetserver/model/AddIns.h"
#include "sheetserver/model/ErrorCheckingOptions.h"
#include "sheetserver/model/Errors.h"
#include "sheetserver/model/NewWorkbook.h"
#include "sheetserver/model/Range.h"
#include "sheetserver/model/ReplaceFormat.h"
#include "sheetserver/model/TestHooks.h"
#include "sheetserver/model/Workbook.h"
#include "sheetserver/model/Workbooks.h"
#include "sheetserver/model/Worksheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sheet {

namespace {

constexpr const char *kVersion = "16.0";

using Table = ole::MemberTable<Application>;

// A Boolean state member with get and put.
void addFlag(Table &table, const char *name, bool Application::State::*field)
{
    table.get(QString::fromLatin1(name), {}, [field](Application &a, const ole::Arguments &) { return ole::Variant(a.state().*field); })
        .put(QString::fromLatin1(name), {}, [field](Application &a, const ole::Arguments &, const ole::Variant &v) {
            a.state().*field = v.toBool();
        });
}

const Table &members()
{
    static const Table table = [] {
        Table t;
        t.get(QStringLiteral("Version"), {}, [](Application &a, const ole::Arguments &) { return ole::Variant(a.version()); });
        t.get(QStringLiteral("Visible"), {}, [](Application &a, const ole::Arguments &) { return ole::Variant(a.state().visible); });
        addFlag(t, "DisplayAlerts", &Application::State::displayAlerts);
        addFlag(t, "ScreenUpdating", &Application::State::screenUpdating);
        addFlag(t, "EnableEvents", &Application::State::enableEvents);
        addFlag(t, "EnableAutoRecover", &Application::State::enableAutoRecover);
        addFlag(t, "AskToUpdateLinks", &Application::State::askToUpdateLinks);
        addFlag(t, "CalculateBeforeSave", &Application::State::calculateBeforeSave);
        t.get(QStringLiteral("AutomationSecurity"), {},
              [](Application &a, const ole::Arguments &) { return ole::Variant(a.state().automationSecurity); })
            .put(QStringLiteral("AutomationSecurity"), {}, [](Application &a, const ole::Arguments &, const ole::Variant &v) {
                const int level = v.toInt();
                if (level < 1 || level > 3)
                    ole::raiseSysError(ole::hr::InvalidArg);
                a.state().automationSecurity = level;
            });
        t.get(QStringLiteral("ApplicationSecurity"), {},
              [](Application &a, const ole::Arguments &) { return ole::Variant(a.state().applicationSecurity); })
            .put(QStringLiteral("ApplicationSecurity"), {}, [](Application &a, const ole::Arguments &, const ole::Variant &v) {
                a.state().applicationSecurity = v.toInt();
            });
        t.get(QStringLiteral("Calculation"), {}, [](Application &a, const ole::Arguments &) { return ole::Variant(a.state().calculation); })
            .put(QStringLiteral("Calculation"), {}, [](Application &a, const ole::Arguments &, const ole::Variant &v) {
                const int mode = v.toInt();
                // automatic, manual, semiautomatic
                if (mode != -4105 && mode != -4135 && mode != 2)
                    raiseAppError(QStringLiteral("Unable to set the Calculation property of the Application class"));
                a.state().calculation = mode;
            });
        t.get(QStringLiteral("ErrorCheckingOptions"), {}, [](Application &a, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<ErrorCheckingOptions>(
                std::static_pointer_cast<Application>(a.shared_from_this()))));
        });
        t.get(QStringLiteral("Workbooks"), {}, [](Application &a, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(
                std::make_shared<Workbooks>(std::static_pointer_cast<Application>(a.shared_from_this()))));
        });
        t.get(QStringLiteral("AddIns"), {}, [](Application &a, const ole::Arguments &) {
            return ole::Variant(
                ole::DispatchPtr(std::make_shared<AddIns>(std::static_pointer_cast<Application>(a.shared_from_this()))));
        });
        t.get(QStringLiteral("ActiveWorkbook"), {}, [](Application &a, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(a.activeWorkbook()));
        });
        t.get(QStringLiteral("ActiveSheet"), {}, [](Application &a, const ole::Arguments &) {
            const std::shared_ptr<WorkbookSession> book = a.activeSession();
            if (!book || book->sheetCount() == 0)
                return ole::Variant::nothing();
            return ole::Variant(ole::DispatchPtr(std::make_shared<Worksheet>(book, book->activeSheet())));
        });
        t.get(QStringLiteral("ActiveCell"), {}, [](Application &a, const ole::Arguments &) {
            const std::shared_ptr<WorkbookSession> book = a.activeSession();
            if (!book || !book->isWorksheet(book->activeSheet()))
                return ole::Variant::nothing();
            const ooxml::CellRef cell = book->selection(book->activeSheet()).activeCell;
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(book, book->activeSheet(), ooxml::CellRange{cell, cell})));
        });
        t.get(QStringLiteral("Selection"), {}, [](Application &a, const ole::Arguments &) {
            const std::shared_ptr<WorkbookSession> book = a.activeSession();
            if (!book || !book->isWorksheet(book->activeSheet()))
                return ole::Variant::nothing();
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(book, book->activeSheet(), book->selection(book->activeSheet()).areas)));
        });
        // Cells with arguments reaches Range.Item of the active sheet (the default member).
        t.get(QStringLiteral("Cells"), {}, [](Application &a, const ole::Arguments &) {
            const std::shared_ptr<WorkbookSession> book = a.activeSession();
            if (!book || !book->isWorksheet(book->activeSheet()))
                raiseAppError(QStringLiteral("Method 'Cells' of object '_Global' failed"));
            const ooxml::CellRange all{{1, 1}, {ooxml::CellRef::MaxRow, ooxml::CellRef::MaxColumn}};
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(book, book->activeSheet(), all)));
        });
        QStringList unionParameters;
        for (int i = 1; i <= 30; ++i)
            unionParameters.append(QStringLiteral("Arg%1").arg(i));
        t.method(QStringLiteral("Union"), unionParameters, [](Application &, const ole::Arguments &a) {
            const QString failure = QStringLiteral("Method 'Union' of object '_Application' failed");
            const Range *first = nullptr;
            Areas areas;
            for (qsizetype i = 0; i < a.count(); ++i) {
                if (!a.has(i))
                    continue;
                const auto *range = a[i].type() == ole::Variant::Type::Dispatch ? dynamic_cast<const Range *>(a[i].toDispatch().get()) : nullptr;
                // Every part must be a range of one and the same sheet.
                if (!range || (first && (range->session() != first->session() || range->sheetPosition() != first->sheetPosition())))
                    raiseAppError(failure);
                if (!first)
                    first = range;
                areas.insert(areas.end(), range->areas().begin(), range->areas().end());
            }
            if (!first || !a.has(0) || !a.has(1))
                raiseAppError(failure);
            return ole::Variant(ole::DispatchPtr(std::make_shared<Range>(first->session(), first->sheetPosition(), unionAreas(areas))));
        });
        t.get(QStringLiteral("ReplaceFormat"), {}, [](Application &a, const ole::Arguments &) {
            return ole::Variant(ole::DispatchPtr(std::make_shared<CellFormat>(std::static_pointer_cast<Application>(a.shared_from_this()))));
        });
        // A headless server has no window to bring forward.
        t.method(QStringLiteral("Activate"), {}, [](Application &, const ole::Arguments &) { return ole::Variant(); });
        t.method(QStringLiteral("Quit"), {}, [](Application &a, const ole::Arguments &) {
            if (!a.host().quit || a.host().quit())
                a.closeAll();
            return ole::Variant();
        });
        t.put(QStringLiteral("Visible"), {}, [](Application &a, const ole::Arguments &, const ole::Variant &v) {
            a.state().visible = v.toBool();
            if (a.host().visibleChanged)
                a.host().visibleChanged(a.state().visible);
        });
        return t;
    }();
    return table;
}

} // namespace

QString addInsFileName()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/zandrel/sheetserver-addins.ini");
}

Application::Application(ApplicationHost host) : m_host(std::move(host)) {}

Application::~Application()
{
    closeAll();
    if (!m_scratch.isEmpty())
        QDir(m_scratch).removeRecursively();
}

ole::Variant Application::dispatch(const ole::Invocation &invocation)
{
    return members().invoke(*this, invocation);
}

QString Application::version() const
{
    if (const TestHooks *hooks = TestHooks::active(); hooks && !hooks->version().isEmpty())
        return hooks->version();
    return QString::fromLatin1(kVersion);
}

void Application::activate(const std::shared_ptr<Workbook> &workbook)
{
    m_active = workbook;
}

std::shared_ptr<Workbook> Application::openWorkbook(const QString &fileName, bool readOnly, const ole::Variant &password)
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
    auto book = Workbook::create(std::static_pointer_cast<Application>(shared_from_this()), absolute,
                                           info.fileName(), readOnly);
    book->load(fileName, password);
    m_workbooks.push_back(book);
    activate(book);
    return book;
}

std::shared_ptr<Workbook> Application::addWorkbook()
{
    const QString name = QStringLiteral("Book%1").arg(++m_newBooks);
    const QString folder = scratchFolder();
    if (folder.isEmpty())
        raiseAppError(QStringLiteral("Cannot create a new workbook: no private temporary folder"));
    const QString package = folder + QLatin1Char('/') + name + QStringLiteral(".xlsx");
    QString error;
    if (!writeNewWorkbook(package, &error))
        raiseAppError(error);
    auto book = Workbook::create(std::static_pointer_cast<Application>(shared_from_this()), QString(), name, false);
    book->load(package, ole::Variant());
    m_workbooks.push_back(book);
    activate(book);
    return book;
}

std::shared_ptr<WorkbookSession> Application::activeSession() const
{
    const std::shared_ptr<Workbook> book = m_active.lock();
    return book ? book->session() : nullptr;
}

void Application::activate(const WorkbookSession &session)
{
    for (const auto &book : m_workbooks)
        if (book->session().get() == &session)
            m_active = book;
}

bool Application::isActive(const WorkbookSession &session) const
{
    const std::shared_ptr<Workbook> book = m_active.lock();
    return book && book->session().get() == &session;
}

bool Application::isOtherWorkbookNamed(const WorkbookSession &session, const QString &name) const
{
    for (const auto &book : m_workbooks)
        if (book->session().get() != &session && book->name().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void Application::workbookClosed(const WorkbookSession &session)
{
    const auto it = std::find_if(m_workbooks.begin(), m_workbooks.end(),
                                 [&session](const auto &b) { return b->session().get() == &session; });
    if (it == m_workbooks.end())
        return;
    const bool wasActive = isActive(session);
    m_workbooks.erase(it);
    if (wasActive)
        m_active = m_workbooks.empty() ? std::weak_ptr<Workbook>() : std::weak_ptr<Workbook>(m_workbooks.back());
}

void Application::closeAll()
{
    // close() calls back into workbookClosed, which edits the list.
    const auto books = m_workbooks;
    for (const auto &book : books)
        book->close();
    m_workbooks.clear();
    m_active.reset();
}

std::vector<AddInEntry> &Application::addIns()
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

void Application::saveAddIns()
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

QString Application::scratchFolder()
{
    if (m_scratch.isEmpty()) {
        QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/sheetserver-XXXXXX"));
        if (::mkdtemp(pattern.data()))
            m_scratch = QFile::decodeName(pattern);
    }
    return m_scratch;
}

} // namespace sheet
