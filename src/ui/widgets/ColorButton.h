#pragma once
// A colour panel: shows a colour and, when clicked, offers the colour dialog (solid colours,
// no custom-colour part) through the dialog presenter. Colours are automation colour values,
// 0x00BBGGRR (red in the low byte), as settings and the spreadsheet application keep them.

#include <QColor>
#include <QPushButton>

namespace widgets {

class TColorButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TColorButton(QWidget *parent = nullptr);

    int color() const { return m_color; }
    void setColor(int color);

    // The colour dialog, starting at the present colour; true and colorChanged after OK.
    bool chooseColor();

    static QColor toQColor(int bgr);
    static int fromQColor(const QColor &color);

Q_SIGNALS:
    void colorChanged(int color);

private:
    int m_color = 0;
};

} // namespace widgets
