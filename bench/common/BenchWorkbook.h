#pragma once
// What the server and run benchmarks share: the generated workbook they all measure (3
// sheets of 200 x 10 text cells, written by an independent writer) and the median they print.

#include <QProcess>
#include <QString>

#include <algorithm>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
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
