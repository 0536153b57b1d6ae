#!/usr/bin/env python3
"""Writes a folder of N reports of the demonstration patient for the analysis benchmark.

Usage: tools/make_bench_folder.py OUTPUT_DIR [N]   (N defaults to 50)

Each report is one of the written demonstration sources (demo/src/*.md, *.txt) with every
report date moved back by a few weeks per copy and every value nudged, so that no two
reports are identical or near-identical on the same date: the analysis pairs none as duplicates.
Reports alternate between RTF and DOCX, the two formats the reader takes without external tools.
"""
import datetime
import pathlib
import re
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = sorted(p for p in (ROOT / "demo" / "src").iterdir()
                 if p.suffix in (".md", ".txt") and p.name != "PAZIENTE.txt" and not p.name.endswith(".cda.xml"))

DATE = re.compile(r"\b(\d{2})/(\d{2})/(\d{4})\b")
DECIMAL = re.compile(r"\b(\d+),(\d)\b")
INTEGER = re.compile(r"(?<![/\d,.])\b(\d{2,3})\b(?![/,.]\d)")


def vary(text, i):
    def shift_date(m):
        d, mo, y = int(m.group(1)), int(m.group(2)), int(m.group(3))
        if y < 2000:  # birth dates stay
            return m.group(0)
        day = datetime.date(y, mo, d) - datetime.timedelta(days=23 * i)
        return day.strftime("%d/%m/%Y")

    def nudge(m):
        whole, tenth = int(m.group(1)), int(m.group(2))
        v = whole * 10 + tenth + (i % 7) - 3
        return "%d,%d" % (max(v, 1) // 10, max(v, 1) % 10)

    def nudge_integer(m):
        return str(int(m.group(1)) + i % 11 + 1)

    text = DATE.sub(shift_date, text)
    text = INTEGER.sub(nudge_integer, text)
    return DECIMAL.sub(nudge, text)


def plain(text):
    text = re.sub(r"\*\*|__|^#+\s*", "", text, flags=re.M)
    return text


def rtf(text):
    out = [r"{\rtf1\ansi\deff0{\fonttbl{\f0 Helvetica;}}"]
    for line in text.splitlines():
        esc = ""
        for ch in line:
            if ch in "\\{}":
                esc += "\\" + ch
            elif ord(ch) > 127:
                esc += "\\u%d?" % (ord(ch) if ord(ch) < 32768 else ord(ch) - 65536)
            else:
                esc += ch
        out.append(r"{\pard " + esc + r"\par}")
    out.append("}")
    return "\n".join(out).encode("ascii")


def docx(text, path):
    def xml_escape(s):
        return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    body = "".join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % xml_escape(line)
                   for line in text.splitlines())
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                   '</Types>')
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
                   '</Relationships>')
        z.writestr("word/document.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                   '<w:body>%s</w:body></w:document>' % body)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    out.mkdir(parents=True, exist_ok=True)
    for i in range(n):
        src = SOURCES[i % len(SOURCES)]
        text = plain(vary(src.read_text(encoding="utf-8"), i + 1))
        stem = "%02d_%s" % (i, src.stem.split("_", 1)[-1])
        if i % 2 == 0:
            (out / (stem + ".rtf")).write_bytes(rtf(text))
        else:
            docx(text, out / (stem + ".docx"))
    print("%d referti in %s" % (n, out))


if __name__ == "__main__":
    main()
