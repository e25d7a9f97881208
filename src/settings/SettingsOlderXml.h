#pragma once
// Child-element readers of the older numbered-element settings layout: a missing child, or a
// text that is no value of the kind, gives the default.

#include <QString>

namespace xml {
class Element;
}

QString readXmlString(const xml::Element *parent, const QString &name, const QString &defaultValue = QString());
int readXmlInteger(const xml::Element *parent, const QString &name, int defaultValue);
bool readXmlBoolean(const xml::Element *parent, const QString &name, bool defaultValue);
double readXmlFloat(const xml::Element *parent, const QString &name, double defaultValue);
// "Ranges", whose default is the bit of "LookInType" (itself 0 when absent).
int readXmlRanges(const xml::Element *parent);

// The passwords of the older layout, stored obscured when "PasswordEncrypted" is True:
// Blowfish in 8-bit cipher feedback keyed by the SHA-1 digest of the layout's pass phrase,
// the initial vector being the Blowfish block of eight zero bytes, the result in Base64. This
// hides a password from a casual reader only: the pass phrase is a constant of the format.
// The text was UTF-16 in newer files and single-byte in older ones; the UTF-16 reading is
// taken when it gives plausible text. A text that is no Base64 gives an empty string.
QString unobscureOlderPassword(const QString &obscured);
// The inverse, for writing test files of that layout (the program never writes it); with
// singleByte the older programs' form.
QString obscureOlderPassword(const QString &plain, bool singleByte = false);
