// The replacement rules every look-in handler shares: replacing inside a text read out of a
// workbook, counting changes, the prompt and its remembered answers, the per-file reset and
// the application-side replace of long replacement texts.

#include "engine/officeThread.h"

#include "engine/ReplaceAnswers.h"
#include "engine/ReplaceMatcher.h"

#include "foundation/core/LoadStrings.h"
#include "foundation/core/logging.h"
#include "platform/Palette.h"
#include "settings/SearchLine.h"
#include "settings/settings.h"

#include <QFile>

#include <cstdio>

#include <optional>

namespace {

// The marker that carries a long replacement through the application's replace in pieces.
const QString LongReplaceMarker = QStringLiteral("##!##");
// Longest replacement handed to the application in one piece (a marker follows it).
constexpr int LongReplacePiece = 115;
// Longest replacement the application takes whole.
constexpr int LongestWholeReplacement = 254;

TOfficeThread::TReplacePrompt g_replacePrompt;

} // namespace

TOfficeThread::TReplacePrompt TOfficeThread::setReplacePrompt(TReplacePrompt prompt)
{
    TReplacePrompt old = std::move(g_replacePrompt);
    g_replacePrompt = std::move(prompt);
    return old;
}

bool TOfficeThread::tryReplace(QString &value, TSearchLineBase *searchLine)
{
    const bool changed = replacementFor(value, searchLine);
    if (changed)
        changeMade(searchLine);
    return changed;
}

bool TOfficeThread::replacementFor(QString &value, TSearchLineBase *searchLine)
{
    hideCheckOfficeIfShown();
    statusShared->scans++;

    const int last = FJob.state(searchLine).lastResponse;
    if (last == TReplaceAnswers::Cancel || last == TReplaceAnswers::SkipFile || last == TReplaceAnswers::SkipJob)
        return false;

    const QString old = value;
    const bool plain = !searchLine->isXqSearch() && !searchLine->isPerlSearch();
    std::optional<PlainMatcher> plainMatcher;
    std::optional<RegexMatcher> regexMatcher;
    if (plain) {
        QString field;
        const QString find = searchLine->search_box_without_field_prefix(field);
        if (find.isEmpty())
            return false;
        plainMatcher.emplace(find, searchLine->Match_Case ? Qt::CaseSensitive : Qt::CaseInsensitive);
    } else {
        if (!searchLine->Regex())
            searchLine->compileSearch();
        if (!searchLine->Regex())
            return false;
        regexMatcher.emplace(*searchLine->Regex());
    }
    const TextMatcher &matcher = plain ? static_cast<const TextMatcher &>(*plainMatcher) : *regexMatcher;
    TextReplacement result;
    try {
        result = replaceText(matcher, old, searchLine->replace_box_Substituted(currentFilename));
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        // The expression engine gave up on this text (a match limit reached): the look-in
        // handlers would pass over it in silence, and the workbook would read as searched.
        replacementFailed(searchLine, e.Message());
        return false;
    }
    if (!result.found)
        return false;
    value = result.value;

    if (searchLine->Prompt && searchLine->SkipIfIdentical && sameText(value, old)) {
        value = old;
        return false;
    }

    if (searchLine->Prompt && last != TReplaceAnswers::ReplaceFile && last != TReplaceAnswers::ReplaceJob) {
        TReplaceQuestion question = replaceQuestion(searchLine, old, value);
        FJob.state(searchLine).lastResponse = prepareReplaceQuery(question);
        switch (FJob.state(searchLine).lastResponse) {
        case TReplaceAnswers::Replace:
        case TReplaceAnswers::ReplaceFile:
        case TReplaceAnswers::ReplaceJob:
            value = question.replacement;
            break;
        default:
            value = old;
            if (FJob.state(searchLine).lastResponse == TReplaceAnswers::Cancel)
                statusShared->terminated = true;
            return false;
        }
    }

    return value != old;
}

