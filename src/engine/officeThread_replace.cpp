// The replacement rules every look-in handler shares: replacing inside a text read out of a
// workbook, counting changes, the prompt and its remembered answers, the per-file reset and
// the application-side replace of long replacement texts.

#include "engine/officeThread.h"

#include "engine/officeReplace.h"

#include "foundation/core/LoadStrings.h"
#include "foundation/core/logging.h"
#include "platform/Palette.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QFile>
#include <QSaveFile>

namespace {

// The marker that carries a long replacement through the application's replace in pieces.
const QString LongReplaceMarker = QStringLiteral("##!##");
// Longest replacement handed to the application in one piece (a marker follows it).
constexpr int LongReplacePiece = 115;
// Longest replacement the application takes whole.
constexpr int LongestWholeReplacement = 254;

TOfficeThread::TReplacePrompt g_replacePrompt;

// Case-sensitive comparison in the user's locale: texts that collate alike count as equal.
bool sameText(const QString &a, const QString &b)
{
    return a == b || QString::localeAwareCompare(a, b) == 0;
}

} // namespace

TOfficeThread::TReplacePrompt TOfficeThread::setReplacePrompt(TReplacePrompt prompt)
{
    TReplacePrompt old = std::move(g_replacePrompt);
    g_replacePrompt = std::move(prompt);
    return old;
}

bool TOfficeThread::tryReplace(QString &value, TSearchLineBase *searchLine)
{
    if (statusForm.load() && statusShared->messageShown.load())
        runGuiStep(&TOfficeThread::synchHideCheckOffice);
    statusShared->scans++;

    const int last = searchLine->LastResponse;
    if (last == TQueryReplace::Cancel || last == TQueryReplace::SkipFile || last == TQueryReplace::SkipJob)
        return false;

    const QString old = value;
    const bool plain = !searchLine->isXqSearch() && !searchLine->isPerlSearch();
    QString field;
    const QString find = plain ? searchLine->search_box_without_field_prefix(field) : QString();
    const Qt::CaseSensitivity cs = searchLine->Match_Case ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const CompiledRegex *regex = nullptr;
    if (!plain) {
        if (!searchLine->Regex())
            searchLine->compileSearch();
        regex = searchLine->Regex();
        if (!regex)
            return false;
    }

    // A match is whatever removing every occurrence changes.
    QString stripped = old;
    if (plain) {
        if (find.isEmpty())
            return false;
        stripped.remove(find, cs);
    } else {
        stripped = regex->replace(old, QString());
    }
    if (sameText(stripped, old))
        return false;

    const QString replacement = searchLine->replace_box_Substituted(currentFilename);
    if (plain) {
        QString changed = old;
        value = changed.replace(find, replacement, cs);
    } else {
        // The replacement goes to the expression as it is: a backslash is literal already.
        value = regex->replace(old, replacement);
    }

    if (searchLine->Prompt && searchLine->SkipIfIdentical && sameText(value, old)) {
        value = old;
        return false;
    }

    if (searchLine->Prompt && last != TQueryReplace::ReplaceFile && last != TQueryReplace::ReplaceJob) {
        stValue = value;
        stOldValue = old;
        stSearchLine = searchLine;
        // A prompt that never reached the user counts as Cancel.
        if (!runGuiStep(&TOfficeThread::prepareReplaceQuery))
            searchLine->LastResponse = TQueryReplace::Cancel;
        switch (searchLine->LastResponse) {
        case TQueryReplace::Replace:
        case TQueryReplace::ReplaceFile:
        case TQueryReplace::ReplaceJob:
            value = stValue;
            break;
        default:
            value = old;
            if (searchLine->LastResponse == TQueryReplace::Cancel)
                statusShared->terminated = true;
            return false;
        }
    }

    const bool changed = value != old;
    if (changed)
        changeMade(searchLine);
    return changed;
}

void TOfficeThread::prepareReplaceQuery()
{
    withTimersPaused([this] {
        TSearchLineBase *line = stSearchLine;
        const QString info = QStringLiteral("Find what:") + line->Search_Box + QStringLiteral("\r\n") +
                             QStringLiteral("Replace with:") + line->Replace_Box;
        QString replacement = stValue;
        line->LastResponse =
            showReplaceQuery(QString(), stOldValue, QString(), replacement, line->LastResponse, info, currentFilename);
        stValue = replacement;
    });
}

int TOfficeThread::showReplaceQuery(const QString &prelim, const QString &found, const QString &postlim,
                                    QString &replace, int lastResponse, const QString &extra, const QString &filename)
{
    if (g_replacePrompt)
        return g_replacePrompt(prelim, found, postlim, replace, lastResponse, extra, filename);
    if (queryReplace)
        return queryReplace->showReplaceWindow(prelim, found, postlim, replace, lastResponse, extra, filename);
    // Without a prompt dialog nothing is replaced on a person's behalf.
    return TQueryReplace::Skip;
}

bool TOfficeThread::tryHyperlinkReplace(QString &hyperlink, TSearchLineBase *searchLine)
{
    if (tryReplace(hyperlink, searchLine))
        return true;
    const QString space = QStringLiteral(" ");
    const QString encoded = QStringLiteral("%20");
    if (hyperlink.contains(space)) {
        QString variant = hyperlink;
        variant.replace(space, encoded);
        if (tryReplace(variant, searchLine)) {
            hyperlink = variant.replace(encoded, space);
            return true;
        }
    } else if (hyperlink.contains(encoded)) {
        QString variant = hyperlink;
        variant.replace(encoded, space);
        if (tryReplace(variant, searchLine)) {
            hyperlink = variant.replace(space, encoded);
            return true;
        }
    }
    return false;
}

