#!/usr/bin/env bash
# Quiet install and uninstall of the offline setup beside an NSIS installer and an MSI of
# the same files, each on a fresh copy of the clean 32-bit prefix; and the setup sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-$PWD/build} /usr/bin/python3 bench/peer_installers.py
