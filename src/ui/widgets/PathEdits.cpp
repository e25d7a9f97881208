/*
 * A line edit and a "..." button share one base class. Each subclass's browse supplies the dialog,
 * and a non-empty result replaces the text. Focus goes to the line edit, and an event filter on it
 * turns double clicks into doubleClicked.
 */
#include "ui/widgets/PathEdits.h"

#include "foundation/core/DialogPresenter.h"
#include "ui/widgets/FileDialogs.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace widgets {

TBrowseEdit::TBrowseEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    m_button->setText(QStringLiteral("..."));
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, &TBrowseEdit::textChanged);
    connect(m_button, &QToolButton::clicked, this, [this] {
        const QString chosen = browse();
        // An empty result from a cancelled dialog leaves the text as it was.
        if (!chosen.isEmpty())
            setText(chosen);
    });
}

QString TBrowseEdit::text() const
{
    return m_edit->text();
}

void TBrowseEdit::setText(const QString &text)
{
    m_edit->setText(text);
}

bool TBrowseEdit::eventFilter(QObject *watched, QEvent *event)
{
    // The double click is reported but not consumed. The base filter's result is returned, so the
    // line edit still handles the event.
    if (watched == m_edit && event->type() == QEvent::MouseButtonDblClick)
        Q_EMIT doubleClicked();
    return QWidget::eventFilter(watched, event);
}

TDirectoryEdit::TDirectoryEdit(QWidget *parent)
    : TBrowseEdit(parent)
{
}

QString TDirectoryEdit::browse()
{
    QFileDialog dialog(this);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The dialog starts in the folder typed in the edit, if there is one.
    if (!text().isEmpty())
        dialog.setDirectory(text());
    if (PresentForm(dialog, QStringLiteral("folder selection")) != mrOk)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

TFilenameEdit::TFilenameEdit(QWidget *parent)
    : TBrowseEdit(parent)
{
}

QString TFilenameEdit::browse()
{
    // Opens an existing file with no title and no default extension, starting from the path in the
    // edit.
    return chooseFile(this, FileDialogMode::Open, QString(), m_filter, QString(), text());
}

} // namespace widgets
