#!/usr/bin/env bash
# Loopback download throughput of the installer's socket transport (the Windows test
# program netget.exe under Wine) against curl, fetching the same 256 MB file from nginx,
# directly and through tinyproxy with Basic authentication. Each figure is the best of
# RUNS transfers; times are those of the transfer itself (netget's own count from the
# request to the file in place, curl's time_total), so Wine's start-up is left out. The
# socket transport is told the expected size, as the installer's own fetches are (a body of
# unknown size is refused beyond NetMaxUnsizedFile, 16 MiB).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
NETGET=$BUILD_DIR/win32/bin/netget.exe
# BENCH_QUICK=1: a small file, one transfer each.
if [ -n "${BENCH_QUICK:-}" ]; then RUNS=${RUNS:-1}; SIZE_MB=${SIZE_MB:-2}; fi
RUNS=${RUNS:-3}
SIZE_MB=${SIZE_MB:-256}
export WINEPREFIX=${WINEPREFIX:-$BUILD_DIR/win32/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
[ -x "$NETGET" ] || { echo "download_bench: $NETGET is missing (make all)"; exit 1; }

WORK=$(mktemp -d /tmp/download-bench.XXXXXX)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "download_bench: nothing listens on $1"; exit 1
}

PEERS=$ROOT/tests/e2e/peers
USER_NAME=$(id -un); GROUP_NAME=$(id -gn)
mkdir -p "$WORK/www" "$WORK/tmp" "$WORK/nginx/tmp" "$WORK/tinyproxy" "$WORK/out"
head -c $((SIZE_MB * 1024 * 1024)) /dev/urandom > "$WORK/www/big.bin"
printf '1767225600\n' > "$WORK/www/big.bin.stamp"

NPORT=$(free_port)
sed -e "s#@PORT@#$NPORT#; s#@ROOT@#$WORK/www#; s#@USER@#$USER_NAME#" "$PEERS/nginx.conf" > "$WORK/nginx/nginx.conf"
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" > "$WORK/nginx/out.log" 2>&1 &
PIDS+=($!)
PPORT=$(free_port)
sed -e "s#@PORT@#$PPORT#; s#@DIR@#$WORK/tinyproxy#g; s#@USER@#$USER_NAME#; s#@GROUP@#$GROUP_NAME#;
        s#@AUTHUSER@#bench#; s#@AUTHPASS@#bench-pw#" "$PEERS/tinyproxy.conf" > "$WORK/tinyproxy/tinyproxy.conf"
tinyproxy -d -c "$WORK/tinyproxy/tinyproxy.conf" > "$WORK/tinyproxy/out.log" 2>&1 &
PIDS+=($!)
wait_port "$NPORT"
wait_port "$PPORT"
URL=http://127.0.0.1:$NPORT/big.bin
# The installer's run asks for a stamp before any package, and its client keeps what the
# proxy demanded (Basic) for the run's later requests: the socket transport fetches the
# stamp first, outside the timed transfer, so that the figure is that of a package fetch.
# (curl sends its Basic credentials with the first request unasked.)
FIRST=$URL.stamp
WTMP="Z:${WORK//\//\\}\\tmp"
WOUT="Z:${WORK//\//\\}\\out\\socket.bin"

# One transfer each; prints its time in milliseconds.
one_socket() {
  local out ms
  out=$(wine "$NETGET" /temp "$WTMP" /target "$WOUT" /first "$FIRST" /url "$URL" /size "$((SIZE_MB * 1024 * 1024))" "$@")
  echo "$out" | grep -q 'result=0x00000000' || { echo "download_bench: netget failed: $out" >&2; exit 1; }
  cmp -s "$WORK/out/socket.bin" "$WORK/www/big.bin" || { echo "download_bench: socket copy differs" >&2; exit 1; }
  ms=$(echo "$out" | sed -n 's/^files=.* ms=\([0-9]*\).*/\1/p')
  rm -f "$WORK/out/socket.bin"
  echo "$ms"
}
one_curl() {
  local ms
  ms=$(curl -sS -o "$WORK/out/curl.bin" -w '%{time_total}' "$@" "$URL" | awk '{printf "%d", $1 * 1000}')
  cmp -s "$WORK/out/curl.bin" "$WORK/www/big.bin" || { echo "download_bench: curl copy differs" >&2; exit 1; }
  rm -f "$WORK/out/curl.bin"
  echo "$ms"
}
# The best times of RUNS rounds, each a socket transfer followed at once by curl's, so
# that a busy moment of the shared machine falls on both sides alike rather than on all
# the runs of one. Sets BEST_SOCKET and BEST_CURL; the arguments are netget's, "--" and
# curl's.
best_pair() {
  local sargs=() cargs=() seen=""
  for a in "$@"; do
    if [ "$a" = "--" ] && [ -z "$seen" ]; then seen=1; continue; fi
    if [ -z "$seen" ]; then sargs+=("$a"); else cargs+=("$a"); fi
  done
  BEST_SOCKET=""; BEST_CURL=""
  for _ in $(seq "$RUNS"); do
    local s c
    s=$(one_socket "${sargs[@]}")
    c=$(one_curl "${cargs[@]}")
    if [ -z "$BEST_SOCKET" ] || [ "$s" -lt "$BEST_SOCKET" ]; then BEST_SOCKET=$s; fi
    if [ -z "$BEST_CURL" ] || [ "$c" -lt "$BEST_CURL" ]; then BEST_CURL=$c; fi
  done
}

