#!/usr/bin/env bash
# Renders the program's icon, packaging/icons/lumenor.svg, into the PNG sizes of the hicolor
# theme that `cmake --install` puts in place. Run it after changing the SVG and commit the
# PNGs with it, so that building needs no SVG renderer.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
icons=$here/packaging/icons
sizes=(16 22 24 32 48 64 128 256)

if ! command -v rsvg-convert >/dev/null; then
    echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2
    exit 1
fi
for size in "${sizes[@]}"; do
    rsvg-convert --width "$size" --height "$size" --output "$icons/lumenor-$size.png" "$icons/lumenor.svg"
done
echo "Rendered ${sizes[*]} px into $icons"
