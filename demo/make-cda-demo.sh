#!/usr/bin/env bash
# Builds the demonstration documents of the electronic health record (HL7 CDA R2), called by
# make-demo.sh: a laboratory report PDF that carries its CDA document as an attachment, and an
# FSE 2.0 ZIP package (manifest.json, page text, the PDF with its CDA attachment). Sources in
# demo/src/: the visible report as Markdown and the CDA document as XML. Debian tools only:
# pandoc and LibreOffice (text PDF), poppler-utils (pdfattach, pdftotext), qpdf, zip.
set -euo pipefail
cd "$(dirname "$0")"
SRC=src
OUT="Referti demo"

need=()
command -v pandoc >/dev/null || need+=(pandoc)
command -v soffice >/dev/null || need+=(libreoffice-writer-nogui)
command -v pdfattach >/dev/null || need+=(poppler-utils)
command -v zip >/dev/null || need+=(zip)
command -v qpdf >/dev/null || need+=(qpdf)
command -v xmllint >/dev/null || need+=(libxml2-utils)
if [ ${#need[@]} -gt 0 ]; then ../scripts/install-deps.sh "${need[@]}"; fi

mkdir -p "$OUT"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A text PDF of the Markdown report with the CDA document attached as "cda.xml", the name the
# electronic health record uses.
cdapdf() {  # source-base output.pdf
  xmllint --noout "$SRC/$1.cda.xml"
  pandoc -s "$SRC/$1.md" -o "$tmp/doc.odt"
  soffice --headless --convert-to pdf --outdir "$tmp" "$tmp/doc.odt" >/dev/null 2>&1
  cp "$SRC/$1.cda.xml" "$tmp/cda.xml"
  rm -f "$2"
  pdfattach "$tmp/doc.pdf" "$tmp/cda.xml" "$2"
  rm -f "$tmp/doc.pdf" "$tmp/doc.odt" "$tmp/cda.xml"
}

# The report's attachment compressed (Flate), as the regional systems store it; the package's
# PDF below keeps it as plain XML. The reader handles both.
cdapdf 07_referto_laboratorio_fse "$tmp/plain.pdf"
qpdf --compress-streams=y --object-streams=disable "$tmp/plain.pdf" "$OUT/VRDNNA50C52F205O_referto_laboratorio_fse_2025-09-15.pdf"

# FSE 2.0 package: the manifest at the root, the page's text and the PDF with its CDA document.
pkg="$tmp/pkg"
mkdir -p "$pkg/pages"
cdapdf 08_pacchetto_fse_laboratorio "$pkg/referto_laboratorio.pdf"
pdftotext -layout "$pkg/referto_laboratorio.pdf" "$pkg/pages/page_1.txt"
cat > "$pkg/manifest.json" <<'JSON'
{
  "num_pages": 1,
  "pages": [
    {
      "page_number": 1,
      "has_visual_content": false,
      "page_uuid": "6f1c2a9e-4b7d-4e55-9c1a-2d3e4f5a6b7c",
      "text": {"path": "pages/page_1.txt"}
    }
  ]
}
JSON
# The scan reads packages by content, not by extension: the package is saved under the
# ".pdf" name it is downloaded with.
zipfile="$(pwd)/$OUT/fse_referto_laboratorio_2025-12-01.pdf"
rm -f "$zipfile"
(cd "$pkg" && zip -q -X "$zipfile" manifest.json pages/page_1.txt referto_laboratorio.pdf)
