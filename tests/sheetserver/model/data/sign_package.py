#!/usr/bin/python3
"""Gives a workbook the structure of a signed package, in place:

- package signature: _xmlsignatures/origin.sigs reached from the package's relationships, and
  _xmlsignatures/sig1.xml reached from the origin's, whose manifest lists every part of the
  package (with its content type, relationships parts with a relationship transform), as a
  signing application lists them;
- with --code, first the code project's signatures: xl/vbaProjectSignature.bin,
  ...Agile.bin and ...V3.bin reached from xl/_rels/vbaProject.bin.rels.

The signatures are not cryptographically valid (the digests are of the raw part bytes, the
signature values are filler): what is tested is which parts a save keeps or removes, and a
verifier is not needed for that.

Usage: sign_package.py WORKBOOK [--code]
       sign_package.py parts WORKBOOK      prints the part names, one a line
"""
import base64
import hashlib
import re
import sys
import zipfile

RELS_TYPE = 'application/vnd.openxmlformats-package.relationships+xml'
ORIGIN_TYPE = 'application/vnd.openxmlformats-package.digital-signature-origin'
SIGNATURE_TYPE = 'application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml'
PKG_RELS = 'http://schemas.openxmlformats.org/package/2006/relationships'
CODE_SIGNATURES = ['vbaProjectSignature', 'vbaProjectSignatureAgile', 'vbaProjectSignatureV3']


def add_before_end(xml, end_tag, text):
    at = xml.rindex(end_tag)
    return xml[:at] + text + xml[at:]


def content_type(types, name):
    for part, ct in re.findall(r'<Override PartName="([^"]+)" ContentType="([^"]+)"', types):
        if part.lstrip('/').lower() == name.lower():
            return ct
    ext = name.rsplit('.', 1)[-1].lower()
    for e, ct in re.findall(r'<Default Extension="([^"]+)" ContentType="([^"]+)"', types):
        if e.lower() == ext:
            return ct
    raise SystemExit('no content type for ' + name)


def add_code_signatures(parts):
    rels = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s">' % PKG_RELS
    for i, kind in enumerate(CODE_SIGNATURES, 1):
        parts['xl/%s.bin' % kind] = bytes((i * 37 + k) & 0xFF for k in range(700))
        rels += ('<Relationship Id="rId%d" Type="http://schemas.microsoft.com/office/2006/relationships/%s" '
                 'Target="%s.bin"/>' % (i, kind, kind))
        parts['[Content_Types].xml'] = add_before_end(
            parts['[Content_Types].xml'], '</Types>',
            '<Override PartName="/xl/%s.bin" ContentType="application/vnd.ms-office.%s"/>' % (kind, kind))
    parts['xl/_rels/vbaProject.bin.rels'] = (rels + '</Relationships>').encode()


def reference(name, types, data):
    digest = base64.b64encode(hashlib.sha256(data).digest()).decode()
    transforms = ''
    if name.endswith('.rels'):
        ids = ''.join('<mdssi:RelationshipReference SourceId="%s"/>' % i
                      for i in re.findall(r'Id="([^"]+)"', data.decode()) if i != 'rIdSig')
        transforms = ('<Transforms><Transform Algorithm="http://schemas.openxmlformats.org/package/2006/'
                      'RelationshipTransform">%s</Transform><Transform Algorithm="http://www.w3.org/TR/2001/'
                      'REC-xml-c14n-20010315"/></Transforms>' % ids)
    return ('<Reference URI="/%s?ContentType=%s">%s<DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>'
            '<DigestValue>%s</DigestValue></Reference>' % (name, content_type(types, name), transforms, digest))


def add_package_signature(parts):
    parts['_rels/.rels'] = add_before_end(
        parts['_rels/.rels'].decode(), '</Relationships>',
        '<Relationship Id="rIdSig" Type="http://schemas.openxmlformats.org/package/2006/relationships/'
        'digital-signature/origin" Target="_xmlsignatures/origin.sigs"/>').encode()
    types = add_before_end(parts['[Content_Types].xml'], '</Types>',
                           '<Override PartName="/_xmlsignatures/sig1.xml" ContentType="%s"/>' % SIGNATURE_TYPE)
    types = types.replace('<Default ', '<Default Extension="sigs" ContentType="%s"/><Default ' % ORIGIN_TYPE, 1)
    parts['[Content_Types].xml'] = types
    signed = sorted(n for n in parts if n != '[Content_Types].xml')
    manifest = ''.join(reference(n, types, parts[n] if isinstance(parts[n], bytes) else parts[n].encode())
                       for n in signed)
    parts['_xmlsignatures/origin.sigs'] = b''
    parts['_xmlsignatures/_rels/origin.sigs.rels'] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s"><Relationship Id="rId1" '
        'Type="http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature" '
        'Target="sig1.xml"/></Relationships>' % PKG_RELS).encode()
    parts['_xmlsignatures/sig1.xml'] = (
        '<?xml version="1.0" encoding="UTF-8"?>\n<Signature xmlns="http://www.w3.org/2000/09/xmldsig#" '
        'xmlns:mdssi="http://schemas.openxmlformats.org/package/2006/digital-signature" Id="idPackageSignature">'
        '<SignedInfo><CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>'
        '<SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>'
        '<Reference Type="http://www.w3.org/2000/09/xmldsig#Object" URI="#idPackageObject">'
        '<DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><DigestValue>AAAA</DigestValue></Reference>'
        '</SignedInfo><SignatureValue>AAAA</SignatureValue><Object Id="idPackageObject"><Manifest>%s</Manifest>'
        '</Object></Signature>' % manifest).encode()


def sign(path, code):
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    parts['[Content_Types].xml'] = parts['[Content_Types].xml'].decode()
    if code:
        add_code_signatures(parts)
    add_package_signature(parts)
    parts['[Content_Types].xml'] = parts['[Content_Types].xml'].encode()
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


if __name__ == '__main__':
    if sys.argv[1] == 'parts':
        print('\n'.join(zipfile.ZipFile(sys.argv[2]).namelist()))
    else:
        sign(sys.argv[1], '--code' in sys.argv[2:])
