#!/usr/bin/python3
"""Writes libreoffice_notes.xlsx: two notes (one on A1), two text boxes of the drawing and a
button on one sheet, as LibreOffice Calc saves them.

That writer numbers nothing in its legacy drawing (every VML shape is "shape_0", without
o:spid), keeps the notes' texts only in the comments part and writes the button in both
drawings. Run it by hand where soffice is installed; it writes into its own folder. It is not
part of the build: the committed file is the fixture.
"""
import os
import shutil
import subprocess
import tempfile

import xlsxwriter

here = os.path.dirname(os.path.abspath(__file__))
work = tempfile.mkdtemp()
source = os.path.join(work, 'libreoffice_notes.xlsx')
book = xlsxwriter.Workbook(source)
sheet = book.add_worksheet('Sheet1')
sheet.write('A1', 'Header')
sheet.write('B2', 'plain cell')
sheet.write_comment('A1', 'A colour note')
sheet.write_comment('C5', 'Second colour note')
sheet.insert_textbox('E2', 'A colour text box', {'width': 200, 'height': 60})
sheet.insert_textbox('E8', 'Another box')
sheet.insert_button('H2', {'caption': 'colour button'})
book.close()

out = os.path.join(work, 'out')
subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'), '--headless',
                '--convert-to', 'xlsx', '--outdir', out, source], check=True)
shutil.copy(os.path.join(out, 'libreoffice_notes.xlsx'), os.path.join(here, 'libreoffice_notes.xlsx'))
shutil.rmtree(work)
