#!/usr/bin/python3
"""Seeds of the package and image-document fuzz targets: small packages
written member by member, stored uncompressed so that mutations reach the XML.
Run by hand."""
import base64
import io
import zipfile
import zlib
from pathlib import Path

here = Path(__file__).parent
PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==")
BMP = (b"BM" + (70).to_bytes(4, "little") + b"\0\0\0\0" + (54).to_bytes(4, "little") + (40).to_bytes(4, "little")
       + (2).to_bytes(4, "little") + (2).to_bytes(4, "little") + (1).to_bytes(2, "little") + (24).to_bytes(2, "little")
       + b"\0" * 24 + b"\xff\0\0\0\xff\0\0\0\0\0\0\xff\0\0\0\0")


def b64lines(data):
    text = base64.b64encode(data).decode()
    return "\r\n".join(text[i:i + 76] for i in range(0, len(text), 76))


def zipped(name, data):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(name, data)
    return buf.getvalue()


def imgdoc(num, pages):
    parts = ['<?xml version="1.0" encoding="windows-1251"?>\r\n<img version="1" xmlns:vxt="urn:pelmo:imfx:img:1">\r\n',
             "  <doc_img>0</doc_img>\r\n  <doc_code>1101</doc_code>\r\n", f"  <doc_num>{num}</doc_num>\r\n",
             "  <doc_date>20260301</doc_date>\r\n"]
    for i, (name, data, status) in enumerate(pages, 1):
        parts.append(f"  <img_page>\r\n    <page_num>{i}</page_num>\r\n    <page_file_name>{name}</page_file_name>\r\n"
                     f"    <page_zip_status>{status}</page_zip_status>\r\n    <page_image>{b64lines(data)}</page_image>\r\n"
                     "  </img_page>\r\n")
    parts.append("</img>\r\n")
    return "".join(parts).encode("cp1251")


CERT = ('<?xml version="1.0" encoding="UTF-8"?><cor><cor_type>1</cor_type><cor_id>7</cor_id><cor_lang>UA</cor_lang>'
        '<cor_dest_name>Польща</cor_dest_name><cor_fill_date>20260301</cor_fill_date>'
        '<cor_client><cor_cli_gr>1</cor_cli_gr><cor_cli_uori>UA10012345678</cor_cli_uori><cor_cli_code>12345678</cor_cli_code>'
        '<cor_cli_name>ТОВ</cor_cli_name><cor_cli_adr>Київ\r\nUKRAINE</cor_cli_adr><cor_cli_cnt>UA</cor_cli_cnt></cor_client>'
        '<cor_goods><cor_g_num>1</cor_g_num><cor_g_name>Товар</cor_g_name><cor_g_quant>12.5</cor_g_quant></cor_goods>'
        '</cor>').encode()


def crc(data):
    """The member checksum: CRC-32 with the register starting at 0 and no final
    inversion, as a signed 32-bit number."""
    v = ~zlib.crc32(data, 0xFFFFFFFF) & 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


def doclist(cert, docs):
    items = ('<Document><ID>1</ID><DocCode>86</DocCode><DocNumber>7</DocNumber><Description>EUR.1</Description>'
             f'<FileName>cert7.xml</FileName><CRC>{crc(cert)}</CRC></Document>')
    for i, (name, data) in enumerate(docs, 1):
        items += (f'<Document><ID>{i}</ID><ParentID>1</ParentID><DocCode>43</DocCode><DocNumber>15</DocNumber>'
                  f'<Description>1101</Description><FileName>{name}</FileName><CRC>{crc(data)}</CRC></Document>')
    return ('<?xml version="1.0" encoding="UTF-8"?><cor version="3"><SenderCode>12345678</SenderCode>'
            '<SenderProgName>Pelmo</SenderProgName>' + items + '</cor>').encode()


def package(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name, data in members:
            z.writestr(name, data)


docs = here / "corpus" / "imgdoc"
docs.mkdir(parents=True, exist_ok=True)
(docs / "png.xml").write_bytes(imgdoc("15", [("scan.png", PNG, 0)]))
(docs / "zipped_bmp.xml").write_bytes(imgdoc("К-7", [("scan.bmp", zipped("scan.bmp", BMP), 1), ("b.png", PNG, 0)]))

pkgs = here / "corpus" / "imfx"
pkgs.mkdir(parents=True, exist_ok=True)
package(pkgs / "plain.imfx", [("cert7.xml", CERT), ("doclist.xml", doclist(CERT, []))])
DOC1 = imgdoc("15", [("scan.png", PNG, 0)])
DOC2 = imgdoc("16", [("scan.bmp", zipped("scan.bmp", BMP), 1), ("inv.docx", zipped("word/document.xml", b"<w/>"), 0)])
package(pkgs / "with_docs.imfx", [("cert7.xml", CERT), ("doc1.xml", DOC1), ("doc2.xml", DOC2),
                                  ("doclist.xml", doclist(CERT, [("doc1.xml", DOC1), ("doc2.xml", DOC2)]))])
# A certificate member in windows-1251, as older programs write it.
CERT1251 = CERT.decode().replace('encoding="UTF-8"', 'encoding="windows-1251"').encode("cp1251")
package(pkgs / "cert1251.imfx", [("cert7.xml", CERT1251), ("doclist.xml", doclist(CERT1251, []))])

# fuzz_imfxbuild: members joined by the byte 0x1E, the certificate first.
build = here / "corpus" / "imfxbuild"
build.mkdir(parents=True, exist_ok=True)
(build / "cert.bin").write_bytes(CERT)
(build / "cert1251.bin").write_bytes(CERT1251)
(build / "with_docs.bin").write_bytes(CERT + b"\x1e" + DOC1 + b"\x1e" + DOC2)
