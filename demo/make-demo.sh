#!/usr/bin/env bash
# Rebuilds the demonstration reports in "demo/Referti demo/" from the text sources in demo/src/.
# Every report is of one invented patient (demo/src/PAZIENTE.txt). Uses Debian tools only:
# pandoc (DOCX, RTF, ODT), LibreOffice (text PDF), ImageMagick (scanned page), img2pdf.
set -euo pipefail
cd "$(dirname "$0")"
SRC=src
OUT="Referti demo"

need=()
command -v pandoc >/dev/null || need+=(pandoc)
command -v soffice >/dev/null || need+=(libreoffice-writer-nogui)
[ -x /usr/bin/convert ] || need+=(imagemagick)
command -v img2pdf >/dev/null || need+=(img2pdf)
fc-list | grep -q DejaVuSans || need+=(fonts-dejavu-core)
if [ ${#need[@]} -gt 0 ]; then ../scripts/install-deps.sh "${need[@]}"; fi

mkdir -p "$OUT"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Text PDFs: Markdown -> ODT -> PDF, so the PDF has a real text layer.
textpdf() {  # source.md output.pdf
  pandoc -s "$SRC/$1" -o "$tmp/doc.odt"
  soffice --headless --convert-to pdf --outdir "$tmp" "$tmp/doc.odt" >/dev/null 2>&1
  mv "$tmp/doc.pdf" "$OUT/$2"
}
textpdf 01_lettera_dimissione.md "VRDNNA50C52F205O_lettera_dimissione.pdf"
textpdf 02_referto_laboratorio.md "referto_laboratorio_2025-03-10.pdf"

pandoc -s "$SRC/03_visita_cardiologica.md" -o "$OUT/visita_cardiologica.docx"
pandoc -s "$SRC/04_visita_diabetologica.md" -t rtf -o "$OUT/visita_diabetologica.rtf"

# Scanned pages: the text drawn on a page image, slightly rotated and noisy as a scanner leaves it.
scan() {  # source.txt output.png
  /usr/bin/convert -size 1240x1754 xc:white -font DejaVu-Sans -pointsize 26 -fill black \
    -annotate +90+140 "$(cat "$SRC/$1")" -rotate 0.6 -attenuate 0.08 +noise Gaussian \
    -colorspace Gray -depth 8 -alpha off -density 150 -units PixelsPerInch "$2"
}
scan 05_visita_neurologica.txt "$OUT/visita_neurologica_scansione.png"
scan 06_ecografia_addome.txt "$tmp/ecografia.png"
img2pdf --pagesize A4 "$tmp/ecografia.png" -o "$OUT/ecografia_addome_scansione.pdf"

# Documents of the electronic health record (CDA R2), when their sources exist.
if [ -x ./make-cda-demo.sh ]; then ./make-cda-demo.sh; fi

ls -l "$OUT"
