#!/usr/bin/python3
"""Writes controls.xlsx: a sheet of form controls in the form the application writes since its 2010
format, built by hand from the package's schemas.

A button renamed "Start Button" (its generated name would be "Button 1"), a check box, and two
option buttons in a group box. Each control is in the legacy drawing (a VML shape numbered from
1025), in the drawing (a hidden shape wrapped in mc:AlternateContent that names the legacy shape
through compatExt), in a control element of the worksheet and in a control-properties part.

The control elements can be wrapped in the ways writers do (--wrap):
  wrapped   <controls> in an mc:Choice, each <control> in an mc:Choice of its own (the
            application's form, no fallback);
  fallback  the same, with an mc:Fallback at both levels holding plain copies;
  direct    <controls> a child of the worksheet, each <control> plain;
  together  <controls> in an mc:Choice, all controls in one inner mc:Choice with one
            mc:Fallback of plain copies.
--legacy-only leaves the drawing out (a writer that writes the legacy drawing alone).

Without arguments it writes controls.xlsx (wrapped, with the drawing) into its own folder; the
result is committed. With an output path and options, that variant to that path.
"""
import argparse
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
PKG_REL = 'http://schemas.openxmlformats.org/package/2006/relationships'
MC = 'http://schemas.openxmlformats.org/markup-compatibility/2006'
X14 = 'http://schemas.microsoft.com/office/spreadsheetml/2009/9/main'
XDR = 'http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing'
A = 'http://schemas.openxmlformats.org/drawingml/2006/main'
A14 = 'http://schemas.microsoft.com/office/drawing/2010/main'
CTRL_PROP_REL = 'http://schemas.microsoft.com/office/2006/relationships/ctrlProp'
CTRL_PROP_TYPE = 'application/vnd.ms-excel.controlproperties+xml'
# The extension of cNvPr that names the legacy shape (compatExt).
COMPAT_EXT_URI = '{63B3BB69-23CF-44E3-9099-C40C66FF867C}'
PX = 9525  # EMU to a pixel

# shapeId, VML object type, ctrlProp objectType, name, caption, anchor (col, col offset px, row,
# row offset px, col, col offset, row, row offset), control properties.
CONTROLS = [
    (1025, 'Button', 'Button', 'Start Button', 'Start report', (1, 0, 1, 0, 3, 0, 3, 0), 'lockText="1"'),
    (1026, 'Checkbox', 'CheckBox', 'Check Box 2', 'Include totals', (1, 0, 4, 0, 3, 0, 5, 0),
     'checked="Checked" fmlaLink="$J$2" lockText="1" noThreeD="1"'),
    (1027, 'GBox', 'GBox', 'Group Box 3', 'Region', (4, 0, 1, 0, 7, 0, 7, 0), 'noThreeD="1"'),
    (1028, 'Radio', 'Radio', 'Option Button 4', 'North', (4, 10, 2, 0, 6, 0, 3, 0),
     'firstButton="1" fmlaLink="$J$3" lockText="1" noThreeD="1"'),
    (1029, 'Radio', 'Radio', 'Option Button 5', 'South', (4, 10, 4, 0, 6, 0, 5, 0),
     'checked="Checked" lockText="1" noThreeD="1"'),
]
FIRST_CTRL_PROP_RID = 3  # rId1 the drawing, rId2 the legacy drawing


def marker(prefix, tag, col, col_off, row, row_off):
    return ('<{p}{t}><{p}col>{c}</{p}col><{p}colOff>{co}</{p}colOff><{p}row>{r}</{p}row><{p}rowOff>{ro}</{p}rowOff></{p}{t}>'
            .format(p=prefix, t=tag, c=col, co=col_off * PX, r=row, ro=row_off * PX))


def control_element(index, full):
    shape_id, _, _, name, _, a, _ = CONTROLS[index]
    head = '<control shapeId="%d" r:id="rId%d" name="%s"' % (shape_id, FIRST_CTRL_PROP_RID + index, name)
    if not full:
        return head + '/>'
    anchor = ('<anchor moveWithCells="1">' + marker('xdr:', 'from', *a[:4]).replace('xdr:from', 'from')
              + marker('xdr:', 'to', *a[4:]).replace('xdr:to', 'to') + '</anchor>')
    return head + '><controlPr defaultSize="0" autoFill="0" autoLine="0" autoPict="0">' + anchor + '</controlPr></control>'


