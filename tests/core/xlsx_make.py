"""Makes workbooks the way Excel and WPS save them (shared strings, dates as serials under a date
format, merged cells), through openpyxl, for the import tests.

  xlsx_make.py OUT LAYOUT.json   sheets from a JSON layout:
      {"date1904": false, "sheets": [{"name": "…", "rows": [[…]], "merge": ["A2:A4"]}]}
      a cell is a text, a number, null, or {"date": "2024-03-01", "format": "yyyy/m/d"}
  xlsx_make.py OUT --bomb BYTES   one sheet of BYTES blanks that claims 1 KB in the archive
"""
import datetime
import json
import sys
import zipfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904


def from_layout(out, layout):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    if layout.get("date1904"):
        wb.epoch = CALENDAR_MAC_1904
    for s in layout["sheets"]:
        ws = wb.create_sheet(s["name"])
        for r, row in enumerate(s["rows"], start=1):
            for c, v in enumerate(row, start=1):
                if v is None:
                    continue
                if isinstance(v, dict):
                    cell = ws.cell(r, c, datetime.date.fromisoformat(v["date"]))
                    cell.number_format = v.get("format", "yyyy/m/d")
                else:
                    ws.cell(r, c, v)
        for m in s.get("merge", []):
            ws.merge_cells(m)
    wb.save(out)


def bomb(out, size):
    from_layout(out, {"sheets": [{"name": "Sheet1", "rows": [["楼栋", "房号"], ["A栋", "101"]]}]})
    with zipfile.ZipFile(out) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    sheet = "xl/worksheets/sheet1.xml"
    parts[sheet] = parts[sheet].replace(b"<sheetData>", b"<sheetData>" + b" " * size, 1)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in parts.items():
            z.writestr(n, data)
    data = bytearray(open(out, "rb").read())
    with zipfile.ZipFile(out) as z:
        local = z.getinfo(sheet).header_offset
    data[local + 22:local + 26] = (1024).to_bytes(4, "little")
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        n = int.from_bytes(data[at + 28:at + 30], "little")
        if data[at + 46:at + 46 + n] == sheet.encode():
            data[at + 24:at + 28] = (1024).to_bytes(4, "little")
        at = data.find(b"PK\x01\x02", at + 4)
    open(out, "wb").write(data)


if sys.argv[2] == "--bomb":
    bomb(sys.argv[1], int(sys.argv[3]))
else:
    from_layout(sys.argv[1], json.load(open(sys.argv[2], encoding="utf-8")))
