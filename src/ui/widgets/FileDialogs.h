#pragma once
// The windows' open and save dialogs. They go through the dialog presenter (so unattended runs
// never wait and tests answer them) and take the filters in the program's "description|pattern"
// form, in which "*.*" means every file.

#include <QString>
#include <QStringList>

class QWidget;

namespace widgets {

enum class FileDialogMode { Open, Save };

// "Zandrel Files (*.zdx)|*.zdx|All files (*.*)|*.*" -> {"Zandrel Files (*.zdx)", "All files (*)"}:
// each description with its patterns (";"-separated in the program's form) in parentheses.
QStringList nameFilters(const QString &filter);

// The chosen file, or empty when the dialog was cancelled. Open: the file must exist. Save:
// asks before overwriting. defaultExt (".zdx") is added to a name typed without one.
QString chooseFile(QWidget *parent, FileDialogMode mode, const QString &title, const QString &filter,
                   const QString &defaultExt, const QString &initialFile = QString());

} // namespace widgets
