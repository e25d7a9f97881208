/*
 * Moves a PasswordHash between a protection element and the attribute names one
 * PasswordHashAttributes set gives it, keeping every value as the text it is stored as.
 */
#include "sheetserver/ooxml/PasswordHash.h"

namespace ooxml {

PasswordHash readPasswordHash(pugi::xml_node element, const PasswordHashAttributes &names)
{
    PasswordHash hash;
    hash.legacy = element.attribute(names.password).value();
    hash.algorithmName = element.attribute(names.algorithmName).value();
    hash.hashValue = element.attribute(names.hashValue).value();
    hash.saltValue = element.attribute(names.saltValue).value();
    // Absent attributes read as empty text and a spin count of 0.
    hash.spinCount = element.attribute(names.spinCount).as_llong(0);
    return hash;
}

void writePasswordHash(pugi::xml_node element, const PasswordHashAttributes &names, const PasswordHash &hash)
{
    const auto text = [&](const char *name, const std::string &value) {
        if (!value.empty())
            element.append_attribute(name).set_value(value.c_str());
    };
    text(names.password, hash.legacy);
    text(names.algorithmName, hash.algorithmName);
    text(names.hashValue, hash.hashValue);
    text(names.saltValue, hash.saltValue);
    // The spin count goes only with an algorithm hash, so a legacy-only hash writes just its
    // password attribute; attributes are only appended, never replaced.
    if (!hash.hashValue.empty())
        element.append_attribute(names.spinCount).set_value(static_cast<long long>(hash.spinCount));
}

} // namespace ooxml
