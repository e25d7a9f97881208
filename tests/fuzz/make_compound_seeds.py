#!/usr/bin/python3
"""Writes the compound target's seed corpus with the tests' own writers: the code project of
tests/sheetserver/model/data/vbaproject.py in version 3 and 4, and containers of a small package
encrypted by tests/sheetserver/ooxml/data/encrypted_package.py (agile and standard form) with the
format's default password, so that the fuzzer reaches decryption; the agile one also as version 4.
"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
tests = os.path.dirname(here)
sys.path.insert(0, os.path.join(tests, 'sheetserver', 'model', 'data'))
import vbaproject  # noqa: E402

out = os.path.join(here, 'corpus', 'compound')
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


write('project_v3.bin', vbaproject.project_bin(version=3))
write('project_v4.bin', vbaproject.project_bin(version=4))

encrypter = os.path.join(tests, 'sheetserver', 'ooxml', 'data', 'encrypted_package.py')
# A workbook of 5 KB: over the mini stream's cutoff, so that the package lies in regular sectors
# and is read from the file in pieces.
plain = os.path.join(tests, 'sheetserver', 'ooxml', 'data', 'openpyxl.xlsx')
for form, extra in (('agile', ['--hash', 'SHA1', '--spin', '10']), ('standard', [])):
    target = os.path.join(out, 'container_%s_v3.bin' % form)
    subprocess.run([sys.executable, encrypter, form, plain, target, 'VelvetSweatshop'] + extra, check=True)
vbaproject.recast(os.path.join(out, 'container_agile_v3.bin'), os.path.join(out, 'container_agile_v4.bin'), 4)
