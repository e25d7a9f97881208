#pragma once
// The password hash a protection element stores (sheetProtection, workbookProtection, and the
// password to modify in fileSharing): the legacy 16-bit hash, or an algorithm's hash with its
// salt and spin count. The elements name the same attributes differently; values are kept as
// stored (hex, base64).

#include <pugixml.hpp>

#include <cstdint>
#include <string>

namespace ooxml {

struct PasswordHash
{
    std::string legacy;        // 4 hex digits; empty when not stored
    std::string algorithmName; // "SHA-512", ...
    std::string hashValue;     // base64
    std::string saltValue;     // base64
    std::int64_t spinCount = 0;

    bool isEmpty() const { return legacy.empty() && hashValue.empty(); }
};

struct PasswordHashAttributes
{
    const char *password, *algorithmName, *hashValue, *saltValue, *spinCount;
};
inline constexpr PasswordHashAttributes SheetHashAttributes{"password", "algorithmName", "hashValue", "saltValue", "spinCount"};
inline constexpr PasswordHashAttributes WorkbookHashAttributes{"workbookPassword", "workbookAlgorithmName", "workbookHashValue",
                                                               "workbookSaltValue", "workbookSpinCount"};
// fileSharing: the password to modify.
inline constexpr PasswordHashAttributes FileSharingHashAttributes{"reservationPassword", "algorithmName", "hashValue",
                                                                  "saltValue", "spinCount"};

PasswordHash readPasswordHash(pugi::xml_node element, const PasswordHashAttributes &names);
// Appends the hash's attributes that are set (none for an empty hash: no password).
void writePasswordHash(pugi::xml_node element, const PasswordHashAttributes &names, const PasswordHash &hash);

} // namespace ooxml
