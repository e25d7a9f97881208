/*
 * Fills ribbon galleries from named actions of the ribbon's action manager, enables them by their
 * content, and switches bits of the ribbon's application-mode mask. GetCollectionCommand is the
 * lookup shared by the gallery functions: a null ribbon or a command that is not a collection
 * yields null, and those functions then do nothing.
 */
#include "ui/Ribbon.Helper.h"

#include "ui/ribbon/ActionManager.Helper.h"

#include <QAction>

TUICommandCollection *GetCollectionCommand(TUIRibbon *ribbon, int commandId)
{
    return ribbon ? qobject_cast<TUICommandCollection *>(ribbon->CommandById(commandId)) : nullptr;
}

void FillGallery(TUIRibbon *ribbon, int galleryCommandId, const QStringList &actionNames, bool clearFirst,
                 const TUICollectionSelectEvent &onSelect)
{
    // Names are filtered before the lookup, so an empty name never reaches FindActionByName.
    QStringList names;
    for (const QString &name : actionNames)
        if (!name.isEmpty())
            names.append(name);

    TUICommandCollection *collection = GetCollectionCommand(ribbon, galleryCommandId);
    if (!collection)
        return;

    collection->BeginUpdate();
    if (clearFirst) {
        collection->SetSelectedItem(-1);
        collection->Clear();
    }
    for (const QString &name : names) {
        QAction *action = FindActionByName(ribbon->ActionManager(), name);
        if (!action)
            continue;
        TUICommand *command = ribbon->CommandForAction(action);
        // An action without a ribbon command gets one created, so every action that is found ends
        // up in the gallery.
        if (!command)
            command = ribbon->CreateActionCommand(action);
        collection->Add({command->Caption(), command});
    }
    collection->EndUpdate();
    collection->SetSelectedItem(0);

    if (onSelect) {
        collection->OnSelect = onSelect;
    } else if (!collection->OnSelect) {
        collection->OnSelect = [](TUICommandCollection *sender, int index, bool preview) {
            if (!preview && index >= 0 && index < sender->Count())
                if (TUICommand *command = sender->Items(index).Command)
                    command->Execute();
        };
    }
}

void EnableGalleryIfFilled(TUIRibbon *ribbon, int galleryCommandId)
{
    if (TUICommandCollection *collection = GetCollectionCommand(ribbon, galleryCommandId))
        collection->SetEnabled(collection->Count() > 0);
}

void SetApplicationModeBit(TUIRibbon *ribbon, int bit, bool on)
{
    // Example: modes 0 is read as 1; switching bit 0 off then gives 0, which is written back as 1,
    // while switching bit 2 on gives 5.
    quint32 modes = ribbon->ApplicationModes();
    if (modes == 0)
        modes = 1;
    if (bit >= 0 && bit < 32) {
        const quint32 mask = quint32(1) << bit;
        modes = on ? (modes | mask) : (modes & ~mask);
    }
    ribbon->SetApplicationModes(modes == 0 ? 1 : modes);
}
