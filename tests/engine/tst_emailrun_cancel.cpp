// A whole run cancelled from its status window: what it leaves behind.

#include "emailrun_fixture.h"

#include "engine/ReplaceAnswers.h"
#include "engine/statusform.h"
#include "foundation/core/StdRegistry.h"

#include <QPushButton>

using namespace officethreadtest;
using namespace emailrun;

namespace {

// "a.xlsm" and "a.xlsx" would both be backed up as "a.bak". The run takes "a.xlsm" first;
// Cancel is confirmed while it asks about "a.xlsx". Both backups must hold their own file's
// original, stay listed, and put both files back from the window.
TEST_F(EmailRun, aRunCancelledOnTheSecondFileOfABaseNameKeepsBothBackupsRestorable)
{
    TAppInfo::Create(QStringLiteral("Zandrel"), QStringLiteral("zandrel"), QStringLiteral("http://127.0.0.1:9/z.html"),
                     QStringLiteral("http://127.0.0.1:9"), QStringLiteral("zandrel.chm"));
    addLine(QStringLiteral("x"), QStringLiteral("y"))->Prompt = true;
    settings->Backup = true;
    const QByteArray layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "x", "A2": "x"}}]})js";
    const QString macro = book(QStringLiteral("a.xlsm"), layout);
    const QString plain = book(QStringLiteral("a.xlsx"), layout);
    const QByteArray macroBefore = fileBytes(macro);
    const QByteArray plainBefore = fileBytes(plain);

    QPointer<TTstatusForm> form = CreateForm<TTstatusForm>();
    bool cancelled = false;
    TOfficeThread::setReplacePrompt([&](const QString &, const QString &, const QString &, QString &, int,
                                        const QString &, const QString &filename) {
        if (filename.endsWith(QLatin1String(".xlsx")) && !cancelled) {
            cancelled = true;
            dialogs.answers = {msgbox::IDYES}; // "Cancel job - are you sure?"
            form->cancelButtonClick();
        }
        return int(TReplaceAnswers::Replace);
    });

    run({macro, plain}, form.data());

    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->cancelKind(), TTstatusForm::ckClose);
    const QString macroBackup = dir + QStringLiteral("/a.bak");
    const QString plainBackup = dir + QStringLiteral("/a.xlsx.bak");
    EXPECT_EQ(fileBytes(macroBackup), macroBefore);
    EXPECT_EQ(fileBytes(plainBackup), plainBefore);
    ASSERT_EQ(form->backups().entries().size(), 2);
    QCoreApplication::processEvents(); // the queued note of the last backup
    EXPECT_TRUE(form->restoreBakButton->isEnabled());

    form->restoreBakButtonClick();
    EXPECT_EQ(fileBytes(macro), macroBefore);
    EXPECT_EQ(fileBytes(plain), plainBefore);
    EXPECT_TRUE(form->backups().isEmpty());
    delete form.data();
    FreeAppInfo();
}

} // namespace
