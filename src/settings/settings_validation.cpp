// Checks of a run's settings before it starts, and the rewriting of overlapping lines.
// A failed check shows its error (which then raises the silent abort) or raises; questions
// go through the dialog presenter, which answers 0 in unattended mode without waiting.

#include "foundation/core/CommonUtilsMessages.h"
#include "foundation/core/LoadStrings.h"
#include "foundation/core/Logging_C.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "settings/SearchLine.h"
#include "settings/SettingsSharePoint.h"
#include "settings/settings.h"

#include <QFileInfo>

#include <cmath>

namespace {

// Every check that reports a fault through this never goes past the call, so callers need no
// return after it.
[[noreturn]] void failWith(const QString &message)
{
    ShowErrorMessage(message, true);
    AbortOperation(); // not reached: the error dialog raises the silent abort
}

// Delphi's Trim: whitespace and control characters at both ends.
QString trimControls(const QString &s)
{
    // Every code unit at or below 0x20 counts as trimmable, so tabs, line breaks and other control
    // characters at either end go as well as spaces; an all-blank text gives an empty string.
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && s.at(start).unicode() <= 0x20)
        ++start;
    while (end > start && s.at(end - 1).unicode() <= 0x20)
        --end;
    return s.mid(start, end - start);
}

// Start and end are compared only when matching parts are set on both sides: all four, both dates
// only, or both times only. Any mixed set returns with no check.
void checkDateFilter(const TOfficeBase &s)
{
    QString format;
    double start = 0;
    double end = 0;
    if (s.HasStartDate && s.HasEndDate && s.HasStartTime && s.HasEndTime) {
        format = QStringLiteral("dd-mm-yyyy hh:nn:ss");
        // The whole-day part of the date is joined with the fractional part of the time; for
        // example, a date of 45000.9 and a time of 3.5 give 45000.5.
        start = std::trunc(s.StartDate) + (s.StartTime - std::trunc(s.StartTime));
        end = std::trunc(s.EndDate) + (s.EndTime - std::trunc(s.EndTime));
    } else if (s.HasStartDate && s.HasEndDate && !s.HasStartTime && !s.HasEndTime) {
        format = QStringLiteral("dd-mm-yyyy");
        start = std::trunc(s.StartDate);
        end = std::trunc(s.EndDate);
    } else if (s.HasStartTime && s.HasEndTime && !s.HasStartDate && !s.HasEndDate) {
        format = QStringLiteral("hh:nn:ss");
        start = s.StartTime - std::trunc(s.StartTime);
        end = s.EndTime - std::trunc(s.EndTime);
    } else {
        return;
    }
    // Compared to the second, as the texts show them.
    if (std::llround(start * 86400.0) < std::llround(end * 86400.0))
        return;
    // Equal values fail too, because the start must be strictly earlier once both are rounded to
    // the second.
    failWith(Format(QStringLiteral("Start date time (%s) must be smaller than end date time (%s)"),
                    {FormatDateTime(format, start), FormatDateTime(format, end)}));
}

// These are the lines searched with an expression language rather than plain text; only they are
// compiled and range-checked below.
bool isPatternLine(const TSearchLineBase *line)
{
    return line->isXqSearch() || line->isPerlSearch();
}

} // namespace

// The base checks run first, then the restart file. The file type, start folder and date filter
// are checked only when FileMode is 0, and the executable check applies in every mode.
void TOfficeBase::validate(bool interactive)
{
    TSettingsBase::validate(interactive);
    // An empty restart name means none was given, so it is not checked.
    if (!FRestartFileName.isEmpty() && !QFileInfo::exists(FRestartFileName))
        failWith(QStringLiteral("Restart filename [") + FRestartFileName + QStringLiteral("] does not exist"));

    if (FileMode == 0) {
        if (FileType.isEmpty())
            failWith(TranslateStr(2141, QStringLiteral("Please enter a file type (eg *.doc*)")));
        const QString folderText = TranslateStr(2150, QStringLiteral("Please enter a valid starting folder (e.g. C:\\My Documents)"));
        if (FStartFolder.isEmpty())
            failWith(folderText);
        ISettingsSharePoint &sharePoint = SettingsSharePoint();
        const bool address = sharePoint.isSharePointAddress(FStartFolder);
        if (FStartFolder.left(7).toLower() == u"http://" && !address)
            throw Exception(QStringLiteral("Invalid folder ") + RemoveUrlCredentials(FStartFolder) + QStringLiteral("\r\n")
                                + QStringLiteral("Please see the help file for notes on connecting to SharePoint via a "
                                                 "drive mapping or UNC path"),
                            280);
        // A folder that does not exist is reported here rather than quietly replaced when set:
        // a run over some other folder would change files nobody meant to change.
        const bool webAddress = FStartFolder.left(8).toLower() == u"https://";
        if (!address && !webAddress && !QFileInfo(FStartFolder).isDir())
            failWith(folderText);
        checkDateFilter(*this);
    }

    // The executable is checked only when automatic killing is on; a blank or whitespace-only
    // location passes.
    if (AutoKillSeconds > 0 && !ExeLocation.trimmed().isEmpty() && !QFileInfo::exists(ExeLocation))
        failWith(ExeLocation + QStringLiteral(" - this executable file does not exist"));
}

