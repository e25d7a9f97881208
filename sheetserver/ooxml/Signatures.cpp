#include "sheetserver/ooxml/Signatures.h"

#include "sheetserver/ooxml/Document.h"
#include "sheetserver/ooxml/PartName.h"

#include <pugixml.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace ooxml::signatures {

namespace {

// Relationship types, by the end that the transitional and strict URIs share.
constexpr std::string_view kOrigin = "digital-signature/origin";
constexpr std::string_view kSignature = "digital-signature/signature";
constexpr std::string_view kOriginExtension = "sigs";

// The code project's three signature formats, by relationship type (last segment) and
// content type.
constexpr std::string_view kCodeSignatureTypes[] = {"vbaProjectSignature", "vbaProjectSignatureAgile", "vbaProjectSignatureV3"};
constexpr std::string_view kCodeSignatureContentTypes[] = {"application/vnd.ms-office.vbaProjectSignature",
                                                           "application/vnd.ms-office.vbaProjectSignatureAgile",
                                                           "application/vnd.ms-office.vbaProjectSignatureV3"};

bool endsWithSegments(std::string_view type, std::string_view end)
{
    return type.size() > end.size() && type.substr(type.size() - end.size()) == end && type[type.size() - end.size() - 1] == '/';
}

template <std::size_t N>
bool isOneOf(std::string_view value, const std::string_view (&list)[N])
{
    return std::any_of(std::begin(list), std::end(list), [value](std::string_view item) { return partname::equal(value, item); });
}

std::string_view localName(const char *qualified)
{
    const std::string_view name(qualified);
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Every Reference element below node, in whichever namespace (the manifest's references sit
// inside the signature's Object, the signed-info ones beside them).
void collectReferences(pugi::xml_node node, std::vector<pugi::xml_node> &references)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (localName(child.name()) == "Reference")
            references.push_back(child);
        else
            collectReferences(child, references);
    }
}

// Whether a pending change touches a part the signature in signaturePart signs: one of its
// manifest's references names a part that changed, is gone, or now has another content type
// than the one signed. The part is read apart from the document's parts: it is never changed,
// and one that cannot be read is no damage a save must stop for; it counts as broken.
bool signsAChangedPart(Document &doc, const std::string &signaturePart)
{
    std::string bytes;
    if (!doc.package().read(partname::toEntry(signaturePart), bytes))
        return true;
    pugi::xml_document xml;
    if (!xml.load_buffer(bytes.data(), bytes.size(), pugi::parse_default))
        return true;
    std::vector<pugi::xml_node> references;
    collectReferences(xml, references);
    for (const pugi::xml_node reference : references) {
        const std::string_view uri = reference.attribute("URI").value();
        // References into the signature itself ("#idPackageObject") sign no part.
        if (uri.empty() || uri.front() != '/')
            continue;
        const std::size_t query = uri.find('?');
        const std::string part = partname::resolve("/", uri.substr(0, query));
        if (!doc.hasPart(part) || doc.isPartChanged(part))
            return true;
        constexpr std::string_view kContentType = "ContentType=";
        const std::size_t type = query == std::string_view::npos ? query : uri.find(kContentType, query);
        if (type != std::string_view::npos) {
            const std::string_view signedType = uri.substr(type + kContentType.size(), uri.find('&', type) - type - kContentType.size());
            if (!partname::equal(doc.contentTypes().contentType(part), signedType))
                return true;
        }
    }
    return false;
}

} // namespace

void removeCodeSignatures(Document &doc, std::string_view projectPart)
{
    std::vector<std::string> parts;
    if (!projectPart.empty() && doc.hasPart(projectPart)) {
        Relationships &rels = doc.relationships(projectPart);
        for (const Relationship &r : rels.all()) {
            const std::size_t slash = r.type.rfind('/');
            if (!isOneOf(std::string_view(r.type).substr(slash == std::string::npos ? 0 : slash + 1), kCodeSignatureTypes))
                continue;
            rels.remove(r.id);
            if (!r.part.empty())
                parts.push_back(r.part);
        }
        // The signatures are usually all the project's relationships: no empty part is left.
        if (!parts.empty() && rels.all().empty())
            doc.removeRelationships(projectPart);
    }
    // A project that went took its relationships along: its signatures are found by their type.
    for (const std::string &entry : doc.package().entryNames()) {
        const std::string part = partname::fromEntry(entry);
        if (partname::extension(part) == "bin" && isOneOf(doc.contentTypes().contentType(part), kCodeSignatureContentTypes))
            parts.push_back(part);
    }
    for (const std::string &part : parts)
        if (doc.hasPart(part))
            doc.removePart(part);
}

void removeBrokenPackageSignatures(Document &doc)
{
    Relationships &packageRels = doc.relationships("/");
    const auto origin = packageRels.firstOfType(kOrigin);
    if (!origin || origin->part.empty() || !doc.hasPart(origin->part))
        return;
    std::vector<std::string> signatureParts;
    for (const Relationship &r : doc.relationships(origin->part).all())
        if (endsWithSegments(r.type, kSignature) && !r.part.empty() && doc.hasPart(r.part))
            signatureParts.push_back(r.part);
    if (std::none_of(signatureParts.begin(), signatureParts.end(), [&](const std::string &part) { return signsAChangedPart(doc, part); }))
        return;
    for (const std::string &part : signatureParts)
        doc.removePart(part);
    packageRels.remove(origin->id);
    doc.removePart(origin->part); // with its relationships part
    const std::vector<std::string> left = doc.package().entryNames();
    if (std::none_of(left.begin(), left.end(), [](const std::string &entry) { return partname::extension(entry) == kOriginExtension; }))
        doc.contentTypes().removeDefault(kOriginExtension);
}

} // namespace ooxml::signatures