def controls_xml(wrap):
    if wrap == 'direct':
        return '<controls>' + ''.join(control_element(i, False) for i in range(len(CONTROLS))) + '</controls>'
    fallback = wrap == 'fallback'
    inner = ''
    if wrap == 'together':
        inner = ('<mc:AlternateContent xmlns:mc="%s"><mc:Choice Requires="x14">%s</mc:Choice><mc:Fallback>%s</mc:Fallback>'
                 '</mc:AlternateContent>' % (MC, ''.join(control_element(i, True) for i in range(len(CONTROLS))),
                                             ''.join(control_element(i, False) for i in range(len(CONTROLS)))))
    for i in range(len(CONTROLS) if wrap != 'together' else 0):
        inner += ('<mc:AlternateContent xmlns:mc="%s"><mc:Choice Requires="x14">%s</mc:Choice>%s</mc:AlternateContent>'
                  % (MC, control_element(i, True), '<mc:Fallback>%s</mc:Fallback>' % control_element(i, False) if fallback else ''))
    outer_fallback = ''
    if fallback:
        outer_fallback = '<mc:Fallback><controls>%s</controls></mc:Fallback>' % ''.join(
            control_element(i, False) for i in range(len(CONTROLS)))
    return ('<mc:AlternateContent xmlns:mc="%s"><mc:Choice Requires="x14"><controls>%s</controls></mc:Choice>%s'
            '</mc:AlternateContent>' % (MC, inner, outer_fallback))


def worksheet(wrap, legacy_only):
    drawing = '' if legacy_only else '<drawing r:id="rId1"/>'
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<worksheet xmlns="%s" xmlns:r="%s" xmlns:mc="%s" mc:Ignorable="x14ac" '
            'xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac" xmlns:x14="%s" xmlns:xdr="%s">'
            '<dimension ref="A1:J3"/><sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>'
            '<sheetFormatPr defaultRowHeight="15" x14ac:dyDescent="0.25"/>'
            '<sheetData><row r="1" spans="1:10"><c r="A1" t="s"><v>0</v></c></row>'
            '<row r="2" spans="1:10"><c r="J2" t="b"><v>1</v></c></row><row r="3" spans="1:10"><c r="J3"><v>2</v></c></row></sheetData>'
            '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
            '%s<legacyDrawing r:id="rId2"/>%s</worksheet>' % (MAIN, REL, MC, X14, XDR, drawing, controls_xml(wrap)))


def drawing_part():
    body = ''
    for shape_id, _, _, name, caption, a, _ in CONTROLS:
        body += ('<mc:AlternateContent xmlns:mc="%s"><mc:Choice xmlns:a14="%s" Requires="a14">'
                 '<xdr:twoCellAnchor>%s%s<xdr:sp macro="" textlink=""><xdr:nvSpPr>'
                 '<xdr:cNvPr id="%d" name="%s" hidden="1"><a:extLst><a:ext uri="%s"><a14:compatExt spid="_x0000_s%d"/></a:ext>'
                 '</a:extLst></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr>'
                 '<xdr:spPr bwMode="auto"><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></a:xfrm>'
                 '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>'
                 '<xdr:txBody><a:bodyPr vertOverflow="clip" wrap="square" anchor="ctr" upright="1"/><a:lstStyle/>'
                 '<a:p><a:r><a:rPr lang="en-US" sz="1100"/><a:t>%s</a:t></a:r></a:p></xdr:txBody></xdr:sp>'
                 '<xdr:clientData fPrintsWithSheet="0"/></xdr:twoCellAnchor></mc:Choice><mc:Fallback/></mc:AlternateContent>'
                 % (MC, A14, marker('xdr:', 'from', *a[:4]), marker('xdr:', 'to', *a[4:]), shape_id, name, COMPAT_EXT_URI,
                    shape_id, caption))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s">%s</xdr:wsDr>'
            % (XDR, A, body))


