#pragma once
// F1 in any window of the program opens the help page of what is in front: the page of a
// page control, the dialog or the window. A widget names its page by a help-context number
// (SetHelpContext); the number leads to a page through the help viewer's contexts.map.
// Where nothing in front has a number, F1 opens the contents.

class QWidget;

// The help-context number of a widget: 0 for none.
void SetHelpContext(QWidget *widget, int context);
int HelpContextOf(const QWidget *widget);

// The number F1 shows when pressed at a widget (the one with the keyboard focus): the first
// of that widget and the widgets that hold it, then the shown page of its window's page
// controls, then the window's own; 0 when none of them has one.
int HelpContextInFront(QWidget *at);

// Installs the F1 handling for the whole program; later calls do nothing.
void InstallHelpKey();
