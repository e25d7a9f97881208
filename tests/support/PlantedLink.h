#pragma once
// Symbolic links planted at a file's name, for tests that the program never writes through one.

#include <QByteArray>
#include <QString>

namespace testenv {

// The shapes such a link can take: written as an absolute path, as a relative one, through a
// second link, and to a file that does not exist.
enum class LinkKind { Absolute, Relative, Chain, Dangling };
inline constexpr LinkKind kLinkKinds[] = {LinkKind::Absolute, LinkKind::Relative, LinkKind::Chain, LinkKind::Dangling};
const char *linkKindName(LinkKind kind);

// Puts a link of that kind at `name` that ends at `target` (the caller makes the target, or,
// for Dangling, leaves it absent); a chain's middle link lies beside the target. False when the
// system refused.
bool makeLink(LinkKind kind, const QString &name, const QString &target);

// A link of one kind at `name` to a file in a new folder of its own, which holds known bytes
// (for Dangling, does not exist).
class PlantedLink
{
public:
    PlantedLink(LinkKind kind, const QString &name);

    bool planted() const { return m_planted; }
    QString target() const { return m_target; }
    // The target is exactly as planted: the same bytes, or still absent.
    bool targetUntouched() const;

private:
    LinkKind m_kind;
    QString m_target;
    bool m_planted = false;
};

} // namespace testenv
