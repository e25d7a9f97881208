// Escape in the status window of a replace run over the real server: while the run goes on it
// asks as the Cancel button does, and after the run it closes the window as OK does.

#include "emailrun_fixture.h"

#include "engine/statusform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTabWidget>
#include <QThread>

#include <atomic>

using namespace officethreadtest;
using namespace emailrun;

namespace {

// Escape as a person presses it: to the widget with the focus, which leaves the key to its
// window.
void pressEscape(QWidget *window)
{
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

bool gone(QPointer<TTstatusForm> &form)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return form.isNull();
}

struct EscapeCase
{
    const char *name;
    int answer; // to "Cancel job - are you sure?"
    TRunEnd::Code end;
    TTstatusForm::TCancelKind buttonAfter;
};

// Escape comes while the file thread holds back the last workbook, so the run is surely still
// going. Only Yes stops it: No and the box's own Cancel let it go on to its end. Either way
// the window stays, and Escape afterwards closes it at once (no backups to ask about).
TEST_F(EmailRun, escapeDuringTheRunAsksFirstAndOnlyYesStopsIt)
{
    const EscapeCase cases[] = {
        {"no", msgbox::IDNO, TRunEnd::Completed, TTstatusForm::ckOK},
        {"cancel", msgbox::IDCANCEL, TRunEnd::Completed, TTstatusForm::ckOK},
        {"yes", msgbox::IDYES, TRunEnd::Cancelled, TTstatusForm::ckClose},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        addLine(QStringLiteral("x"), QStringLiteral("y"));
        const QByteArray layout = R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js";
        const QStringList files = {book(QStringLiteral("a.xlsx"), layout), book(QStringLiteral("b.xlsx"), layout),
                                   book(QStringLiteral("c.xlsx"), layout)};
        const QByteArray lastBefore = fileBytes(files.at(2));
        FakeMainWindow owner;
        QPointer<TTstatusForm> form = CreateForm<TTstatusForm>();
        form->setJobType(false, false);
        form->show();
        dialogs.shown.clear();
        dialogs.answers = {c.answer};
        std::atomic<bool> pressed{false};
        g_beforeQueuing = [&](int index) {
            if (index != 2)
                return;
            QMetaObject::invokeMethod(
                form.data(),
                [&] {
                    pressEscape(form.data());
                    pressed = true;
                },
                Qt::QueuedConnection);
            for (int i = 0; i < 4000 && !pressed; ++i)
                QThread::msleep(5);
        };

        run(files, form.data());

        ASSERT_TRUE(pressed);
        ASSERT_FALSE(form.isNull()) << "Escape closed the window of a running run";
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown.first().request.text, QStringLiteral("Cancel job - are you sure?"));
        ASSERT_FALSE(owner.ends.isEmpty());
        EXPECT_EQ(owner.ends.last().code, c.end) << owner.ends.last().reason.toStdString();
        EXPECT_EQ(fileBytes(files.at(2)) != lastBefore, c.end == TRunEnd::Completed) << "the workbook after the Escape";
        EXPECT_EQ(form->cancelKind(), c.buttonAfter);
        EXPECT_TRUE(form->isVisible());

        pressEscape(form.data());
        EXPECT_TRUE(gone(form));
        EXPECT_EQ(dialogs.shown.size(), 1) << "a question after the run: " << dialogs.shown.last().request.text.toStdString();
        g_beforeQueuing = {};
    }
}

// After the run Escape is the OK button: with backups not dealt with it asks first, and only
// OK closes; the backups stay on disk.
TEST_F(EmailRun, escapeAfterTheRunClosesAsOKDoes)
{
    settings->Backup = true;
    addLine(QStringLiteral("x"), QStringLiteral("y"));
    const QString file = book(QStringLiteral("a.xlsx"), R"js({"sheets": [{"name": "S", "cells": {"A1": "x"}}]})js");
    FakeMainWindow owner;
    QPointer<TTstatusForm> form = CreateForm<TTstatusForm>();
    form->setJobType(false, true);
    form->show();
    run({file}, form.data());
    ASSERT_FALSE(form.isNull());
    ASSERT_EQ(form->cancelKind(), TTstatusForm::ckOK);
    form->PageControl1->setCurrentIndex(2);

    dialogs.shown.clear();
    dialogs.answers = {mrCancel, mrOk};
    pressEscape(form.data());
    ASSERT_FALSE(gone(form));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown.first().request.text,
              QStringLiteral("Backup files have not been dealt with - close anyway?"));
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);

    pressEscape(form.data());
    EXPECT_TRUE(gone(form));
    EXPECT_EQ(dialogs.shown.size(), 2);
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/a.bak")));
}

} // namespace
