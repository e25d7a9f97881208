/*
 * Tests three office widgets. A checked date/time edit keeps serial day numbers: a date keeps only
 * the whole day and a time only the fraction of the day. A converter turns pipe-separated
 * description|pattern filter strings into Qt name filters. A filename edit's browse button runs a
 * file dialog through a scoped fake dialog presenter, so no real dialog waits for input.
 */
#include "ui/widgets/CheckedDateTimeEdit.h"
#include "ui/widgets/FileDialogs.h"

#include "foundation/core/DialogPresenter.h"
#include "support/TestEnv.h"
#include "ui/widgets/PathEdits.h"

#include <QDateTimeEdit>
#include <QFileDialog>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(OfficeWidgets, DatesAreWholeDaysAndTimesFractionsOfADay)
{
    widgets::TCheckedDateTimeEdit date(widgets::TCheckedDateTimeEdit::Kind::Date);
    date.setValue(45000.75); // the time of day is dropped
    EXPECT_EQ(date.value(), 45000.0);
    // An unchecked edit keeps its inner editor disabled; checking it enables the editor.
    EXPECT_FALSE(date.editor()->isEnabled());
    date.setChecked(true);
    EXPECT_TRUE(date.editor()->isEnabled());

    widgets::TCheckedDateTimeEdit time(widgets::TCheckedDateTimeEdit::Kind::Time);
    time.setValue(45000.75); // the day is dropped
    // 0.75 of a day is 18:00; DOUBLE_EQ allows rounding left over from removing the whole day.
    EXPECT_DOUBLE_EQ(time.value(), 0.75);
}

TEST(OfficeWidgets, FiltersInTheProgramsFormBecomeNameFilters)
{
    // Pairs are read as description|pattern. A description that already has parentheses is kept as
    // it stands, and the pattern *.* is shown as *.
    EXPECT_EQ(widgets::nameFilters(QStringLiteral("Zandrel Files (*.zdx)|*.zdx|All files (*.*)|*.*")),
              (QStringList{QStringLiteral("Zandrel Files (*.zdx)"), QStringLiteral("All files (*)")}));
    // A description without parentheses gets its patterns appended, with semicolons turned into
    // spaces.
    EXPECT_EQ(widgets::nameFilters(QStringLiteral("Lists|*.csv;*.tab")), QStringList{QStringLiteral("Lists (*.csv *.tab)")});
}

TEST(OfficeWidgets, TheBrowseButtonPutsTheChosenFileIntoTheEdit)
{
    const QString file = testenv::writeFile(testenv::makeTempDir(QStringLiteral("browse")) + QStringLiteral("/list.txt"), "x");
    TScopedFakeDialogPresenter presenter;
    // Runs while the dialog is on screen, so the dialog closes with the temporary file selected.
    presenter.whileShown = [&](const TDialogRequest &request) {
        if (auto *dialog = qobject_cast<QFileDialog *>(request.form))
            dialog->selectFile(file);
    };
    widgets::TFilenameEdit edit;
    edit.setText(QStringLiteral("/old.txt"));
    int changed = 0;
    // Counts textChanged so the test can check that one browse changes the text exactly once.
    QObject::connect(&edit, &widgets::TBrowseEdit::textChanged, [&] { ++changed; });
    edit.findChild<QToolButton *>()->click();
    EXPECT_EQ(edit.text(), file);
    EXPECT_EQ(changed, 1);

    // With a cancel answer the edit must keep the file chosen before.
    presenter.answers = {mrCancel};
    edit.findChild<QToolButton *>()->click();
    EXPECT_EQ(edit.text(), file);
}
