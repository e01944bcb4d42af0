#!/usr/bin/env bash
# Runs every benchmark (bench/*_bench.sh) and prints its figures.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for b in bench/*_bench.sh; do
  [ -e "$b" ] || continue
  echo "== $(basename "$b" .sh)"
  bash "$b" || status=1
done
exit $status
