/*
 * Builds the log-level dialog in code: a panel with a caption, a horizontal slider and a hidden
 * placeholder label, then OK and Cancel buttons wired to accept and reject. The constructor
 * finishes by calling FormCreate, which adds the level labels to the panel. GetLogLevel and
 * SetLogLevel convert between slider position and TLogLevel by plain integer casts.
 */
#include "foundation/gui/FLogLevelDlg.h"

#include "foundation/gui/LogLevelLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

TfrmLogLevel::TfrmLogLevel(QWidget *AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frmLogLevel"));
    setWindowTitle(QStringLiteral("Set Log Level"));
    auto *layout = new QVBoxLayout(this);

    pnlLogLevel = new QWidget(this);
    pnlLogLevel->setObjectName(QStringLiteral("pnlLogLevel"));
    pnlLogLevel->setMinimumSize(360, 90);
    auto *caption = new QLabel(QStringLiteral("Application LogLevel"), pnlLogLevel);
    caption->setObjectName(QStringLiteral("lblLogLevel"));
    caption->move(8, 4);
    tbLogLevel = new QSlider(Qt::Horizontal, pnlLogLevel);
    tbLogLevel->setObjectName(QStringLiteral("tbLogLevel"));
    // Eight positions, 0 to 7. A page step of 1 makes a click beside the handle move one level.
    tbLogLevel->setRange(0, 7);
    tbLogLevel->setPageStep(1);
    tbLogLevel->setTickPosition(QSlider::TicksBelow);
    tbLogLevel->setGeometry(8, 24, 344, 30);
    // Holds the place of the level labels, which are made in code under the track bar.
    stLogLevelNotification = new QLabel(QStringLiteral("INFO: labels are generated and arranged in code"), pnlLogLevel);
    stLogLevelNotification->setObjectName(QStringLiteral("stLogLevelNotification"));
    stLogLevelNotification->move(8, 60);
    stLogLevelNotification->hide();
    layout->addWidget(pnlLogLevel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Runs last, once pnlLogLevel exists, because the labels are placed on that panel.
    FormCreate();
}

void TfrmLogLevel::FormCreate()
{
    AddLogLevelLabels(pnlLogLevel);
}

TLogLevel TfrmLogLevel::GetLogLevel() const
{
    // For example, position 3 reads back as TLogLevel(3).
    return TLogLevel(tbLogLevel->value());
}

void TfrmLogLevel::SetLogLevel(TLogLevel ALogLevel)
{
    // QSlider clamps a value outside 0..7 to the nearest end of its range.
    tbLogLevel->setValue(int(ALogLevel));
}
