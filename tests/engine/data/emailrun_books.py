# Writes and reads the workbooks of the spreadsheet-run tests with openpyxl, an independent
# reader and writer. Usage:
#   emailrun_books.py write PATH JSON   JSON: {"sheets": [{"name", "cells": {ref: value},
#                                        "hidden_rows": [n], "fills": {ref: "RRGGBB"},
#                                        "password": text, "headers": {"left"|"center"|"right": text},
#                                        "footers": {...}, "links": {ref: [address, tip]}}],
#                                        "structure_locked": bool, "workbook_password": text (locks
#                                        the structure with it), "names": {name: refers_to}}
#   emailrun_books.py read PATH          prints {"sheets": [{"name", "cells", "hidden_rows",
#                                        "fills", "protection", "headers", "footers", "links"}],
#                                        "workbook_protection", "names"}
#   emailrun_books.py part PATH NAME     prints the text of one part of the package
#   emailrun_books.py queries PATH       prints the queries' section of the data-mashup item
import base64
import io
import json
import re
import struct
import sys
import zipfile

from openpyxl import Workbook, load_workbook
from openpyxl.styles import PatternFill
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.hyperlink import Hyperlink
from openpyxl.workbook.protection import WorkbookProtection


def write(path, layout):
    wb = Workbook()
    wb.remove(wb.active)
    for sheet in layout["sheets"]:
        ws = wb.create_sheet(sheet["name"])
        for ref, value in sheet.get("cells", {}).items():
            ws[ref] = value
        for row in sheet.get("hidden_rows", []):
            ws.row_dimensions[row].hidden = True
        for ref, rgb in sheet.get("fills", {}).items():
            ws[ref].fill = PatternFill("solid", fgColor=rgb)
        for kind, target in (("headers", ws.oddHeader), ("footers", ws.oddFooter)):
            for place, text in sheet.get(kind, {}).items():
                getattr(target, place).text = text
        for ref, (address, tip) in sheet.get("links", {}).items():
            ws[ref].hyperlink = Hyperlink(ref=ref, target=address, tooltip=tip)
            ws[ref].value = ws[ref].value or address
        if "password" in sheet:
            ws.protection.sheet = True
            ws.protection.password = sheet["password"]
    for name, refers_to in layout.get("names", {}).items():
        wb.defined_names.append(DefinedName(name, attr_text=refers_to))
    if layout.get("structure_locked"):
        wb.security = WorkbookProtection(lockStructure=True)
    if "workbook_password" in layout:
        wb.security = WorkbookProtection(workbookPassword=layout["workbook_password"], lockStructure=True)
    wb.save(path)


def read(path):
    wb = load_workbook(path)
    package = zipfile.ZipFile(path)
    out = []
    for index, ws in enumerate(wb.worksheets, 1):
        cells, fills = {}, {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    cells[c.coordinate] = c.value if isinstance(c.value, (str, int, float)) else str(c.value)
                if c.fill is not None and c.fill.fill_type == "solid":
                    fills[c.coordinate] = str(c.fill.fgColor.rgb)[-6:]
        xml = package.read("xl/worksheets/sheet%d.xml" % index).decode()
        m = re.search(r"<sheetProtection[^>]*/>", xml)
        out.append({"name": ws.title, "cells": cells, "fills": fills,
                    "hidden_rows": sorted(r for r, d in ws.row_dimensions.items() if d.hidden),
                    "protection": m.group(0) if m else "",
                    "headers": {p: getattr(ws.oddHeader, p).text or "" for p in ("left", "center", "right")},
                    "footers": {p: getattr(ws.oddFooter, p).text or "" for p in ("left", "center", "right")},
                    "links": {c.coordinate: [c.hyperlink.target or "", c.hyperlink.tooltip or "", str(c.value or "")]
                              for row in ws.iter_rows() for c in row if c.hyperlink is not None}})
    m = re.search(r"<workbookProtection[^>]*/>", package.read("xl/workbook.xml").decode())
    names = {d.name: d.attr_text for d in wb.defined_names.definedName}
    print(json.dumps({"sheets": out, "workbook_protection": m.group(0) if m else "", "names": names}))


if sys.argv[1] == "write":
    write(sys.argv[2], json.loads(sys.argv[3]))
elif sys.argv[1] == "queries":
    text = zipfile.ZipFile(sys.argv[2]).read("customXml/item1.xml").decode("utf-16")
    data = base64.b64decode(text[text.index(">", text.index("<DataMashup")) + 1:text.index("</DataMashup>")])
    size = struct.unpack("<I", data[4:8])[0]
    package = zipfile.ZipFile(io.BytesIO(data[8:8 + size]))
    sys.stdout.write(package.read("Formulas/Section1.m").decode("utf-8"))
elif sys.argv[1] == "part":
    sys.stdout.write(zipfile.ZipFile(sys.argv[2]).read(sys.argv[3]).decode("utf-8"))
else:
    read(sys.argv[2])
