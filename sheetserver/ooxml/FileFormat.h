#pragma once
// What a file is, judged by its bytes, before anybody tries to open it as a package. The
// server answers differently for a broken package ("Unable to read file"), a workbook format
// it does not read ("This file format is not supported: NAME") and an encrypted package, so
// the three must be told apart without trusting the file's extension.

#include <QString>

namespace ooxml {

enum class FileFormat {
    Missing,          // nothing readable at the path
    Zip,              // a zip archive: a package (or an .xlsb, which the package reader tells apart)
    BinaryWorkbook,   // a compound file holding a Workbook or Book stream (.xls)
    EncryptedPackage, // a compound file holding EncryptionInfo and EncryptedPackage
    Text,             // delimited or other text (.csv, .txt)
    Unknown,          // anything else, a compound file of another kind included
};

// Judges the file open on fd (read from its start; the descriptor stays open).
FileFormat sniffFileFormat(int fd);

} // namespace ooxml
