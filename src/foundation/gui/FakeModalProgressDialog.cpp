/*
 * Lays out the progress dialog: a bar, a status line and a centred Cancel button that gives the
 * result Cancel. The subclass's StartModal and FinishModal wrap the base ones, so the bar runs
 * only between them.
 */
#include "foundation/gui/FakeModalProgressDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TfrmFakeModalProgressDialog::TfrmFakeModalProgressDialog(QWidget *AOwner)
    : TfrmFakeModalForm(AOwner)
{
    setObjectName(QStringLiteral("frmFakeModalProgressDialog"));
    setWindowTitle(QStringLiteral("Work in progress"));
    resize(292, 121);

    auto *layout = new QVBoxLayout(this);
    Animation = new QProgressBar(this);
    Animation->setObjectName(QStringLiteral("Animation"));
    Animation->setTextVisible(false);
    // A range of one step keeps the bar still outside a cycle.
    Animation->setRange(0, 1);
    layout->addWidget(Animation);

    lblStatusMessage = new QLabel(this);
    lblStatusMessage->setObjectName(QStringLiteral("lblStatusMessage"));
    lblStatusMessage->setContentsMargins(0, 5, 0, 5);
    layout->addWidget(lblStatusMessage);
    layout->addStretch();

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    auto *buttons = new QHBoxLayout(pnlButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    layout->addWidget(pnlButtons);
    connect(btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

void TfrmFakeModalProgressDialog::StartModal(int AModalResultWhenDone)
{
    // The base call comes first, so when it raises, the bar stays still.
    TfrmFakeModalForm::StartModal(AModalResultWhenDone);
    // A range of nothing makes the bar a running busy indicator.
    Animation->setRange(0, 0);
}

int TfrmFakeModalProgressDialog::FinishModal()
{
    // The bar is stopped and emptied before the base call hands back the result.
    Animation->setRange(0, 1);
    Animation->setValue(0);
    return TfrmFakeModalForm::FinishModal();
}

void TfrmFakeModalProgressDialog::ProgressWork(const QString &AMessage)
{
    lblStatusMessage->setText(AMessage);
    // Paints now instead of waiting, since the caller's work may not let the event loop run before
    // its next step.
    lblStatusMessage->repaint();
}
