#pragma once
// Protection elements put into a workbook's xl/workbook.xml by tests/support/protect_workbook.py,
// which computes the password hashes itself, and read back from the raw package by Python's
// zipfile: neither side of a check is the server's own code.

#include <QMap>
#include <QString>

namespace protectedbook {

// Puts `element` into the workbook (see protect_workbook.py for the hash placeholders, such as
// {legacy:pw} and {sha512:workbook:pw:1000}); returns the element as written.
QString putElement(const QString &book, const QString &element);

// The text of the workbook's xl/workbook.xml as the package holds it.
QString workbookXml(const QString &book);
// The first element `name` (unprefixed) of that text as written; empty when there is none.
QString elementOf(const QString &xml, const QString &name);
// The attributes of an element's text, by name.
QMap<QString, QString> attributesOf(const QString &element);

} // namespace protectedbook
