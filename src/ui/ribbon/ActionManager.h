#pragma once
// The list of a window's commands that menus, buttons and the ribbon share. An action's
// objectName is its name: the ribbon finds the action that serves a command by that name.
// The list keeps its actions in the order they were added and does not own them (the window
// that made them does).

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;

class TActionManager : public QObject
{
    Q_OBJECT
public:
    explicit TActionManager(QObject *parent = nullptr);
    ~TActionManager() override;

    void addAction(QAction *action);
    // The actions still alive, in the order they were added.
    QList<QAction *> actions() const;
    int ActionCount() const { return int(actions().size()); }

private:
    QList<QPointer<QAction>> m_actions;
};
