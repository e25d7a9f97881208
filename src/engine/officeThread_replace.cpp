// The replacement rules every look-in handler shares: replacing inside a text read out of a
// workbook, counting changes, the prompt and its remembered answers, the per-file reset and
// the application-side replace of long replacement texts.

#include "engine/officeThread.h"

#include "platform/Palette.h"
#include "settings/SearchLine.h"

bool TOfficeThread::tryReplace(QString &value, TSearchLineBase *searchLine)
{
    return false;
}

bool TOfficeThread::tryHyperlinkReplace(QString &hyperlink, TSearchLineBase *searchLine)
{
    return false;
}

bool TOfficeThread::madeChange(QString &value, TSearchLineBase *searchLine)
{
    return false;
}

void TOfficeThread::changeMade(TSearchLineBase *searchLine, int increment)
{
}

void TOfficeThread::startNewFile(const QString &filename)
{
    currentFilename = filename;
    fileChanges = 0;
}

void TOfficeThread::prepareReplaceQuery()
{
}

void TOfficeThread::doReplace(const ole::Variant &range, TSearchLineBase *searchLine)
{
    doReplacePart(range, searchLine, true);
}

void TOfficeThread::reduce(QString &remainder, TSearchLineBase *searchLine)
{
}

int TOfficeThread::nearestPaletteIndex(int color, int count)
{
    return palette::nearestPaletteIndex(color, count);
}
