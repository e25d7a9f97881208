#pragma once
// Process-wide state of SharePoint document access. Not part of the API.
//
// Made at first use and freed at program end in reverse order of the members, which are
// declared in the order the module sets them up: the lock, the list of live clients, the two
// caches of the Lists service, the list of addresses whose lengths passed, and the table of
// signed-in paths. Everything here is read and changed only under `lock`, which is never held
// during a network call or a dialog.

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

class TSharePoint;

namespace sharepoint {

struct Connection
{
    QString path; // the UNC path as signed in
    QString user;
};

struct Module
{
    QMutex lock;
    QList<TSharePoint *> instances;  // not owned
    QMap<QString, QString> listUrlCache; // upper-cased folder address -> Lists endpoint
    QHash<QString, bool> checkoutCache; // upper-cased site address -> library requires check-out
    QSet<QString> checkedAddresses;  // upper-cased host + path + document
    QHash<QString, Connection> connections; // upper-cased UNC path -> sign-in
};

Module &module();

} // namespace sharepoint
