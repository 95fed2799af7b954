#!/usr/bin/python3
"""Seeds of the .xlsx fuzz target: the fixtures of the import tests, also
repacked without compression so that mutations reach the XML. Run by hand."""
import shutil
import zipfile
from pathlib import Path

here = Path(__file__).parent
fixtures = here.parent / "tests" / "copies" / "fixtures"
out = here / "corpus" / "xlsx"
out.mkdir(parents=True, exist_ok=True)
for name in ("openpyxl.xlsx", "openpyxl_1904.xlsx", "xlsxwriter.xlsx", "libreoffice.xlsx"):
    shutil.copy(fixtures / name, out / name)
    if not name.startswith("openpyxl"):
        continue  # the others hold the long sheet: too large unpacked
    with zipfile.ZipFile(fixtures / name) as src, \
            zipfile.ZipFile(out / ("stored_" + name), "w", zipfile.ZIP_STORED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename.endswith("theme1.xml"):
                continue  # large and never read
            dst.writestr(item.filename, data)
