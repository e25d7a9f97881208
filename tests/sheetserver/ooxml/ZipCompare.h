#pragma once
// Test helpers: a package's entries as stored (compressed bytes, CRC, method), read with libzip
// directly so that they do not depend on the code under test; and a check that a saved workbook
// opens in an independent reader.

#include <QString>

#include <map>
#include <string>

namespace ziptest {

struct StoredEntry
{
    std::string compressed;
    unsigned crc = 0;
    int method = 0;
    unsigned long long size = 0;
};

// Entry name -> stored entry; empty when the file is not a readable zip.
std::map<std::string, StoredEntry> storedEntries(const QString &path);

// The names of the entries whose stored form differs between two packages (including entries
// only one of them has).
std::map<std::string, std::string> differingEntries(const QString &a, const QString &b);

// Runs python code with a reader that is not ours; "path" is bound to the workbook's path.
// Returns the script's standard output, or "ERROR: ..." with its standard error.
QString runPythonReader(const QString &path, const QString &code);

// Converts a workbook to CSV with LibreOffice (soffice, a private profile, in a folder of its
// own): the CSV text, or "ERROR: ..." with what soffice said.
QString convertToCsv(const QString &soffice, const QString &path);

} // namespace ziptest
