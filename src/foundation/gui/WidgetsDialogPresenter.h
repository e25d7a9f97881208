#pragma once
// The Qt Widgets presenters of what the lower layers tell the user: the program's dialogs
// (foundation/core/DialogPresenter.h) as QMessageBox and exec() for forms, and the notice
// of a long encoding detection (foundation/core/CommonUtils.h).

#include "foundation/core/DialogPresenter.h"

#include <QHash>

#include <memory>

class QAbstractButton;
class QMessageBox;

class TWidgetsDialogPresenter : public TDialogPresenter
{
public:
    int present(const TDialogRequest &request) override;
};

// The Qt Widgets box of a message dialog or message box, built but not shown, with the
// answer of each of its buttons. TWidgetsDialogPresenter runs it.
struct TMessageBoxForm
{
    TMessageBoxForm();
    ~TMessageBoxForm();
    TMessageBoxForm(TMessageBoxForm &&) noexcept;

    std::unique_ptr<QMessageBox> box;
    QHash<QAbstractButton *, int> answers;
    int closedAnswer = 0; // when closed without a button (Escape, the close button)

    // The answer of the button that closed the box.
    int answer() const;
};
TMessageBoxForm BuildMessageBox(const TDialogRequest &request);

// Makes the Qt Widgets presenters the user interface's ones: the dialogs, and the splash line
// shown while a file's encoding is detected. Called once the application object exists,
// before the first window.
void InstallWidgetsPresenters();
