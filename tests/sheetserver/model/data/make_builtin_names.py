#!/usr/bin/python3
"""Writes builtins.xlsx, the workbook of the built-in name tests, with a writer that is not
ours; run it from anywhere, it writes into its own folder. The result is committed.

Sheet1 repeats its first row on every page and has a filter (so a hidden filter range);
Sheet2 has a print area. The other built-in names (criteria and extract ranges, a database, a
consolidation area, a sheet title) are added to workbook.xml as the application stores them.
The ordinary name Title shares a word with Print_Titles.
"""
import os
import zipfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))

MORE_NAMES = (
    '<definedName name="_xlnm.Criteria" localSheetId="0">Sheet1!$D$1:$D$2</definedName>'
    '<definedName name="_xlnm.Extract" localSheetId="0">Sheet1!$F$1</definedName>'
    '<definedName name="_xlnm.Consolidate_Area" localSheetId="1">Sheet2!$E$1:$E$4</definedName>'
    '<definedName name="_xlnm.Database" localSheetId="1">Sheet2!$A$1:$C$5</definedName>'
    '<definedName name="_xlnm.Sheet_Title" localSheetId="1">"Summary"</definedName>')


def write(path):
    wb = xlsxwriter.Workbook(path)
    first = wb.add_worksheet("Sheet1")
    second = wb.add_worksheet("Sheet2")
    for row in range(3):
        first.write_row(row, 0, ["Title %d" % row, row])
        second.write_row(row, 0, [row, row * 2, row * 3])
    first.repeat_rows(0)
    first.autofilter("A1:B3")
    second.print_area("A1:C5")
    wb.define_name("Title", "=Sheet1!$A$1")
    wb.close()


def add_names(path):
    with zipfile.ZipFile(path) as z:
        entries = [(i, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in entries:
            if info.filename == "xl/workbook.xml":
                text = data.decode("utf-8")
                assert "</definedNames>" in text
                data = text.replace("</definedNames>", MORE_NAMES + "</definedNames>").encode("utf-8")
            z.writestr(info, data)


if __name__ == "__main__":
    target = os.path.join(HERE, "builtins.xlsx")
    write(target)
    add_names(target)
