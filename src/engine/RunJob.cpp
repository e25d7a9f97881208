/*
 * Builds a run's job by taking ownership of the settings and every line they list, and resets each
 * line's per-file state between files.
 */
#include "engine/RunJob.h"

#include "engine/ReplaceAnswers.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QSet>

RunJob::RunJob() = default;

RunJob::RunJob(TSettingsBaseWithList *settings)
    : FSettings(settings)
{
    adoptListedLines();
}

RunJob::RunJob(RunJob &&other) noexcept = default;
RunJob &RunJob::operator=(RunJob &&other) noexcept = default;

RunJob::~RunJob()
{
    // The lines go first; the settings' list only refers to them.
    FStates.clear();
    FLines.clear();
}

void RunJob::adoptListedLines()
{
    if (!FSettings)
        return;
    // Lines owned already are skipped, so a second call never gives one line two owners; a null
    // entry in the list is ignored.
    QSet<const TSearchLineBase *> owned;
    for (const std::unique_ptr<TSearchLineBase> &line : FLines)
        owned.insert(line.get());
    for (int i = 0; i < FSettings->lineCount(); ++i) {
        TSearchLineBase *line = FSettings->line(i);
        if (line && !owned.contains(line)) {
            owned.insert(line);
            FLines.emplace_back(line);
        }
    }
}

void RunJob::startNewFile()
{
    for (TRunLineState &state : FStates) {
        state.changes = 0;
        state.failureReported = false;
        // Answers for one file end with it, so the next file's first prompt starts from plain
        // Replace or Skip, while the job-wide answers stay.
        if (state.lastResponse == TReplaceAnswers::ReplaceFile)
            state.lastResponse = TReplaceAnswers::Replace;
        else if (state.lastResponse == TReplaceAnswers::SkipFile)
            state.lastResponse = TReplaceAnswers::Skip;
    }
}
