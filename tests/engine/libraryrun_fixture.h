#pragma once
// Whole runs over the documents of a library: the run's own file thread walks it and the run
// thread fetches, changes and puts back each document through the real server and the
// SharePoint client.

#include "emailrun_fixture.h"

#include "engine/RunSharePoint.h"
#include "settings/SettingsSharePoint.h"

namespace emailrun {

// The run's own file thread walks the library, through the run's SharePoint steps.
class LibraryRun : public EmailRun
{
protected:
    void SetUp() override
    {
        EmailRun::SetUp();
        TOfficeThread::setFilesThreadFactory(previousFactory);
        previousHook = SetSettingsSharePoint(nullptr);
        runsharepoint::installRunSharePoint();
    }

    void TearDown() override
    {
        SetSettingsSharePoint(previousHook);
        EmailRun::TearDown();
    }

    QString everything() const { return status.calls.join(QLatin1Char('\n')); }

    // A run takes its settings: a case of a table gets new ones, with the one line
    // "alpha" -> "omega" over the library's workbooks.
    void freshSettings()
    {
        delete settings;
        settings = create<TSettings>();
        settings->DisableAddins = false;
        settings->RestartDocCount = 0;
        addLine(QStringLiteral("alpha"), QStringLiteral("omega"));
        settings->FileMode = 0;
        settings->FileType = QStringLiteral("*.xlsx");
    }

    ISettingsSharePoint *previousHook = nullptr;
};

} // namespace emailrun
