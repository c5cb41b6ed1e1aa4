#!/bin/sh
# Redraws the client's images from mark.svg.in (needs python3-fonttools, python3-brotli,
# librsvg2-bin and imagemagick). The results are committed; the build does not run this.
set -e
cd "$(dirname "$0")"
img=../public/img
/usr/bin/python3 wordmark.py
# The small mark: the app mark without the baseline stroke, for places that show it tiny.
sed 's|<path d="M13 53h38"[^>]*/>||' mark.svg.in | { printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="32" height="32">'; tr -d '\n'; echo '</svg>'; } > $img/mark.svg
png() { convert -background none -density "$3" "$1" -resize "$2x$2" "PNG32:$4"; }
png $img/budget-icon.svg 192 600 $img/icon-192.png
png $img/budget-icon.svg 512 1500 $img/icon-512.png
# Home-screen icons are square tiles: the mark's blue fills the whole square.
convert -size 180x180 xc:'#266BD9' \( -background none -density 500 $img/mark.svg -resize 150x150 \) -gravity center -composite PNG32:$img/apple-touch-icon.png
convert -size 512x512 xc:'#266BD9' \( -background none -density 1000 $img/mark.svg -resize 320x320 \) -gravity center -composite PNG32:$img/maskable-512.png
for s in 16 32 48 64; do png $img/budget-icon.svg $s 300 /tmp/ostrel-fav-$s.png; done
convert /tmp/ostrel-fav-16.png /tmp/ostrel-fav-32.png /tmp/ostrel-fav-48.png /tmp/ostrel-fav-64.png $img/favicon.ico
rm -f /tmp/ostrel-fav-*.png
