#!/bin/bash
# Runs the libFuzzer targets of build/fuzz for a while each, several at once, from the
# seeds in fuzz/corpus and those make_seeds writes, and prints one line per target: the
# seconds it ran, executions, coverage (edges and features) and findings.
# Settings: FUZZ_SECONDS (per target, 600), FUZZ_JOBS (targets at once, 4), BUILD_DIR;
# target names (e.g. push_request) as arguments, all targets without.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BUILD_DIR:-$here/build}/fuzz/fuzz
seconds=${FUZZ_SECONDS:-600}
jobs=${FUZZ_JOBS:-4}
work=$bin/../runs
mkdir -p "$work/seeds" "$work/corpus" "$work/findings" "$work/logs"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for t in "$bin"/*_fuzz; do names+=("$(basename "${t%_fuzz}")"); done
fi
for n in "${names[@]}"; do mkdir -p "$work/seeds/$n" "$work/corpus/$n" "$work/findings/$n"; done
"$bin/make_seeds" "$work/seeds" || exit 1

run_one() {
  n=$1
  dirs=("$work/corpus/$n" "$work/seeds/$n")
  [ -d "$here/fuzz/corpus/$n" ] && dirs+=("$here/fuzz/corpus/$n")
  start=$(date +%s)
  "$bin/${n}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/findings/$n/" "${dirs[@]}" >"$work/logs/$n.log" 2>&1
  echo $(( $(date +%s) - start )) >"$work/logs/$n.seconds"
  return 0
}
export -f run_one
export bin work here seconds
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

printf '%-22s %8s %14s %8s %9s %s\n' target seconds executions edges features findings
for n in "${names[@]}"; do
  log=$work/logs/$n.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ran=$(cat "$work/logs/$n.seconds" 2>/dev/null)
  found=$(ls "$work/findings/$n" | tr '\n' ' ')
  printf '%-22s %8s %14s %8s %9s %s\n' "$n" "${ran:-?}" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${found:-none}"
done
