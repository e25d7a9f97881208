#include "sheetserver/model/CodeProject.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/PartName.h"

#include "platform/rtl/Exceptions.h"

namespace sheet {

namespace {

// The code editor's own errors (run-time error numbers in the application's facility).
constexpr HRESULT kSubscriptOutOfRange = HRESULT(0x800A0009);
constexpr HRESULT kProjectProtected = HRESULT(0x800AC471); // error 50289

// A worksheet's code name: its sheetPr's codeName, else "Sheet" and its number among the
// worksheets, as the application names the modules of sheets that never had one.
QString sheetCodeName(WorkbookSession &book, int position, int number)
{
    try {
        const std::string codeName = book.sheetPart(position).codeName();
        if (!codeName.empty())
            return QString::fromStdString(codeName);
    } catch (const Exception &) {
        // A sheet that cannot be read keeps the default name.
    }
    return QStringLiteral("Sheet%1").arg(number);
}

} // namespace

CodeProject::CodeProject(const std::shared_ptr<WorkbookSession> &book) : m_session(*book)
{
    ooxml::SpreadsheetDocument &doc = book->document();
    ooxml::Relationships &rels = doc.document().relationships(doc.workbookPartName());
    const auto rel = rels.firstOfType("vbaProject");
    if (rel && !rel->part.empty() && doc.document().package().contains(ooxml::partname::toEntry(rel->part))) {
        m_entry = ooxml::partname::toEntry(rel->part);
        m_project = book->codeProject().get(m_entry);
        if (!m_project) {
            const ooxml::Package &package = doc.document().package();
            const QString partName = QString::fromStdString(m_entry);
            // The size the archive declares bounds what inflating it makes, so a project past the
            // bounds is refused before it costs anything.
            ooxml::Result r = ooxml::CompoundFile::checkFileSize(package.size(m_entry), ooxml::VbaProject::bounds(), partName);
            std::string bytes;
            if (r)
                r = package.read(m_entry, bytes);
            auto project = std::make_shared<ooxml::VbaProject>();
            if (r)
                r = project->read(QByteArrayView(bytes.data(), qsizetype(bytes.size())), partName);
            if (!r)
                raiseAppError(QStringLiteral("The code project of this workbook cannot be read: %1").arg(r.message()));
            m_project = project;
            book->codeProject().keep(m_entry, project);
        }
        m_encoding = platform::TextEncoding::fromCodePage(m_project->codePage());
        const auto &modules = m_project->modules();
        for (std::size_t i = 0; i < modules.size(); ++i)
            m_components.push_back({modules[i].name.isEmpty() ? decode(modules[i].nameBytes) : modules[i].name,
                                    modules[i].type, int(i)});
        return;
    }

    // No code: the document modules the application shows for the workbook and its worksheets.
    m_components.push_back({QString::fromStdString(doc.workbook().codeName()), ooxml::VbaProject::Document, -1});
    int n = 0;
    for (int position : book->worksheetPositions())
        m_components.push_back({sheetCodeName(*book, position, ++n), ooxml::VbaProject::Document, -1});
}

QString CodeProject::decode(const QByteArray &bytes) const
{
    try {
        return m_encoding.decode(bytes);
    } catch (const Exception &) {
        // A code page this system cannot convert: the bytes as Latin-1 rather than nothing.
        return QString::fromLatin1(bytes);
    }
}

QString CodeProject::name() const
{
    return m_project ? decode(m_project->nameBytes()) : QStringLiteral("VBAProject");
}

bool CodeProject::unlock(const QString &password)
{
    if (!isLocked())
        return true;
    QByteArray bytes;
    try {
        bytes = m_encoding.encode(password);
    } catch (const Exception &) {
        return false; // a password the project's code page cannot write is not its password
    }
    return m_project->unlock(bytes);
}

void CodeProject::checkUnlocked() const
{
    if (isLocked())
        raiseAppError(QStringLiteral("Can't perform operation since the project is protected."), kProjectProtected);
}

const CodeProject::Component *CodeProject::componentNamed(const QString &name) const
{
    for (const Component &c : m_components)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const CodeProject::Component &CodeProject::component(const ole::Variant &index) const
{
    const Component *found = nullptr;
    if (index.type() == ole::Variant::Type::String) {
        found = componentNamed(index.toString());
    } else {
        const int i = index.toInt();
        if (i >= 1 && std::size_t(i) <= m_components.size())
            found = &m_components[std::size_t(i) - 1];
    }
    if (!found)
        raiseAppError(QStringLiteral("Subscript out of range"), kSubscriptOutOfRange);
    return *found;
}

QString CodeProject::source(const Component &component) const
{
    if (component.module < 0)
        return QString();
    const std::optional<QByteArray> bytes = m_project->source(component.module);
    if (!bytes)
        raiseAppError(QStringLiteral("The code of module %1 cannot be read.").arg(component.name));
    return decode(*bytes);
}

void CodeProject::setSource(const Component &component, const QString &source)
{
    if (component.module < 0)
        raiseAppError(QStringLiteral("This workbook cannot hold code: its file format is macro-free. "
                                     "Save it as a macro-enabled workbook first."));
    m_project->setSource(component.module, m_encoding.encode(source));
    const QByteArray bytes = m_project->write();
    m_session.document().document().package().write(m_entry, std::string(bytes.constData(), std::size_t(bytes.size())));
    m_session.markChanged();
}

} // namespace sheet