// The lines are walked in three passes: compile each pattern line and rewrite its replace text,
// test pattern lines against the allowed Look In ranges, then, only when interactive, warn once
// about search texts with whitespace at either end.
void TSettingsBaseWithList::validate(bool interactive)
{
    TOfficeBase::validate(interactive);
    // An empty grid raises directly rather than showing the error dialog.
    if (lineCount() == 0)
        throw Exception(TranslateStr(2142, QStringLiteral("Please add search/replace pairs to the grid")));

    const QString dq = QStringLiteral("\"");
    for (int i = 0; i < lineCount(); ++i) {
        TSearchLineBase *l = line(i);
        if (!l)
            continue;
        if (isPatternLine(l)) {
            const QString language = l->isXqSearch() ? QStringLiteral("Tressel") : QStringLiteral("Perl regex");
            try {
                // Compiling here brings a syntax error to light before the run, wrapped with the
                // language's name and a hint to switch to a normal search.
                l->compileSearch();
            } catch (const std::exception &e) {
                throw Exception(language + QStringLiteral(" Error\r\n") + rtl::exceptionMessage(e) + QStringLiteral("\r\n\r\n")
                                + QStringLiteral("Try fixing your ") + language
                                + QStringLiteral(" or try using a Search Type of ") + dq + QStringLiteral("Normal Search") + dq);
            }
        }
        // Every line's CRLF pairs become single CRs, pattern or not, so a two-line replacement
        // carries one break character.
        l->Replace_Box.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    }

    // Ranges and the allowed value are bit masks; the scan stops at the first pattern line that
    // has any bit outside the allowed mask.
    const int allowed = ourPatternsAllowedRanges();
    bool outside = false;
    for (int i = 0; i < lineCount() && !outside; ++i) {
        const TSearchLineBase *l = line(i);
        outside = l && isPatternLine(l) && (l->Ranges & ~allowed) != 0;
    }
    if (outside) {
        QStringList names;
        const QStringList &all = lookInNames();
        // Bit k names the k-th Look In entry; only bits 0 to 30 are listed, so the shift stays
        // inside an int.
        for (int bit = 0; bit < all.size() && bit < 31; ++bit) {
            if (allowed & (1 << bit))
                names << QStringLiteral("  ") + all[bit];
        }
        const QString text = TranslateFmt(10300,
                                          QStringLiteral("Tressel wildcards and Perl regex wildcards are only allowed in the "
                                                         "following 'Look In' locations:\r\n\r\n%s"),
                                          {names.join(QStringLiteral("\r\n"))});
        // Asked also when nobody started the run by hand.
        if (MessageDlg(text, mtWarning, mbOK | mbCancel) == mrCancel)
            AbortOperation();
    }

    // Only the first line with surrounding whitespace is asked about, with its 1-based row in the
    // message; any answer but Yes aborts.
    if (interactive) {
        for (int i = 0; i < lineCount(); ++i) {
            const TSearchLineBase *l = line(i);
            // Lines whose search text trimming leaves unchanged are skipped.
            if (!l || l->Search_Box == trimControls(l->Search_Box))
                continue;
            const QString text = TranslateFmt(
                2151,
                QStringLiteral("One or more search strings (starting with row %d) have whitespace at the start or end. "
                               "This can cause words to join together if the replace string doesn't contain an "
                               "equivalent amount of whitespace (remove whitespace using the Options Menu).\r\n\r\n"
                               "Continue anyway?"),
                {i + 1});
            if (MessageDlg(text, mtConfirmation, mbYes | mbNo | mbCancel, 270) != mrYes)
                AbortOperation();
            break;
        }
    }
}

