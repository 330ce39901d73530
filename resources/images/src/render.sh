#!/bin/sh
# Re-renders the PNG pictures in resources/images/ from the SVG sources in this folder.
# Needs rsvg-convert (librsvg2-bin); optipng is used, when installed, to shrink the results.
# Run from anywhere:  sh resources/images/src/render.sh
set -eu

src=$(cd "$(dirname "$0")" && pwd)
out=$(dirname "$src")

command -v rsvg-convert >/dev/null 2>&1 || {
    echo "render.sh: rsvg-convert not found (apt-get install librsvg2-bin)" >&2
    exit 1
}

# render NAME WIDTH HEIGHT [OUTPUT]
render() {
    target=${4:-$1.png}
    rsvg-convert --width "$2" --height "$3" --format png --output "$out/$target" "$src/$1.svg"
    echo "  $target (${2}x${3})"
}

echo "Rendering into $out"
render 777-22-B     22  22
render 777-22-B     44  44  777-22-B@2x.png
render 777-22-W     22  22
render 777-22-W     44  44  777-22-W@2x.png
render 10           32  32
render 001          64  64
render 002          64  64
render tip0        480 270
render tip1        480 200
render vellicue-pro 256 256

# The resource file also carries the scalable application icon.
cp "$src/vellicue-pro.svg" "$out/vellicue-pro.svg"

if command -v optipng >/dev/null 2>&1; then
    optipng -quiet -o5 -strip all \
        "$out"/777-22-B.png "$out"/777-22-B@2x.png \
        "$out"/777-22-W.png "$out"/777-22-W@2x.png \
        "$out"/10.png "$out"/001.png "$out"/002.png \
        "$out"/tip0.png "$out"/tip1.png "$out"/vellicue-pro.png
else
    echo "render.sh: optipng not found, PNGs left unoptimised" >&2
fi
echo "Done."
