#pragma once
// Which server answers a ProgID. INI files are read in this order, the first that names the
// ProgID wins: the file in $ZANDREL_AUTOMATION_CLASSES, $XDG_CONFIG_HOME/zandrel/automation.ini,
// then the built-in entries that map "Excel.Application" and "Excel.Application.8" to class
// "Excel.Application.16" served by the sheetserver beside the running executable.
//
//     [ProgID]
//     class=CLASS          ; versioned ProgIDs share one class (default: the ProgID)
//     server=/abs/path     ; the server executable
//     args=--test-hooks F  ; extra arguments, split like a shell command line
//     timeout=30           ; seconds a server of the class has to answer a new connection's
//                          ; hello (while it starts, or while it is busy); default 30

#include <QString>
#include <QStringList>

#include <optional>

namespace ole {

struct ClassEntry
{
    QString progId;
    QString className;
    QString server;
    QStringList args;
    // How long a server of the class may take to answer a hello before it is given up on.
    int answerTimeoutMs = DefaultAnswerTimeoutMs;

    static constexpr int DefaultAnswerTimeoutMs = 30000;
};

// Empty when no file names the ProgID (names compare without case).
std::optional<ClassEntry> findClass(const QString &progId);

} // namespace ole
