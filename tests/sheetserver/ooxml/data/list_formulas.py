#!/usr/bin/python3
"""Prints every formula stored in the workbooks under the folders (or files) given, one JSON
object a line: {"file", "part", "kind", "formula"}, the formula as the file holds it (no "=").

Read with python's own zip and XML readers, so that no code of ours decides what a formula is:
cell formulas (plain, shared, array), defined names, tables' calculated-column and totals
formulas, data validations and conditional formats (their extension-list forms included),
sparklines, chart series and titles, form controls' and external names' references.
"""
import json
import os
import sys
import zipfile
import zlib
import xml.etree.ElementTree as ET

MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
XM = 'http://schemas.microsoft.com/office/excel/2006/main'
CHART = 'http://schemas.openxmlformats.org/drawingml/2006/chart'
TEXTS = {
    (MAIN, 'f'): 'cell', (MAIN, 'formula'): 'conditional format', (MAIN, 'formula1'): 'validation',
    (MAIN, 'formula2'): 'validation', (MAIN, 'definedName'): 'defined name',
    (MAIN, 'calculatedColumnFormula'): 'calculated column', (MAIN, 'totalsRowFormula'): 'totals row',
    (XM, 'f'): 'extension', (CHART, 'f'): 'chart',
}
# Attributes that hold a reference: form controls, and names of other workbooks ("=..." there).
ATTRIBUTES = {'fmlaLink', 'fmlaRange', 'fmlaTxbx', 'refersTo'}
EXTENSIONS = ('.xlsx', '.xlsm', '.xltx', '.xltm', '.xlam')


def split(tag):
    return tuple(tag[1:].split('}', 1)) if tag.startswith('{') else ('', tag)


def formulas(path):
    try:
        package = zipfile.ZipFile(path)
    except (zipfile.BadZipFile, OSError):
        return  # an encrypted or broken package holds nothing to read
    for info in package.infolist():
        part = info.filename
        # Parts too big to be a real workbook's are the hardening tests' bombs.
        if not (part.endswith('.xml') or part.endswith('.vml')) or info.file_size > 64 << 20:
            continue
        try:
            root = ET.fromstring(package.read(part))
        except (ET.ParseError, zipfile.BadZipFile, zlib.error, RuntimeError, OSError, EOFError):
            continue  # a part the tests broke on purpose
        for element in root.iter():
            kind = TEXTS.get(split(element.tag))
            if kind and element.text and element.text.strip():
                yield part, kind, element.text
            for name, value in element.attrib.items():
                if split(name)[1] in ATTRIBUTES and value.strip():
                    yield part, 'reference', value[1:] if value.startswith('=') else value
            # Legacy drawings keep a control's references as element texts (x:FmlaLink).
            if split(element.tag)[1] in ('FmlaLink', 'FmlaRange', 'FmlaTxbx') and element.text and element.text.strip():
                yield part, 'reference', element.text


def workbooks(places):
    for place in places:
        if os.path.isfile(place):
            yield place
            continue
        for folder, _, names in os.walk(place):
            for name in sorted(names):
                if name.lower().endswith(EXTENSIONS):
                    yield os.path.join(folder, name)


for path in workbooks(sys.argv[1:]):
    for part, kind, formula in formulas(path):
        print(json.dumps({'file': path, 'part': part, 'kind': kind, 'formula': formula}))
