#!/usr/bin/env bash
# Renders the program icon's PNG sizes from orbtallixconfig.svg (needs
# rsvg-convert, Debian package librsvg2-bin). The PNGs are kept in the
# repository, so building needs neither.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" orbtallixconfig.svg -o "orbtallixconfig-$size.png"
done
