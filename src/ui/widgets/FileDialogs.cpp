/*
 * Turns the program's "description|patterns" filter strings into Qt name filters and runs a
 * non-native file dialog through PresentForm. It returns the single chosen path, or an empty
 * string.
 */
#include "ui/widgets/FileDialogs.h"

#include "foundation/core/DialogPresenter.h"

#include <QFileDialog>
#include <QFileInfo>

namespace widgets {

QStringList nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Parts are read in pairs. A trailing description without patterns is ignored, and an empty
    // filter gives no filters.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i);
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns)
            if (p.trimmed() == QLatin1String("*.*"))
                p = QStringLiteral("*");
        // Qt takes the patterns from the last parentheses of the description.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        // Existing parentheses in the description are dropped and rebuilt from the pattern part,
        // so "Text (*.txt)|*.txt;*.log" becomes "Text (*.txt *.log)".
        if (open >= 0)
            description = description.left(open).trimmed();
        result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

QString chooseFile(QWidget *parent, FileDialogMode mode, const QString &title, const QString &filter,
                   const QString &defaultExt, const QString &initialFile)
{
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(nameFilters(filter));
    QString suffix = defaultExt;
    // QFileDialog takes the suffix without its dot, so ".zdx" becomes "zdx".
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (mode == FileDialogMode::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    if (!initialFile.isEmpty()) {
        const QFileInfo info(initialFile);
        // A folder that does not exist is not set, but the file name is still selected.
        if (info.dir().exists())
            dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    // Any result other than OK gives an empty string, and so does an empty selection.
    if (PresentForm(dialog, title) != mrOk)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace widgets
