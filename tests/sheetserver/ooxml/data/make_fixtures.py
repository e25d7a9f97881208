#!/usr/bin/python3
"""Writes the workbooks the package tests read, with writers that are not ours.

Run it from anywhere; it writes into its own folder. The results are committed, so tests never
need python to find them. Workbooks whose features no writer here produces (shared formulas,
a macro-enabled package without macros, compound files) are made by editing a written package
or by writing the few bytes by hand.
"""
import os
import re
import struct
import zipfile

import openpyxl
import xlsxwriter
from openpyxl.workbook.defined_name import DefinedName

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def openpyxl_book():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "Alpha"
    ws["A2"] = " lead space"
    ws["A3"] = "Alpha"
    ws["B1"] = 42
    ws["B2"] = 3.5
    ws["C1"] = True
    ws["D1"] = "=B1*2"
    ws["A6"] = "after hidden"
    ws.row_dimensions[5].hidden = True
    ws.column_dimensions["E"].hidden = True
    ws.column_dimensions.group("G", "H", hidden=True)
    ws["F1"] = "beside hidden"
    locked = wb.create_sheet("Locked")
    locked["A1"] = "locked"
    locked.protection.sheet = True
    locked.protection.password = "secret"
    wb.defined_names.append(DefinedName("Total", attr_text="Data!$B$1:$B$2"))
    wb.save(path("openpyxl.xlsx"))


def xlsxwriter_book():
    wb = xlsxwriter.Workbook(path("xlsxwriter.xlsx"))
    ws = wb.add_worksheet("Rich")
    bold = wb.add_format({"bold": True})
    filled = wb.add_format({"bold": True, "bg_color": "#FFFF00", "num_format": "0.00"})
    ws.write_rich_string("A1", "plain ", bold, "bold", " tail")
    ws.write_number("B1", 1)
    ws.write_number("B2", 2)
    ws.write_number("B3", 3)
    ws.write_number("C1", 10, filled)
    ws.write_number("C2", 20)
    ws.write_number("C3", 30)
    ws.write_array_formula("D1", "{=SUM(B1:B3*C1:C3)}", None, 140)
    ws.write_array_formula("E1:E3", "{=B1:B3*2}", None, 2)
    ws.write_formula("F1", '="a"&"b"', None, "ab")
    ws.write_formula("F2", "=1/0", None, "#DIV/0!")
    ws.write_boolean("F3", False)
    ws.write_string("G1", "Alpha")
    ws.add_sparkline("H1", {"range": "Rich!B1:B3"})
    chart = wb.add_chart({"type": "line"})
    chart.add_series({"values": "=Rich!$B$1:$B$3"})
    ws.insert_chart("J2", chart)
    wb.close()


def shared_formula_book():
    # Inline strings come from the streaming mode; the shared formulas are put in by hand, in the
    # form the application writes them: the master holds the text and the range, the others only
    # the group's index.
    name = path("shared.xlsx")
    wb = xlsxwriter.Workbook(name, {"constant_memory": True})
    ws = wb.add_worksheet("Shared")
    for r in range(4):
        ws.write_string(r, 0, "text %d" % (r + 1))
        ws.write_number(r, 1, r + 1)
        ws.write_formula(r, 2, "=B%d*2+$B$1" % (r + 1), None, (r + 1) * 2 + 1)
    wb.close()
    def share(xml):
        def repl(m):
            row = int(m.group(1))
            if row == 1:
                return '<c r="C1"><f t="shared" ref="C1:C4" si="0">B1*2+$B$1</f>'
            return '<c r="C%d"><f t="shared" si="0"/>' % row
        return re.sub(r'<c r="C(\d)"><f>[^<]*</f>', repl, xml)
    rewrite(name, {"xl/worksheets/sheet1.xml": share})


def macro_book():
    name = path("macro.xlsm")
    wb = openpyxl.Workbook()
    wb.active["A1"] = "no macros here"
    wb.save(name)
    ct = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"
    rewrite(name, {"[Content_Types].xml": lambda x: x.replace(ct, "application/vnd.ms-excel.sheet.macroEnabled.main+xml")})


def rewrite(name, edits):
    with zipfile.ZipFile(name) as z:
        items = [(i, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in items:
            if info.filename in edits:
                data = edits[info.filename](data.decode("utf-8")).encode("utf-8")
            z.writestr(info, data, zipfile.ZIP_DEFLATED)


def compound_file(name, streams):
    """A compound file with one FAT sector and one directory sector holding empty streams:
    enough for anything that reads the directory."""
    sector = 512
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9)
    struct.pack_into("<H", header, 0x20, 6)
    struct.pack_into("<IIIIIIII", header, 0x2C, 1, 1, 0, 0x1000, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    difat = [0] + [0xFFFFFFFF] * 108
    struct.pack_into("<109I", header, 0x4C, *difat)
    fat = [0xFFFFFFFD, 0xFFFFFFFE] + [0xFFFFFFFF] * 126
    fat_sector = struct.pack("<128I", *fat)
    def entry(name, kind, child=0xFFFFFFFF, right=0xFFFFFFFF):
        e = bytearray(128)
        encoded = name.encode("utf-16-le")
        e[0:len(encoded)] = encoded
        struct.pack_into("<HBB", e, 64, len(encoded) + 2, kind, 1)
        struct.pack_into("<III", e, 68, 0xFFFFFFFF, right, child)
        struct.pack_into("<I", e, 116, 0xFFFFFFFE if kind == 5 else 0)
        return bytes(e)
    entries = [entry("Root Entry", 5, child=1)]
    for i, s in enumerate(streams):
        entries.append(entry(s, 2, right=(i + 2) if i + 1 < len(streams) else 0xFFFFFFFF))
    directory = b"".join(entries).ljust(sector, b"\0")
    with open(path(name), "wb") as f:
        f.write(bytes(header) + fat_sector + directory)


def encrypted_book():
    """openpyxl.xlsx encrypted with a password no test passes (a low spin count keeps the
    tests that try passwords on it quick)."""
    import encrypted_package
    with open(path("openpyxl.xlsx"), "rb") as f:
        plain = f.read()
    with open(path("encrypted.xlsx"), "wb") as f:
        f.write(encrypted_package.agile(plain, "not the test password", spin=1000))


if __name__ == "__main__":
    openpyxl_book()
    xlsxwriter_book()
    shared_formula_book()
    macro_book()
    encrypted_book()
    compound_file("legacy.xls", ["Workbook"])
