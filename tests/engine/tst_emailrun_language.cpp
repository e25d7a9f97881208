// A run over the real server in a German start: what its prompt shows comes from the language
// file, also the texts the run thread puts together.

#include "emailrun_fixture.h"

#include "engine/ReplaceAnswers.h"
#include "engine/officeReplace.h"
#include "engine/statusform.h"
#include "support/ShippedLanguage.h"

#include <QPlainTextEdit>
#include <QTabWidget>

using namespace officethreadtest;
using namespace emailrun;

namespace {

// Where the prompting line looks: the cells are asked about cell by cell as the application
// finds them, every other part text by text.
struct LookIn
{
    const char *name;
    int ranges; // TLookInPart bits
    QByteArray layout;
};

TEST_F(EmailRun, thePromptsSearchInformationIsInTheLanguageOfTheStart)
{
    const ScopedShippedLanguage german("de-DE.ini");
    ASSERT_TRUE(german.loaded());

    const LookIn parts[] = {
        {"cells", lookInCells, R"js({"sheets": [{"name": "S", "cells": {"A1": "head", "A2": "colour"}}]})js"},
        {"headers", lookInHeaders,
         R"js({"sheets": [{"name": "S", "cells": {"A1": "head"}, "headers": {"center": "colour"}}]})js"},
    };
    for (const LookIn &part : parts) {
        SCOPED_TRACE(part.name);
        if (!settings) {
            settings = create<TSettings>();
            settings->DisableAddins = false;
            settings->RestartDocCount = 0;
            settings->Backup = false;
        }
        TSearchLine *line = addLine(QStringLiteral("colour"), QStringLiteral("color"));
        line->Ranges = part.ranges;
        line->Prompt = true;
        const QString path = book(QLatin1String(part.name) + QStringLiteral(".xlsx"), part.layout);
        FakeMainWindow owner;
        QPointer<TTstatusForm> form = CreateForm<TTstatusForm>();
        form->setJobType(false, false);

        // The prompt the window made for the run, as it is about to be shown, on its second page.
        QStringList tabs, information;
        dialogs.shown.clear();
        dialogs.answers = {TReplaceAnswers::SkipJob};
        dialogs.whileShown = [&](const TDialogRequest &request) {
            auto *prompt = qobject_cast<TQueryReplace *>(request.form);
            ASSERT_NE(prompt, nullptr);
            prompt->PageControl1->setCurrentWidget(prompt->TabSheet2);
            tabs << prompt->PageControl1->tabText(prompt->PageControl1->currentIndex());
            information << prompt->extraInfo->toPlainText();
        };

        run({path}, form.data());

        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(tabs, QStringList{QStringLiteral("&2 Suchangaben")});
        ASSERT_EQ(information.size(), 1);
        EXPECT_EQ(QString(information.first()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString(),
                  "Suchen nach:colour\nErsetzen durch:color");
        ASSERT_FALSE(owner.ends.isEmpty());
        EXPECT_EQ(owner.ends.last().code, TRunEnd::Completed) << owner.ends.last().reason.toStdString();
        dialogs.whileShown = {};
        delete form.data();
    }
}

} // namespace
