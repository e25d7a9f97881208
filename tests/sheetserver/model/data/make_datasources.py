#!/usr/bin/python3
"""Writes datasources.xlsx: a workbook whose data-source parts are written by hand, since the
writers at hand produce no connections, query tables or pivot caches.

Sheet "Data" holds ten rows of data, two query tables of its own (a text import and an ODBC
query) and a table whose query table is a web query. Sheet "Pivots" holds six pivot tables:
two sharing a cache on Data!A1:C10, one on an OLE DB connection, one on two consolidation
ranges, one on a defined name and one on a range of another workbook. The workbook's queries
sit in a data-mashup item.

Run from this folder: ./make_datasources.py
"""
import base64
import io
import struct
import zipfile

MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
PR = 'http://schemas.openxmlformats.org/package/2006/relationships'
CT = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
RT = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def rels(*items):
    body = ''.join('<Relationship Id="%s" Type="%s%s" Target="%s"/>' % (i, RT, t, target) for i, t, target in items)
    return DECL + '<Relationships xmlns="%s">%s</Relationships>' % (PR, body)


def sheet(rows, extra=''):
    data = ''
    for r, cells in enumerate(rows, 1):
        data += '<row r="%d">' % r
        for c, v in enumerate(cells):
            ref = 'ABCDEF'[c] + str(r)
            if isinstance(v, str):
                data += '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, v)
            else:
                data += '<c r="%s"><v>%s</v></c>' % (ref, v)
        data += '</row>'
    return DECL + '<worksheet xmlns="%s" xmlns:r="%s"><sheetData>%s</sheetData>%s</worksheet>' % (MAIN, R, data, extra)


def pivot_table(name, cache_id):
    return (DECL + '<pivotTableDefinition xmlns="%s" name="%s" cacheId="%d" dataCaption="Values" '
            'applyNumberFormats="0" applyBorderFormats="0" applyFontFormats="0" applyPatternFormats="0" '
            'applyAlignmentFormats="0" applyWidthHeightFormats="1" updatedVersion="6" createdVersion="6">'
            '<location ref="A1:B2" firstHeaderRow="1" firstDataRow="1" firstDataCol="1"/>'
            '<pivotFields count="1"><pivotField showAll="0"/></pivotFields></pivotTableDefinition>'
            % (MAIN, name, cache_id))


def cache(source, records=True):
    rid = ' r:id="rId1"' if records else ''
    return (DECL + '<pivotCacheDefinition xmlns="%s" xmlns:r="%s"%s refreshedVersion="6" recordCount="0">'
            '<cacheSource %s</cacheSource><cacheFields count="1"><cacheField name="Region" numFmtId="0">'
            '<sharedItems/></cacheField></cacheFields></pivotCacheDefinition>' % (MAIN, R, rid, source))


def mashup(formulas):
    """The data-mashup item: a binary stream whose package part is a zip holding the queries."""
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, 'w') as z:
        z.writestr('[Content_Types].xml', '<?xml version="1.0" encoding="utf-8"?><Types '
                   'xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default '
                   'Extension="xml" ContentType="text/xml" /><Default Extension="m" '
                   'ContentType="application/x-ms-m" /></Types>')
        z.writestr('Config/Package.xml', '<?xml version="1.0" encoding="utf-8"?><Package '
                   'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><Version>2.0</Version></Package>')
        z.writestr('Formulas/Section1.m', formulas)
    package = inner.getvalue()
    permissions = b'<?xml version="1.0" encoding="utf-8"?><PermissionList/>'
    metadata = b'<?xml version="1.0" encoding="utf-8"?><LocalPackageMetadataFile/>'
    stream = (struct.pack('<I', 0) + struct.pack('<I', len(package)) + package
              + struct.pack('<I', len(permissions)) + permissions
              + struct.pack('<I', 8 + len(metadata)) + struct.pack('<I', 0) + struct.pack('<I', len(metadata)) + metadata
              + struct.pack('<I', 0))
    return ('<?xml version="1.0" encoding="utf-16"?><DataMashup xmlns="http://schemas.microsoft.com/DataMashup">'
            + base64.b64encode(stream).decode() + '</DataMashup>').encode('utf-16')


