#pragma once
// A package with its XML parts parsed on demand. Only the packager (Package) knows the zip;
// part modules see DOMs. A part is parsed the first time somebody asks for it and kept; a part
// nobody changed is never serialised again, so its zip entry is copied raw on save.

#include "sheetserver/ooxml/ContentTypes.h"
#include "sheetserver/ooxml/Package.h"
#include "sheetserver/ooxml/Relationships.h"
#include "sheetserver/ooxml/XmlPart.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace ooxml {

class Document
{
public:
    Document();
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // Opens the package and reads its content types; the failures of Package::open, and
    // Unreadable when [Content_Types].xml is not well-formed.
    [[nodiscard]] Result open(const QString &path, const QString &password = QString());
    void close();
    bool isOpen() const { return m_package.isOpen(); }
    QString fileName() const { return m_package.fileName(); }

    Package &package() { return m_package; }
    // What the workbook's parts and everything built from them may cost, and cost so far.
    MemoryAccount &memory() { return m_memory; }
    ContentTypes &contentTypes() { return *m_contentTypes; }

    bool hasPart(std::string_view partName) const;
    // The part's DOM, parsed now when it was not yet; null with the reason in *error when the
    // part is missing or not well-formed.
    XmlPart *part(std::string_view partName, Result *error = nullptr);
    // True when the part has been parsed (for checks that a workflow leaves a part alone).
    bool isParsed(std::string_view partName) const;

    // The relationships of a part ("/" for the package's own): empty when it has none yet; an
    // add creates the .rels part on save. A relationships part that is there but cannot be read
    // gives empty ones as well, with the reason in *error and in damage().
    Relationships &relationships(std::string_view sourcePart, Result *error = nullptr);

    // The first part that was asked for, is in the package and could not be read (damaged data,
    // not well-formed, too large): whatever was looked up in it was not found, so the workbook
    // is not what it seems. Saving refuses while there is one, so that the stand-in read in its
    // place (empty relationships, no styles) never replaces the part on disk. Ok when none.
    const Result &damage() const { return m_damage; }
    // damage(), once each time a damaged part was asked for again: returns it when a part could
    // not be read since the last call, else Ok. Every caller that needs the part learns of it,
    // one that does not (closing, Saved) is not bothered; the save refuses regardless.
    Result takeUnreportedDamage();
    // Records that a part could not be read (the first failure stays damage()).
    void noteDamage(const Result &failure);
    // Records a part found missing although a relationship that was followed names it.
    void noteMissingTarget(std::string_view partName);

    // A new part with the given XML and content type (the caller adds the relationship that
    // reaches it); null when the XML is malformed.
    XmlPart *createPart(std::string_view partName, std::string_view contentType, std::string_view xml);
    // Removes a part with its content type override and its own relationships part.
    void removePart(std::string_view partName);
    // Removes a part's relationships part (one left without relationships).
    void removeRelationships(std::string_view sourcePart);

    // True when a part was changed or the package has pending entry changes.
    bool isModified() const;
    // True when the part was changed (as a DOM, or as the package's bytes) since the last save.
    bool isPartChanged(std::string_view partName) const;

    // Serialises the changed parts into the package and saves it (see Package). A workbook whose
    // account ran out saves nothing (TooLarge): some change may be missing from its parts. A
    // change to what a package signature signs removes the package's signatures (Signatures.h).
    [[nodiscard]] Result save();
    [[nodiscard]] Result saveAs(const QString &path);

private:
    // Adds what it charged for the texts it wrote to *written.
    [[nodiscard]] Result flushParts(std::uint64_t *written);
    // Reads and parses one entry, charged to the account; null with the reason in *result.
    std::unique_ptr<XmlPart> loadPart(std::string_view entry, std::string partName, Result *result);

    Package m_package;
    MemoryAccount m_memory{0};
    std::unique_ptr<XmlPart> m_contentTypesPart;
    std::unique_ptr<ContentTypes> m_contentTypes;
    std::map<std::string, std::unique_ptr<XmlPart>> m_parts;  // key: lower-cased part name
    std::map<std::string, std::unique_ptr<Relationships>> m_rels; // key: lower-cased source part
    Result m_damage;
    bool m_damageReported = false;
    // Relationships parts that could not be read (key: lower-cased source part), whose empty
    // stand-ins are kept in m_rels: each later lookup is a read of a damaged part again.
    std::map<std::string, Result> m_damagedRels;
    // Parts that are there and could not be read (key: lower-cased part name): a part as large as
    // a big styles part is asked for on every cell, and must not be inflated and parsed again
    // each time only to fail the same way.
    std::map<std::string, Result> m_unreadableParts;
};

} // namespace ooxml
