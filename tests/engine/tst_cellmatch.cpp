// Placing the application's match in a cell's text, for the prompt: its wildcards, its tilde,
// case and whole-cell finds, and a match it makes that cannot be placed.

#include "engine/CellMatch.h"

#include <gtest/gtest.h>

namespace {

TEST(CellMatch, PlacesTheMatchAsTheApplicationFindsIt)
{
    const struct
    {
        const char *text;
        const char *what;
        bool wholeCell;
        bool matchCase;
        const char *shown; // before|found|after
    } cases[] = {
        {"colour 2", "colour", false, false, "|colour| 2"},
        {"My Colour red", "colour", false, false, "My |Colour| red"},
        {"My Colour, colour", "colour", false, true, "My Colour, |colour|"},
        {"Q1 2024 and Q2 2024", "Q? 2024", false, false, "|Q1 2024| and Q2 2024"},
        // "*" takes as much as it can.
        {"xabcabcx", "a*c", false, false, "x|abcabc|x"},
        {"draft two", "draft*", false, false, "|draft two|"},
        // "~" makes "*", "?" and "~" literal and stands for itself before anything else.
        {"1*2 and 1x2", "1~*2", false, false, "|1*2| and 1x2"},
        {"what? this", "t~?", false, false, "wha|t?| this"},
        {"xa~by", "a~~b", false, false, "x|a~b|y"},
        {"xa~by", "a~b", false, false, "x|a~b|y"},
        {"100~% and 100%", "100~%", false, false, "|100~%| and 100%"},
        {"end~", "d~", false, false, "en|d~|"},
        // Characters that mean something to an expression are only themselves.
        {"(a+b).c", "(a+b).", false, false, "|(a+b).|c"},
        {"line one\nline two", "one*two", false, false, "line |one\nline two|"},
        {"smile \U0001F600 here", "e ? h", false, false, "smil|e \U0001F600 h|ere"},
        {"colour", "colour", true, false, "|colour|"},
        {"Colour", "c*R", true, false, "|Colour|"},
    };
    for (const auto &c : cases) {
        const TFoundInCell at = locateCellMatch(QString::fromUtf8(c.text), QString::fromUtf8(c.what), c.wholeCell,
                                                c.matchCase);
        EXPECT_EQ((at.prelim + QLatin1Char('|') + at.found + QLatin1Char('|') + at.postlim).toStdString(), c.shown)
            << c.text << " / " << c.what;
    }
}

TEST(CellMatch, AMatchThatCannotBePlacedShowsTheWholeText)
{
    // The application equates full-width and half-width forms; the whole cell is what it found.
    const TFoundInCell at = locateCellMatch(QStringLiteral("ＡＢＣ corp"), QStringLiteral("abc"), false, false);
    EXPECT_EQ(at.prelim, QString());
    EXPECT_EQ(at.found, QStringLiteral("ＡＢＣ corp"));
    EXPECT_EQ(at.postlim, QString());
}

} // namespace
