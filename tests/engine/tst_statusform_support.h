#pragma once
// A status window made as the main window makes one for a run, with the application
// information of a fixed program name and version so that report texts do not depend on the
// build.

#include "engine/statusform.h"
#include "foundation/core/StdRegistry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

class StatusFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAppInfo *info = TAppInfo::Create(QStringLiteral("Zandrel"), QStringLiteral("zandrel"),
                                          QStringLiteral("http://127.0.0.1:9/zandrel.html"),
                                          QStringLiteral("http://127.0.0.1:9"), QStringLiteral("zandrel.chm"));
        info->version = QStringLiteral("9.8");
        form = CreateForm<TTstatusForm>();
    }

    void TearDown() override
    {
        if (form) {
            form->setThread(nullptr);
            delete form.data();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FreeAppInfo();
    }

    QPointer<TTstatusForm> form;
};