bool TOfficeThread::madeChange(QString &value, TSearchLineBase *searchLine)
{
    const QString old = value;
    if (tryReplace(value, searchLine)) {
        if (settings->LinkReport) {
            stStatus = old + QStringLiteral(" => ") + value;
            runGuiStep(&TOfficeThread::addLinkReport);
        }
        return !settings->justfind;
    }
    if (settings->LinkReport && !old.isEmpty()) {
        stStatus = old + QStringLiteral(" (no change)");
        runGuiStep(&TOfficeThread::addLinkReport);
    }
    return false;
}

void TOfficeThread::changeMade(TSearchLineBase *searchLine, int increment)
{
    searchLine->ChangesCount += increment;
    fileChanges += increment;
    globalChanges += increment;
    stStatus = settings->justfind
                   ? TranslateFmt(10010, QStringLiteral("At least %d occurrence(s) found"), {globalChanges})
                   : TranslateFmt(10020, QStringLiteral("At least %d change(s) made"), {globalChanges});
    runGuiStep(&TOfficeThread::synchChangesMade);
}

void TOfficeThread::startNewFile(const QString &filename)
{
    currentFilename = filename;
    fileChanges = 0;
    for (int i = 0; i < settings->lineCount(); ++i) {
        TSearchLineBase *line = settings->line(i);
        if (!line)
            continue;
        line->ChangesCount = 0;
        if (line->LastResponse == TQueryReplace::ReplaceFile)
            line->LastResponse = TQueryReplace::Replace;
        else if (line->LastResponse == TQueryReplace::SkipFile)
            line->LastResponse = TQueryReplace::Skip;
    }

    // Names the workbook being worked on, so that a run that died can be taken up again.
    const QString settingsFile = settings->current_filename();
    if (settingsFile.isEmpty())
        return;
    const QString restartFile = settingsFile + QStringLiteral(".restart");
    if (filename.isEmpty()) {
        QFile::remove(restartFile);
        return;
    }
    QSaveFile file(restartFile);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("\xEF\xBB\xBF");
        file.write(filename.toUtf8());
        file.write("\r\n");
        if (!file.commit())
            LogMsg(QStringLiteral("cannot write ") + restartFile, lvWarning);
    } else {
        LogMsg(QStringLiteral("cannot write ") + restartFile, lvWarning);
    }
}

void TOfficeThread::doReplace(const ole::Variant &range, TSearchLineBase *searchLine)
{
    if (statusForm.load() && statusShared->messageShown.load())
        runGuiStep(&TOfficeThread::synchHideCheckOffice);
    statusShared->scans++;

    if (searchLine->Replace_Box.size() <= LongestWholeReplacement) {
        doReplacePart(range, searchLine, true);
        return;
    }

    // Every setting of the line is put back however the passes end.
    struct RestoreLine
    {
        TSearchLineBase *line;
        QString find = line->Search_Box;
        QString replace = line->Replace_Box;
        int searchType = line->SearchType;
        bool prompt = line->Prompt;
        bool matchCase = line->Match_Case;
        bool wholeWord = line->Whole_Word;
        ~RestoreLine()
        {
            const bool recompile = line->Search_Box != find || line->SearchType != searchType;
            line->Search_Box = find;
            line->Replace_Box = replace;
            line->SearchType = searchType;
            line->Prompt = prompt;
            line->Match_Case = matchCase;
            line->Whole_Word = wholeWord;
            if (recompile && searchType != searchNormal) {
                try {
                    line->compileSearch();
                } catch (const std::exception &e) {
                    LogException(lvError, QStringLiteral("cannot restore the search line's expression"), e);
                }
            }
        }
    } restoreLine{searchLine};

    QString remainder = searchLine->Replace_Box;
    reduce(remainder, searchLine);
    const int countBefore = searchLine->ChangesCount;
    doReplacePart(range, searchLine, true);
    if (searchLine->ChangesCount == countBefore)
        return;

    // The marker passes: each replaces the marker by the next piece. They match part of a
    // cell, with case, whatever the line asks for.
    searchLine->Search_Box = LongReplaceMarker;
    searchLine->SearchType = searchNormal;
    searchLine->Prompt = false;
    searchLine->Match_Case = true;
    searchLine->Whole_Word = false;
    while (!remainder.isEmpty()) {
        reduce(remainder, searchLine);
        doReplacePart(range, searchLine, false);
    }
}

void TOfficeThread::reduce(QString &remainder, TSearchLineBase *searchLine)
{
    qsizetype i = std::min<qsizetype>(remainder.size(), LongReplacePiece);
    // A piece never ends in "^" or a carriage return, which the application would take as
    // part of a control sequence.
    while (i > 1 && (remainder.at(i - 1) == QLatin1Char('^') || remainder.at(i - 1) == QLatin1Char('\r')))
        --i;
    searchLine->Replace_Box = remainder.left(i);
    remainder.remove(0, i);
    if (!remainder.isEmpty())
        searchLine->Replace_Box += LongReplaceMarker;
}

int TOfficeThread::nearestPaletteIndex(int color, int count)
{
    return palette::nearestPaletteIndex(color, count);
}
