#!/usr/bin/python3
"""Writes the two workbooks of the scale benchmark, as raw parts (no writer library makes
either of them):

    make-scale-workbooks.py OUTDIR

shapes.xlsx  one sheet whose drawing holds 2,500 autoshapes and text boxes with text (and ten
             groups of five more), about 3.3 MB of drawing; one shape in 50 holds a search word.
styles.xlsx  a styles part of about 21 MB: 45,000 cell formats, as many cell style formats and
             named cell styles, and fonts, fills, borders and number formats in proportion; one
             sheet of 20,000 cells, each with a format of its own, texts and formatted numbers;
             one text cell in 250 holds a search word.

The search words are those of the benchmark's lines: alpha, bravo, charlie, delta, echo.
"""
import os
import sys
import zipfile

HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/"
XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
CT = "application/vnd.openxmlformats-officedocument."
WORDS = ["alpha", "bravo", "charlie", "delta", "echo"]


def relationships(items):
    return HEAD + '<Relationships xmlns="%srelationships">' % PKG + "".join(
        '<Relationship Id="%s" Type="%s/%s" Target="%s"/>' % (i, REL, t, target) for i, t, target in items
    ) + "</Relationships>"


def write_package(path, parts, overrides):
    types = HEAD + '<Types xmlns="%scontent-types">' % PKG
    types += '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    types += '<Default Extension="xml" ContentType="application/xml"/>'
    types += "".join('<Override PartName="/%s" ContentType="%s%s"/>' % (p, CT, t) for p, t in overrides)
    types += "</Types>"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", relationships([("rId1", "officeDocument", "xl/workbook.xml")]))
        for name, text in parts:
            z.writestr(name, text)


