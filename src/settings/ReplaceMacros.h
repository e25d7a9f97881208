#pragma once
// Replacement macros: "@" followed by a name in a replacement text stands for a fact about
// the workbook being processed, the clock, the clipboard, random characters or an
// environment variable ("@INPUTFILENAME", "@DATE", "@ENV_HOME", ...). Names are not
// case-sensitive; an unknown name stays in the text as "@" and the name in capitals.
// "@@" is one "@"; an "@" that ends a name is consumed, so "@DATE@x" gives the date and "x".

#include <QDateTime>
#include <QString>

#include <functional>

namespace macros {

// The text with every macro expanded for the workbook of the given full name.
QString replace_box_Substituted(const QString &text, const QString &workbookName);

// The expansion of one macro name (as written, without "@") for that workbook.
QString addFunction(const QString &name, const QString &workbookName);

// The expansion of an upper-cased name that does not depend on the workbook.
QString baseMacros(const QString &upperName);

// Where the clock and clipboard macros take their values. Tests install fixed ones; an
// empty function restores the default (the local time; the system clipboard).
void setClock(std::function<QDateTime()> clock);
void setClipboardReader(std::function<QString()> reader);

// The system clipboard's text from any thread. The clipboard belongs to the GUI thread, so
// another thread posts the read there and waits at most timeoutMs for it; a GUI thread
// busy with something else (it may be waiting for that very thread) gives an empty text.
QString clipboardText(int timeoutMs = 5000);

} // namespace macros
