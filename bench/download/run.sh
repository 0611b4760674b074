#!/usr/bin/env bash
# Download suite: a 1 GiB file on loopback, fetched by Download and by curl in
# the same run; resuming its second half against fetching that half fresh;
# the peak memory of the program running Download.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake --build "$BUILD_DIR" --target download_bench_server download_bench_client >/dev/null
BIN="$BUILD_DIR/bench/download"
ROUNDS=${ROUNDS:-3}
SIZE=$((1024 * 1024 * 1024))
HALF=$((SIZE / 2))

WORK=$(mktemp -d /tmp/wendlow-bench.XXXXXX)
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

head -c "$SIZE" /dev/urandom > "$WORK/big.bin"
"$BIN/download_bench_server" "$WORK/big.bin" > "$WORK/port" &
SERVER_PID=$!
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.1; done
PORT=$(cat "$WORK/port")
BASE="http://127.0.0.1:$PORT"

best() { sort -g | head -1; }
ours() { # URL TARGET [resume] -> seconds
  local out
  sync
  out=$("$BIN/download_bench_client" "$@")
  echo "$out" >> "$WORK/client.log"
  echo "${out%% *}"
}

: > "$WORK/curl.t"; : > "$WORK/ours.t"; : > "$WORK/fresh.t"; : > "$WORK/resume.t"
for round in $(seq "$ROUNDS"); do
  # Whole file: curl, then ours, alternating so both see the same machine load.
  rm -f "$WORK/c.bin"
  sync
  curl -s -o "$WORK/c.bin" -w '%{time_total}\n' "$BASE/big" >> "$WORK/curl.t"
  rm -f "$WORK/c.bin"
  rm -f "$WORK/w.bin"
  ours "$BASE/big" "$WORK/w.bin" >> "$WORK/ours.t"
  if [ "$round" = 1 ]; then cmp -s "$WORK/w.bin" "$WORK/big.bin" || { echo "download: Download gave different bytes"; echo "download: FAIL"; exit 1; }; fi
  rm -f "$WORK/w.bin"

  # The second half fresh, as a file of its own.
  rm -f "$WORK/h.bin"
  ours "$BASE/half" "$WORK/h.bin" >> "$WORK/fresh.t"
  rm -f "$WORK/h.bin"

  # The same half by resuming: the first half is already there with its information file.
  rm -f "$WORK/r.bin"
  head -c "$HALF" "$WORK/big.bin" > "$WORK/r.bin.tmp"
  printf '[server]\nContentLen=%s\nLastModified=1899-12-30 00:00:00\n' "$SIZE" > "$WORK/r.bin.sdc"
  ours "$BASE/big" "$WORK/r.bin" resume >> "$WORK/resume.t"
  if [ "$round" = 1 ]; then cmp -s "$WORK/r.bin" "$WORK/big.bin" || { echo "download: resumed file differs"; echo "download: FAIL"; exit 1; }; fi
  rm -f "$WORK/r.bin" "$WORK/r.bin.tmp" "$WORK/r.bin.sdc"
done

CURL_S=$(best < "$WORK/curl.t")
OURS_S=$(best < "$WORK/ours.t")
FRESH_S=$(best < "$WORK/fresh.t")
RESUME_S=$(best < "$WORK/resume.t")
PEAK_KIB=$(awk '{ if ($3 > m) m = $3 } END { print m }' "$WORK/client.log")

python3 - "$CURL_S" "$OURS_S" "$FRESH_S" "$RESUME_S" "$PEAK_KIB" "$SIZE" <<'PY'
import sys
curl, ours, fresh, resume, peak_kib, size = map(float, sys.argv[1:])
mib = size / 1048576
throughput = curl / ours            # ours / curl in bytes per second
resume_ratio = resume / fresh
peak_mib = peak_kib / 1024
print(f"# curl {mib / curl:.0f} MiB/s, Download {mib / ours:.0f} MiB/s; half fresh {fresh:.3f} s, resumed {resume:.3f} s")
ok = True
def figure(name, value, op, limit):
    global ok
    passed = {">=": value >= limit, "<=": value <= limit, "<": value < limit}[op]
    ok = ok and passed
    print(f"download.{name}: {value:.3f} (target {op} {limit})")
figure("throughput_vs_curl", throughput, ">=", 0.9)
figure("resume_vs_fresh_half", resume_ratio, "<=", 1.1)
figure("peak_memory_mib", peak_mib, "<", 64)
print("download: PASS" if ok else "download: FAIL")
PY
