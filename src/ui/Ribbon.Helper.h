#pragma once
// Galleries and application modes of a ribbon, as the main window uses them.

#include "ui/ribbon/UIRibbon.h"

#include <QStringList>

// Fills the gallery `galleryCommandId` with the commands of the named actions of the ribbon's
// action list, in order; empty names and names without an action are passed over. Each item
// shows its command's caption. With clearFirst the gallery is emptied (and its selection
// cleared) first. The first item becomes the selected one. A given selection event becomes
// the gallery's; without one, a gallery that has none yet gets one that runs the chosen
// item's action (previews run nothing). Nothing happens when the id is no gallery.
void FillGallery(TUIRibbon *ribbon, int galleryCommandId, const QStringList &actionNames, bool clearFirst,
                 const TUICollectionSelectEvent &onSelect = {});

// Enables the gallery exactly when it holds at least one item.
void EnableGalleryIfFilled(TUIRibbon *ribbon, int galleryCommandId);

// Switches one application mode on or off, the others kept. The ribbon reads an empty mode set
// as mode 0 alone and is never left with an empty set; bit numbers of 32 and more change
// nothing.
void SetApplicationModeBit(TUIRibbon *ribbon, int bit, bool on);

// The ribbon's command of that id when it is a gallery, else null.
TUICommandCollection *GetCollectionCommand(TUIRibbon *ribbon, int commandId);
