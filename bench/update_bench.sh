#!/usr/bin/env bash
# Requests and bytes of an update run against a server that has nothing new.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-$PWD/build} /usr/bin/python3 bench/noop_update.py
