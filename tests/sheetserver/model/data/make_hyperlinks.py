#!/usr/bin/python3
"""Writes the hyperlink workbooks of tst_hyperlinks.cpp into this folder (results are committed).

hyperlinks.xlsx comes from openpyxl and linkshapes.xlsx from xlsxwriter, writers that are not ours.
shared.xlsx is written by hand, part by part, because no library writes two hyperlinks that
share one relationship.
"""
import io
import os
import zipfile

import openpyxl
import xlsxwriter
from openpyxl.worksheet.hyperlink import Hyperlink

from make_fixtures import tiny_png

HERE = os.path.dirname(os.path.abspath(__file__))


def hyperlinks():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Links"
    # A URL with an escape, a tooltip and text of its own.
    ws["A1"] = "Example site"
    ws["A1"].hyperlink = Hyperlink(ref="", target="https://example.com/docs/page%20one.html", tooltip="Example tip")
    # A file path with spaces, stored as openpyxl stores it (unescaped); the cell shows the path.
    ws["A2"].hyperlink = "C:\\My Files\\report.xlsx"
    # A place in this workbook.
    ws["A3"] = "Go to other"
    ws["A3"].hyperlink = Hyperlink(ref="", location="'Other Sheet'!B2")
    # One link over a block of cells.
    ws["A4"] = "Block"
    ws["A4"].hyperlink = "https://example.com/block"
    ws["A4"].hyperlink.ref = "A4:B5"
    # A relative file path.
    ws["A6"].hyperlink = "docs/notes one.txt"
    wb.create_sheet("Other Sheet")["B2"] = "target"
    locked = wb.create_sheet("Locked")
    locked["A1"].hyperlink = "https://example.com/locked"
    locked.protection.sheet = True
    # Only a link into this workbook: the sheet has no relationships part.
    inside = wb.create_sheet("Inside")
    inside["A1"] = "Back"
    inside["A1"].hyperlink = Hyperlink(ref="", location="Links!A1")
    wb.save(os.path.join(HERE, "hyperlinks.xlsx"))


CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>"""

PACKAGE_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>"""

WORKBOOK = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>"""

WORKBOOK_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>"""

# Links 1 and 2 share rId1; link 3 has its own file link and a location; the extension list
# must survive a change.
SHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>one</t></is></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>two</t></is></c></row><row r="3"><c r="A3" t="inlineStr"><is><t>plan</t></is></c></row></sheetData><hyperlinks><hyperlink ref="A1" r:id="rId1" tooltip="shared"/><hyperlink ref="A2" r:id="rId1"/><hyperlink ref="A3" r:id="rId2" location="Sheet1!C1" display="plan"/></hyperlinks><extLst><ext uri="{5C1A8E8E-0000-4000-8000-000000000001}" xmlns:zt="urn:example:keep"><zt:keep a="1"/></ext></extLst></worksheet>"""

SHEET_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="http://shared.example.com/" TargetMode="External"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="file:///C:\\Docs\\My%20Plan.xlsx" TargetMode="External"/></Relationships>"""


def shared():
    parts = [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", PACKAGE_RELS), ("xl/workbook.xml", WORKBOOK),
             ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS), ("xl/worksheets/sheet1.xml", SHEET),
             ("xl/worksheets/_rels/sheet1.xml.rels", SHEET_RELS)]
    with zipfile.ZipFile(os.path.join(HERE, "shared.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts:
            z.writestr(name, text)


def shapes():
    # A cell link, then two pictures with links: one to a web page with a tooltip, one to a
    # place in this workbook; a second sheet that protects its objects has one picture link.
    wb = xlsxwriter.Workbook(os.path.join(HERE, "linkshapes.xlsx"))
    ws = wb.add_worksheet("Pictures")
    ws.write_url("A1", "https://example.com/cell", string="cell")
    ws.insert_image("C3", "one.png", {"image_data": io.BytesIO(tiny_png()), "url": "https://example.com/pic one",
                                      "tip": "Picture tip"})
    ws.insert_image("C10", "two.png", {"image_data": io.BytesIO(tiny_png()), "url": "internal:Pictures!A1"})
    locked = wb.add_worksheet("Locked")
    locked.insert_image("B2", "three.png", {"image_data": io.BytesIO(tiny_png()), "url": "https://example.com/locked"})
    locked.protect("", {"objects": False})
    wb.close()


if __name__ == "__main__":
    hyperlinks()
    shared()
    shapes()
