#pragma once
// The element list of the office main window's ribbon, "Ribbon_TdefaultOfficeForm": the
// name, id and text ids of every command of its markup
// (resources/ribbon/Ribbon_TdefaultOfficeForm.xml).

// Builds the list and enters it in the register of element lists. Run once at start-up,
// before the main window is made; running it again replaces the list.
void registerRibbonMarkup();
