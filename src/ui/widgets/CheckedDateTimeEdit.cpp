/*
 * Puts a tick box in front of a date or time editor and converts between the editor and a day
 * number: whole days for dates, the fraction of a day for times. The editor is enabled only while
 * the box is ticked, and changed fires both for a tick and for each edit.
 */
#include "ui/widgets/CheckedDateTimeEdit.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>

#include <cmath>

namespace widgets {

namespace {
constexpr double msPerDay = 86400000.0;
}

TCheckedDateTimeEdit::TCheckedDateTimeEdit(Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_check(new QCheckBox(this))
    , m_edit(kind == Kind::Date ? static_cast<QDateTimeEdit *>(new QDateEdit(this))
                                : static_cast<QDateTimeEdit *>(new QTimeEdit(this)))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_check);
    layout->addWidget(m_edit, 1);
    if (kind == Kind::Date)
        m_edit->setCalendarPopup(true);
    else
        m_edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_edit->setEnabled(false);
    connect(m_check, &QCheckBox::toggled, this, [this](bool on) {
        m_edit->setEnabled(on);
        Q_EMIT changed();
    });
    connect(m_edit, &QDateTimeEdit::dateTimeChanged, this, &TCheckedDateTimeEdit::changed);
}

bool TCheckedDateTimeEdit::isChecked() const
{
    return m_check->isChecked();
}

void TCheckedDateTimeEdit::setChecked(bool checked)
{
    m_check->setChecked(checked);
}

TDateTime TCheckedDateTimeEdit::value() const
{
    if (m_kind == Kind::Date)
        return std::floor(QDateTimeToDateTime(QDateTime(m_edit->date(), QTime(0, 0))) + 0.5);
    // Example: 12:00:00 is 43200000 ms, which gives 0.5.
    return m_edit->time().msecsSinceStartOfDay() / msPerDay;
}

void TCheckedDateTimeEdit::setValue(TDateTime value)
{
    if (m_kind == Kind::Date) {
        // floor drops any time part of the value before it is shown as a date.
        m_edit->setDate(DateTimeToQDateTime(std::floor(value)).date());
    } else {
        // Only the fraction is used, taken as positive: -1.25 gives 0.25, which is 06:00.
        const double fraction = std::fabs(value - std::trunc(value));
        // A fraction that rounds up to a whole day, such as 0.9999999999, gives 86400000 ms, and
        // the modulo wraps that to 0, which is midnight.
        const int ms = int(std::llround(fraction * msPerDay)) % int(msPerDay);
        m_edit->setTime(QTime::fromMSecsSinceStartOfDay(ms));
    }
}

} // namespace widgets
