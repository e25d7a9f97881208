#pragma once
// What the server and run benchmarks share: the generated workbook they all measure (3
// sheets of 200 x 10 text cells, written by an independent writer), the median they print, the
// server they start and its memory they read.

#include <QFile>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cstring>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A field of /proc/PID/status ("VmHWM:") in kB, or -1.
inline qint64 statusKb(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Makes the server at `server` the class "Bench.Server" of this process's clients, through a
// classes file in `folder`; false when that cannot be written.
inline bool registerServer(const QString &folder, const char *server)
{
    const QString classes = folder + QStringLiteral("/classes.ini");
    QFile file(classes);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray("[Bench.Server]\nclass=Bench.Server\nserver=") + server + "\n");
    file.close();
    qputenv("ZANDREL_AUTOMATION_CLASSES", QFile::encodeName(classes));
    return true;
}

// Writes the workbook to `path`; `perSheet` is python run for each sheet `ws` after its cells
// (indented by four spaces). False when python3 with xlsxwriter is missing.
inline bool writeTextWorkbook(const QString &path, const QString &perSheet = QString())
{
    const QString script = QStringLiteral("import sys, xlsxwriter\n"
                                          "wb = xlsxwriter.Workbook(sys.argv[1])\n"
                                          "for s in range(3):\n"
                                          "    ws = wb.add_worksheet('Sheet%d' % (s + 1))\n"
                                          "    for r in range(200):\n"
                                          "        for c in range(10):\n"
                                          "            ws.write_string(r, c, 'Text %d in row %d of sheet %d' % (c, r, s))\n")
                           + perSheet + QStringLiteral("wb.close()\n");
    return QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}) == 0;
}

} // namespace bench
