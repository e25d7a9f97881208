#pragma once
// Protect and Unprotect of worksheets and workbooks.
//
// Unprotect checks the password against the element's hash (the iterated one when the element
// has it, else the legacy verifier; an element whose hash cannot be verified is not lifted),
// removes the element and remembers it with the password. A later Protect with the same
// password, or any Protect when the element had no password, puts that element back exactly,
// options and hash included, so that lifting and restoring protection leaves a workbook as it
// was. Any other Protect writes a new element with the arguments' options and an iterated
// SHA-512 hash of the password.
//
// A workbook's protection element can also hold a revision lock with a password of its own.
// Workbook.Unprotect and Protect deal only with the structure and windows locks and their
// password: the revision lock stays in the workbook through both, and the element goes only when
// nothing is left in it.

#include "platform/ole/MemberTable.h"

namespace sheet {

class WorkbookSession;

// Worksheet.Unprotect(Password) and Worksheet.Protect.
inline constexpr auto kProtectSheet = ole::params(
    {"Password", {"DrawingObjects", true}, {"Contents", true}, {"Scenarios", true}, "UserInterfaceOnly",
     {"AllowFormattingCells", false}, {"AllowFormattingColumns", false}, {"AllowFormattingRows", false},
     {"AllowInsertingColumns", false}, {"AllowInsertingRows", false}, {"AllowInsertingHyperlinks", false},
     {"AllowDeletingColumns", false}, {"AllowDeletingRows", false}, {"AllowSorting", false}, {"AllowFiltering", false},
     {"AllowUsingPivotTables", false}});
void unprotectSheet(WorkbookSession &book, int position, const ole::Variant &password);
void protectSheet(WorkbookSession &book, int position, const ole::Arguments &args);

// Workbook.Unprotect(Password) and Workbook.Protect.
inline constexpr auto kProtectWorkbook = ole::params({"Password", {"Structure", true}, {"Windows", false}});
void unprotectWorkbook(WorkbookSession &book, const ole::Variant &password);
void protectWorkbook(WorkbookSession &book, const ole::Arguments &args);

// Workbooks.Open's WriteResPassword against the workbook's password to modify (fileSharing);
// raises the wrong-password error when the workbook has one and the password does not match it.
// The application asks for a password that is missing; a server cannot, so a missing or empty
// one fails as a wrong one does. "Read-only recommended" alone asks for nothing.
void checkWriteReservation(WorkbookSession &book, const ole::Variant &password);

// The application's message for a password that does not match.
[[noreturn]] void raiseWrongPassword();

// ProtectContents, ProtectDrawingObjects, ProtectScenarios: the sheet protection element's
// "sheet", "objects" and "scenarios".
bool sheetProtectionFlag(WorkbookSession &book, int position, const char *attribute);

} // namespace sheet
