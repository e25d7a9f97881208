#include "engine/RunOutput.h"

#include "engine/ReplaceAnswers.h"

int IRunOutput::askReplace(TReplaceQuestion &)
{
    return TReplaceAnswers::Skip;
}
