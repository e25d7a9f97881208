#!/usr/bin/python3
"""Writes small .xlsx workbooks for samples, tests and benchmarks.

    make-workbooks.py OUTDIR                 the bundled samples (resources/Samples)
    make-workbooks.py OUTDIR --count N       N numbered workbooks "book0001.xlsx" ... of the
                                             same shape, for command-line runs and benchmarks
    ... --rows R                             each numbered workbook also gets three sheets of R
                                             text rows, "colour" in every one (big-run benchmarks)
    ... --hits H                             with --rows: "colour" in only H rows of each of those
                                             sheets (the others hold other words)
    make-workbooks.py OUTDIR --big-sheet N   one workbook "big.xlsx" with one sheet of N cells, ten
                                             a row: texts holding "colour" and numbers in turn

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


def write_book(path, index, data_rows=0, hits=None):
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
            # Spread evenly, so every part of the sheet has some.
            hit = hits is None or (hits > 0 and r % max(1, data_rows // hits) == 0 and r // max(1, data_rows // hits) < hits)
            word = "colour" if hit else "shade"
            data.write_string(r, 0, "The %s of item %d in sheet %d" % (word, r, s))
    book.close()


def write_big_sheet(path, cells):
    """Ten cells a row: five texts (each its own shared string) and five numbers, some with a
    number format, as a large export looks."""
    book = xlsxwriter.Workbook(path)
    book.set_properties({"title": "Big sheet", "author": "Zandrel samples", "created": FIXED_DATE})
    money = book.add_format({"num_format": "#,##0.00"})
    sheet = book.add_worksheet("Data")
    rows = (cells + 9) // 10
    for r in range(rows):
        for c in range(min(10, cells - r * 10)):
            if c % 2 == 0:
                sheet.write_string(r, c, "The colour of item %d.%d" % (r, c))
            elif c == 3:
                sheet.write_number(r, c, r * 1.25, money)
            else:
                sheet.write_number(r, c, r * 10 + c)
    book.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir")
    parser.add_argument("--count", type=int, default=0)
    parser.add_argument("--rows", type=int, default=0)
    parser.add_argument("--hits", type=int, default=None)
    parser.add_argument("--big-sheet", type=int, default=0)
    args = parser.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    if args.big_sheet > 0:
        write_big_sheet(os.path.join(args.outdir, "big.xlsx"), args.big_sheet)
    elif args.count > 0:
        for i in range(1, args.count + 1):
            write_book(os.path.join(args.outdir, "book%04d.xlsx" % i), i, args.rows, args.hits)
    else:
        for i in (1, 2, 3):
            write_book(os.path.join(args.outdir, "Sample%d.xlsx" % i), i)
    return 0


if __name__ == "__main__":
    sys.exit(main())
