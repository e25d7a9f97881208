#pragma once
// The code-project fixture script (tests/sheetserver/model/data/vbaproject.py), shared by the
// container tests and the object-model tests: it writes projects and reads saved ones with a
// reader that is not ours.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vbatest {

// Runs the script with the system interpreter (which carries olefile); returns its standard
// output, or "ERROR: ..." with its standard error.
inline QString runScript(const QStringList &args)
{
    // Each test binary's data folder sits two levels below tests/sheetserver.
    const QString script = QStringLiteral(ZANDREL_TEST_DATA "/../../model/data/vbaproject.py");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("ERROR: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace vbatest
