#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fetches the Material icon fonts (filled and outlined) from a pinned npm
# package and converts them from WOFF2 to TrueType for Qt, with the icons'
# names and code points ("codepoints": "name hex" a line, sorted), which both
# fonts share.
# Usage: fetch-icons.sh OUTPUT_DIR
set -euo pipefail
PKG="material-icons@1.13.14"
out=${1:?usage: fetch-icons.sh OUTPUT_DIR}
mkdir -p "$out"
if [ -s "$out/MaterialIcons-Regular.ttf" ] && [ -s "$out/MaterialIconsOutlined-Regular.ttf" ] && [ -s "$out/codepoints" ]; then
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
( cd "$work" && npm pack --silent "$PKG" >/dev/null )
tar -xzf "$work"/material-icons-*.tgz -C "$work"
for style in material-icons material-icons-outlined; do
  src="$work/package/iconfont/$style.woff2"
  [ -f "$src" ] || { echo "fetch-icons: $src not in $PKG" >&2; exit 1; }
  woff2_decompress "$src" >/dev/null
done
cp "$work/package/iconfont/material-icons.ttf" "$out/MaterialIcons-Regular.ttf"
cp "$work/package/iconfont/material-icons-outlined.ttf" "$out/MaterialIconsOutlined-Regular.ttf"
sed -nE 's/^ *"([a-z0-9_]+)": ([0-9a-f]+),?$/\1 \2/p' "$work/package/css/_codepoints.scss" \
  | LC_ALL=C sort -u >"$work/codepoints"
[ "$(wc -l <"$work/codepoints")" -gt 1000 ] || { echo "fetch-icons: no code points in $PKG" >&2; exit 1; }
mv "$work/codepoints" "$out/codepoints"
cp "$work/package/LICENSE" "$out/LICENSE" 2>/dev/null || true
echo "fetch-icons: icon fonts ready in $out"
