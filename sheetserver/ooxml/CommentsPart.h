#pragma once
// A worksheet's comments part (xl/commentsN.xml): the notes of its cells, each with its author
// and its text as rich text (runs with their fonts). The boxes that show the notes are shapes
// of the sheet's legacy drawing (VmlDrawing); this part holds only what they say.

#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/Document.h"
#include "sheetserver/ooxml/XmlPart.h"

#include <QString>

#include <string>
#include <vector>

namespace ooxml {

// The comments part of a worksheet (its relationship of type comments); empty when none.
std::string commentsPartOf(Document &doc, const std::string &worksheetPartName);

class CommentsPart
{
public:
    explicit CommentsPart(XmlPart &part) : m_part(&part) {}

    XmlPart &part() { return *m_part; }

    bool has(CellRef cell) const;
    // The cells that have a note, in the part's order.
    std::vector<CellRef> cells() const;
    // The note's text: its runs one after the other (phonetic runs are no part of it).
    QString text(CellRef cell) const;
    // Replaces length characters from start with replacement. The characters that stay keep
    // their runs; the new ones take the run where they go in (at the end of a run, that run:
    // as typing goes on), so an author's bold name stays bold and the note's own font stays
    // its own. A line end is a line feed; characters XML cannot hold are written as escapes.
    // The author and the rest of the entry stay. False when the text stays the same.
    bool replaceText(CellRef cell, int start, int length, const QString &replacement);
    // Removes the cell's note; false when it has none.
    bool remove(CellRef cell);

private:
    pugi::xml_node find(CellRef cell) const;

    XmlPart *m_part; // owned by the Document
};

} // namespace ooxml
