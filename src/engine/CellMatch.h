#pragma once
// Where the application's Find matched in a cell's text, so that a question about the cell can
// show the match in place. The application has no window here to show the cell in; the prompt
// shows the cell's text instead.
//
// The application's rules for the find text: "*" any run of characters (also none, as much as
// it can), "?" one character, "~" before "*", "?" or "~" makes that character literal and
// stands for itself before anything else. Without match case, letters compare by case folding.
// A whole-cell find matches the whole text.

#include <QString>

struct TFoundInCell
{
    QString prelim;  // the text before the match
    QString found;   // the match
    QString postlim; // the text after it
};

// The first match from the left. When the match cannot be placed (the application also equates
// full-width and half-width forms, which this side does not), the whole text is the found text.
TFoundInCell locateCellMatch(const QString &text, const QString &what, bool wholeCell, bool matchCase);
