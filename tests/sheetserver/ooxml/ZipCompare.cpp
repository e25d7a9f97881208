/*
 * Reads zip packages through libzip and compares their entries by stored, still-compressed bytes,
 * CRC and method, and hands workbooks to outside programs: a Python snippet, or LibreOffice for a
 * CSV conversion. storedEntries feeds differingEntries, which reads both files and compares them
 * by name. Each process helper starts one child, waits with a time limit, and returns either its
 * output or text beginning "ERROR: ".
 */
#include "ZipCompare.h"

#include "support/TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <zip.h>

namespace ziptest {

std::map<std::string, StoredEntry> storedEntries(const QString &path)
{
    std::map<std::string, StoredEntry> entries;
    int err = 0;
    // A file libzip cannot open gives an empty map, so differingEntries then reports every entry
    // of the other file as only in that one.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z)
        return entries;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        StoredEntry e;
        e.crc = st.crc;
        e.method = st.comp_method;
        e.size = st.size;
        e.compressed.resize(st.comp_size);
        // ZIP_FL_COMPRESSED reads the raw stored bytes without inflating them, so equal content
        // compressed differently counts as differing; an entry that fails to open keeps comp_size
        // zero bytes.
        if (zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), ZIP_FL_COMPRESSED)) {
            zip_fread(f, e.compressed.data(), st.comp_size);
            zip_fclose(f);
        }
        // Keyed by name, so a later entry with the same name replaces an earlier one.
        entries[st.name] = std::move(e);
    }
    zip_discard(z);
    return entries;
}

std::map<std::string, std::string> differingEntries(const QString &a, const QString &b)
{
    const auto ea = storedEntries(a);
    const auto eb = storedEntries(b);
    std::map<std::string, std::string> diff;
    // Entries present in both are compared by compressed bytes, CRC and method.
    for (const auto &[name, entry] : ea) {
        const auto it = eb.find(name);
        if (it == eb.end())
            diff[name] = "only in the first";
        else if (it->second.compressed != entry.compressed || it->second.crc != entry.crc
                 || it->second.method != entry.method)
            diff[name] = "stored differently";
    }
    // The second pass finds only the names that the first file lacks.
    for (const auto &[name, entry] : eb)
        if (!ea.count(name))
            diff[name] = "only in the second";
    return diff;
}

QString runPythonReader(const QString &path, const QString &code)
{
    // The system interpreter carries the distribution's openpyxl; a user's own python may not.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                             : QStringLiteral("python3");
    QProcess p;
    // The preamble binds path from sys.argv[1], so code such as "print(path)" prints the
    // workbook's path.
    p.start(python, {QStringLiteral("-c"), QStringLiteral("import sys\npath = sys.argv[1]\n") + code, path});
    if (!p.waitForFinished(60000))
        return QStringLiteral("ERROR: python did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("ERROR: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString convertToCsv(const QString &soffice, const QString &path)
{
    const QString outDir = testenv::makeTempDir(QStringLiteral("csv"));
    const QString profile = testenv::makeTempDir(QStringLiteral("profile"));
    QProcess p;
    // Merged channels put whatever soffice printed on either channel into the error text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                      QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                      // Comma-separated, double quotes, UTF-8 (76): the default follows the locale.
                      QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"), outDir, path});
    // The first start with a new profile takes a while; a hung converter must not hang the test.
    if (!p.waitForFinished(180000)) {
        // Killing and then waiting collects the stopped process before QProcess goes out of scope.
        p.kill();
        p.waitForFinished();
        return QStringLiteral("ERROR: soffice did not finish");
    }
    const QString output = QString::fromLocal8Bit(p.readAll());
    // soffice names its output after the input's complete base name, so book.v2.xlsx becomes
    // book.v2.csv in outDir.
    QFile csv(outDir + QLatin1Char('/') + QFileInfo(path).completeBaseName() + QStringLiteral(".csv"));
    if (p.exitCode() != 0 || !csv.open(QIODevice::ReadOnly))
        return QStringLiteral("ERROR: ") + output;
    return QString::fromUtf8(csv.readAll());
}

} // namespace ziptest
