#!/usr/bin/python3
"""Writes small .xlsx workbooks for samples, tests and benchmarks.

    make-workbooks.py OUTDIR                 the bundled samples (resources/Samples)
    make-workbooks.py OUTDIR --count N       N numbered workbooks "book0001.xlsx" ... of the
                                             same shape, for command-line runs and benchmarks
    ... --rows R                             each numbered workbook also gets three sheets of R
                                             text rows, "colour" in every one (big-run benchmarks)

Every workbook holds the texts that the bundled sample settings and the tests search for:
"colour" in several cells and the sheet "Prices" with amounts followed by "EUR".
The files are written with fixed document dates, so a regenerated sample is byte-identical.
"""
import argparse
import datetime
import os
import sys

import xlsxwriter

FIXED_DATE = datetime.datetime(2024, 1, 1, 12, 0, 0)


def write_book(path, index, data_rows=0):
    book = xlsxwriter.Workbook(path)
    book.set_properties({"title": "Sample %d" % index, "author": "Zandrel samples", "created": FIXED_DATE})
    notes = book.add_worksheet("Notes")
    notes.write(0, 0, "Item")
    notes.write(0, 1, "Description")
    rows = [
        ("Paint", "The colour of the door"),
        ("Fabric", "colour: dark blue"),
        ("Paper", "No colour at all"),
        ("Label", "Workbook %d" % index),
    ]
    for r, (item, text) in enumerate(rows, start=1):
        notes.write(r, 0, item)
        notes.write(r, 1, text)
    prices = book.add_worksheet("Prices")
    prices.write(0, 0, "Article")
    prices.write(0, 1, "Price")
    for r in range(1, 6):
        prices.write(r, 0, "Article %d" % r)
        prices.write(r, 1, "%d EUR" % (r * 10 + index % 7))
    for s in range(1, 4 if data_rows else 1):
        data = book.add_worksheet("Data%d" % s)
        for r in range(data_rows):
            data.write_string(r, 0, "The colour of item %d in sheet %d" % (r, s))
    book.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir")
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--rows", type=int, default=0)
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    if args.count > 0:
        for i in range(1, args.count + 1):
            write_book(os.path.join(args.outdir, "book%04d.xlsx" % i), i, args.rows)
    else:
        for i in (1, 2, 3):
            write_book(os.path.join(args.outdir, "Sample%d.xlsx" % i), i)
    return 0


if __name__ == "__main__":
    sys.exit(main())
