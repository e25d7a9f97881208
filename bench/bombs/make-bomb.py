#!/usr/bin/python3
"""Writes one kind of memory bomb: xlsxwriter's workbook with A1 "The colour of the door" on
sheet Ledger, its sheet part (and for "strings" its shared strings) then rewritten to inflate
to about MEGABYTES.

    make-bomb.py PATH rows|cells|text|strings MEGABYTES
"""
import sys, zipfile, xlsxwriter
path, kind, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
size = megabytes * 1000000
wb = xlsxwriter.Workbook(path)
ws = wb.add_worksheet('Ledger')
ws.write_string(0, 0, 'The colour of the door', wb.add_format({'bg_color': '#FFF2CC'}))
wb.close()
with zipfile.ZipFile(path) as z:
    entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
def rows(template, count):
    return ''.join(template % r for r in range(2, count + 2))
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as out:
    for name, data in entries:
        if name == 'xl/worksheets/sheet1.xml':
            head, tail = data.decode().split('</sheetData>')
            head = head.replace('<dimension ref="A1"/>', '')
            if kind == 'rows':
                row = '<row r="%d" spans="1:60" s="1" customFormat="1">' + '<c s="1"/>' * 60 + '</row>'
                body = rows(row, size // len(row))
            elif kind == 'cells':
                row = '<row r="%d">' + '<c s="1"/>' * 16384 + '</row>'
                body = rows(row, size // len(row))
            elif kind == 'text':
                body = '<row r="2"><c r="A2" t="inlineStr"><is><t>' + 'a' * size + '</t></is></c></row>'
            else:
                body = '<row r="2"><c r="A2" t="s"><v>1</v></c></row>'
            data = (head + body + '</sheetData>' + tail).encode()
        if name == 'xl/sharedStrings.xml' and kind == 'strings':
            head, tail = data.decode().split('</sst>')
            data = (head + '<si><t>colour</t></si>' * (size // 22) + '</sst>').encode()
        out.writestr(name, data)
