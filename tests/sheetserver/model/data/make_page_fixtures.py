#!/usr/bin/python3
"""Writes the workbooks of the header, footer and chart-title tests, with writers that are not ours.

Run it from anywhere; it writes into its own folder. The results are committed.
"""
import os
import re
import shutil
import zipfile

import openpyxl
import xlsxwriter

from make_fixtures import tiny_png

HERE = os.path.dirname(os.path.abspath(__file__))


def headers():
    # Sections with font and size codes, a literal ampersand and page fields; an even-page
    # header that writes must leave alone; a sheet without any header before a table, so a new
    # headerFooter has to go between them.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Headers"
    ws["A1"] = "x"
    ws.oddHeader.left.text = "Left && co"
    ws.oddHeader.left.font = "Arial,Bold"
    ws.oddHeader.left.size = 14
    ws.oddHeader.center.text = "Title"
    ws.oddHeader.right.text = "&P of &N"
    ws.oddFooter.center.text = "Foot"
    ws.evenHeader.center.text = "Even page"
    plain = wb.create_sheet("Plain")
    plain.append(["Name", "Value"])
    plain.append(["a", 1])
    plain.add_table(openpyxl.worksheet.table.Table(displayName="Values", ref="A1:B2"))
    wb.save(os.path.join(HERE, "pagesetup.xlsx"))


# Titles xlsxwriter cannot write: automatic ones (no text of their own) and rich text with two
# differently formatted runs and two paragraphs.
AUTO_TITLE = '<c:title><c:overlay val="0"/></c:title>'
RICH_TITLE = ('<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr b="1"/></a:pPr>'
              '<a:r><a:rPr lang="en-US" sz="1400" b="1"/><a:t>Big </a:t></a:r>'
              '<a:r><a:rPr lang="en-US" i="1"/><a:t>idea</a:t></a:r></a:p>'
              '<a:p><a:r><a:rPr lang="en-US"/><a:t>second line</a:t></a:r></a:p></c:rich></c:tx>'
              '<c:overlay val="0"/></c:title>')


def charts():
    path = os.path.join(HERE, "charts.xlsx")
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Charts")
    ws.write_column("A1", ["Linked title", 1, 2, 3])
    ws.write_column("B1", ["Series B", 4, 5, 6])

    def chart(title, columns="A"):
        c = wb.add_chart({"type": "column"})
        for col in columns:
            c.add_series({"values": "=Charts!$%s$2:$%s$4" % (col, col), "name": "=Charts!$%s$1" % col})
        if title is not None:
            c.set_title(title)
        return c

    # Chart 1 .. Chart 7 in this order; a picture between them is no chart.
    ws.insert_chart("D1", chart({"name": "Sales & more"}))
    ws.insert_chart("D16", chart({"name": "=Charts!$A$1"}))
    ws.insert_chart("L1", chart(None, "AB"))  # two series: no automatic title
    ws.insert_chart("L16", chart({"none": True}))
    ws.insert_chart("T1", chart({"name": "auto"}, "B"))
    ws.insert_chart("T16", chart({"name": "auto"}, "AB"))
    ws.insert_chart("AB1", chart({"name": "rich"}))
    png = os.path.join(HERE, "tiny.png")
    with open(png, "wb") as f:
        f.write(tiny_png())
    ws.insert_image("AB16", png)

    wb.add_worksheet("Empty")
    locked = wb.add_worksheet("Locked")
    locked.insert_chart("A1", chart({"name": "Protected"}))
    locked.insert_chart("A20", chart({"name": "Free"}))  # not locked with the sheet, below
    locked.protect()
    sheet = wb.add_chartsheet("ChartSheet")
    sheet.set_chart(chart({"name": "On its own sheet"}))
    wb.close()
    os.remove(png)

    replacements = {"xl/charts/chart5.xml": AUTO_TITLE, "xl/charts/chart6.xml": AUTO_TITLE,
                    "xl/charts/chart7.xml": RICH_TITLE}
    def free_last_anchor(xml):
        at = xml.rindex("<xdr:clientData/>")
        return xml[:at] + '<xdr:clientData fLocksWithSheet="0"/>' + xml[at + len("<xdr:clientData/>"):]

    edits = {"xl/drawings/drawing2.xml": free_last_anchor}
    rewritten = path + ".tmp"
    with zipfile.ZipFile(path) as src, zipfile.ZipFile(rewritten, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename in replacements:
                text, n = re.subn(r"<c:title>.*?</c:title>", replacements[item.filename], data.decode("utf-8"), count=1)
                assert n == 1, item.filename
                data = text.encode("utf-8")
            if item.filename in edits:
                data = edits[item.filename](data.decode("utf-8")).encode("utf-8")
            dst.writestr(item, data)
    shutil.move(rewritten, path)


if __name__ == "__main__":
    headers()
    charts()
