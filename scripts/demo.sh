#!/usr/bin/env bash
# Runs the installer under Wine in a fresh copy of the clean prefix and shows its log and result.
set -euo pipefail
BUILD_DIR=${BUILD_DIR:-$(pwd)/build}
/usr/bin/python3 "$(dirname "$0")/demo.py"
# Then a signing key retired through the roots of trust.
exec /usr/bin/python3 "$(dirname "$0")/demo_key_rotation.py"
