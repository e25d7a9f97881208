#!/usr/bin/python3
"""Writes, with openpyxl, a workbook whose table has a totals row and formulas that name it:
make_totals_book.py PATH. The tests make it when they run. make_totals_book.py read PATH prints
what a replacement in it changes, read with python's own zip reader: the table's column names
("column Quantity") and every formula of its sheets and table, one a line.

Sheet Tabelle1 holds the table Tabelle1 (A1:E5): Item, Quantity, Price, Total and Share, three
rows of data and a totals row labelled "Total". Total is a calculated column (Quantity *
Price), Share is each row's part of the total: Tabelle1[[#This Row],[Total]] /
Tabelle1[[#Totals],[Total]]. The totals row sums Quantity, Total and Share. Sheet Report sums
the table's columns from outside it, and the defined name GrandTotal is the totals row's Total.
"""
import re
import sys
import zipfile

import openpyxl
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.table import Table, TableFormula, TableStyleInfo

ROWS = [("Apple", 3, 1.5), ("Pear", 4, 2.0), ("Plum", 5, 0.5)]
TOTAL = "Tabelle1[[#This Row],[Quantity]]*Tabelle1[[#This Row],[Price]]"
SHARE = "Tabelle1[[#This Row],[Total]]/Tabelle1[[#Totals],[Total]]"


def write(path):
    wb = openpyxl.Workbook()
    sheet = wb.active
    sheet.title = "Tabelle1"
    sheet.append(["Item", "Quantity", "Price", "Total", "Share"])
    for item, quantity, price in ROWS:
        sheet.append([item, quantity, price, "=" + TOTAL, "=" + SHARE])
    sheet.append(["Total", "=SUBTOTAL(109,Tabelle1[Quantity])", None, "=SUBTOTAL(109,Tabelle1[Total])",
                  "=SUBTOTAL(109,Tabelle1[Share])"])
    table = Table(displayName="Tabelle1", ref="A1:E5", totalsRowCount=1)
    table.tableStyleInfo = TableStyleInfo(name="TableStyleMedium2", showRowStripes=True)
    table._initialise_columns()
    for column, header in zip(table.tableColumns, ["Item", "Quantity", "Price", "Total", "Share"]):
        column.name = header
    table.tableColumns[0].totalsRowLabel = "Total"
    for index in (1, 3, 4):
        table.tableColumns[index].totalsRowFunction = "sum"
    table.tableColumns[3].calculatedColumnFormula = TableFormula(attr_text=TOTAL)
    table.tableColumns[4].calculatedColumnFormula = TableFormula(attr_text=SHARE)
    sheet.add_table(table)
    report = wb.create_sheet("Report")
    report["A1"] = "=SUM(Tabelle1[Quantity])"
    report["A2"] = "=SUM(Tabelle1[Total])"
    wb.defined_names.append(DefinedName("GrandTotal", attr_text="Tabelle1[[#Totals],[Total]]"))
    wb.save(path)


def read(path):
    package = zipfile.ZipFile(path)
    for part in sorted(n for n in package.namelist() if n.startswith(("xl/worksheets/", "xl/tables/")) and n.endswith(".xml")):
        xml = package.read(part).decode()
        for m in re.finditer(r"<(f|calculatedColumnFormula)>([^<]*)</", xml):
            print(m.group(2))
        for m in re.finditer(r'<tableColumn [^>]*name="([^"]*)"', xml):
            print("column", m.group(1))


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        write(sys.argv[1])
