#pragma once
// The digital signatures a workbook can carry, and what a save does with them. A signature
// that no longer matches what it signs is worse than none (it reports the workbook as
// tampered with), and we cannot sign again: so a save that changes what a signature signs
// removes the signature, with its parts, relationships and content types, as the
// application does when it saves a changed signed workbook. A save that changes nothing a
// signature signs keeps it; a workbook saved unchanged is not written at all.
//
// Two kinds:
// - package signatures: the origin part (_xmlsignatures/origin.sigs, reached from the
//   package's relationships) and one XML signature part per signature (reached from the
//   origin's relationships), whose manifest lists the parts signed as
//   <Reference URI="/xl/workbook.xml?ContentType=...">. A part listed there that is changed,
//   gone, or of another content type breaks the signature; every package signature then goes
//   (the application keeps none of a set it can no longer vouch for).
// - code-project signatures (vbaProjectSignature.bin, ...Agile.bin, ...V3.bin, reached from
//   the code project's relationships): they sign the project's modules, so they go when the
//   project part changes or goes away.

#include <string_view>

namespace ooxml {

class Document;

namespace signatures {

// Removes the code project's signatures (projectPart: the project part's name, or empty when
// the workbook no longer has one) from the pending changes. Call it only when the project
// changed or went: it looks at every .bin part.
void removeCodeSignatures(Document &doc, std::string_view projectPart);

// Removes the package's signatures when a pending change touches a part one of them signs.
// A signature part that cannot be read counts as signing everything.
void removeBrokenPackageSignatures(Document &doc);

} // namespace signatures

} // namespace ooxml
