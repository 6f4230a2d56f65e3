#!/bin/sh
# Renders the PNG sizes of the hand-drawn icons in scalable/ into the hicolor
# layout beside it (NxN/apps, NxN/mimetypes). Run after editing an SVG and
# commit the PNGs; the build only copies them.
set -eu
cd "$(dirname "$0")"
for svg in scalable/apps/*.svg; do
  for size in 16 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}/apps"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${size}x${size}/apps/$(basename "$svg" .svg).png"
  done
done
for svg in scalable/mimetypes/*.svg; do
  for size in 16 32 48 64; do
    mkdir -p "${size}x${size}/mimetypes"
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${size}x${size}/mimetypes/$(basename "$svg" .svg).png"
  done
done
