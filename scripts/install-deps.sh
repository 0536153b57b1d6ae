#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, or, given package
# names, those packages (the demonstration and fuzzing scripts ask for their own tools).
# Idempotent: packages already present are not touched; apt runs only when something is missing.
set -euo pipefail

BUILD_PKGS=(
  build-essential cmake ninja-build ccache pkg-config git lld
  libre2-dev nlohmann-json3-dev libxml2-dev libzip-dev zlib1g-dev libssl-dev libicu-dev
  libfmt-dev libspdlog-dev libcpp-httplib-dev libkainjow-mustache-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  poppler-utils tesseract-ocr tesseract-ocr-ita
  xvfb xauth xdotool imagemagick
  nodejs chromium
)
# Debian's npm only where no npm came with the installed node (some node packages ship their own,
# and Debian's would replace that node).
command -v npm >/dev/null || BUILD_PKGS+=(npm)
if [ $# -gt 0 ]; then PKGS=("$@"); else PKGS=("${BUILD_PKGS[@]}"); fi

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
