"""Prints what a spreadsheet reader sees in a workbook, as JSON: for the core tests, which check the
export through a reader that shares nothing with the writer. With --decode-escapes, texts read as
Excel reads them: openpyxl leaves the format's _xHHHH_ escapes in inline texts, Excel decodes them."""
import json
import sys

import openpyxl
from openpyxl.utils.escape import unescape

DECODE = "--decode-escapes" in sys.argv[2:]


def value(cell):
    v = cell.value
    return unescape(v) if DECODE and isinstance(v, str) else v


def colour(c):
    return c.rgb if c is not None and c.type == "rgb" else None


def style(cell):
    if not cell.has_style:
        return None
    b = cell.border
    return {
        "bold": bool(cell.font.b),
        "fontColour": colour(cell.font.color),
        "fill": cell.fill.fill_type,
        "fillColour": colour(cell.fill.fgColor) if cell.fill.fill_type else None,
        "horizontal": cell.alignment.horizontal,
        "vertical": cell.alignment.vertical,
        "borders": [[s.style, colour(s.color)] for s in (b.left, b.right, b.top, b.bottom)],
        "numberFormat": cell.number_format,
    }


def sheet(ws):
    view = ws.sheet_view
    pane = view.pane
    rows = []
    for row in ws.iter_rows():
        rows.append([[value(c), c.data_type, style(c)] for c in row])
    widths = [None] * ws.max_column
    for dim in ws.column_dimensions.values():  # a dimension may span several columns
        for i in range(dim.min, dim.max + 1):
            if i <= len(widths):
                widths[i - 1] = dim.width
    return {
        "name": ws.title,
        "rows": rows,
        "widths": widths,
        "row1Height": ws.row_dimensions[1].height,
        "pane": None if pane is None else {
            "ySplit": pane.ySplit, "xSplit": pane.xSplit, "topLeftCell": pane.topLeftCell,
            "activePane": pane.activePane, "state": pane.state,
        },
        "autoFilter": ws.auto_filter.ref,
    }


wb = openpyxl.load_workbook(sys.argv[1])
print(json.dumps({"active": wb.active.title, "sheets": [sheet(ws) for ws in wb.worksheets]}, ensure_ascii=False))
