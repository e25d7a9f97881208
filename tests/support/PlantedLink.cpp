/*
 * Plants symbolic links with POSIX symlink for tests. makeLink builds one link of a given kind.
 * PlantedLink makes its target in a new temporary folder, fills it with kTargetBytes unless the
 * kind is Dangling, and then plants the link. targetUntouched later checks that the target is
 * still exactly what was planted.
 */
#include "support/PlantedLink.h"

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace testenv {

namespace {

// The exact bytes every non-dangling target is written with, and that targetUntouched compares
// against.
const QByteArray kTargetBytes = "root:x:0:0:root:/root:/bin/bash\n";

} // namespace

const char *linkKindName(LinkKind kind)
{
    switch (kind) {
    case LinkKind::Absolute:
        return "absolute link";
    case LinkKind::Relative:
        return "relative link";
    case LinkKind::Chain:
        return "chain of links";
    case LinkKind::Dangling:
        return "dangling link";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

bool makeLink(LinkKind kind, const QString &name, const QString &target)
{
    // symlink() keeps the text as given, so a relative one stays relative.
    const auto link = [](const QString &text, const QString &at) {
        return ::symlink(QFile::encodeName(text).constData(), QFile::encodeName(at).constData()) == 0;
    };
    const QString absolute = QFileInfo(target).absoluteFilePath();
    // The relative form is taken from the link's own folder. With a link at /w/book.xlsx and a
    // target at /o/target it is "../o/target".
    const QString relative = QDir(QFileInfo(name).absolutePath()).relativeFilePath(absolute);
    switch (kind) {
    case LinkKind::Absolute:
    // Dangling is written in the absolute form; its target is just never created.
    case LinkKind::Dangling:
        return link(absolute, name);
    case LinkKind::Relative:
        return link(relative, name);
    case LinkKind::Chain:
        // The middle link sits beside the target and holds only the target's file name, which
        // resolves against its own folder. The outer link then points at the middle one by
        // relative path. If the first link fails, the second is not attempted.
        return link(QFileInfo(target).fileName(), absolute + QStringLiteral(".middle-link"))
            && link(relative + QStringLiteral(".middle-link"), name);
    }
    return false;
}

PlantedLink::PlantedLink(LinkKind kind, const QString &name)
    : m_kind(kind), m_target(makeTempDir(QStringLiteral("outside")) + QStringLiteral("/target"))
{
    if (kind != LinkKind::Dangling)
        writeFile(m_target, kTargetBytes);
    m_planted = makeLink(kind, name, m_target);
}

bool PlantedLink::targetUntouched() const
{
    if (m_kind == LinkKind::Dangling)
        return !QFileInfo::exists(m_target) && !QFileInfo(m_target).isSymLink();
    // The content must match kTargetBytes exactly, so any write, truncation or append counts as
    // touched.
    return QFileInfo(m_target).isFile() && readFile(m_target) == kTargetBytes;
}

} // namespace testenv
