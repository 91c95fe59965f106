#!/usr/bin/env python3
# Reads a file the analysis window wrote with a reader of its own kind and
# prints one line per row: the row's kind, a tab, its cells separated by tabs.
# Workbook cells are shown as type:value (n: number, d: date, s: text).
import sys


def html(path):
    from html.parser import HTMLParser

    class P(HTMLParser):
        def __init__(self):
            super().__init__()
            self.rows, self.cell = [], None

        def handle_starttag(self, tag, attrs):
            if tag == "tr":
                self.rows.append([dict(attrs).get("class", "data")])
            elif tag in ("td", "th"):
                self.cell = ""
                if tag == "th":
                    self.rows[-1][0] = "title"

        def handle_endtag(self, tag):
            if tag in ("td", "th") and self.cell is not None:
                self.rows[-1].append(self.cell.strip())
                self.cell = None

        def handle_data(self, data):
            if self.cell is not None:
                self.cell += data

    p = P()
    with open(path, encoding="utf-8") as f:
        p.feed(f.read())
    return p.rows


def xml(path):
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    return [[r.get("kind")] + [(c.text or "") for c in r.findall("cell")] for r in root.iter("row")]


def xls(path):
    import xlrd
    book = xlrd.open_workbook(path)
    rows = []
    for sheet in book.sheets():
        for i in range(sheet.nrows):
            cells = []
            for c in sheet.row(i):
                if c.ctype == xlrd.XL_CELL_NUMBER:
                    cells.append("n:%g" % c.value)
                elif c.ctype == xlrd.XL_CELL_DATE:
                    d = xlrd.xldate_as_tuple(c.value, book.datemode)
                    cells.append("d:%04d-%02d-%02d" % d[:3])
                elif c.ctype == xlrd.XL_CELL_TEXT:
                    cells.append("s:" + c.value)
                else:
                    cells.append("")
            rows.append(["row"] + cells)
    return rows


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "xls":
        try:
            import xlrd  # noqa: F401
        except ImportError:
            sys.exit(3)
    rows = {"html": html, "xml": xml, "xls": xls}[kind](path)
    out = "\n".join("\t".join(r) for r in rows) + "\n"
    sys.stdout.buffer.write(out.encode("utf-8"))
