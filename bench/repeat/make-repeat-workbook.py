#!/usr/bin/python3
"""Writes a workbook whose one shared string is shown by many cells, as raw parts:

    make-repeat-workbook.py OUT.xlsx [--chars N] [--cells N] [--format CODE]

The entry holds N characters (default 1 MiB) of words, "alpha" among them near its end; the
sheet shows it in N cells (default 12,000), 20 to a row. With --format, every other cell has
that number format (a text section such as '"note: "@'), so what those cells show is not the
entry as it stands. The package is about 100 KB: the entry compresses well and the cells are
short.
"""
import argparse
import zipfile

HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/"
CT = "application/vnd.openxmlformats-officedocument."


def column(n):
    name = ""
    while n:
        n, r = divmod(n - 1, 26)
        name = chr(65 + r) + name
    return name


def relationships(items):
    return HEAD + '<Relationships xmlns="%srelationships">' % PKG + "".join(
        '<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (i, REL, t, target) for i, t, target in items
    ) + "</Relationships>"


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def main():
    args = argparse.ArgumentParser()
    args.add_argument("out")
    args.add_argument("--chars", type=int, default=1 << 20)
    args.add_argument("--cells", type=int, default=12000)
    args.add_argument("--format", default="")
    a = args.parse_args()

    words = "lorem ipsum dolor sit amet consectetur adipiscing elit "
    tail = "alpha omega"
    body = (words * (a.chars // len(words) + 1))[: max(0, a.chars - len(tail))] + tail
    per_row = 20
    rows = []
    for r in range((a.cells + per_row - 1) // per_row):
        cells = []
        for c in range(min(per_row, a.cells - r * per_row)):
            style = ' s="1"' if a.format and c % 2 else ""
            cells.append('<c r="%s%d"%s t="s"><v>0</v></c>' % (column(c + 1), r + 1, style))
        rows.append('<row r="%d">%s</row>' % (r + 1, "".join(cells)))
    sheet = HEAD + '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, "".join(rows))
    numfmts = '<numFmts count="1"><numFmt numFmtId="164" formatCode="%s"/></numFmts>' % escape(a.format) if a.format else ""
    xfs = '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    if a.format:
        xfs += '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
    styles = (HEAD + '<styleSheet xmlns="%s">%s<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
              '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
              '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="%d">%s</cellXfs>'
              '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>'
              % (MAIN, numfmts, 2 if a.format else 1, xfs))
    strings = HEAD + '<sst xmlns="%s" count="%d" uniqueCount="1"><si><t>%s</t></si></sst>' % (MAIN, a.cells, body)
    types = HEAD + '<Types xmlns="%scontent-types">' % PKG
    types += '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    types += '<Default Extension="xml" ContentType="application/xml"/>'
    types += '<Override PartName="/xl/workbook.xml" ContentType="%sspreadsheetml.sheet.main+xml"/>' % CT
    types += '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="%sspreadsheetml.worksheet+xml"/>' % CT
    types += '<Override PartName="/xl/styles.xml" ContentType="%sspreadsheetml.styles+xml"/>' % CT
    types += '<Override PartName="/xl/sharedStrings.xml" ContentType="%sspreadsheetml.sharedStrings+xml"/>' % CT
    types += "</Types>"
    with zipfile.ZipFile(a.out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", relationships([("rId1", "officeDocument", "xl/workbook.xml")]))
        z.writestr("xl/workbook.xml", HEAD + '<workbook xmlns="%s" xmlns:r="%s"><sheets>'
                   '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL))
        z.writestr("xl/_rels/workbook.xml.rels", relationships([("rId1", "worksheet", "worksheets/sheet1.xml"),
                                                               ("rId2", "styles", "styles.xml"),
                                                               ("rId3", "sharedStrings", "sharedStrings.xml")]))
        z.writestr("xl/worksheets/sheet1.xml", sheet)
        z.writestr("xl/styles.xml", styles)
        z.writestr("xl/sharedStrings.xml", strings)


if __name__ == "__main__":
    main()
