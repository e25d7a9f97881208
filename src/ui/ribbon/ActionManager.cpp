/*
 * Keeps a list of non-owning guarded pointers to actions. Adding refuses duplicates and null.
 * Reading skips any action that has since been destroyed.
 */
#include "ui/ribbon/ActionManager.h"

#include <QAction>

TActionManager::TActionManager(QObject *parent) : QObject(parent) {}

TActionManager::~TActionManager() = default;

void TActionManager::addAction(QAction *action)
{
    // The duplicate check runs against the live actions only, so a destroyed entry's slot never
    // blocks anything.
    if (action && !actions().contains(action))
        m_actions.append(action);
}

QList<QAction *> TActionManager::actions() const
{
    QList<QAction *> result;
    result.reserve(m_actions.size());
    // A QPointer turns null when its action is deleted. Such entries stay in m_actions but are
    // left out here, so ActionCount counts only living actions.
    for (const QPointer<QAction> &a : m_actions)
        if (a)
            result.append(a.data());
    return result;
}
