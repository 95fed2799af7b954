#!/usr/bin/python3
"""Writes the workbook of the import benchmark: 10,000 goods rows as an
invoice has them (Cyrillic names, weights with thousands separators, unit
codes and names, invoice numbers, dates), with xlsxwriter."""
import datetime
import sys

import xlsxwriter

path = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
wb = xlsxwriter.Workbook(path)
ws = wb.add_worksheet("Товары")
weight = wb.add_format({"num_format": "#,##0.000"})
date = wb.add_format({"num_format": "dd.mm.yyyy"})
ws.write_row(0, 0, ["Наименование", "Вес брутто", "Код", "Ед. изм.", "Инвойс", "Дата"])
start = datetime.datetime(2024, 1, 1)
for i in range(1, rows + 1):
    ws.write_string(i, 0, "Товар № %d: стол дубовый, упаковка %d" % (i, i % 17))
    ws.write_number(i, 1, 1000 + i * 12.345, weight)
    ws.write_string(i, 2, ("796", "166", "112")[i % 3])
    ws.write_string(i, 3, ("шт", "кг", "л")[i % 3])
    ws.write_string(i, 4, "INV-%d" % (i // 100))
    ws.write_datetime(i, 5, start + datetime.timedelta(days=i % 365), date)
wb.close()
