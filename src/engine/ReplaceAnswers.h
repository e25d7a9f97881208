#pragma once
// The answers to the prompt for one occurrence, as the run keeps them per search line.

struct TReplaceAnswers
{
    // NoAnswer means that the line has not been asked yet (the prompt preselects Replace then).
    enum Answer {
        NoAnswer = 0,
        Cancel = 2,
        Replace = 6,
        Skip = 7,
        ReplaceFile = 20,
        SkipFile = 21,
        ReplaceJob = 22,
        SkipJob = 23,
    };
};
