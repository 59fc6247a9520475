#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from this build tree, unpacks it into a scratch
# root and checks what a person installing it gets: the three programs, the
# desktop entry, icon, AppStream metadata, manual pages, copyright and the
# server's systemd unit; the desktop entry and metadata pass their validators;
# the installed program starts and finds what it ships inside itself.
# Usage: check_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=${1:?source dir}
build=${2:?build dir}
work=$(mktemp -d "${TMPDIR:-/tmp}/wordmere-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop-file-validate "$src/packaging/linux/wordmere.desktop" || fail "desktop entry does not validate"
appstreamcli validate --no-net "$src/packaging/linux/app.wordmere.Wordmere.metainfo.xml" \
  || fail "AppStream metadata does not validate"

# gzip: this package is only unpacked again; make package uses xz.
(cd "$build" && cpack -G DEB -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1) \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$work/out" -maxdepth 1 -name 'wordmere_*.deb' | head -n1)
[ -n "$deb" ] || fail "no .deb under $work/out"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6multimedia6 libzip4 libsodium23 espeak-ng; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/wordmere usr/bin/wordmere-exchange usr/bin/wordmere-check \
         usr/share/applications/wordmere.desktop \
         usr/share/icons/hicolor/scalable/apps/wordmere.svg \
         usr/share/metainfo/app.wordmere.Wordmere.metainfo.xml \
         usr/share/man/man1/wordmere.1.gz usr/share/man/man1/wordmere-check.1.gz \
         usr/share/man/man1/wordmere-exchange.1.gz \
         usr/share/doc/wordmere/copyright usr/share/doc/wordmere/THIRD-PARTY-NOTICES.txt \
         usr/lib/systemd/system/wordmere-exchange.service; do
  [ -e "$root/$f" ] || fail "package lacks /$f"
done
# What the program loads only when it needs it (the first sound, the first
# package) must not be among the libraries it starts with.
startup_libs=$(ldd "$root/usr/bin/wordmere")
for lib in libQt6Multimedia libpulse libzip libcrypto; do
  if grep -q "$lib" <<<"$startup_libs"; then fail "wordmere starts with $lib loaded"; fi
done
# The sound module, loaded by the program on the first sound.
find "$root/usr/lib" -path '*/wordmere/wordmere-sound.so' | grep -q . || fail "package lacks the sound module"
grep -q '<screenshot' "$root/usr/share/metainfo/app.wordmere.Wordmere.metainfo.xml" || fail "metadata lists no screenshots"
zcat "$root/usr/share/man/man1/wordmere-exchange.1.gz" | grep -q '^\.SH OPTIONS' || fail "server manual page has no options"

# The installed programs, run from a folder far from the source tree, with a
# fresh home: nothing may come from the source or build folders.
home="$work/home"
mkdir -p "$home/tmp" "$home/run"
chmod 700 "$home/run"
cd "$work"
run() {
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp" \
    XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    QT_QPA_PLATFORM=offscreen QT_MEDIA_BACKEND=gstreamer WORDMERE_EXCHANGE_URL=http://127.0.0.1:9/ \
    LSAN_OPTIONS="${LSAN_OPTIONS:-}" ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$@"
}
out=$(run timeout 60 "$root/usr/bin/wordmere" --self-test 2>"$work/wordmere.err") \
  || { cat "$work/wordmere.err" >&2; fail "installed wordmere --self-test failed: $out"; }
grep -q '^self-test: ok: [1-9][0-9]* lessons in the built-in lesson set, icon fonts loaded, sound module loaded$' <<<"$out" \
  || fail "unexpected self-test report: $out"
run "$root/usr/bin/wordmere-check" --help >/dev/null || fail "installed wordmere-check --help failed"
run "$root/usr/bin/wordmere-exchange" --help >/dev/null || fail "installed wordmere-exchange --help failed"
echo "package ok: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB; $out"
