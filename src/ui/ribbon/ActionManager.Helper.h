#pragma once
// Finding an action of an action list by its name.

#include <QString>

class QAction;
class TActionManager;

// The first action of the list whose name equals `name` without regard to letter case; two
// empty names count as equal. Null when there is none (or no list).
QAction *FindActionByName(const TActionManager *actionList, const QString &name);
