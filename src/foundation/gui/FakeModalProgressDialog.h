#pragma once
// The "Work in progress" dialog of long operations on the GUI thread: a busy indicator, a
// status line the caller updates and a Cancel button. See TfrmFakeModalForm for the cycle.

#include "foundation/gui/FakeModalForm.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

class TfrmFakeModalProgressDialog : public TfrmFakeModalForm
{
    Q_OBJECT
public:
    explicit TfrmFakeModalProgressDialog(QWidget *AOwner = nullptr);

    // The busy indicator runs from StartModal to FinishModal.
    void StartModal(int AModalResultWhenDone) override;
    int FinishModal() override;
    // Shows AMessage in the status line at once.
    void ProgressWork(const QString &AMessage);

    QProgressBar *Animation;
    QLabel *lblStatusMessage;
    QWidget *pnlButtons;
    QPushButton *btnCancel;
};
