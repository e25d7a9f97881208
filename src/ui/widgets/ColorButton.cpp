/*
 * A push button that paints its background in a stored colour value and opens a colour dialog when
 * clicked. The value keeps red in the low byte and is converted to and from QColor each time it is
 * used.
 */
#include "ui/widgets/ColorButton.h"

#include "foundation/DialogPresenter.h"

#include <QColorDialog>

namespace widgets {

TColorButton::TColorButton(QWidget *parent)
    : QPushButton(parent)
{
    setAutoFillBackground(true);
    setFlat(true);
    setMinimumSize(40, 20);
    // A new button starts black.
    setColor(0);
    connect(this, &QPushButton::clicked, this, [this] { chooseColor(); });
}

QColor TColorButton::toQColor(int bgr)
{
    // Example: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

int TColorButton::fromQColor(const QColor &color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

void TColorButton::setColor(int color)
{
    m_color = color;
    setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;").arg(toQColor(color).name()));
}

bool TColorButton::chooseColor()
{
    QColorDialog dialog(toQColor(m_color), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    // Turning NoButtons off keeps the OK and Cancel buttons. Only an OK result changes the colour
    // and emits colorChanged.
    dialog.setOption(QColorDialog::NoButtons, false);
    if (PresentForm(dialog, QStringLiteral("colour selection")) != mrOk)
        return false;
    setColor(fromQColor(dialog.currentColor()));
    Q_EMIT colorChanged(m_color);
    return true;
}

} // namespace widgets
