#!/usr/bin/python3
"""Writes the workbooks of the document-property and external-link tests.

openpyxl writes the workbooks and their core properties; the parts it cannot write (custom
properties, external links) are small hand-written XML added with zipfile. Run it from
anywhere; it writes into its own folder. The results are committed.
"""
import datetime
import os
import re
import zipfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))

CUSTOM = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" '
    'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">'
    '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" name="Rev"><vt:i4>3</vt:i4></property>'
    '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="3" name="Client"><vt:lpwstr>Acme Ltd</vt:lpwstr></property>'
    '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="4" name="Ratio"><vt:r8>2.5</vt:r8></property>'
    '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="5" name="Approved"><vt:bool>true</vt:bool></property>'
    '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="6" name="Due"><vt:filetime>2024-03-04T05:06:07Z</vt:filetime></property>'
    '</Properties>')

LINK_NS = ('xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
           'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"')
PATH_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath"
OLE_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject"

# (link part body, then the type and target of its relationships rId1, rId2, ...)
LINKS = [
    ('<externalBook r:id="rId1"><sheetNames><sheetName val="Sheet1"/></sheetNames><sheetDataSet>'
     '<sheetData sheetId="0"><row r="1"><cell r="A1"><v>42</v></cell></row></sheetData></sheetDataSet></externalBook>',
     (PATH_TYPE, "data/source%20book.xlsx"),),
    # Where the linked book lives in a cloud service, as newer writers add it.
    ('<externalBook r:id="rId1"><sheetNames><sheetName val="Prices"/></sheetNames><extLst>'
     '<ext uri="{03C53B2E-7E6A-4F7B-8A67-1D0C4A5E9B21}" xmlns:xxl21="http://schemas.microsoft.com/office/'
     'spreadsheetml/2021/extlinks2021"><xxl21:alternateUrls driveId="d1" itemId="i1"><xxl21:absoluteUrl r:id="rId2"/>'
     '<xxl21:relativeUrl r:id="rId3"/></xxl21:alternateUrls></ext></extLst></externalBook>',
     (PATH_TYPE, "file:///srv/shared/prices.xlsx"),
     (PATH_TYPE, "https://cloud.example/shared/prices.xlsx"), (PATH_TYPE, "prices.xlsx")),
    ('<ddeLink ddeService="SRV" ddeTopic="Topic1"><ddeItems><ddeItem name="Item1"/></ddeItems></ddeLink>',),
    ('<oleLink r:id="rId1" progId="Writer.Document.1"><oleItems><oleItem name="OLE_LINK1" advise="1"/><oleItem name="OLE_LINK2"/></oleItems></oleLink>',
     (OLE_TYPE, "file:///srv/docs/report.docx"),),
]


def rewrite(path, change):
    """Rewrites the package at path; change(entries) edits the dict of entry name -> bytes."""
    with zipfile.ZipFile(path) as z:
        entries = {name: z.read(name) for name in z.namelist()}
    change(entries)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)


def add_before(entries, name, marker, text):
    data = entries[name].decode()
    assert marker in data, (name, marker)
    entries[name] = data.replace(marker, text + marker, 1).encode()


def props():
    wb = openpyxl.Workbook()
    wb.active["A1"] = "hello"
    p = wb.properties
    p.title = "Quarterly plan"
    p.creator = "Ann Author"
    p.keywords = "plan; budget"
    p.lastModifiedBy = "Bob"
    p.category = "Finance"
    p.created = datetime.datetime(2024, 1, 2, 3, 4, 5)
    p.modified = datetime.datetime(2024, 2, 3, 4, 5, 6)
    path = os.path.join(HERE, "props.xlsx")
    wb.save(path)

    def change(entries):
        # The writing application's name, as a neutral one.
        app = entries["docProps/app.xml"].decode()
        entries["docProps/app.xml"] = re.sub(r"<Application>[^<]*</Application>", "<Application>Fixture Writer</Application>",
                                             app).encode()
        entries["docProps/custom.xml"] = CUSTOM.encode()
        add_before(entries, "_rels/.rels", "</Relationships>",
                   '<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                   'relationships/custom-properties" Target="docProps/custom.xml"/>')
        add_before(entries, "[Content_Types].xml", "</Types>",
                   '<Override PartName="/docProps/custom.xml" ContentType="application/'
                   'vnd.openxmlformats-officedocument.custom-properties+xml"/>')
    rewrite(path, change)


def noprops():
    wb = openpyxl.Workbook()
    wb.active["A1"] = "bare"
    path = os.path.join(HERE, "noprops.xlsx")
    wb.save(path)

    def change(entries):
        del entries["docProps/core.xml"]
        del entries["docProps/app.xml"]
        rels = entries["_rels/.rels"].decode()
        entries["_rels/.rels"] = re.sub(r'<Relationship [^>]*docProps/[^>]*/>', "", rels).encode()
        types = entries["[Content_Types].xml"].decode()
        entries["[Content_Types].xml"] = re.sub(r'<Override PartName="/docProps/[^>]*/>', "", types).encode()
    rewrite(path, change)


def links():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    ws["A1"] = "=[1]Sheet1!A1"
    ws["A2"] = "=[2]Prices!B2"
    path = os.path.join(HERE, "links.xlsx")
    wb.save(path)

    def change(entries):
        refs = ""
        for i, (body, *rels) in enumerate(LINKS, start=1):
            part = "xl/externalLinks/externalLink%d.xml" % i
            entries[part] = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<externalLink %s>%s</externalLink>'
                             % (LINK_NS, body)).encode()
            if rels:
                entries["xl/externalLinks/_rels/externalLink%d.xml.rels" % i] = (
                    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.'
                    'openxmlformats.org/package/2006/relationships">%s</Relationships>'
                    % "".join('<Relationship Id="rId%d" Type="%s" Target="%s" TargetMode="External"/>' % (n, t, target)
                              for n, (t, target) in enumerate(rels, start=1))).encode()
            add_before(entries, "xl/_rels/workbook.xml.rels", "</Relationships>",
                       '<Relationship Id="rId10%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                       'relationships/externalLink" Target="externalLinks/externalLink%d.xml"/>' % (i, i))
            add_before(entries, "[Content_Types].xml", "</Types>",
                       '<Override PartName="/%s" ContentType="application/vnd.openxmlformats-officedocument.'
                       'spreadsheetml.externalLink+xml"/>' % part)
            refs += '<externalReference r:id="rId10%d"/>' % i
        add_before(entries, "xl/workbook.xml", "<definedNames",
                   '<externalReferences xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/'
                   'relationships">%s</externalReferences>' % refs)
    rewrite(path, change)


if __name__ == "__main__":
    props()
    noprops()
    links()
