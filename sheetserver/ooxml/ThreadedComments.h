#pragma once
// A worksheet's threaded comments part (xl/threadedComments/threadedCommentN.xml): the
// conversations on its cells. Beside each thread the application keeps a plain note in the
// comments part (for readers that know only notes); the server changes those notes and leaves
// the threads as they are, but a note deleted takes its thread with it, so that no thread is
// left without the note that stands for it.

#include "sheetserver/ooxml/CellRef.h"
#include "sheetserver/ooxml/Document.h"

#include <string>

namespace ooxml::threadedcomments {

// Removes the thread of a cell (every threaded comment on it); false when it has none.
bool removeThread(Document &doc, const std::string &worksheetPartName, CellRef cell);

} // namespace ooxml::threadedcomments
