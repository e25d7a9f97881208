#pragma once
// Workbook.LinkSources and Workbook.ChangeLink over the workbook's external links: links to
// other workbooks (type 1) are shown as full paths, a relative target resolved against the
// workbook's folder; OLE and DDE links (type 2) as "Server|Document!Item".

#include "platform/ole/Variant.h"

namespace sheet {

class WorkbookSession;

// A one-based array of the sources of that type, or Empty when there are none. type missing:
// links to workbooks.
ole::Variant linkSources(WorkbookSession &book, const ole::Variant &type);
// Points the links shown as name at newName; raises when name is no link of that type.
void changeLink(WorkbookSession &book, const QString &name, const QString &newName, const ole::Variant &type);

} // namespace sheet
