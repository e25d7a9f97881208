#include "sheetserver/model/LinkSources.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/WorkbookSession.h"
#include "sheetserver/ooxml/ExternalLinks.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace sheet {

namespace {

constexpr int WorkbookLinks = 1;
constexpr int OleLinks = 2;

// How a target is written, so that a changed one is written the same way.
struct TargetForm
{
    bool fileUri = false;  // "file:///..."
    bool relative = false; // to the workbook's folder
    bool escaped = false;  // with %-escapes
};

bool isWindowsAbsolute(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return path.startsWith(QLatin1String("\\\\")) || drive.match(path).hasMatch();
}

bool hasScheme(const QString &target)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+://"));
    return scheme.match(target).hasMatch();
}

// The path a relationship target names, as the application shows it.
QString displayPath(const QString &bookFolder, const std::string &target, TargetForm *form = nullptr)
{
    TargetForm f;
    QString t = QString::fromStdString(target);
    static const QRegularExpression escape(QStringLiteral("%[0-9A-Fa-f]{2}"));
    if (escape.match(t).hasMatch()) {
        f.escaped = true;
        t = QUrl::fromPercentEncoding(t.toUtf8());
    }
    if (t.startsWith(QLatin1String("file:///"), Qt::CaseInsensitive)) {
        f.fileUri = true;
        const QString rest = t.mid(8);
        t = isWindowsAbsolute(rest) ? rest : QLatin1Char('/') + rest;
    } else if (t.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        f.fileUri = true;
        t = QStringLiteral("//") + t.mid(7);
    } else if (!t.startsWith(QLatin1Char('/')) && !isWindowsAbsolute(t) && !hasScheme(t)) {
        f.relative = true;
        if (!bookFolder.isEmpty())
            t = QDir::cleanPath(bookFolder + QLatin1Char('/') + QString(t).replace(QLatin1Char('\\'), QLatin1Char('/')));
    }
    if (form)
        *form = f;
    return t;
}

// The target that names path, written as the old target was: a relative target stays relative
// to the workbook's folder, a file URI stays one.
std::string targetFor(const QString &bookFolder, const QString &path, const TargetForm &old)
{
    QString target = path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    if (!absolute && !isWindowsAbsolute(path) && !hasScheme(path)) {
        // A relative new name is taken from the workbook's folder, as the old one was.
        if (!old.relative && !bookFolder.isEmpty())
            target = QDir::cleanPath(bookFolder + QLatin1Char('/') + path);
    } else if (old.relative && absolute && !bookFolder.isEmpty()) {
        target = QDir(bookFolder).relativeFilePath(path);
    } else if (old.fileUri && (absolute || isWindowsAbsolute(path))) {
        // "/srv/a" -> "file:///srv/a", "//host/share/a" -> "file://host/share/a", "C:\a" -> "file:///C:\a"
        target = (path.startsWith(QLatin1String("//")) ? QStringLiteral("file:") : absolute ? QStringLiteral("file://") : QStringLiteral("file:///"))
                 + path;
    }
    if (old.escaped)
        return QUrl::toPercentEncoding(target, "/:\\").toStdString();
    return target.toStdString();
}

// One shown source: the link it belongs to and, for OLE and DDE links, the item.
struct Source
{
    QString text;
    const ooxml::ExternalLink *link;
    QString item;
};

std::vector<Source> sourcesOf(const QString &bookFolder, const std::vector<ooxml::ExternalLink> &links, int type)
{
    std::vector<Source> sources;
    for (const ooxml::ExternalLink &link : links) {
        if (link.kind == ooxml::ExternalLink::Kind::Book) {
            if (type == WorkbookLinks)
                sources.push_back({displayPath(bookFolder, link.target), &link, QString()});
            continue;
        }
        if (type != OleLinks)
            continue;
        const QString document = link.kind == ooxml::ExternalLink::Kind::Ole ? displayPath(bookFolder, link.target) : QString::fromStdString(link.target);
        const QString head = QString::fromStdString(link.server) + QLatin1Char('|') + document;
        if (link.items.empty())
            sources.push_back({head, &link, QString()});
        for (const std::string &item : link.items)
            sources.push_back({head + QLatin1Char('!') + QString::fromStdString(item), &link, QString::fromStdString(item)});
    }
    return sources;
}

int linkType(const ole::Variant &type)
{
    return type.isMissing() || type.isEmptyNullOrNothing() ? WorkbookLinks : type.toInt();
}

} // namespace

ole::Variant linkSources(WorkbookSession &book, const ole::Variant &type)
{
    const std::vector<ooxml::ExternalLink> links = ooxml::ExternalLinks(book.document()).links();
    ole::VariantList texts;
    for (const Source &s : sourcesOf(book.path(), links, linkType(type)))
        texts.append(ole::Variant(s.text));
    if (texts.isEmpty())
        return ole::Variant();
    return ole::Variant::array(texts, 1);
}

void changeLink(WorkbookSession &book, const QString &name, const QString &newName, const ole::Variant &type)
{
    requireStorableText(newName, QStringLiteral("The link to '%1'").arg(name));
    const int t = linkType(type);
    ooxml::ExternalLinks external(book.document());
    const std::vector<ooxml::ExternalLink> links = external.links();
    const QString folder = book.path();
    bool found = false, changed = false;
    const std::vector<Source> sources = sourcesOf(folder, links, t);
    for (const Source &s : sources) {
        if (s.text.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        found = true;
        const ooxml::ExternalLink &link = *s.link;
        if (link.kind == ooxml::ExternalLink::Kind::Book) {
            TargetForm form;
            displayPath(folder, link.target, &form);
            changed |= external.setTarget(link, targetFor(folder, newName, form));
            continue;
        }
        // "Server|Document!Item": the item follows the last "!" when the link has items.
        const qsizetype bar = newName.indexOf(QLatin1Char('|'));
        if (bar <= 0)
            raiseAppError(QStringLiteral("ChangeLink method of Workbook class failed"));
        QString document = newName.mid(bar + 1), item;
        if (!s.item.isEmpty()) {
            const qsizetype bang = document.lastIndexOf(QLatin1Char('!'));
            if (bang < 0)
                raiseAppError(QStringLiteral("ChangeLink method of Workbook class failed"));
            item = document.mid(bang + 1);
            document.truncate(bang);
        }
        changed |= external.setServer(link, newName.left(bar).toStdString());
        if (link.kind == ooxml::ExternalLink::Kind::Ole) {
            TargetForm form;
            if (displayPath(folder, link.target, &form) != document)
                changed |= external.setTarget(link, targetFor(folder, document, form));
        } else {
            changed |= external.setTarget(link, document.toStdString());
        }
        if (!s.item.isEmpty())
            changed |= external.renameItem(link, s.item.toStdString(), item.toStdString());
    }
    // The items of one OLE or DDE link share its document, and several link parts may name one
    // book: changing one source can change the others with it. A later call for such a source
    // finds it under its new name already, and has nothing left to do.
    const auto alreadyThere = [&] {
        return std::any_of(sources.begin(), sources.end(),
                           [&](const Source &s) { return s.text.compare(newName, Qt::CaseInsensitive) == 0; });
    };
    if (!found && !alreadyThere())
        raiseAppError(QStringLiteral("ChangeLink method of Workbook class failed"));
    if (changed)
        book.markChanged();
}

} // namespace sheet
