# Writes and reads the workbooks of the spreadsheet-run tests with openpyxl, an independent
# reader and writer. Usage:
#   emailrun_books.py write PATH JSON   JSON: {"sheets": [{"name", "cells": {ref: value},
#                                        "hidden_rows": [n], "fills": {ref: "RRGGBB"},
#                                        "password": text}],
#                                        "structure_locked": bool}
#   emailrun_books.py read PATH          prints {"sheets": [{"name", "cells", "hidden_rows",
#                                        "fills", "protection"}], "workbook_protection"}
import json
import re
import sys
import zipfile

from openpyxl import Workbook, load_workbook
from openpyxl.styles import PatternFill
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
        if "password" in sheet:
            ws.protection.sheet = True
            ws.protection.password = sheet["password"]
    if layout.get("structure_locked"):
        wb.security = WorkbookProtection(lockStructure=True)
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
                    "protection": m.group(0) if m else ""})
    m = re.search(r"<workbookProtection[^>]*/>", package.read("xl/workbook.xml").decode())
    print(json.dumps({"sheets": out, "workbook_protection": m.group(0) if m else ""}))


if sys.argv[1] == "write":
    write(sys.argv[2], json.loads(sys.argv[3]))
else:
    read(sys.argv[2])
