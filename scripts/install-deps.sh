#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, once.
# Skips everything when the packages are already there.
set -euo pipefail

PKGS=(
  cmake make g++ pkg-config
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev libgcrypt-mingw-w64-dev
  zlib1g-dev libgcrypt20-dev libssl-dev openssl
  clang libclang-rt-14-dev
  wine wine32:i386 wine64
  python3-pytest python3-pytest-xdist
  nginx-light tinyproxy dante-server
  xdelta3 bsdiff curl
  osslsigncode
  nsis wixl
  file strace
  xvfb xauth imagemagick
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  missing=("${PKGS[@]}")
else
  for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
fi
[ ${#missing[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO dpkg --add-architecture i386
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
# The distribution's packages start their daemons; the tests start their own on loopback.
for svc in nginx tinyproxy danted; do
  $SUDO service "$svc" stop >/dev/null 2>&1 || true
done
