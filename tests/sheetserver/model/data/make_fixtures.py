#!/usr/bin/python3
"""Writes the workbooks the object-model tests read, with a writer that is not ours.

Run it from anywhere; it writes into its own folder. The results are committed. The tests also
read the package tests' fixtures (../../ooxml/data), read-only.
"""
import os

import openpyxl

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


if __name__ == "__main__":
    books()
