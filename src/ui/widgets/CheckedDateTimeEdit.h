#pragma once
// A date or a time with a tick box in front of it, where a filter is either on (ticked) or
// off. The value is a date-time number (days since 1899-12-30): a date edit gives whole days,
// a time edit the fraction of a day. The edit part is enabled while the box is ticked.

#include "platform/rtl/DateTime.h"

#include <QWidget>

class QCheckBox;
class QDateTimeEdit;

namespace widgets {

class TCheckedDateTimeEdit : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Date, Time };

    explicit TCheckedDateTimeEdit(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    bool isChecked() const;
    void setChecked(bool checked);
    TDateTime value() const;
    void setValue(TDateTime value);

    QCheckBox *checkBox() const { return m_check; }
    QDateTimeEdit *editor() const { return m_edit; }

Q_SIGNALS:
    // The tick or the value changed.
    void changed();

private:
    Kind m_kind;
    QCheckBox *m_check;
    QDateTimeEdit *m_edit;
};

} // namespace widgets
