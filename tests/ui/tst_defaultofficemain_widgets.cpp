#include "ui/widgets/CheckedDateTimeEdit.h"
#include "ui/widgets/FileDialogs.h"

#include <QDateTimeEdit>

#include <gtest/gtest.h>

TEST(OfficeWidgets, DatesAreWholeDaysAndTimesFractionsOfADay)
{
    widgets::TCheckedDateTimeEdit date(widgets::TCheckedDateTimeEdit::Kind::Date);
    date.setValue(45000.75); // the time of day is dropped
    EXPECT_EQ(date.value(), 45000.0);
    EXPECT_FALSE(date.editor()->isEnabled());
    date.setChecked(true);
    EXPECT_TRUE(date.editor()->isEnabled());

    widgets::TCheckedDateTimeEdit time(widgets::TCheckedDateTimeEdit::Kind::Time);
    time.setValue(45000.75); // the day is dropped
    EXPECT_DOUBLE_EQ(time.value(), 0.75);
}

TEST(OfficeWidgets, FiltersInTheProgramsFormBecomeNameFilters)
{
    EXPECT_EQ(widgets::nameFilters(QStringLiteral("Zandrel Files (*.zdx)|*.zdx|All files (*.*)|*.*")),
              (QStringList{QStringLiteral("Zandrel Files (*.zdx)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(widgets::nameFilters(QStringLiteral("Lists|*.csv;*.tab")), QStringList{QStringLiteral("Lists (*.csv *.tab)")});
}