TOfficeThread::TTextOutcome TOfficeThread::replaceThenWrite(QString &text, TSearchLineBase *searchLine,
                                                            const TTextWrite &write, const TRefusalRow &refusal)
{
    const QString old = text;
    if (!replacementFor(text, searchLine))
        return TTextOutcome::Unchanged;
    if (!settings->justfind) {
        try {
            write(text);
        } catch (const EAbort &) {
            throw;
        } catch (const EHalfWritten &) {
            throw;
        } catch (const std::exception &e) {
            if (!refusal) {
                text = old;
                throw;
            }
            const QString row = refusal(failedCallMessage(e));
            text = old;
            addErrorFile(row);
            return TTextOutcome::Refused;
        }
    }
    changeMade(searchLine);
    return TTextOutcome::Counted;
}

void TOfficeThread::replacementFailed(TSearchLineBase *searchLine, const QString &reason)
{
    // One row per line and workbook: a line that fails on one text usually fails on many.
    TRunLineState &state = FJob.state(searchLine);
    if (state.failureReported)
        return;
    state.failureReported = true;
    addErrorFile(TranslateFmt(61121, QStringLiteral("Search line \"%s\" could not be applied: %s"),
                              {searchLine->Search_Box, reason}));
}

TReplaceQuestion TOfficeThread::replaceQuestion(TSearchLineBase *searchLine, const QString &found,
                                                const QString &replacement)
{
    TReplaceQuestion question;
    question.found = found;
    question.replacement = replacement;
    question.lastResponse = FJob.state(searchLine).lastResponse;
    // The line as the person typed it, under the headings of the grid they typed it in.
    question.extra = TranslateStr(61002, QStringLiteral("Find what")) + QLatin1Char(':') + searchLine->Search_Box +
                     QStringLiteral("\r\n") + TranslateStr(61003, QStringLiteral("Replace with")) + QLatin1Char(':') +
                     searchLine->Replace_Box;
    question.filename = currentFilename;
    return question;
}

int TOfficeThread::prepareReplaceQuery(TReplaceQuestion &question)
{
    if (Terminated())
        return TReplaceAnswers::Cancel; // a confirmed cancel asks nothing more
    // A prompt that never reached the user counts as Cancel.
    int answer = TReplaceAnswers::Cancel;
    TReplaceQuestion asked = question;
    if (!Synchronize(TThreadMethod([&] { withTimersPaused([&] { answer = showReplaceQuery(asked); }); })))
        return TReplaceAnswers::Cancel;
    question.replacement = asked.replacement;
    return answer;
}

int TOfficeThread::showReplaceQuery(TReplaceQuestion &q)
{
    if (g_replacePrompt)
        return g_replacePrompt(q.prelim, q.found, q.postlim, q.replacement, q.lastResponse, q.extra, q.filename);
    if (IStatusWindow *sf = statusForm.load())
        return sf->askReplace(q);
    // Without anybody to ask nothing is replaced on a person's behalf.
    return TReplaceAnswers::Skip;
}

bool TOfficeThread::tryHyperlinkReplace(QString &hyperlink, TSearchLineBase *searchLine)
{
    const bool changed = hyperlinkReplacementFor(hyperlink, searchLine);
    if (changed)
        changeMade(searchLine);
    return changed;
}

bool TOfficeThread::hyperlinkReplacementFor(QString &hyperlink, TSearchLineBase *searchLine)
{
    if (replacementFor(hyperlink, searchLine))
        return true;
    const QString space = QStringLiteral(" ");
    const QString encoded = QStringLiteral("%20");
    if (hyperlink.contains(space)) {
        QString variant = hyperlink;
        variant.replace(space, encoded);
        if (replacementFor(variant, searchLine)) {
            hyperlink = variant.replace(encoded, space);
            return true;
        }
    } else if (hyperlink.contains(encoded)) {
        QString variant = hyperlink;
        variant.replace(encoded, space);
        if (replacementFor(variant, searchLine)) {
            hyperlink = variant.replace(space, encoded);
            return true;
        }
    }
    return false;
}