// Unattended runs keep long search texts as they are. Interactive runs ask for each line, and Yes
// to all or No to all ends the asking for the remaining lines.
void TSettings::validate(bool interactive)
{
    TSettingsBaseWithList::validate(interactive);
    if (!interactive)
        return;
    enum class All { Ask, Yes, No } all = All::Ask;
    for (int i = 0; i < lineCount(); ++i) {
        TSearchLineBase *l = line(i);
        // Only texts of 256 characters or more are offered for conversion.
        if (!l || l->Search_Box.size() < 256)
            continue;
        const QString wildcard = make_wildcard(l->Search_Box);
        bool convert = all == All::Yes;
        if (all == All::Ask) {
            const QString text = TranslateFmt(
                2153,
                QStringLiteral("Search phrase %d is longer than 255 characters and will not work with Microsoft Excel "
                               "[%s]\r\n\r\nZandrel will convert it to the wildcard search phrase [%s]\r\n\r\nContinue?"),
                {i + 1, l->Search_Box, wildcard});
            switch (MessageDlg(text, mtConfirmation, mbYes | mbNo | mbCancel | mbNoToAll | mbYesToAll)) {
            case mrYes: convert = true; break;
            case mrYesToAll: convert = true; all = All::Yes; break;
            case mrNo: break;
            case mrNoToAll: all = All::No; break;
            // Cancel, or any other answer, aborts the whole run.
            default: AbortOperation();
            }
        }
        if (convert)
            l->Search_Box = wildcard;
    }
}

// The text is cut to 255 characters by keeping its head and its last word, with a star between.
// When the kept tail alone would need 255 or more characters, the whole text gets a leading star
// instead.
QString TOfficeBase::make_wildcard(const QString &s)
{
    const qsizetype n = s.size();
    // Positions are 1-based, as the rule is stated.
    auto at = [&s](qsizetype p) { return s.at(p - 1); };
    qsizetype p = n;
    while (p > 1 && at(p) == u' ')
        --p;
    // This backs up over at most ten characters of the last word, so a longer word is split.
    for (int k = 0; k < 10 && p > 1 && at(p) != u' '; ++k)
        --p;
    if (p - n + 255 < 1)
        return QStringLiteral("*") + s;
    // For example, with n = 300 and "hello" at positions 296 to 300 after a space at 295, p is
    // 295. This keeps 249 characters, a star and "hello", 255 in all.
    return s.left(p - n + 254) + u'*' + s.mid(p);
}

// When a line's replace text occurs inside another normal-search line's search text, the line is
// split through a unique marker. The original now writes the marker, and an appended copy turns
// the marker into the original replacement.
void TSettingsBaseWithList::checkForOverlap()
{
    // The count is taken before the loop, so copies appended inside it are never checked
    // themselves.
    const int count = lineCount();
    for (int i = 0; i < count; ++i) {
        TSearchLineBase *li = line(i);
        if (!li || li->Replace_Box.isEmpty())
            continue;
        // Case is ignored on both sides unless the replacing line matches case.
        const bool matchCase = li->Match_Case;
        const QString replacement = matchCase ? li->Replace_Box : li->Replace_Box.toUpper();
        bool overlaps = false;
        for (int j = 0; j < count && !overlaps; ++j) {
            const TSearchLineBase *lj = line(j);
            // Only normal-search lines are compared, and a line is never compared with itself.
            if (j == i || !lj || lj->SearchType != searchNormal)
                continue;
            overlaps = (matchCase ? lj->Search_Box : lj->Search_Box.toUpper()).contains(replacement);
        }
        if (!overlaps)
            continue;
        const QString marker = QStringLiteral("#_#Overlap") + QString::number(i) + QStringLiteral("#_#");
        TSearchLineBase *copy = li->copy();
        li->Replace_Box = marker;
        copy->Search_Box = marker;
        // The copy must match like its original: a pattern line gets its own expression
        // for its new search text.
        if (li->Regex())
            copy->compileSearch();
        // The copy is appended after every existing line.
        addLine(copy);
    }
}