def main():
    parts = {}
    ct = ['<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>',
          '<Default Extension="xml" ContentType="application/xml"/>']

    def add(name, text, content_type=None):
        parts[name] = text if isinstance(text, bytes) else text.encode('utf-8')
        if content_type:
            ct.append('<Override PartName="/%s" ContentType="%s"/>' % (name, content_type))

    add('_rels/.rels', rels(('rId1', 'officeDocument', 'xl/workbook.xml')))
    add('xl/workbook.xml', DECL + (
        '<workbook xmlns="%s" xmlns:r="%s"><bookViews><workbookView activeTab="0"/></bookViews><sheets>'
        '<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Pivots" sheetId="2" r:id="rId2"/></sheets>'
        '<definedNames><definedName name="ExternalData_1" localSheetId="0">Data!$A$12:$B$13</definedName>'
        '<definedName name="SrcName">Data!$A$1:$C$10</definedName></definedNames>'
        '<pivotCaches><pivotCache cacheId="1" r:id="rId4"/><pivotCache cacheId="2" r:id="rId5"/>'
        '<pivotCache cacheId="3" r:id="rId6"/><pivotCache cacheId="4" r:id="rId7"/>'
        '<pivotCache cacheId="5" r:id="rId10"/></pivotCaches></workbook>'
        % (MAIN, R)), CT + 'sheet.main+xml')
    add('xl/_rels/workbook.xml.rels', rels(
        ('rId1', 'worksheet', 'worksheets/sheet1.xml'), ('rId2', 'worksheet', 'worksheets/sheet2.xml'),
        ('rId3', 'connections', 'connections.xml'), ('rId4', 'pivotCacheDefinition', 'pivotCache/pivotCacheDefinition1.xml'),
        ('rId5', 'pivotCacheDefinition', 'pivotCache/pivotCacheDefinition2.xml'),
        ('rId6', 'pivotCacheDefinition', 'pivotCache/pivotCacheDefinition3.xml'),
        ('rId7', 'pivotCacheDefinition', 'pivotCache/pivotCacheDefinition4.xml'),
        ('rId8', 'styles', 'styles.xml'), ('rId9', 'customXml', '../customXml/item1.xml'),
        ('rId10', 'pivotCacheDefinition', 'pivotCache/pivotCacheDefinition5.xml')))
    add('xl/styles.xml', DECL + '<styleSheet xmlns="%s"><fonts count="1"><font/></fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
        '<borders count="1"><border/></borders><cellXfs count="1"><xf/></cellXfs></styleSheet>' % MAIN, CT + 'styles+xml')

    add('xl/connections.xml', DECL + (
        '<connections xmlns="%s" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">'
        '<connection id="1" name="Text Import" type="6" refreshedVersion="6" background="1" saveData="1">'
        '<textPr codePage="65001" sourceFile="/data/old.csv" comma="1"/></connection>'
        '<connection id="2" name="Sales ODBC" type="1" refreshedVersion="6" odcFile="/data/sales.odc">'
        '<dbPr connection="DSN=Sales;UID=clerk;" command="SELECT * FROM orders"/></connection>'
        '<connection id="3" name="Cube OLEDB" type="5" refreshedVersion="6" odcFile="/data/cube.odc" sourceFile="/data/cube.accdb">'
        '<dbPr connection="Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/cube.accdb" command="Orders" commandType="3"/>'
        '<extLst><ext uri="{DE250136-89BD-433C-8126-D09CA5730AF9}" xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main">'
        '<x15:connection id="keep-me"/></ext></extLst></connection>'
        '<connection id="4" name="Web Rates" type="4" refreshedVersion="6"><webPr url="http://example.com/rates.htm"/></connection>'
        '</connections>' % MAIN), CT + 'connections+xml')

    rows = [['Region', 'Item', 'Amount']] + [['North' if i % 2 else 'South', 'item %d' % i, i * 10] for i in range(1, 10)]
    add('xl/worksheets/sheet1.xml', sheet(rows, '<tableParts count="1"><tablePart r:id="rId3"/></tableParts>'), CT + 'worksheet+xml')
    add('xl/worksheets/_rels/sheet1.xml.rels', rels(
        ('rId1', 'queryTable', '../queryTables/queryTable1.xml'), ('rId2', 'queryTable', '../queryTables/queryTable2.xml'),
        ('rId3', 'table', '../tables/table1.xml')))
    for n, (name, cid) in enumerate([('Old CSV', 1), ('Sales query', 2), ('Rates', 4)], 1):
        add('xl/queryTables/queryTable%d.xml' % n, DECL + (
            '<queryTable xmlns="%s" name="%s" connectionId="%d" autoFormatId="16" applyNumberFormats="0" '
            'applyBorderFormats="0" applyFontFormats="0" applyPatternFormats="0" applyAlignmentFormats="0" '
            'applyWidthHeightFormats="0"/>' % (MAIN, name, cid)), CT + 'queryTable+xml')
    add('xl/tables/table1.xml', DECL + (
        '<table xmlns="%s" id="1" name="Rates" displayName="Rates" ref="E1:E2" tableType="queryTable" totalsRowShown="0">'
        '<autoFilter ref="E1:E2"/><tableColumns count="1"><tableColumn id="1" uniqueName="1" name="Rate" queryTableFieldId="1"/>'
        '</tableColumns></table>' % MAIN), CT + 'table+xml')
    add('xl/tables/_rels/table1.xml.rels', rels(('rId1', 'queryTable', '../queryTables/queryTable3.xml')))

    add('xl/worksheets/sheet2.xml', sheet([['pivots']]), CT + 'worksheet+xml')
    add('xl/worksheets/_rels/sheet2.xml.rels', rels(*[('rId%d' % n, 'pivotTable', '../pivotTables/pivotTable%d.xml' % n)
                                                      for n in range(1, 7)]))
    for n, (name, cache_id, cache_part) in enumerate([('Shared A', 1, 1), ('Shared B', 1, 1), ('External', 2, 2),
                                                      ('Consolidated', 3, 3), ('By name', 4, 4), ('Other book', 5, 5)], 1):
        add('xl/pivotTables/pivotTable%d.xml' % n, pivot_table(name, cache_id), CT + 'pivotTable+xml')
        add('xl/pivotTables/_rels/pivotTable%d.xml.rels' % n,
            rels(('rId1', 'pivotCacheDefinition', '../pivotCache/pivotCacheDefinition%d.xml' % cache_part)))
    sources = ['type="worksheet"><worksheetSource ref="A1:C10" sheet="Data"/>',
               'type="external" connectionId="3">',
               'type="consolidation"><consolidation autoPage="0"><rangeSets count="2">'
               '<rangeSet ref="A1:C5" sheet="Data"/><rangeSet ref="A6:C10" sheet="Data"/></rangeSets></consolidation>',
               'type="worksheet"><worksheetSource name="SrcName"/>',
               'type="worksheet"><worksheetSource ref="A1:B9" sheet="Sheet1" r:id="rId2"/>']
    for n, source in enumerate(sources, 1):
        add('xl/pivotCache/pivotCacheDefinition%d.xml' % n, cache(source), CT + 'pivotCacheDefinition+xml')
        links = rels(('rId1', 'pivotCacheRecords', 'pivotCacheRecords%d.xml' % n))
        if 'r:id="rId2"' in source:
            # A source in another workbook: an external target.
            links = links.replace('</Relationships>', '<Relationship Id="rId2" Type="%sexternalLinkPath" '
                                  'Target="file:///C:\\old\\Book.xlsx" TargetMode="External"/></Relationships>' % RT)
        add('xl/pivotCache/_rels/pivotCacheDefinition%d.xml.rels' % n, links)
        add('xl/pivotCache/pivotCacheRecords%d.xml' % n,
            DECL + '<pivotCacheRecords xmlns="%s" count="1"><r><s v="North"/></r></pivotCacheRecords>' % MAIN,
            CT + 'pivotCacheRecords+xml')

    add('customXml/item1.xml', mashup('section Section1;\r\n\r\nshared Sales = let\r\n    Source = Csv.Document('
                                      'File.Contents("/data/old.csv"))\r\nin\r\n    Source;\r\n\r\n'
                                      'shared #"Rates 2024" = Web.Page(Web.Contents("http://example.com/rates.htm"));'))
    add('customXml/itemProps1.xml', DECL + '<ds:datastoreItem ds:itemID="{6C1A2E7B-0D7B-4C0E-9D4B-3B4C2F9E1A11}" '
        'xmlns:ds="http://schemas.openxmlformats.org/officeDocument/2006/customXml"><ds:schemaRefs>'
        '<ds:schemaRef ds:uri="http://schemas.microsoft.com/DataMashup"/></ds:schemaRefs></ds:datastoreItem>',
        'application/vnd.openxmlformats-officedocument.customXmlProperties+xml')
    add('customXml/_rels/item1.xml.rels', rels(('rId1', 'customXmlProps', 'itemProps1.xml')))

    types = DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">%s</Types>' % ''.join(ct)
    with zipfile.ZipFile('datasources.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', types)
        for name, data in parts.items():
            z.writestr(name, data)


if __name__ == '__main__':
    main()
