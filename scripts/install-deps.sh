#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs everything Wordmere needs to build, run and test on Debian 12.
# Safe to run repeatedly: it only asks apt for packages that are missing.
#   --fuzz   also clang and libFuzzer, for the fuzz build (make fuzz)
set -euo pipefail

BUILD_PKGS=(cmake ninja-build pkg-config g++ make
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-multimedia-dev qt6-svg-dev libqt6dbus6
  libqt6sql6-sqlite libqt6svg6 qt6-qpa-plugins
  libboost1.81-dev libboost-json1.81-dev libgumbo-dev libicu-dev libzip-dev zipcmp zipmerge ziptool
  woff2
  libcpp-httplib-dev libssl-dev libsodium-dev libcurl4-openssl-dev libqt6sql6-psql)
# The exchange server's dictionary reads these FreeDict files directly.
DICT_PKGS=(dict-freedict-eng-rus dict-freedict-eng-deu dict-freedict-eng-fra dict-freedict-eng-spa)
RUNTIME_PKGS=(gstreamer1.0-plugins-good gstreamer1.0-plugins-base espeak-ng
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk)
TEST_PKGS=(xvfb xauth xdotool imagemagick sox openssl postgresql python3-aiosmtpd nginx)
# The Debian package: built by cpack (dpkg-shlibdeps works out its dependencies),
# its desktop entry and AppStream metadata checked by their validators.
PACKAGE_PKGS=(dpkg-dev desktop-file-utils appstream)
FUZZ_PKGS=()
[[ ${1:-} == --fuzz ]] && FUZZ_PKGS=(clang libclang-rt-14-dev)

missing=()
for p in "${BUILD_PKGS[@]}" "${RUNTIME_PKGS[@]}" "${DICT_PKGS[@]}" "${TEST_PKGS[@]}" "${PACKAGE_PKGS[@]}" ${FUZZ_PKGS[@]+"${FUZZ_PKGS[@]}"}; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The icon fonts come from the npm registry: any node with npm will do, and
# Debian's npm is only wanted where no npm exists yet (it conflicts with other
# node builds).
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Run as root (or: sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
