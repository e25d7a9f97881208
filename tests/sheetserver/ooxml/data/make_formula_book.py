#!/usr/bin/python3
"""Writes, with openpyxl, a workbook holding formulas of every form the application stores:
make_formula_book.py PATH. The tests make it when they run, and have LibreOffice write it anew,
so that both writers' spellings are read.

Sheets Data (the table Sales, with a totals row and column names that need escapes), "My Sheet"
and "It's" (names that need apostrophes) and Forms (one formula of each form a line, then a
call of every function openpyxl knows). Defined names of every kind, a data validation and a
conditional format.
"""
import re
import sys

import openpyxl
from openpyxl.formatting.rule import FormulaRule
from openpyxl.utils.formulas import FORMULAE
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.table import Table, TableFormula

COLUMNS = ["Item", "Qty", "Unit Price", "Price [EUR]", "No#", "Total"]
TOTAL = "Sales[[#This Row],[Qty]]*Sales[[#This Row],[Unit Price]]"

FORMS = [
    "=1+2*3-4/5^6&\"a\"", "=-A1%", "=--A1", "=+A1", "=A1=B1", "=A1<>B1", "=A1<=B1", "=A1>=B1", "=A1<B1", "=A1>B1",
    "=\"say \"\"hi\"\"\"", "=1.5E+3+.5+1E-2", "=TRUE", "=FALSE", "=#N/A", "=#DIV/0!", "=IFERROR(1/0,#VALUE!)",
    "=SUM({1,2;3,4})", "=SUM({1,-2,\"x\",TRUE,#N/A})", "=$A$1+A$1+$A1", "=SUM(A:A)", "=SUM($B:$C)", "=SUM(1:1)",
    "=SUM($2:$3)", "=SUM(Data!B2:B4)", "=SUM('My Sheet'!A1:A3)", "=SUM('It''s'!A1)", "=SUM(Data:'My Sheet'!A1)",
    "=SUM(Data!B2:Data!B4)", "=SUM(A1:B5 B2:C3)", "=SUM((A1,B1,C1))", "=IF(A1,,)", "=IF(A1 > 0, \"yes\" , \"no\")",
    "=SUM(Sales[Qty])", "=SUM(Sales[[#Data],[Qty]:[Unit Price]])", "=ROWS(Sales[#All])", "=ROWS(Sales[[#Headers],[#Data]])",
    "=SUM(Sales[[#Totals],[Qty]])", "=SUM(Sales[Price '[EUR']])", "=SUM(Sales[No'#])", "=ROWS(Sales[])",
    "=Sales[[#Headers],[Item]]", "=MyRate*2", "=Data!LocalRate+1", "=Name.With.Dots", "=\\Back", "=Quest?ion",
    "=INDEX(A:A,1):A3", "=OFFSET(A1,1,1)", "=INDIRECT(\"A1\")", "=SUMPRODUCT((A1:A3>0)*B1:B3)",
    "=_xlfn.CONCAT(A1,B1)", "=_xlfn.IFS(A1>0,1,TRUE,2)", "=_xlfn.XLOOKUP(A1,B:B,C:C)", "=_xlfn._xlws.SORT(A1:A3)",
    "=_xlfn.LET(_xlpm.x,1,_xlpm.x+1)", "=_xlfn.LAMBDA(_xlpm.x,_xlpm.x+1)(2)", "=_xlfn.SINGLE(A1:A3)",
    "=_xlfn.ANCHORARRAY(A1)", "=A1#", "=@A1:A3", "=SUM(A1:A3\n)", "=MyUnknownFunction(1)", "=NOW()", "=PI()",
    "='[Other.xlsx]Sheet1'!A1", "=SUM('[Other.xlsx]Sheet1'!A1:A3)",
]


def write(path):
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Data"
    data.append(COLUMNS)
    for i in range(3):
        data.append(["Item%d" % i, i + 1, 1.5 * (i + 1), 2 * i, i, "=" + TOTAL])
    data.append(["Total", "=SUBTOTAL(109,Sales[Qty])", None, None, None, "=SUBTOTAL(109,Sales[Total])"])
    sales = Table(displayName="Sales", ref="A1:F5", totalsRowCount=1)
    sales._initialise_columns()
    for column, header in zip(sales.tableColumns, COLUMNS):
        column.name = header
    sales.tableColumns[0].totalsRowLabel = "Total"
    sales.tableColumns[1].totalsRowFunction = "sum"
    sales.tableColumns[5].totalsRowFunction = "sum"
    sales.tableColumns[5].calculatedColumnFormula = TableFormula(attr_text=TOTAL)
    data.add_table(sales)
    for title in ("My Sheet", "It's"):
        sheet = wb.create_sheet(title)
        for row in range(1, 4):
            sheet.cell(row=row, column=1, value=row)
    forms = wb.create_sheet("Forms")
    for row, formula in enumerate(FORMS, start=1):
        forms.cell(row=row, column=1, value=formula)
    # That list has a few entries that are no function's name ("STDEV STDEVA"): left out.
    functions = sorted(name for name in FORMULAE if re.fullmatch(r"[A-Z][A-Z0-9.]*", name))
    for row, name in enumerate(functions, start=1):
        forms.cell(row=row, column=2, value="=%s(Data!B2)" % name)
    # Array formulas, as this openpyxl writes them.
    for ref, cells, formula in (("D1", "D1:D3", "=A1:A3*2"), ("E1", "E1", "=SUM(A1:A3*B1:B3)")):
        forms[ref] = formula
        forms.formula_attributes[ref] = {"t": "array", "ref": cells}
    names = {
        "MyRate": "0.19", "Name.With.Dots": "Data!$B$2", "\\Back": "Data!$B$3", "Quest?ion": "1",
        "Costs": "Data!$B$2:$B$4,Data!$D$2:$D$4", "Grid": "{1,2;3,4}", "Text": "\"a \"\"b\"\"\"",
        "Dynamic": "OFFSET(Data!$A$1,0,0,COUNTA(Data!$A:$A),1)", "TotalsRow": "Sales[#Totals]",
        "Broken": "#REF!",
    }
    for name, text in names.items():
        wb.defined_names.append(DefinedName(name, attr_text=text))
    wb.defined_names.append(DefinedName("LocalRate", attr_text="Data!$C$2", localSheetId=0))
    wb.defined_names.append(DefinedName("_xlnm.Print_Area", attr_text="Data!$A$1:$B$5,Data!$D$1:$E$5", localSheetId=0))
    wb.defined_names.append(DefinedName("_xlnm.Print_Titles", attr_text="Data!$A:$A,Data!$1:$1", localSheetId=0))
    validation = DataValidation(type="list", formula1="\"Yes,No\"")
    validation.add("G2:G4")
    data.add_data_validation(validation)
    custom = DataValidation(type="custom", formula1="AND(ISNUMBER(B2),B2>0)")
    custom.add("B2:B4")
    data.add_data_validation(custom)
    data.conditional_formatting.add("A2:F4", FormulaRule(formula=["AND($B2>1,'My Sheet'!$A$1>0)"]))
    wb.save(path)


if __name__ == "__main__":
    write(sys.argv[1])
