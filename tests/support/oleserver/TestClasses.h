#pragma once
// Test classes served by the oleserver test executable: a class-registry file in the test's
// private folder, named by ZANDREL_AUTOMATION_CLASSES. Include from a test binary (it needs
// ZANDREL_BIN_DIR, which every test binary gets).

#include "support/TestEnv.h"

#include <QByteArray>
#include <QString>

namespace oletest {

// Ends when its last client disconnects.
inline const QString ProgId = QStringLiteral("ZandrelTest.Application");
// A versioned ProgID of the same class.
inline const QString VersionedProgId = QStringLiteral("ZandrelTest.Application.2");
inline const QString ClassName = QStringLiteral("ZandrelTest.Application.2");
// Started as a user would: stays when its clients go (ends on Quit).
inline const QString KeepAliveProgId = QStringLiteral("ZandrelTest.KeepAlive");
// Registered, but its server cannot be started.
inline const QString BrokenProgId = QStringLiteral("ZandrelTest.Broken");

inline QString serverPath()
{
    return QStringLiteral(ZANDREL_BIN_DIR "/oleserver");
}

// Writes the registry file (once per binary) and points the layer at it.
inline void installTestClasses()
{
    const QString file = testenv::root() + QStringLiteral("/automation-test.ini");
    const QByteArray server = serverPath().toUtf8();
    testenv::writeFile(file, "; classes of the automation tests\n"
                             "[ZandrelTest.Application]\nclass=ZandrelTest.Application.2\nserver=" + server + "\n\n"
                             "[zandreltest.application.2]\nclass=ZandrelTest.Application.2\nserver=" + server + "\n\n"
                             "[ZandrelTest.KeepAlive]\nclass=ZandrelTest.KeepAlive\nserver=" + server
                                 + "\nargs=--keep-alive\n\n"
                             "[ZandrelTest.Broken]\nclass=ZandrelTest.Broken\nserver=/nonexistent/zandrel-server\n");
    qputenv("ZANDREL_AUTOMATION_CLASSES", file.toUtf8());
}

} // namespace oletest
