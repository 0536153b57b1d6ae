#!/usr/bin/env python3
"""Time to a finished picture for folders of scanned reports (image-only PDFs that need OCR).

Builds, in a temporary folder, (a) a folder of 50 one-page scans and (b) a folder holding one
scan of 5,000 pages, then times `breluna-inspect analyze` on each. Nothing is kept.

    bench/scanned_folder_bench.py build/release/breluna-inspect [--pages 5000] [--files 50]

Needs ImageMagick's `convert` to draw the page text.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
import zlib

WIDTH, HEIGHT = 1240, 1754  # A4 at 150 dpi


def page_pixels(lines):
    """Raw 8-bit grey pixels of a white A4 page with the lines written on it."""
    text = "\n".join(lines)
    out = subprocess.run(
        ["convert", "-size", f"{WIDTH}x{HEIGHT}", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "26",
         "-fill", "black", "-annotate", "+110+160", text, "-depth", "8", "gray:-"],
        check=True, capture_output=True).stdout
    assert len(out) == WIDTH * HEIGHT, len(out)
    return out


def write_scan_pdf(path, pixels, pages):
    """An image-only PDF: every page shows the same image (one stream, so 5,000 pages stay small)."""
    data = zlib.compress(pixels, 6)
    objs = []
    objs.append(b"<< /Type /Catalog /Pages 2 0 R >>")
    kids_start = 5
    kids = " ".join(f"{kids_start + 2 * i} 0 R" for i in range(pages))
    objs.append(f"<< /Type /Pages /Count {pages} /Kids [{kids}] >>".encode())
    objs.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (WIDTH, HEIGHT, len(data))
                + data + b"\nendstream")
    content = b"q 595 0 0 842 0 0 cm /Im0 Do Q"
    objs.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    for i in range(pages):
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 3 0 R >> >> "
                    b"/Contents 4 0 R >>")
        objs.append(b"null")  # keeps page objects at odd numbers; harmless
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objs, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def report_lines(n):
    return [f"OSPEDALE CIVILE - AMBULATORIO DI CARDIOLOGIA", "",
            f"Visita cardiologica n. {n} del 1{n % 9}/03/2024", "",
            "Paziente: ROSSI MARIO nato il 12/05/1950", "",
            "Anamnesi: ipertensione arteriosa in terapia con ramipril 5 mg.",
            "Diabete mellito tipo 2 in terapia con metformina 1000 mg x 2.", "",
            "Esame obiettivo: toni validi, non soffi. PA 145/90 mmHg.", "",
            "Conclusioni: cardiopatia ipertensiva. Controllo tra sei mesi.",
            "", "Il medico"]


def timed(cmd):
    start = time.monotonic()
    r = subprocess.run(cmd, capture_output=True, text=True)
    return time.monotonic() - start, r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("inspect")
    ap.add_argument("--files", type=int, default=50)
    ap.add_argument("--pages", type=int, default=5000)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="scan-bench-") as tmp:
        many = os.path.join(tmp, "cinquanta")
        one = os.path.join(tmp, "lungo")
        os.makedirs(many)
        os.makedirs(one)
        for i in range(a.files):
            write_scan_pdf(os.path.join(many, f"scansione_{i:02d}.pdf"), page_pixels(report_lines(i)), 1)
        write_scan_pdf(os.path.join(one, "cartella_clinica.pdf"), page_pixels(report_lines(99)), a.pages)
        size = os.path.getsize(os.path.join(one, "cartella_clinica.pdf"))
        for label, folder in ((f"{a.files} one-page scans", many), (f"one scan of {a.pages} pages ({size} bytes)", one)):
            secs, r = timed([a.inspect, "analyze", folder])
            status = "ok" if r.returncode == 0 else f"exit {r.returncode}: {r.stderr[-300:]}"
            print(f"{label}: {secs:.1f} s to the finished picture ({status})")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
