#include "ui/widgets/CheckedDateTimeEdit.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/FileDialogs.h"

#include <QDateTimeEdit>

#include <gtest/gtest.h>

TEST(OfficeWidgets, ColoursAreBlueGreenRedWithRedInTheLowByte)
{
    EXPECT_EQ(widgets::TColorButton::toQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(widgets::TColorButton::toQColor(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(widgets::TColorButton::fromQColor(QColor(0x12, 0x34, 0x56)), 0x563412);
    widgets::TColorButton button;
    button.setColor(65535); // yellow, the highlight default
    EXPECT_EQ(button.color(), 65535);
}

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
