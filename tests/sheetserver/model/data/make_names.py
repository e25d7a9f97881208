#!/usr/bin/python3
"""Writes names.xlsx, the workbook of the defined-name and sheet-rename tests, with a writer
that is not ours; run it from anywhere, it writes into its own folder. The result is committed.

Sheets Data, My Sheet and Other. Formulas refer to the sheets and to the names in every place
a rename must follow: plain, shared and array formulas, other names, data validation,
conditional formatting and a chart. Other has a Rate of its own, which hides the workbook's
there unless a sheet without one qualifies it (Data!Rate). Strings that merely spell a sheet or a name, the function
RATE beside the name Rate, and the name RatePlus that starts like Rate must stay as they are.
"""
import os
import re
import zipfile

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))


def write(path):
    wb = xlsxwriter.Workbook(path)
    data = wb.add_worksheet("Data")
    mine = wb.add_worksheet("My Sheet")
    other = wb.add_worksheet("Other")
    for row, value in enumerate([10, 20, 30]):
        data.write_number(row, 0, value)
    data.write_formula("B1", "=Rate*2", None, 20)
    data.write_formula("B2", "=RatePlus+RATE(10,-100,1000)", None, 0)
    data.write_formula("B3", '="Data!A1 Rate "&Rate', None, "Data!A1 Rate 10")
    mine.write_number("B2", 5)
    mine.write_number("B3", 6)
    mine.write_formula("C1", "=Local*2", None, 10)
    other.write_formula("A1", "=Data!A1+'My Sheet'!B2", None, 15)
    other.write_formula("A2", "=SUM(Data!A1:A3)", None, 60)
    other.write_array_formula("A4:A5", "{=Data!A1:A2*2}", None, 20)
    other.write_formula("D1", "=Data!A1*2", None, 20)
    other.write_formula("D2", "=Data!A2*2", None, 40)
    other.write_formula("F1", "=Rate", None, 0)
    other.data_validation("C1", {"validate": "list", "source": "=Data!$A$1:$A$3"})
    other.conditional_format("C2", {"type": "formula", "criteria": "=Data!Rate>5", "format": wb.add_format({"bold": True})})
    wb.define_name("Rate", "=Data!$A$1")
    wb.define_name("RatePlus", "=Data!$A$2")
    wb.define_name("Twice", "=Rate*2")
    wb.define_name("'My Sheet'!Local", "='My Sheet'!$B$2")
    wb.define_name("Other!Rate", "=Other!$A$1")
    data.print_area("A1:B3")
    chart = wb.add_chart({"type": "line"})
    chart.add_series({"categories": "=Data!$A$1:$A$3", "values": "='My Sheet'!$B$2:$B$3"})
    chart.add_series({"values": "='My Sheet'!Local"})
    chart.set_title({"name": ["Data", 0, 0]})
    other.insert_chart("G2", chart)
    wb.close()


X14_VALIDATION = (
    '<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" '
    'xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">'
    '<x14:dataValidations count="1" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main">'
    '<x14:dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1">'
    "<x14:formula1><xm:f>'My Sheet'!$B$2:$B$3</xm:f></x14:formula1><xm:sqref>C3</xm:sqref>"
    '</x14:dataValidation></x14:dataValidations></ext></extLst>')

PIVOT_CACHE = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<pivotCacheDefinition xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
    'saveData="0" refreshOnLoad="1" recordCount="0">'
    '<cacheSource type="worksheet"><worksheetSource ref="A1:A3" sheet="Data"/></cacheSource>'
    '<cacheFields count="1"><cacheField name="n" numFmtId="0"><sharedItems/></cacheField></cacheFields>'
    '</pivotCacheDefinition>')


def add_parts(path):
    # What the writer cannot make: D1:D2 of Other as one shared formula (as the application
    # saves a filled column), a validation list in Other's extension list, and a pivot cache
    # whose source is Data.
    with zipfile.ZipFile(path) as z:
        entries = [(i, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in entries:
            text = data.decode("utf-8")
            if info.filename == "xl/worksheets/sheet3.xml":
                text = re.sub(r'(<c r="D1"[^>]*>)<f>Data!A1\*2</f>', r'\1<f t="shared" ref="D1:D2" si="0">Data!A1*2</f>', text)
                text = re.sub(r'(<c r="D2"[^>]*>)<f>Data!A2\*2</f>', r'\1<f t="shared" si="0"/>', text)
                assert 'si="0"/>' in text
                text = text.replace("</worksheet>", X14_VALIDATION + "</worksheet>")
            elif info.filename == "xl/workbook.xml":
                text = text.replace("</workbook>", '<pivotCaches><pivotCache cacheId="1" r:id="rId99"/></pivotCaches></workbook>')
            elif info.filename == "xl/_rels/workbook.xml.rels":
                text = text.replace("</Relationships>", '<Relationship Id="rId99" Type="http://schemas.openxmlformats.org/'
                                    'officeDocument/2006/relationships/pivotCacheDefinition" '
                                    'Target="pivotCache/pivotCacheDefinition1.xml"/></Relationships>')
            elif info.filename == "[Content_Types].xml":
                text = text.replace("</Types>", '<Override PartName="/xl/pivotCache/pivotCacheDefinition1.xml" '
                                    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.'
                                    'pivotCacheDefinition+xml"/></Types>')
            z.writestr(info, text.encode("utf-8"))
        z.writestr("xl/pivotCache/pivotCacheDefinition1.xml", PIVOT_CACHE)


if __name__ == "__main__":
    target = os.path.join(HERE, "names.xlsx")
    write(target)
    add_parts(target)
