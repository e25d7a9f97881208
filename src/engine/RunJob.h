#pragma once
// The value a run is made from: its own copy of the settings and the search lines they list,
// both owned here and freed once, whatever path the run takes; and the state each line gathers
// during the run (changes counted, the last prompt answer), kept beside the lines rather than
// in the objects that are saved with the settings.
//
// Made on the GUI thread (prepareToRun's settings), moved into the run thread by create(), and
// freed with the run thread.

#include <QHash>

#include <memory>
#include <vector>

class TSearchLineBase;
class TSettingsBaseWithList;

// What one search line gathers during a run.
struct TRunLineState
{
    int changes = 0;      // changes (or occurrences found) in the current file
    int lastResponse = 0; // the last prompt answer (TReplaceAnswers)
    bool failureReported = false; // the line could not be applied in the current file, and said so
};

class RunJob
{
public:
    RunJob();
    // Takes over the settings and every line they list.
    explicit RunJob(TSettingsBaseWithList *settings);
    RunJob(RunJob &&other) noexcept;
    RunJob &operator=(RunJob &&other) noexcept;
    ~RunJob();

    TSettingsBaseWithList *settings() const { return FSettings.get(); }
    TSettingsBaseWithList *operator->() const { return FSettings.get(); }
    explicit operator bool() const { return FSettings != nullptr; }

    // Takes over the lines listed now that it does not own yet (overlap copies). A line taken
    // off the list stays owned until the job goes.
    void adoptListedLines();

    // The run state of a line of this job.
    TRunLineState &state(const TSearchLineBase *line) { return FStates[line]; }
    // A new file: every count back to 0, every failure unreported, and the answers that held
    // for one file only become their single-occurrence forms.
    void startNewFile();

private:
    // Declared first, so destroyed last: the settings go after the lines they list.
    std::unique_ptr<TSettingsBaseWithList> FSettings;
    std::vector<std::unique_ptr<TSearchLineBase>> FLines;
    QHash<const TSearchLineBase *, TRunLineState> FStates;
};
