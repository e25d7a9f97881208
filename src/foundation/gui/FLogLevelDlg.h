#pragma once
// The log-level dialog: a track bar over the levels from None to All, one label per level.

#include "foundation/core/Logging_C.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QSlider;
class QWidget;

class TfrmLogLevel : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLogLevel(QWidget *AOwner = nullptr);

    // The track bar's position as a level.
    TLogLevel GetLogLevel() const;
    void SetLogLevel(TLogLevel ALogLevel);

    QWidget *pnlLogLevel;
    QSlider *tbLogLevel;
    QLabel *stLogLevelNotification;
    QPushButton *OKBtn;
    QPushButton *CancelBtn;

private:
    void FormCreate();
};
