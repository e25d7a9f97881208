#!/usr/bin/python3
"""Writes the workbooks the object-model tests read, with a writer that is not ours.

Run it from anywhere; it writes into its own folder. The results are committed. The tests also
read the package tests' fixtures (../../ooxml/data), read-only.
"""
import os
import struct
import zlib

import openpyxl
import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def books():
    # Two worksheets with a chart sheet between them, the second worksheet active, the
    # structure protected and links set never to update.
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "First"
    first["A1"] = "one"
    first["B2"] = 2
    wb.create_chartsheet("Chart")
    second = wb.create_sheet("Second Sheet")
    second["C3"] = "three"
    wb.active = 2
    wb.security = openpyxl.workbook.protection.WorkbookProtection(lockStructure=True)
    wb.save(os.path.join(HERE, "books.xlsx"))


def tiny_png():
    # A 1 x 1 red picture, built by hand so no imaging library is needed.
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"\x00\xff\x00\x00")
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def parts():
    # Everything a cell change must leave alone: a comment, data validation, conditional
    # formats, a picture, a chart, a defined name and a code-module part (its content is a
    # stand-in; the package only has to carry it).
    png = os.path.join(HERE, "tiny.png")
    vba = os.path.join(HERE, "vbaProject.bin")
    with open(png, "wb") as f:
        f.write(tiny_png())
    with open(vba, "wb") as f:
        f.write(b"stand-in code module storage")
    wb = xlsxwriter.Workbook(os.path.join(HERE, "parts.xlsm"))
    ws = wb.add_worksheet("Parts")
    for r in range(3):
        ws.write_string(r, 0, "row %d" % (r + 1))
        ws.write_number(r, 1, r + 1)
    ws.write_comment("A1", "a note")
    ws.data_validation("B1:B3", {"validate": "integer", "criteria": "between", "minimum": 1, "maximum": 9})
    ws.conditional_format("B1:B3", {"type": "cell", "criteria": ">", "value": 1,
                                    "format": wb.add_format({"bold": True})})
    ws.insert_image("D2", png)
    chart = wb.add_chart({"type": "column"})
    chart.add_series({"values": "=Parts!$B$1:$B$3"})
    ws.insert_chart("F2", chart)
    wb.define_name("Numbers", "=Parts!$B$1:$B$3")
    wb.add_vba_project(vba)
    wb.close()
    os.remove(png)
    os.remove(vba)


def search():
    # What Find and Replace tell apart: wildcards, letter case, full-width forms, values that
    # show only as calculated or formatted, hidden rows and columns, rich text, typed entries,
    # and a protected sheet with a locked and an unlocked cell.
    wb = xlsxwriter.Workbook(os.path.join(HERE, "search.xlsx"))
    ws = wb.add_worksheet("Find")
    percent = wb.add_format({"num_format": "0%"})
    thousands = wb.add_format({"num_format": "#,##0.00", "bold": True})
    bold = wb.add_format({"bold": True})
    ws.write_string("A1", "apple pie")
    ws.write_string("B1", "Apple")
    ws.write_string("C1", "a*b")
    ws.write_string("D1", "hidden col")
    ws.write_string("E1", "sum:1+2")
    ws.write_string("F1", "half")
    ws.write_string("H1", "oops")
    ws.write_string("A2", "APPLE")
    ws.write_formula("B2", '="pear"&"s"', None, "pears")
    ws.write_formula("C2", '=LEN("mango")', None, 5)
    ws.write_number("A3", 0.5, percent)
    ws.write_number("B3", 1234.5, thousands)
    ws.write_string("A4", "\uff21\uff22\uff23")
    ws.write_string("A5", "secret")
    ws.write_rich_string("A6", bold, "bold", " plain")
    ws.write_string("A7", "stra\u00dfe")
    ws.set_row(4, None, None, {"hidden": True})
    ws.set_column("D:D", None, None, {"hidden": True})

    order = wb.add_worksheet("Order")
    for ref in ("A1", "B1", "A2"):
        order.write_string(ref, "x")

    locked = wb.add_worksheet("Locked")
    locked.write_string("A1", "apple locked")
    locked.write_string("B1", "apple free", wb.add_format({"locked": False}))
    locked.protect("pw", {"format_cells": True})

    open_sheet = wb.add_worksheet("NoPassword")
    open_sheet.write_string("A1", "apple")
    open_sheet.protect()

    # Rows hidden by default (zeroHeight) but those listed, a hidden span of columns and a
    # column of width 0.
    hidden = wb.add_worksheet("Hidden")
    hidden.set_default_row(hide_unused_rows=True)
    for r in range(3):
        hidden.write_string(r, 0, "r%d" % (r + 1))
    hidden.set_row(1, None, None, {"hidden": True})
    hidden.set_column("B:D", 5, None, {"hidden": True})
    hidden.set_column("F:F", 0)
    wb.close()


if __name__ == "__main__":
    books()
    parts()
    search()
