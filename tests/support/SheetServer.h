#pragma once
// The spreadsheet application of the tests: "Excel.Application" (and its versioned
// ProgIDs) registered to the sheetserver built beside the tests, through a class-registry
// file in the binary's private folder. Include from a test binary whose CMakeLists makes
// sheetserver a dependency.

#include "support/TestEnv.h"

#include <QByteArray>
#include <QString>

namespace sheettest {

inline QString serverPath()
{
    return QStringLiteral(ZANDREL_BIN_DIR "/sheetserver");
}

// Registers the server; `args` are extra server arguments (such as "--test-hooks FILE" or
// "--keep-alive"), `extraEntries` more registry sections. Returns the registry file.
inline QString installSheetServer(const QByteArray &args = {}, const QByteArray &extraEntries = {})
{
    const QByteArray server = serverPath().toUtf8();
    const QByteArray entry = "class=Excel.Application.16\nserver=" + server + "\n"
                             + (args.isEmpty() ? QByteArray() : "args=" + args + "\n");
    const QString file = testenv::writeFile(testenv::root() + QStringLiteral("/sheetserver-excel.ini"),
                                            "[Excel.Application]\n" + entry + "\n[Excel.Application.16]\n" + entry
                                                + "\n" + extraEntries);
    qputenv("ZANDREL_AUTOMATION_CLASSES", file.toUtf8());
    return file;
}

} // namespace sheettest
