// A whole run cancelled from its status window: what it leaves behind.

#include "emailrun_fixture.h"

#include "engine/ReplaceAnswers.h"
#include "engine/statusform.h"
#include "foundation/core/StdRegistry.h"

#include <QLabel>
#include <QPushButton>

using namespace officethreadtest;
using namespace emailrun;

namespace {

// "a.xlsm" and "a.xlsx" would both be backed up as "a.bak"; the run takes "a.xlsm" first.
// Cancel is confirmed while the run asks about "b.xlsx": that file stays as it was, both
// backups keep their own file's original, stay listed, and put both files back from the window,
// which says the run was cancelled.
TEST_F(EmailRun, aCancelledRunKeepsEveryBackupRestorableAndLeavesTheCurrentFileAsItWas)
{
    TAppInfo::Create(QStringLiteral("Zandrel"), QStringLiteral("zandrel"), QStringLiteral("http://127.0.0.1:9/z.html"),
                     QStringLiteral("http://127.0.0.1:9"), QStringLiteral("zandrel.chm"));
    addLine(QStringLiteral("x"), QStringLiteral("y"))->Prompt = true;
    settings->Backup = true;
    const QByteArray layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "x", "A2": "x"}}]})js";
    const QString macro = book(QStringLiteral("a.xlsm"), layout);
    const QString plain = book(QStringLiteral("a.xlsx"), layout);
    const QString last = book(QStringLiteral("b.xlsx"), layout);
    const QByteArray macroBefore = fileBytes(macro);
    const QByteArray plainBefore = fileBytes(plain);
    const QByteArray lastBefore = fileBytes(last);

    QPointer<TTstatusForm> form = CreateForm<TTstatusForm>();
    form->setJobType(false, true);
    int asked = 0;
    bool cancelled = false;
    TOfficeThread::setReplacePrompt([&](const QString &, const QString &, const QString &, QString &, int,
                                        const QString &, const QString &filename) {
        EXPECT_FALSE(cancelled) << "a question after the cancel";
        ++asked;
        if (filename == last) {
            cancelled = true;
            dialogs.answers = {msgbox::IDYES}; // "Cancel job - are you sure?"
            form->cancelButtonClick();
        }
        return int(TReplaceAnswers::Replace);
    });

    run({macro, plain, last}, form.data());

    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(form);
    EXPECT_EQ(asked, 5); // two cells in each of the first two files, the first cell of the last
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(fileBytes(last), lastBefore);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/b.bak")));
    EXPECT_EQ(fileBytes(dir + QStringLiteral("/a.bak")), macroBefore);
    EXPECT_EQ(fileBytes(dir + QStringLiteral("/a.xlsx.bak")), plainBefore);
    EXPECT_EQ(form->cancelKind(), TTstatusForm::ckClose);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Interrupted by user. 2 documents changed (3 processed)"));
    EXPECT_EQ(form->statusText->text(), form->windowTitle());
    ASSERT_EQ(form->backups().entries().size(), 2);
    EXPECT_TRUE(form->restoreBakButton->isEnabled());

    form->restoreBakButtonClick();
    EXPECT_EQ(fileBytes(macro), macroBefore);
    EXPECT_EQ(fileBytes(plain), plainBefore);
    EXPECT_TRUE(form->backups().isEmpty());
    delete form.data();
    FreeAppInfo();
}

} // namespace
