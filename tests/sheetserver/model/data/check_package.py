#!/usr/bin/python3
"""Prints what does not hold together in a workbook package, one finding a line (nothing when
it is consistent):

- a relationship whose target part is missing, and an r:id (or r:embed, r:link, ...) that its
  part's relationships do not hold;
- a part that no relationship reaches (an orphan), and one without a content type;
- a content-type override for a part that is not there;
- a form control element, or a drawing shape standing in for one (compatExt), whose legacy
  shape is not in the sheet's legacy drawing;
- a <controls> without a control, and an mc:AlternateContent (or one of its branches) that is
  left empty.

Usage: check_package.py WORKBOOK
"""
import posixpath
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

PKG_REL = '{http://schemas.openxmlformats.org/package/2006/relationships}'
CT = '{http://schemas.openxmlformats.org/package/2006/content-types}'
REL_NS = ('http://schemas.openxmlformats.org/officeDocument/2006/relationships',
          'http://purl.oclc.org/ooxml/officeDocument/relationships')
MC = '{http://schemas.openxmlformats.org/markup-compatibility/2006}'
MAIN = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'


def rels_name(part):
    folder, name = posixpath.split(part)
    return posixpath.join(folder, '_rels', name + '.rels')


def check(path):
    findings = []
    z = zipfile.ZipFile(path)
    names = set(z.namelist())
    types = ET.fromstring(z.read('[Content_Types].xml'))
    defaults = {d.get('Extension').lower() for d in types.iter(CT + 'Default')}
    overrides = {o.get('PartName').lstrip('/') for o in types.iter(CT + 'Override')}
    for o in sorted(overrides - names):
        findings.append('override without part: ' + o)

    reached = set()
    relationships = {}  # part -> {id: target}
    for source in ['', *sorted(names)]:
        rels = '_rels/.rels' if source == '' else rels_name(source)
        if rels not in names or source.endswith('.rels'):
            continue
        targets = {}
        for r in ET.fromstring(z.read(rels)).iter(PKG_REL + 'Relationship'):
            if r.get('TargetMode') == 'External':
                continue
            target = r.get('Target')
            target = target.lstrip('/') if target.startswith('/') else posixpath.normpath(
                posixpath.join(posixpath.dirname(source), target))
            targets[r.get('Id')] = target
            reached.add(target)
            if target not in names:
                findings.append('relationship %s of %s to missing %s' % (r.get('Id'), source or '/', target))
        relationships[source] = targets
    for name in sorted(names):
        if name == '[Content_Types].xml' or name.endswith('.rels'):
            continue
        if name not in reached:
            findings.append('part no relationship reaches: ' + name)
        if name not in overrides and name.rsplit('.', 1)[-1].lower() not in defaults:
            findings.append('part without content type: ' + name)

    for part in sorted(names):
        if not part.endswith('.xml') or part == '[Content_Types].xml':
            continue
        root = ET.fromstring(z.read(part))
        ids = relationship_ids(z, part)
        targets = relationships.get(part, {})
        for element in root.iter():
            for attribute, value in element.attrib.items():
                if attribute.startswith('{') and attribute[1:].split('}')[0] in REL_NS and value not in ids:
                    findings.append('%s: r:%s="%s" has no relationship' % (part, attribute.split('}')[1], value))
        if part.startswith('xl/worksheets/'):
            findings += check_controls(z, part, root, targets)
    return findings


def relationship_ids(z, part):
    rels = rels_name(part)
    if rels not in z.namelist():
        return set()
    return {r.get('Id') for r in ET.fromstring(z.read(rels)).iter(PKG_REL + 'Relationship')}


def check_controls(z, part, root, targets):
    findings = []
    legacy = [t for i, t in targets.items() if t.endswith('.vml')]
    vml = z.read(legacy[0]).decode() if legacy else ''
    numbers = {int(n) for n in re.findall(r'_x0000_s(\d+)', vml)}
    for control in root.iter(MAIN + 'control'):
        if int(control.get('shapeId', '0')) not in numbers:
            findings.append('%s: control %s without its legacy shape' % (part, control.get('shapeId')))
    for controls in root.iter(MAIN + 'controls'):
        if controls.find('.//' + MAIN + 'control') is None:
            findings.append('%s: empty <controls>' % part)
    for wrapper in root.iter(MC + 'AlternateContent'):
        if len(wrapper) == 0 or all(len(branch) == 0 for branch in wrapper if branch.tag == MC + 'Choice'):
            findings.append('%s: empty mc:AlternateContent' % part)
    drawings = [t for i, t in targets.items() if t.startswith('xl/drawings/') and t.endswith('.xml')]
    for drawing in drawings:
        for spid in re.findall(r'compatExt[^>]*spid="_x0000_s(\d+)"', z.read(drawing).decode()):
            if int(spid) not in numbers:
                findings.append('%s: shape for legacy shape %s that is gone' % (drawing, spid))
    return findings


if __name__ == '__main__':
    for finding in check(sys.argv[1]):
        print(finding)
