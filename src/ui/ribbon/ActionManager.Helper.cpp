/*
 * Scans the manager's live actions in insertion order and returns the first one whose objectName
 * matches case-insensitively. A null manager yields null.
 */
#include "ui/ribbon/ActionManager.Helper.h"

#include "ui/ribbon/ActionManager.h"

#include <QAction>

QAction *FindActionByName(const TActionManager *actionList, const QString &name)
{
    if (!actionList)
        return nullptr;
    for (QAction *action : actionList->actions())
        if (action->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return action;
    return nullptr;
}
