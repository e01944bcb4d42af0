#!/usr/bin/env bash
# What a user downloads: the web and offline setups of a release, and the bytes a fresh
# quiet installation through the web setup fetches from nginx.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-$PWD/build} /usr/bin/python3 bench/setup_size.py
