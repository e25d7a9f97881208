#pragma once
// The documents installed beside the program that the help commands, the about box and the
// tips strip read or open: the release notes, the list of other products, the licence and
// the tips.

#include <QString>

// The installed document `name` in the install folder. The commands spell some names
// differently ("WhatsNew.Txt" and "whatsnew.txt" are one file), so when no file has exactly
// that name, a file whose name differs only in letter case is taken; when there is none
// either, the path with the name as given.
QString InstalledDocument(const QString &name);

// The text of a file: its byte-order mark decides the encoding; without one it is UTF-8
// when the bytes are valid UTF-8, else the ANSI page. Raises EFOpenError (with the reason)
// when the file cannot be read.
QString ReadDocumentText(const QString &fileName);