bool TOfficeThread::madeChange(QString &value, TSearchLineBase *searchLine, const TTextWrite &write,
                               const TRefusalRow &refusal)
{
    const QString old = value;
    const TTextOutcome outcome = replaceThenWrite(value, searchLine, write, refusal);
    // The report lists what the workbook holds now: a refused change has its error row instead.
    if (settings->LinkReport) {
        if (outcome == TTextOutcome::Counted)
            addLinkReport(old + QStringLiteral(" => ") + value);
        else if (outcome == TTextOutcome::Unchanged && !old.isEmpty())
            addLinkReport(old + QStringLiteral(" (no change)"));
    }
    return outcome == TTextOutcome::Counted && !settings->justfind;
}

void TOfficeThread::changeMade(TSearchLineBase *searchLine, int increment)
{
    FJob.state(searchLine).changes += increment;
    fileChanges += increment;
    globalChanges += increment;
    FChangesCounted = true;
    postToOutput([text = changesText()](IStatusWindow &w) { w.setChangesMade(text); });
}

QString TOfficeThread::changesText() const
{
    return settings->justfind ? TranslateFmt(10010, QStringLiteral("At least %d occurrence(s) found"), {globalChanges})
                              : TranslateFmt(10020, QStringLiteral("At least %d change(s) made"), {globalChanges});
}

void TOfficeThread::countFileEnd()
{
    if (fileChanges > 0 && !FFileListedChanged) {
        // Not saved (or, in a search run, not listed): the counter goes back to what the
        // changed list holds.
        globalChanges -= fileChanges;
        fileChanges = 0;
        postToOutput([text = changesText()](IStatusWindow &w) { w.setChangesMade(text); });
    }
    if (!FFileListed && statusShared->terminated.load())
        --documentsProcessed;
}

void TOfficeThread::startNewFile(const QString &filename)
{
    currentFilename = filename;
    fileChanges = 0;
    FFileListed = false;
    FFileListedChanged = false;
    FJob.startNewFile();
    // An application ended before this file says nothing about it.
    FEndedAfterSeconds = -1;
    setFileInHand({documentsProcessed.load(), resultFileName(), FSharePointUrlNoCredentials});

    // Names the workbook being worked on, so that a run that died can be taken up again.
    const QString settingsFile = settings->current_filename();
    if (settingsFile.isEmpty())
        return;
    const QString restartFile = settingsFile + QStringLiteral(".restart");
    if (filename.isEmpty()) {
        QFile::remove(restartFile);
        return;
    }
    // Written beside it and renamed over it, so that a reader never finds half a name. Not
    // synced to disk: the file has to outlive a run that died, not the system, and a sync per
    // workbook costs more than the rest of a small workbook's processing. Both names are ours
    // beside the user's settings file: the temporary file is made anew (whatever is at its name,
    // a link included, goes first), and the rename replaces a link at the restart file's name,
    // so nothing is ever written through a link.
    const QString temporary = restartFile + QStringLiteral(".tmp");
    const QByteArray text = QByteArray("\xEF\xBB\xBF") + filename.toUtf8() + QByteArray("\r\n");
    QFile::remove(temporary);
    QFile file(temporary);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(text) == text.size();
    file.close();
    written = written && file.error() == QFileDevice::NoError
        && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(restartFile).constData()) == 0;
    if (!written) {
        QFile::remove(temporary);
        LogMsg(QStringLiteral("cannot write ") + restartFile, lvWarning);
    }
}

void TOfficeThread::doReplace(const ole::Variant &range, TSearchLineBase *searchLine)
{
    hideCheckOfficeIfShown();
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
    const int countBefore = FJob.state(searchLine).changes;
    doReplacePart(range, searchLine, true);
    if (FJob.state(searchLine).changes == countBefore)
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
