#!/usr/bin/python3
"""Puts a protection element into a workbook's xl/workbook.xml, with password hashes computed
here, independently of the server's code.

    protect_workbook.py BOOK ELEMENT

ELEMENT is the element's XML with placeholders for hashes:
    {legacy:PASSWORD}               the 16-bit hash as four upper-case hex digits
    {sha512:PREFIX:PASSWORD:SPIN}   PREFIXAlgorithmName="SHA-512" PREFIXHashValue=... PREFIXSaltValue=...
                                    PREFIXSpinCount=SPIN (no prefix: algorithmName=..., ...)
It replaces an element of the same name, or goes at its place in the schema order
(fileSharing, workbookProtection). Every other entry of the package is copied as it is.
"""
import base64
import hashlib
import os
import re
import sys
import zipfile

# Children of workbook that come after each element we put in, in schema order.
FOLLOWERS = {
    "fileSharing": ["workbookPr", "workbookProtection", "bookViews", "sheets"],
    "workbookProtection": ["bookViews", "sheets"],
}


def legacy_hash(password):
    """The 16-bit verifier: rotate-and-xor over the 8-bit characters, last to first."""
    data = password.encode("cp1252")
    h = 0
    for ch in reversed(data):
        h = ((h >> 14) & 1) | ((h << 1) & 0x7FFF)
        h ^= ch
    h = ((h >> 14) & 1) | ((h << 1) & 0x7FFF)
    h ^= len(data) ^ 0xCE4B
    return "%04X" % h


def sha512_attributes(prefix, password, spin):
    salt = os.urandom(16)
    h = hashlib.sha512(salt + password.encode("utf-16-le")).digest()
    for i in range(spin):
        h = hashlib.sha512(h + i.to_bytes(4, "little")).digest()

    def name(suffix):
        return prefix + suffix if prefix else suffix[0].lower() + suffix[1:]

    return '%s="SHA-512" %s="%s" %s="%s" %s="%d"' % (
        name("AlgorithmName"), name("HashValue"), base64.b64encode(h).decode(), name("SaltValue"),
        base64.b64encode(salt).decode(), name("SpinCount"), spin)


def expand(element):
    def one(match):
        kind, _, rest = match.group(1).partition(":")
        if kind == "legacy":
            return legacy_hash(rest)
        prefix, password, spin = rest.split(":")
        return sha512_attributes(prefix, password, int(spin))

    return re.sub(r"\{((?:legacy|sha512):[^}]*)\}", one, element)


def put_element(xml, element):
    name = re.match(r"<(\w+)", element).group(1)
    xml = re.sub(r"<%s\b[^>]*/>" % name, "", xml)
    for follower in FOLLOWERS[name]:
        at = re.search(r"<%s\b" % follower, xml)
        if at:
            return xml[:at.start()] + element + xml[at.start():]
    raise SystemExit("no place for " + name)


def main():
    book, element = sys.argv[1], expand(sys.argv[2])
    with zipfile.ZipFile(book) as z:
        entries = [(info, z.read(info)) for info in z.infolist()]
    with zipfile.ZipFile(book + ".new", "w") as out:
        for info, data in entries:
            if info.filename == "xl/workbook.xml":
                data = put_element(data.decode("utf-8"), element).encode("utf-8")
            out.writestr(info, data)
    os.replace(book + ".new", book)
    print(element)


if __name__ == "__main__":
    main()
