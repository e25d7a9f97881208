/*
 * Implements Protect and Unprotect for worksheets and the workbook on top of the stored protection
 * hashes. Unprotect goes through lift, which checks the password with checkProtectionPassword,
 * takes the element out and returns it with the password text. The session keeps that record per
 * sheet position, or once for the workbook. Protect first asks restorable whether the remembered
 * element may go back unchanged; otherwise it builds a new element whose hash newHash makes. Each
 * path that changes the document calls markChanged, while the early returns for an element already
 * present or already absent leave the book unmarked.
 */
#include "sheetserver/model/Protection.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/ProtectionHash.h"
#include "sheetserver/model/WorkbookSession.h"

#include <QRandomGenerator>

namespace sheet {

namespace {

// The hash the application writes for a new protection.
constexpr const char *NewAlgorithm = "SHA-512";
// Stays far below MaxSpinCount (100000 against 10,000,000), so iteratedPasswordHash computes it
// instead of returning an empty array.
constexpr qint64 NewSpinCount = 100000;

// Copies the stored attributes field by field into the checker's form, converting each std::string
// with QString::fromStdString; the spin count passes through unchanged.
ProtectionHash fromStored(const ooxml::PasswordHash &stored)
{
    ProtectionHash hash;
    hash.legacy = QString::fromStdString(stored.legacy);
    hash.algorithmName = QString::fromStdString(stored.algorithmName);
    hash.hashValue = QString::fromStdString(stored.hashValue);
    hash.saltValue = QString::fromStdString(stored.saltValue);
    hash.spinCount = stored.spinCount;
    return hash;
}

// An omitted argument and an Empty, Null or Nothing one all become the empty string, which newHash
// treats as no password and restorable compares like any other text.
QString passwordText(const ole::Variant &password)
{
    return password.isMissing() || password.isEmptyNullOrNothing() ? QString() : password.toString();
}

// Checks the password and takes the element out, remembering both. Raises on a wrong password.
RemovedProtection lift(const ooxml::PasswordHash &stored, const ole::Variant &password, const std::function<std::string()> &take)
{
    const ProtectionHash hash = fromStored(stored);
    const QString text = passwordText(password);
    // Wrong and Unverifiable both raise, so an element whose hash cannot be verified stays in the
    // document.
    if (checkProtectionPassword(text, hash) != PasswordCheck::Correct)
        raiseWrongPassword();
    // take runs only after the check has passed, so a wrong password leaves the element in place;
    // hadPassword records whether either hash form was stored, which restorable reads later.
    return {take(), text, hash.hasPassword()};
}

// The remembered element, when this Protect puts it back.
const RemovedProtection *restorable(const std::optional<RemovedProtection> &removed, const QString &password)
{
    // A remembered element without a password goes back on any Protect; otherwise the texts must
    // match exactly, case included. Example: lifted with "abc", a Protect with "ABC" gets nullptr
    // and writes a new element.
    if (removed && (!removed->hadPassword || removed->password == password))
        return &*removed;
    return nullptr;
}

// The hash of a new protection for a password (none for the empty one).
ooxml::PasswordHash newHash(const QString &password)
{
    ooxml::PasswordHash hash;
    // Returned default-constructed for an empty password, so the new element carries no hash
    // attributes.
    if (password.isEmpty())
        return hash;
    // Sixteen random bytes from the system generator, filled as 16 / 4 = 4 32-bit words; the
    // legacy field is never set here.
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    hash.algorithmName = NewAlgorithm;
    // The raw digest is base64-encoded for the attribute, which checkProtectionPassword decodes
    // with fromBase64 before comparing.
    hash.hashValue = iteratedPasswordHash(password, QString::fromLatin1(NewAlgorithm), salt, NewSpinCount).toBase64().toStdString();
    hash.saltValue = salt.toBase64().toStdString();
    hash.spinCount = NewSpinCount;
    return hash;
}

} // namespace

void checkWriteReservation(WorkbookSession &book, const ole::Variant &password)
{
    // With neither a legacy nor an iterated value stored there is nothing to check, and any
    // password, a missing one included, passes.
    const ProtectionHash hash = fromStored(book.document().workbook().writeReservationHash());
    if (!hash.hasPassword())
        return;
    const QString text = passwordText(password);
    // An empty text is refused before hashing, even where the stored hash would match the empty
    // password.
    if (text.isEmpty() || checkProtectionPassword(text, hash) != PasswordCheck::Correct)
        raiseWrongPassword();
}

void raiseWrongPassword()
{
    raiseAppError(QStringLiteral("The password you supplied is not correct. Verify that the CAPS LOCK key is off and make "
                                 "sure to use the correct capitalization."));
}

bool sheetProtectionFlag(WorkbookSession &book, int position, const char *attribute)
{
    return book.sheetPart(position).protectionFlag(attribute);
}

void unprotectSheet(WorkbookSession &book, int position, const ole::Variant &password)
{
    ooxml::Worksheet &sheet = book.sheetPart(position);
    // An unprotected sheet returns without looking at the password and without marking the book
    // changed.
    if (!sheet.hasProtection())
        return;
    // Stores the record under the sheet position, replacing any earlier record for that position.
    book.removedSheetProtection()[position] = lift(sheet.protectionHash(), password, [&] { return sheet.takeProtection(); });
    book.markChanged();
}

void protectSheet(WorkbookSession &book, int position, const ole::Arguments &a)
{
    ooxml::Worksheet &sheet = book.sheetPart(position);
    if (sheet.hasProtection())
        return; // protected already: the element stays as it is
    // The password alone decides between restoring and writing anew, so it is read before any
    // option.
    const QString password = passwordText(a.value(kProtectSheet["Password"]));
    auto &removed = book.removedSheetProtection();
    const auto found = removed.find(position);
    // Copied out of the map so restorable takes the same optional as the workbook path; found
    // stays valid for the erase below.
    const std::optional<RemovedProtection> remembered =
        found != removed.end() ? std::optional<RemovedProtection>(found->second) : std::nullopt;
    if (const RemovedProtection *restore = restorable(remembered, password)) {
        sheet.restoreProtection(restore->xml);
        // The record is dropped once used, so a later Unprotect remembers the element afresh.
        removed.erase(found);
        book.markChanged();
        return;
    }
    ooxml::SheetProtectionOptions options;
    // kProtectSheet declares true defaults for these three flags and false for each Allow flag.
    options.contents = a.value(kProtectSheet["Contents"]).toBool();
    options.objects = a.value(kProtectSheet["DrawingObjects"]).toBool();
    options.scenarios = a.value(kProtectSheet["Scenarios"]).toBool();
    // Maps each Allow argument to its action bit; an argument that reads true ORs its bit into
    // options.allowed. UserInterfaceOnly has no entry here.
    static constexpr std::pair<ole::Arg, ooxml::SheetProtectionOptions::Action> allowed[] = {
        {kProtectSheet["AllowFormattingCells"], ooxml::SheetProtectionOptions::FormatCells},
        {kProtectSheet["AllowFormattingColumns"], ooxml::SheetProtectionOptions::FormatColumns},
        {kProtectSheet["AllowFormattingRows"], ooxml::SheetProtectionOptions::FormatRows},
        {kProtectSheet["AllowInsertingColumns"], ooxml::SheetProtectionOptions::InsertColumns},
        {kProtectSheet["AllowInsertingRows"], ooxml::SheetProtectionOptions::InsertRows},
        {kProtectSheet["AllowInsertingHyperlinks"], ooxml::SheetProtectionOptions::InsertHyperlinks},
        {kProtectSheet["AllowDeletingColumns"], ooxml::SheetProtectionOptions::DeleteColumns},
        {kProtectSheet["AllowDeletingRows"], ooxml::SheetProtectionOptions::DeleteRows},
        {kProtectSheet["AllowSorting"], ooxml::SheetProtectionOptions::Sort},
        {kProtectSheet["AllowFiltering"], ooxml::SheetProtectionOptions::AutoFilter},
        {kProtectSheet["AllowUsingPivotTables"], ooxml::SheetProtectionOptions::PivotTables},
    };
    for (const auto &[arg, action] : allowed)
        if (a.value(arg).toBool())
            options.allowed |= action;
    // newHash gives an empty hash for an empty password, so that element is written without a
    // password.
    sheet.protect(newHash(password), options);
    book.markChanged();
}

void unprotectWorkbook(WorkbookSession &book, const ole::Variant &password)
{
    ooxml::WorkbookPart &part = book.document().workbook();
    // A workbook whose structure and windows are free has nothing to lift, whatever the
    // password; a revision lock alone stays, as it has a password and a member of its own.
    if (!part.isLocked())
        return;
    // Stores the single workbook record, replacing any earlier one.
    book.removedWorkbookProtection() = lift(part.protectionHash(), password, [&] { return part.unlock(); });
    book.markChanged();
}

void protectWorkbook(WorkbookSession &book, const ole::Arguments &a)
{
    ooxml::WorkbookPart &part = book.document().workbook();
    // Already locked: nothing is written and every argument, the password included, is ignored.
    if (part.isLocked())
        return;
    const QString password = passwordText(a.value(kProtectWorkbook["Password"]));
    std::optional<RemovedProtection> &removed = book.removedWorkbookProtection();
    if (const RemovedProtection *restore = restorable(removed, password)) {
        part.restoreWorkbookProtection(restore->xml);
        // Cleared after use, as with the per-sheet record.
        removed.reset();
        book.markChanged();
        return;
    }
    // Structure and Windows (true and false by default in kProtectWorkbook) set the two locks; the
    // hash comes from newHash as for sheets.
    part.protect(newHash(password), a.value(kProtectWorkbook["Structure"]).toBool(), a.value(kProtectWorkbook["Windows"]).toBool());
    book.markChanged();
}

} // namespace sheet