def workbook_parts(sheet_xml, styles_xml, strings, sheet_rels=None):
    parts = [
        ("xl/workbook.xml", HEAD + '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
         "</sheets></workbook>" % (MAIN, REL)),
        ("xl/_rels/workbook.xml.rels", relationships([("rId1", "worksheet", "worksheets/sheet1.xml"),
                                                     ("rId2", "styles", "styles.xml"),
                                                     ("rId3", "sharedStrings", "sharedStrings.xml")])),
        ("xl/worksheets/sheet1.xml", sheet_xml),
        ("xl/styles.xml", styles_xml),
        ("xl/sharedStrings.xml", HEAD + '<sst xmlns="%s" count="%d" uniqueCount="%d">' % (MAIN, len(strings), len(strings))
         + "".join("<si><t>%s</t></si>" % s for s in strings) + "</sst>"),
    ]
    if sheet_rels:
        parts.append(("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels))
    overrides = [("xl/workbook.xml", "spreadsheetml.sheet.main+xml"), ("xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml"),
                 ("xl/styles.xml", "spreadsheetml.styles+xml"), ("xl/sharedStrings.xml", "spreadsheetml.sharedStrings+xml")]
    return parts, overrides


SMALL_STYLES = (HEAD + '<styleSheet xmlns="%s"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
                '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
                '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
                '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
                '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
                '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>' % MAIN)


def shape_text(n):
    word = WORDS[(n // 50) % len(WORDS)] if n % 50 == 7 else "shape"
    return ["Note %d about the %s of the plan" % (n, word), "Second paragraph of shape %d, with more words" % n]


def shape(n, x, y, text_box=False):
    paragraphs = "".join(
        '<a:p><a:pPr algn="l"/><a:r><a:rPr lang="en-US" sz="1100" b="%d"><a:latin typeface="Calibri"/></a:rPr>'
        '<a:t>%s</a:t></a:r></a:p>' % (i, t) for i, t in enumerate(shape_text(n)))
    return ('<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="%d" name="%s %d" descr="Shape number %d"/>'
            '<xdr:cNvSpPr%s/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="1828800" cy="457200"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="%06X"/></a:solidFill>'
            '<a:ln w="9525" cmpd="sng"><a:solidFill><a:schemeClr val="lt1"><a:shade val="50000"/></a:schemeClr></a:solidFill></a:ln>'
            '</xdr:spPr><xdr:style><a:lnRef idx="2"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="1"><a:schemeClr val="accent1"/>'
            '</a:fillRef><a:effectRef idx="0"/><a:fontRef idx="minor"/></xdr:style>'
            '<xdr:txBody><a:bodyPr vertOverflow="clip" horzOverflow="clip" wrap="square" rtlCol="0" anchor="t"/><a:lstStyle/>%s'
            '</xdr:txBody></xdr:sp>' % (n + 1, "TextBox" if text_box else "Rectangle", n, n,
                                         ' txBox="1"' if text_box else "", x, y, (n * 2654435761) & 0xFFFFFF, paragraphs))


def anchor(row, inner):
    return ('<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff>'
            '</xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
            '%s<xdr:clientData/></xdr:twoCellAnchor>' % (row, row + 2, inner))


def write_shapes(path, count=2500, groups=10, members=5):
    body = []
    for n in range(count):
        body.append(anchor(n * 3, shape(n, 0, 0, text_box=n % 3 == 0)))
    ident = count
    for g in range(groups):
        inner = "".join(shape(ident + m, 0, m * 457200) for m in range(members))
        group_id = ident + members + 1
        ident += members + 1
        body.append(anchor((count + g) * 3, '<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="%d" name="Group %d"/><xdr:cNvGrpSpPr/>'
                                            '</xdr:nvGrpSpPr><xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1828800" cy="%d"/>'
                                            '<a:chOff x="0" y="0"/><a:chExt cx="1828800" cy="%d"/></a:xfrm></xdr:grpSpPr>%s</xdr:grpSp>'
                                            % (group_id, g, members * 457200, members * 457200, inner)))
    drawing = HEAD + '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s">%s</xdr:wsDr>' % (XDR, A, "".join(body))
    sheet = (HEAD + '<worksheet xmlns="%s" xmlns:r="%s"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData>'
             '<drawing r:id="rId1"/></worksheet>' % (MAIN, REL))
    parts, overrides = workbook_parts(sheet, SMALL_STYLES, ["A sheet with many shapes"],
                                      relationships([("rId1", "drawing", "../drawings/drawing1.xml")]))
    parts.append(("xl/drawings/drawing1.xml", drawing))
    overrides.append(("xl/drawings/drawing1.xml", "drawing+xml"))
    write_package(path, parts, overrides)
    return len(drawing)


def write_styles(path, formats=45000, cells=20000):
    fonts, fills, borders, codes = formats // 10, formats // 20, formats // 20, formats // 100
    out = [HEAD, '<styleSheet xmlns="%s">' % MAIN]
    out.append('<numFmts count="%d">' % codes)
    for i in range(codes):
        out.append('<numFmt numFmtId="%d" formatCode="#,##0.%s &quot;EUR&quot;;[Red]-#,##0.%s &quot;EUR&quot;"/>'
                   % (164 + i, "0" * (1 + i % 4), "0" * (1 + i % 4)))
    out.append('</numFmts><fonts count="%d">' % fonts)
    for i in range(fonts):
        out.append('<font><b val="%d"/><sz val="%d"/><color rgb="FF%06X"/><name val="Font %d"/><family val="2"/><scheme val="minor"/></font>'
                   % (i % 2, 8 + i % 12, (i * 40503) & 0xFFFFFF, i % 40))
    out.append('</fonts><fills count="%d"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>' % fills)
    for i in range(2, fills):
        out.append('<fill><patternFill patternType="solid"><fgColor rgb="FF%06X"/><bgColor indexed="64"/></patternFill></fill>'
                   % ((i * 2654435761) & 0xFFFFFF))
    out.append('</fills><borders count="%d">' % borders)
    for i in range(borders):
        style = ["thin", "medium", "dashed", "dotted"][i % 4]
        out.append('<border><left style="%s"><color indexed="%d"/></left><right style="%s"><color indexed="64"/></right>'
                   '<top style="%s"><color auto="1"/></top><bottom style="%s"><color theme="%d"/></bottom><diagonal/></border>'
                   % (style, 8 + i % 50, style, style, style, i % 10))
    out.append("</borders>")

    def xf(i, style_xf):
        if style_xf:
            return ('<xf numFmtId="%d" fontId="%d" fillId="%d" borderId="%d" applyAlignment="0"><alignment vertical="center"/></xf>'
                    % (0 if i % 2 else 164 + i % codes, i % fonts, i % fills, i % borders))
        number = 0 if i % 3 == 0 else (164 + i % codes if i % 3 == 1 else [2, 4, 10, 14, 49][i % 5])
        text = ('<xf numFmtId="%d" fontId="%d" fillId="%d" borderId="%d"%s applyNumberFormat="1" applyFont="1" applyFill="1" '
                'applyBorder="1" applyAlignment="1"><alignment horizontal="%s" vertical="center" wrapText="1"/>'
                '<protection locked="%d"/></xf>'
                % (number, i % fonts, i % fills, i % borders, "" if style_xf else ' xfId="%d"' % (i % formats),
                   ["left", "center", "right", "general"][i % 4], i % 2))
        return text

    out.append('<cellStyleXfs count="%d">' % formats)
    out.extend(xf(i, True) for i in range(formats))
    out.append('</cellStyleXfs><cellXfs count="%d">' % formats)
    out.extend(xf(i, False) for i in range(formats))
    out.append('</cellXfs><cellStyles count="%d"><cellStyle name="Normal" xfId="0" builtinId="0"/>' % formats)
    out.extend('<cellStyle name="Imported style %d from the old report" xfId="%d"/>' % (i, i) for i in range(1, formats))
    out.append('</cellStyles><dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium2"/></styleSheet>')
    styles = "".join(out)

    strings, rows = [], []
    per_row = 10
    for r in range(cells // per_row):
        row = ['<row r="%d">' % (r + 1)]
        for c in range(per_row):
            n = r * per_row + c
            ref = "%s%d" % ("ABCDEFGHIJ"[c], r + 1)
            style = (n * 2 + 1) % formats
            if c % 2 == 0:
                word = WORDS[(n // 500) % len(WORDS)] if n % 500 == 4 else "item"
                strings.append("Row %d: the %s in column %d" % (r + 1, word, c))
                row.append('<c r="%s" s="%d" t="s"><v>%d</v></c>' % (ref, style, len(strings) - 1))
            else:
                row.append('<c r="%s" s="%d"><v>%s</v></c>' % (ref, style, n * 1.25 + 0.5))
        row.append("</row>")
        rows.append("".join(row))
    sheet = HEAD + '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>' % (MAIN, "".join(rows))
    parts, overrides = workbook_parts(sheet, styles, strings)
    write_package(path, parts, overrides)
    return len(styles)


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    drawing = write_shapes(os.path.join(folder, "shapes.xlsx"))
    styles = write_styles(os.path.join(folder, "styles.xlsx"))
    print("drawing %.1f MB, styles %.1f MB" % (drawing / 1e6, styles / 1e6))
