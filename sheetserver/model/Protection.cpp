#include "sheetserver/model/Protection.h"

#include "sheetserver/model/Errors.h"
#include "sheetserver/model/ProtectionHash.h"
#include "sheetserver/model/WorkbookSession.h"

#include <QRandomGenerator>

#include <cstring>

namespace sheet {

namespace {

// The hash the application writes for a new protection.
constexpr const char *NewAlgorithm = "SHA-512";
constexpr qint64 NewSpinCount = 100000;

const QString kWrongPassword = QStringLiteral(
    "The password you supplied is not correct. Verify that the CAPS LOCK key is off and make sure to use the correct "
    "capitalization.");

// The names of the hash attributes: "password", "algorithmName", ... on a sheet,
// "workbookPassword", "workbookAlgorithmName", ... on a workbook.
struct HashNames
{
    const char *password, *algorithmName, *hashValue, *saltValue, *spinCount;
};
constexpr HashNames SheetHash{"password", "algorithmName", "hashValue", "saltValue", "spinCount"};
constexpr HashNames WorkbookHash{"workbookPassword", "workbookAlgorithmName", "workbookHashValue", "workbookSaltValue",
                                 "workbookSpinCount"};

bool truthy(pugi::xml_attribute a)
{
    return a && (std::strcmp(a.value(), "1") == 0 || std::strcmp(a.value(), "true") == 0);
}

ProtectionHash readHash(pugi::xml_node element, const HashNames &names)
{
    ProtectionHash hash;
    hash.legacy = QString::fromLatin1(element.attribute(names.password).value());
    hash.algorithmName = QString::fromLatin1(element.attribute(names.algorithmName).value());
    hash.hashValue = QString::fromLatin1(element.attribute(names.hashValue).value());
    hash.saltValue = QString::fromLatin1(element.attribute(names.saltValue).value());
    hash.spinCount = element.attribute(names.spinCount).as_llong(0);
    return hash;
}

QString passwordText(const ole::Variant &password)
{
    return password.isMissing() || password.isEmptyNullOrNothing() ? QString() : password.toString();
}

// Checks the password and takes the element out, remembering both. Raises on a wrong password.
RemovedProtection lift(pugi::xml_node element, const HashNames &names, const ole::Variant &password,
                       const std::function<std::string()> &take)
{
    const ProtectionHash hash = readHash(element, names);
    const QString text = passwordText(password);
    if (checkProtectionPassword(text, hash) != PasswordCheck::Correct)
        raiseAppError(kWrongPassword);
    return {take(), text, hash.hasPassword()};
}

// The remembered element, when this Protect puts it back.
const RemovedProtection *restorable(const std::optional<RemovedProtection> &removed, const QString &password)
{
    if (removed && (!removed->hadPassword || removed->password == password))
        return &*removed;
    return nullptr;
}

// Writes a new element's hash attributes for a password (none for the empty one).
void writeHash(pugi::xml_node element, const HashNames &names, const QString &password)
{
    if (password.isEmpty())
        return;
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    const QByteArray hash = iteratedPasswordHash(password, QString::fromLatin1(NewAlgorithm), salt, NewSpinCount);
    element.append_attribute(names.algorithmName).set_value(NewAlgorithm);
    element.append_attribute(names.hashValue).set_value(hash.toBase64().constData());
    element.append_attribute(names.saltValue).set_value(salt.toBase64().constData());
    element.append_attribute(names.spinCount).set_value(NewSpinCount);
}

} // namespace

bool sheetProtectionFlag(WorkbookSession &book, int position, const char *attribute)
{
    return truthy(book.sheetPart(position).sheetProtection().attribute(attribute));
}

void unprotectSheet(WorkbookSession &book, int position, const ole::Variant &password)
{
    ooxml::Worksheet &sheet = book.sheetPart(position);
    const pugi::xml_node element = sheet.sheetProtection();
    if (!element)
        return;
    book.removedSheetProtection()[position] = lift(element, SheetHash, password, [&] { return sheet.takeProtection(); });
    book.markChanged();
}

void protectSheet(WorkbookSession &book, int position, const ole::Arguments &a)
{
    ooxml::Worksheet &sheet = book.sheetPart(position);
    if (sheet.sheetProtection())
        return; // protected already: the element stays as it is
    const QString password = passwordText(a.value(kProtectSheet["Password"]));
    auto &removed = book.removedSheetProtection();
    const auto found = removed.find(position);
    const std::optional<RemovedProtection> remembered =
        found != removed.end() ? std::optional<RemovedProtection>(found->second) : std::nullopt;
    if (const RemovedProtection *restore = restorable(remembered, password)) {
        sheet.restoreProtection(restore->xml);
        removed.erase(found);
        book.markChanged();
        return;
    }
    pugi::xml_document scratch;
    pugi::xml_node element = scratch.append_child(sheet.partOutsideRows().main().q("sheetProtection").c_str());
    writeHash(element, SheetHash, password);
    if (a.value(kProtectSheet["Contents"]).toBool())
        element.append_attribute("sheet").set_value("1");
    if (a.value(kProtectSheet["DrawingObjects"]).toBool())
        element.append_attribute("objects").set_value("1");
    if (a.value(kProtectSheet["Scenarios"]).toBool())
        element.append_attribute("scenarios").set_value("1");
    // Each allowed action is an attribute "0".
    static constexpr std::pair<ole::Arg, const char *> allowed[] = {
        {kProtectSheet["AllowFormattingCells"], "formatCells"},
        {kProtectSheet["AllowFormattingColumns"], "formatColumns"},
        {kProtectSheet["AllowFormattingRows"], "formatRows"},
        {kProtectSheet["AllowInsertingColumns"], "insertColumns"},
        {kProtectSheet["AllowInsertingRows"], "insertRows"},
        {kProtectSheet["AllowInsertingHyperlinks"], "insertHyperlinks"},
        {kProtectSheet["AllowDeletingColumns"], "deleteColumns"},
        {kProtectSheet["AllowDeletingRows"], "deleteRows"},
        {kProtectSheet["AllowSorting"], "sort"},
        {kProtectSheet["AllowFiltering"], "autoFilter"},
        {kProtectSheet["AllowUsingPivotTables"], "pivotTables"},
    };
    for (const auto &[arg, attribute] : allowed)
        if (a.value(arg).toBool())
            element.append_attribute(attribute).set_value("0");
    sheet.restoreProtection(ooxml::elementText(element));
    book.markChanged();
}

void unprotectWorkbook(WorkbookSession &book, const ole::Variant &password)
{
    ooxml::WorkbookPart &part = book.document().workbook();
    const pugi::xml_node element = part.workbookProtection();
    if (!element)
        return;
    book.removedWorkbookProtection() = lift(element, WorkbookHash, password, [&] { return part.takeWorkbookProtection(); });
    book.markChanged();
}

void protectWorkbook(WorkbookSession &book, const ole::Arguments &a)
{
    ooxml::WorkbookPart &part = book.document().workbook();
    if (part.workbookProtection())
        return;
    const QString password = passwordText(a.value(kProtectWorkbook["Password"]));
    std::optional<RemovedProtection> &removed = book.removedWorkbookProtection();
    if (const RemovedProtection *restore = restorable(removed, password)) {
        part.restoreWorkbookProtection(restore->xml);
        removed.reset();
        book.markChanged();
        return;
    }
    pugi::xml_document scratch;
    pugi::xml_node element = scratch.append_child(part.names().q("workbookProtection").c_str());
    writeHash(element, WorkbookHash, password);
    if (a.value(kProtectWorkbook["Structure"]).toBool())
        element.append_attribute("lockStructure").set_value("1");
    if (a.value(kProtectWorkbook["Windows"]).toBool())
        element.append_attribute("lockWindows").set_value("1");
    part.restoreWorkbookProtection(ooxml::elementText(element));
    book.markChanged();
}

} // namespace sheet