def vml_part():
    # Form controls: shape type 201; the anchor in columns and rows with pixel offsets.
    shapes = ''
    for shape_id, object_type, _, _, caption, a, properties in CONTROLS:
        checked = '   <x:Checked>1</x:Checked>\r\n' if 'checked="Checked"' in properties else ''
        shapes += ('<v:shape id="_x0000_s%d" type="#_x0000_t201" style=\'position:absolute;z-index:%d\' filled="f" stroked="f">\r\n'
                   '  <v:textbox style=\'mso-direction-alt:auto\' o:singleclick="f">\r\n'
                   '   <div style=\'text-align:left\'><font face="Calibri" size="220" color="#000000">%s</font></div>\r\n'
                   '  </v:textbox>\r\n'
                   '  <x:ClientData ObjectType="%s">\r\n   <x:Anchor>\r\n    %s</x:Anchor>\r\n'
                   '   <x:AutoFill>False</x:AutoFill>\r\n%s  </x:ClientData>\r\n </v:shape>'
                   % (shape_id, shape_id - 1024, caption, object_type, ', '.join(str(n) for n in a), checked))
    return ('<xml xmlns:v="urn:schemas-microsoft-com:vml"\r\n xmlns:o="urn:schemas-microsoft-com:office:office"\r\n'
            ' xmlns:x="urn:schemas-microsoft-com:office:excel">\r\n'
            ' <o:shapelayout v:ext="edit">\r\n  <o:idmap v:ext="edit" data="1"/>\r\n </o:shapelayout>'
            '<v:shapetype id="_x0000_t201" coordsize="21600,21600" o:spt="201" path="m,l,21600r21600,l21600,xe">\r\n'
            '  <v:stroke joinstyle="miter"/>\r\n  <v:path shadowok="f" o:extrusionok="f" strokeok="f" fillok="f" o:connecttype="rect"/>\r\n'
            '  <o:lock v:ext="edit" shapetype="t"/>\r\n </v:shapetype>' + shapes + '</xml>')


def package(wrap, legacy_only):
    ct_overrides = ''.join('<Override PartName="/xl/ctrlProps/ctrlProp%d.xml" ContentType="%s"/>' % (i + 1, CTRL_PROP_TYPE)
                           for i in range(len(CONTROLS)))
    if not legacy_only:
        ct_overrides += '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>'
    sheet_rels = '' if legacy_only else '<Relationship Id="rId1" Type="%s/drawing" Target="../drawings/drawing1.xml"/>' % REL
    sheet_rels += '<Relationship Id="rId2" Type="%s/vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>' % REL
    sheet_rels += ''.join('<Relationship Id="rId%d" Type="%s" Target="../ctrlProps/ctrlProp%d.xml"/>'
                          % (FIRST_CTRL_PROP_RID + i, CTRL_PROP_REL, i + 1) for i in range(len(CONTROLS)))
    decl = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
    files = {
        '[Content_Types].xml': decl + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Default Extension="vml" ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        + ct_overrides + '</Types>',
        '_rels/.rels': decl + '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
        '</Relationships>' % (PKG_REL, REL),
        'xl/workbook.xml': decl + '<workbook xmlns="%s" xmlns:r="%s"><bookViews><workbookView/></bookViews>'
        '<sheets><sheet name="Form" sheetId="1" r:id="rId1"/></sheets></workbook>' % (MAIN, REL),
        'xl/_rels/workbook.xml.rels': decl + '<Relationships xmlns="%s">'
        '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/>'
        '<Relationship Id="rId3" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>' % (PKG_REL, REL, REL, REL),
        'xl/styles.xml': decl + '<styleSheet xmlns="%s"><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
        '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
        '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
        '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
        '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
        '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>' % MAIN,
        'xl/sharedStrings.xml': decl + '<sst xmlns="%s" count="1" uniqueCount="1"><si><t>Report form</t></si></sst>' % MAIN,
        'xl/worksheets/sheet1.xml': worksheet(wrap, legacy_only),
        'xl/worksheets/_rels/sheet1.xml.rels': decl + '<Relationships xmlns="%s">%s</Relationships>' % (PKG_REL, sheet_rels),
        'xl/drawings/vmlDrawing1.vml': vml_part(),
    }
    if not legacy_only:
        files['xl/drawings/drawing1.xml'] = drawing_part()
    for i, (_, _, object_type, _, _, _, properties) in enumerate(CONTROLS):
        files['xl/ctrlProps/ctrlProp%d.xml' % (i + 1)] = (decl + '<formControlPr xmlns="%s" objectType="%s" %s/>'
                                                          % (X14, object_type, properties))
    return files


def write(path, wrap='wrapped', legacy_only=False):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, text in package(wrap, legacy_only).items():
            z.writestr(name, text)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('path', nargs='?', default=os.path.join(HERE, 'controls.xlsx'))
    parser.add_argument('--wrap', choices=['wrapped', 'fallback', 'direct', 'together'], default='wrapped')
    parser.add_argument('--legacy-only', action='store_true')
    arguments = parser.parse_args()
    write(arguments.path, arguments.wrap, arguments.legacy_only)
