#!/usr/bin/python3
"""Writes shapes.xlsx, the drawing fixture of the shape tests, with a writer that is not ours.

The writer makes the text boxes, the picture and the chart; a plain autoshape, a group (with a
group inside it) and a table frame are added to its drawing by hand, since it writes none.
Run it from anywhere; it writes into its own folder. The result is committed.
"""
import io
import os
import struct
import zipfile
import zlib

import xlsxwriter

HERE = os.path.dirname(os.path.abspath(__file__))
XDR = 'xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"'


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    pixels = zlib.compress((b"\x00" + b"\xff\x00\x00" * width) * height)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def sp(id_, name, text, x, y):
    body = ""
    if text is not None:
        body = ('<xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="1100"/><a:t>%s</a:t></a:r></a:p>'
                '</xdr:txBody>' % text)
    return ('<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="%d" name="%s"/><xdr:cNvSpPr/></xdr:nvSpPr>'
            '<xdr:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="1270000" cy="635000"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>%s</xdr:sp>' % (id_, name, x, y, body))


def anchor(col, row, col2, row2, inner, client="<xdr:clientData/>"):
    def marker(tag, c, r):
        return ('<xdr:%s><xdr:col>%d</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff>'
                '</xdr:%s>' % (tag, c, r, tag))
    return ('<xdr:twoCellAnchor>%s%s%s%s</xdr:twoCellAnchor>'
            % (marker("from", col, row), marker("to", col2, row2), inner, client))


def hand_made():
    # An autoshape without text.
    plain = anchor(8, 0, 10, 2, sp(101, "Plain Rectangle", None, 0, 0))
    # A group of a shape and an inner group, in a child space of twice the group's size (so a
    # member's size on the sheet is half its own extent).
    inner = ('<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="104" name="Inner Group"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>'
             '<xdr:grpSpPr><a:xfrm><a:off x="2540000" y="0"/><a:ext cx="1270000" cy="635000"/>'
             '<a:chOff x="2540000" y="0"/><a:chExt cx="1270000" cy="635000"/></a:xfrm></xdr:grpSpPr>'
             + sp(105, "Deep Box", "deep text", 2540000, 0) + '</xdr:grpSp>')
    group = ('<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="102" name="Group 1"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>'
             '<xdr:grpSpPr><a:xfrm><a:off x="0" y="1905000"/><a:ext cx="1905000" cy="317500"/>'
             '<a:chOff x="0" y="0"/><a:chExt cx="3810000" cy="635000"/></a:xfrm></xdr:grpSpPr>'
             + sp(103, "Member Box", "member text", 0, 0) + inner + '</xdr:grpSp>')
    grouped = ('<xdr:absoluteAnchor><xdr:pos x="0" y="1905000"/><xdr:ext cx="1905000" cy="317500"/>%s'
               '<xdr:clientData/></xdr:absoluteAnchor>' % group)

    def cell(text):
        return ('<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US"/><a:t>%s</a:t></a:r></a:p>'
                '</a:txBody><a:tcPr/></a:tc>' % text)
    rows = "".join('<a:tr h="370840">%s%s</a:tr>' % (cell("r%dc1" % r), cell("r%dc2" % r)) for r in (1, 2))
    table = ('<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="106" name="Table 1"/>'
             '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>'
             '<a:ext cx="2540000" cy="741680"/></xdr:xfrm><a:graphic><a:graphicData '
             'uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl><a:tblPr firstRow="1"/>'
             '<a:tblGrid><a:gridCol w="1270000"/><a:gridCol w="1270000"/></a:tblGrid>%s</a:tbl></a:graphicData>'
             '</a:graphic></xdr:graphicFrame>' % rows)
    tabled = anchor(8, 20, 11, 23, table)
    return plain + grouped + tabled


def shapes():
    path = os.path.join(HERE, "shapes.xlsx")
    wb = xlsxwriter.Workbook(path)
    ws = wb.add_worksheet("Shapes")
    ws.set_column("A:A", 20)
    ws.set_row(0, 30)
    ws.write("A1", "cells")
    bold = {"bold": True}
    ws.insert_textbox("B2", "Hello\nWorld", {"font": bold, "object_position": 1})
    ws.insert_textbox("E2", "x" * 300 + "end")
    ws.insert_image("B10", "tiny.png", {"image_data": io.BytesIO(png(4, 2)), "x_offset": 10, "y_offset": 5})
    chart = wb.add_chart({"type": "column"})
    chart.add_series({"values": "=Shapes!$A$20:$A$22"})
    ws.insert_chart("D10", chart)
    empty = wb.add_worksheet("Empty")
    empty.write("A1", "no drawing")
    locked = wb.add_worksheet("Locked")
    locked.insert_textbox("B2", "locked text")
    locked.protect()
    wrapped = wb.add_worksheet("Wrapped")
    wrapped.insert_textbox("B2", "wrapped text")
    wb.close()

    # Add the hand-made objects to the first drawing, keeping every other entry as written.
    with zipfile.ZipFile(path) as z:
        entries = [(i, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in entries:
            if info.filename == "xl/drawings/drawing1.xml":
                data = data.replace(b"</xdr:wsDr>", hand_made().encode() + b"</xdr:wsDr>")
            if info.filename == "xl/drawings/drawing2.xml":
                # On the protected sheet: a shape that does not lock with the sheet.
                free = anchor(1, 10, 3, 12, sp(201, "Free Box", "free text", 0, 0), '<xdr:clientData fLocksWithSheet="0"/>')
                data = data.replace(b"</xdr:wsDr>", free.encode() + b"</xdr:wsDr>")
            if info.filename == "xl/drawings/drawing3.xml":
                # A shape in both forms of an AlternateContent, as newer writers store some.
                text = data.decode()
                shape = text[text.index("<xdr:sp "):text.index("</xdr:sp>") + len("</xdr:sp>")]
                wrapper = ('<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
                           '<mc:Choice xmlns:a14="http://schemas.microsoft.com/office/drawing/2010/main" Requires="a14">'
                           '%s</mc:Choice><mc:Fallback>%s</mc:Fallback></mc:AlternateContent>' % (shape, shape))
                data = text.replace(shape, wrapper).encode()
            z.writestr(info, data)


def picture():
    with open(os.path.join(HERE, "shape_picture.png"), "wb") as f:
        f.write(png(8, 4))


if __name__ == "__main__":
    shapes()
    picture()
