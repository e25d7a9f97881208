// The installed sample settings files work on the installed sample workbooks as they stand.

#include "foundation/core/DialogPresenter.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

TEST(InstalledFiles, everySampleSettingsFileValidatesAndFindsTheSampleWorkbooks)
{
    registerSettingsClasses();
    TScopedFakeDialogPresenter dialogs; // a warning is recorded, never waited for
    const QDir bin(QStringLiteral(ZANDREL_BIN_DIR));
    // Only Sample*.zdx files directly in the binary folder are checked; an empty list fails the
    // test instead of passing with nothing checked.
    const QStringList samples = bin.entryList({QStringLiteral("Sample*.zdx")}, QDir::Files);
    ASSERT_FALSE(samples.isEmpty());
    for (const QString &name : samples) {
        SCOPED_TRACE(name.toStdString());
        std::unique_ptr<TSettings> s(create<TSettings>());
        s->loadFromFile(bin.filePath(name));
        EXPECT_GT(s->lineCount(), 0);
        // Cleared for each sample, so only the dialogs raised by this file's validate count.
        dialogs.shown.clear();
        EXPECT_NO_THROW(s->validate(false));
        // Any dialog shown during validation fails the test, with its text as the message.
        for (const auto &d : dialogs.shown)
            ADD_FAILURE() << d.request.text.toStdString();
        const QDir folder(s->ActualStartFolder());
        // The start folder must be the Samples folder beside the binary and hold at least one file
        // matching FileType.
        EXPECT_EQ(folder.absolutePath(), bin.filePath(QStringLiteral("Samples")));
        EXPECT_FALSE(folder.entryList({s->FileType}, QDir::Files).isEmpty());
        s->DestroySearchLines();
    }
}
