#pragma once
// The package of a new, empty workbook (one worksheet "Sheet1"), as Workbooks.Add starts it.

#include <QString>

namespace sheet {

// Writes the package to path; false with *error set when it cannot be written.
bool writeNewWorkbook(const QString &path, QString *error);

} // namespace sheet
