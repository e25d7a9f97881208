#!/usr/bin/python3
"""Writes tables_openpyxl.xlsx and tables_xlsxwriter.xlsx, the workbooks of the table-header
tests, with two writers that are not ours; run it from anywhere, it writes into its own folder.
The results are committed.

Both hold the same tables. On sheet Data, Sales (A1:D5: Name, Qty, Price and Total, with a
totals row) and Other (F1:G3: Name and Qty, the same names as two of Sales' columns). Total is
a calculated column, Qty has a total. Sheet Report names Sales' and Other's columns in cell
formulas, and the defined name Prices names one of Sales'. The writers store the table's own
formulas differently: openpyxl as given (qualified: Sales[[#This Row],[Qty]]), xlsxwriter
unqualified with bare columns ([[#This Row],Qty], SUBTOTAL(109,[Qty])).
"""
import os

import openpyxl
import xlsxwriter
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.table import Table, TableColumn, TableFormula, TableStyleInfo

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = [("Apple", 3, 1.5), ("Pear", 4, 2.0), ("Plum", 5, 0.5)]
REPORT = ["=SUM(Sales[Qty])", "=COUNTA(Sales[Name])", "=SUM(Other[Qty])", "=SUM(Sales[[Qty]:[Price]])"]


def write_openpyxl(path):
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    data.append(["Name", "Qty", "Price", "Total"])
    row_formula = "Sales[[#This Row],[Qty]]*Sales[[#This Row],[Price]]"
    for name, qty, price in ROWS:
        data.append([name, qty, price, "=" + row_formula])
    data["A5"] = "Total"
    data["B5"] = "=SUBTOTAL(109,Sales[Qty])"
    sales = Table(displayName="Sales", ref="A1:D5", totalsRowCount=1)
    sales.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    sales._initialise_columns()
    for column, header in zip(sales.tableColumns, ["Name", "Qty", "Price", "Total"]):
        column.name = header
    sales.tableColumns[0].totalsRowLabel = "Total"
    sales.tableColumns[1].totalsRowFunction = "custom"
    sales.tableColumns[1].totalsRowFormula = TableFormula(attr_text="SUBTOTAL(109,Sales[Qty])")
    sales.tableColumns[3].calculatedColumnFormula = TableFormula(attr_text=row_formula)
    data.add_table(sales)
    for cells in (("F1", "Name"), ("G1", "Qty"), ("F2", "Fig"), ("G2", 1), ("F3", "Kiwi"), ("G3", 2)):
        data[cells[0]] = cells[1]
    other = Table(displayName="Other", ref="F1:G3")
    other._initialise_columns()
    for column, header in zip(other.tableColumns, ["Name", "Qty"]):
        column.name = header
    data.add_table(other)
    report = wb.create_sheet("Report")
    for i, formula in enumerate(REPORT):
        report.cell(row=i + 1, column=1, value=formula)
    wb.defined_names.append(DefinedName("Prices", attr_text="Sales[Price]"))
    wb.save(path)


def write_xlsxwriter(path):
    wb = xlsxwriter.Workbook(path)
    data = wb.add_worksheet("Data")
    report = wb.add_worksheet("Report")
    data.add_table("A1:D5", {
        "name": "Sales", "total_row": True, "data": [list(r) for r in ROWS],
        "columns": [{"header": "Name", "total_string": "Total"}, {"header": "Qty", "total_function": "sum"},
                    {"header": "Price"}, {"header": "Total", "formula": "=[@Qty]*[@Price]"}]})
    data.add_table("F1:G3", {"name": "Other", "data": [["Fig", 1], ["Kiwi", 2]],
                             "columns": [{"header": "Name"}, {"header": "Qty"}]})
    for i, formula in enumerate(REPORT):
        report.write_formula(i, 0, formula, None, 0)
    wb.define_name("Prices", "=Sales[Price]")
    wb.close()


if __name__ == "__main__":
    write_openpyxl(os.path.join(HERE, "tables_openpyxl.xlsx"))
    write_xlsxwriter(os.path.join(HERE, "tables_xlsxwriter.xlsx"))
