/*
 * Converts between part names and zip entry names and applies the relationship-target rules.
 * resolve() decodes %-escapes, cuts any fragment or query, anchors a relative target at the
 * source's folder and folds "." and ".." segments, while relativeTarget() only strips that folder
 * again. Case folding touches ASCII letters only, so the bytes of UTF-8 names pass through
 * unchanged.
 */
#include "sheetserver/ooxml/PartName.h"

#include <vector>

namespace ooxml::partname {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string percentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs two hex digits after the "%": "%20" becomes a space, while "%zz" or a
        // "%4" at the very end stays as written.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

} // namespace

std::string toEntry(std::string_view partName)
{
    if (!partName.empty() && partName.front() == '/')
        partName.remove_prefix(1);
    return std::string(partName);
}

std::string fromEntry(std::string_view entryName)
{
    std::string name(1, '/');
    name += entryName;
    return name;
}

std::string folder(std::string_view partName)
{
    const std::size_t slash = partName.rfind('/');
    return slash == std::string_view::npos ? std::string("/") : std::string(partName.substr(0, slash + 1));
}

std::string relationshipsOf(std::string_view partName)
{
    if (partName.empty() || partName == "/")
        return "/_rels/.rels";
    const std::size_t slash = partName.rfind('/');
    return std::string(partName.substr(0, slash + 1)) + "_rels/" + std::string(partName.substr(slash + 1)) + ".rels";
}

std::string resolve(std::string_view sourcePart, std::string_view target)
{
    std::string path = percentDecode(target);
    if (const std::size_t cut = path.find_first_of("#?"); cut != std::string::npos)
        path.resize(cut);
    // A leading slash marks an absolute target; anything else, an empty target included, is joined
    // to the source's folder, so the path always starts with "/" and the scan below starts just
    // past it.
    if (path.empty() || path.front() != '/')
        path = folder(sourcePart) + path;
    std::vector<std::string> segments;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string seg = path.substr(start, end - start);
        // A ".." above the root is dropped: from "/xl/workbook.xml", "../../a.xml" resolves to
        // "/a.xml".
        if (seg == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string &seg : segments) {
        out += '/';
        out += seg;
    }
    return out.empty() ? std::string("/") : out;
}

std::string relativeTarget(std::string_view sourcePart, std::string_view part)
{
    const std::string base = folder(sourcePart);
    // Only parts inside the source's folder are shortened: from "/xl/workbook.xml",
    // "/xl/worksheets/sheet1.xml" gives "worksheets/sheet1.xml", while "/docProps/app.xml" stays
    // absolute; no ".." is ever produced.
    if (part.substr(0, base.size()) == base)
        return std::string(part.substr(base.size()));
    return std::string(part); // an absolute target is always valid
}

std::string extension(std::string_view partName)
{
    const std::size_t dot = partName.rfind('.');
    const std::size_t slash = partName.rfind('/');
    // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension, while
    // "/_rels/.rels" gives "rels".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(partName.substr(dot + 1));
    for (char &c : ext)
        c = lower(c);
    return ext;
}

std::string folded(std::string_view name)
{
    std::string out(name);
    for (char &c : out)
        c = lower(c);
    return out;
}

bool equal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace ooxml::partname