wine "$NETGET" > /dev/null 2>&1 || true  # starts the Wine server once, outside the figures
best_pair /proxy 0 --
SOCK_DIRECT=$BEST_SOCKET; CURL_DIRECT=$BEST_CURL
best_pair /proxy 2 /host 127.0.0.1 /port "$PPORT" /user bench /password bench-pw -- -x "http://bench:bench-pw@127.0.0.1:$PPORT"
SOCK_PROXY=$BEST_SOCKET; CURL_PROXY=$BEST_CURL

# A package fetch cut at 90 %: the fault server sends 90 % of the body and closes, then
# answers the next request's Range with the rest; the figure is what the installer's client
# fetched after the cut (its count of the continued transfer) over the package's size.
RESUME_SIZE=$((4 * 1024 * 1024))
mkdir -p "$WORK/fault"
python3 "$PEERS/fault_server.py" --dir "$WORK/fault" > "$WORK/fault/out.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do grep -q '^port ' "$WORK/fault/out.log" 2>/dev/null && break; sleep 0.1; done
FPORT=$(sed -n 's/^port //p' "$WORK/fault/out.log")
[ -n "$FPORT" ] || { echo "download_bench: the fault server did not start"; exit 1; }
WPART="Z:${WORK//\//\\}\\out\\package.vpu.part"
out=$(wine "$NETGET" /temp "$WTMP" /proxy 0 /nopause /rest /size "$RESUME_SIZE" \
  /url "http://127.0.0.1:$FPORT/cut90/bench/$RESUME_SIZE" /target "$WPART")
echo "$out" | grep -q 'result=0x00000000' || { echo "download_bench: the continued fetch failed: $out"; exit 1; }
grep -q '"range": ' "$WORK/fault/requests.jsonl" || { echo "download_bench: no request asked for the rest"; exit 1; }
RESUMED=$(echo "$out" | sed -n 's/^files=.* bytes=\([0-9]*\) .*/\1/p')

rate() { awk -v mb="$SIZE_MB" -v ms="$1" 'BEGIN { printf "%.0f", (ms > 0 ? mb * 1000 / ms : 0) }'; }
ratio() { awk -v s="$1" -v c="$2" 'BEGIN { printf "%.2f", (s > 0 ? c / s : 0) }'; }
echo "file: $SIZE_MB MB over 127.0.0.1, best of $RUNS"
printf "direct    socket %6d ms (%s MB/s)   curl %6d ms (%s MB/s)\n" "$SOCK_DIRECT" "$(rate "$SOCK_DIRECT")" \
  "$CURL_DIRECT" "$(rate "$CURL_DIRECT")"
printf "tinyproxy socket %6d ms (%s MB/s)   curl %6d ms (%s MB/s)\n" "$SOCK_PROXY" "$(rate "$SOCK_PROXY")" \
  "$CURL_PROXY" "$(rate "$CURL_PROXY")"
echo "download direct socket/curl = $(ratio "$SOCK_DIRECT" "$CURL_DIRECT")"
echo "download via proxy socket/curl = $(ratio "$SOCK_PROXY" "$CURL_PROXY")"
echo "package of $RESUME_SIZE bytes cut at 90 %: $RESUMED bytes fetched after the cut"
awk -v r="$RESUMED" -v n="$RESUME_SIZE" 'BEGIN { printf "resume bytes fetched after a cut at 90%% / package = %.2f\n", r / n }'
