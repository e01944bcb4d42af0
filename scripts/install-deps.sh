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

# Another install (an unattended upgrade, a second build) may hold the package manager's
# locks. Wait for it, up to LOCK_WAIT_SECONDS, instead of failing at once; then say so.
LOCK_WAIT_SECONDS=${LOCK_WAIT_SECONDS:-600}
LOCK_POLL_SECONDS=${LOCK_POLL_SECONDS:-5}
with_lock_wait() {
  local start=$SECONDS err rc
  err=$(mktemp)
  while :; do
    rc=0
    # Its errors are kept whole before they are read: a copy made beside them (a tee) may not
    # have been written yet when the check below reads it.
    "$@" 2>"$err" || rc=$?
    cat "$err" >&2
    [ $rc -eq 0 ] && { rm -f "$err"; return 0; }
    if ! grep -qiE 'could not get lock|unable to (acquire|lock)|is another process using it' "$err"; then
      rm -f "$err"; return $rc
    fi
    if [ $((SECONDS - start)) -ge "$LOCK_WAIT_SECONDS" ]; then
      rm -f "$err"
      echo "install-deps: the package manager is still locked by another process after ${LOCK_WAIT_SECONDS} s;" \
           "run 'make deps' again once that install has finished (or set LOCK_WAIT_SECONDS)" >&2
      return 1
    fi
    echo "install-deps: the package manager is locked by another process; waiting" >&2
    sleep "$LOCK_POLL_SECONDS"
  done
}

with_lock_wait $SUDO dpkg --add-architecture i386
with_lock_wait $SUDO apt-get update -q
with_lock_wait $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
# The distribution's packages start their daemons; the tests start their own on loopback.
for svc in nginx tinyproxy danted; do
  $SUDO service "$svc" stop >/dev/null 2>&1 || true
done
