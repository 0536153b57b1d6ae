#!/usr/bin/env bash
# Draws web/omino.png, the page's 512 x 512 circular brand mark (a small figure on the brand
# colour), with ImageMagick. The output carries no time stamps, so redrawing gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v convert >/dev/null || ./scripts/install-deps.sh imagemagick
convert -size 512x512 xc:none \
  -fill '#4B6E82' -draw 'circle 256,256 256,4' \
  -fill '#5f8599' -draw 'circle 256,256 256,40' \
  -fill '#ffffff' -draw 'circle 256,150 256,100' \
  -stroke '#ffffff' -strokewidth 46 -fill none \
  -draw 'line 256,230 256,330' \
  -draw 'line 176,214 256,250' -draw 'line 336,214 256,250' \
  -draw 'line 256,330 200,420' -draw 'line 256,330 312,420' \
  -stroke none -fill '#ffffff' \
  -draw 'circle 176,214 176,191' -draw 'circle 336,214 336,191' \
  -draw 'circle 200,420 200,397' -draw 'circle 312,420 312,397' \
  -draw 'circle 256,230 256,207' -draw 'circle 256,330 256,307' \
  -fill '#ff9f0a' -draw 'circle 300,268 300,254' \
  -depth 8 -strip -define png:exclude-chunks=date,time \
  web/omino.png
