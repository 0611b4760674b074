#!/usr/bin/env bash
# Download suite. One file on loopback, reached through a host name (the
# machine's own name when it resolves to loopback, so that the client takes
# the path of a name it does not know to be local; else "localhost"):
#  - throughput: the whole file by Download against the same by curl;
#  - resume: its second half resumed (first half and information file already
#    there) against that half fetched fresh as a file of its own;
#  - the peak memory of the program running Download.
# Rounds are interleaved and alternate which side goes first; a figure is the
# median of the per-round ratios, and every round is printed. Targets are
# written to a tmpfs (/dev/shm) so that the disk does not decide the figures;
# a shorter series writing to the real disk is reported alongside, without a
# target.
set -euo pipefail
# Where allowed, the server and both clients run above the machine's other
# work, all alike, so that a busy machine disturbs the comparison less.
if [ -z "${DOWNLOAD_BENCH_PRIORITY:-}" ] && nice -n -10 true 2>/dev/null; then
  export DOWNLOAD_BENCH_PRIORITY="raised priority"
  exec nice -n -10 bash "$0" "$@"
fi
PRIORITY=${DOWNLOAD_BENCH_PRIORITY:-}
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake --build "$BUILD_DIR" --target download_bench_server download_bench_client >/dev/null
BIN="$BUILD_DIR/bench/download"
ROUNDS=${ROUNDS:-15}
[ "$ROUNDS" -ge 7 ] || ROUNDS=7
DISK_ROUNDS=${DISK_ROUNDS:-1}
SIZE_MIB=${SIZE_MIB:-384}
SIZE=$((SIZE_MIB * 1024 * 1024))
HALF=$((SIZE / 2))
HOST=$(hostname 2>/dev/null || true)
case "$(getent ahostsv4 "$HOST" 2>/dev/null | awk 'NR==1{print $1}')" in
  127.*) ;;
  *) HOST=localhost ;;
esac
# What the server sends as Last-Modified, as the information file stores it.
STORED_DATE="2026-12-08 06:30:15"

SHM=$(mktemp -d /dev/shm/wendlow-bench.XXXXXX)
DISK=$(mktemp -d "$PWD/$BUILD_DIR/wendlow-bench.XXXXXX")
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$SHM" "$DISK"
}
trap 'rc=$?; cleanup; [ "$rc" = 0 ] || echo "download: FAIL"' EXIT

head -c "$SIZE" /dev/urandom > "$SHM/big.bin"
"$BIN/download_bench_server" "$SHM/big.bin" > "$SHM/port" &
SERVER_PID=$!
for _ in $(seq 100); do [ -s "$SHM/port" ] && break; sleep 0.1; done
BASE="http://$HOST:$(cat "$SHM/port")"
: > "$SHM/client.log"

# Runs inside $(...): the reason goes to stderr, the FAIL line comes from the exit trap.
fail() { echo "download: $*" >&2; exit 1; }

# Each prints the seconds of one transfer into DIR.
run_curl() { # DIR
  local s
  sync
  s=$(curl -s -o "$1/c.bin" -w '%{time_total}' "$BASE/big") || fail "curl failed"
  rm -f "$1/c.bin"
  echo "$s"
}
run_ours() { # DIR
  local out
  sync
  out=$("$BIN/download_bench_client" "$BASE/big" "$1/w.bin") || fail "Download failed"
  echo "$out" >> "$SHM/client.log"
  [ -n "${CHECK:-}" ] && { cmp -s "$1/w.bin" "$SHM/big.bin" || fail "Download gave different bytes"; }
  rm -f "$1/w.bin"
  echo "${out%% *}"
}
# Both halves start from the same state: the resumed side needs its first
# half written just before, so the fresh side writes (and drops) a file of
# the same size too, and neither starts right after a quiet pause.
prepare_half() { # FILE
  head -c "$HALF" "$SHM/big.bin" > "$1"
}
run_fresh() { # DIR
  local out
  prepare_half "$1/pad.tmp"
  sync
  out=$("$BIN/download_bench_client" "$BASE/half" "$1/h.bin") || fail "Download of the half failed"
  echo "$out" >> "$SHM/client.log"
  rm -f "$1/h.bin" "$1/pad.tmp"
  echo "${out%% *}"
}
run_resume() { # DIR
  local out
  prepare_half "$1/r.bin.tmp"
  printf '[server]\nContentLen=%s\nLastModified=%s\n' "$SIZE" "$STORED_DATE" > "$1/r.bin.sdc"
  sync
  out=$("$BIN/download_bench_client" "$BASE/big" "$1/r.bin" resume) || fail "resumed Download failed"
  echo "$out" >> "$SHM/client.log"
  [ -n "${CHECK:-}" ] && { cmp -s "$1/r.bin" "$SHM/big.bin" || fail "resumed file differs"; }
  rm -f "$1/r.bin" "$1/r.bin.tmp" "$1/r.bin.sdc"
  echo "${out%% *}"
}

# tries A B DIR: runs A B B A A B (both sides alike early and late in the
# round) and prints "a1 a2 a3 b1 b2 b3".
tries() {
  local a1 a2 a3 b1 b2 b3
  a1=$("$1" "$3"); b1=$("$2" "$3"); b2=$("$2" "$3"); a2=$("$1" "$3"); a3=$("$1" "$3"); b3=$("$2" "$3")
  echo "$a1 $a2 $a3 $b1 $b2 $b3"
}

# series LABEL DIR ROUNDS: prints every try of each round and appends
# "curl ours fresh resume" to $SHM/LABEL.t, each the median of its three
# tries, so one try disturbed by the machine's other work does not decide
# the round. Odd rounds start with curl and the fresh half, even rounds
# with Download and the resumed half.
series() {
  local label=$1 dir=$2 rounds=$3 r t first c o f s
  : > "$SHM/$label.t"
  for r in $(seq "$rounds"); do
    CHECK=""
    [ "$r" = 1 ] && CHECK=1
    if [ $((r % 2)) = 1 ]; then
      first="curl, fresh first"
      c=$(tries run_curl run_ours "$dir")
      o=${c#* * * }; c=${c% * * *}
      f=$(tries run_fresh run_resume "$dir")
      s=${f#* * * }; f=${f% * * *}
    else
      first="Download, resumed first"
      o=$(tries run_ours run_curl "$dir")
      c=${o#* * * }; o=${o% * * *}
      s=$(tries run_resume run_fresh "$dir")
      f=${s#* * * }; s=${s% * * *}
    fi
    for t in $c $o $f $s; do
      [ -n "$t" ] || fail "a transfer of round $r failed"
    done
    [ "$(echo $c $o $f $s | wc -w)" = 12 ] || fail "a transfer of round $r failed"
    awk -v l="$label" -v r="$r" -v w="$first" -v c="$c" -v o="$o" -v f="$f" -v s="$s" -v out="$SHM/$label.t" '
      function mid(list,   a) { split(list, a, " "); return a[1] + a[2] + a[3] - min3(a) - max3(a) }
      function min3(a) { return a[1] < a[2] ? (a[1] < a[3] ? a[1] : a[3]) : (a[2] < a[3] ? a[2] : a[3]) }
      function max3(a) { return a[1] > a[2] ? (a[1] > a[3] ? a[1] : a[3]) : (a[2] > a[3] ? a[2] : a[3]) }
      function shown(list) { gsub(" ", "/", list); return list }
      BEGIN {
        bc = mid(c); bo = mid(o); bf = mid(f); bs = mid(s)
        printf "%s %s %s %s\n", bc, bo, bf, bs >> out
        printf "# %s round %d (%s): curl %s s, Download %s s -> %.3f; half fresh %s s, resumed %s s -> %.3f\n",
               l, r, w, shown(c), shown(o), bc / bo, shown(f), shown(s), bs / bf }'
  done
}

echo "# $SIZE_MIB MiB from $BASE${PRIORITY:+, $PRIORITY}; targets on tmpfs ($SHM), then on disk ($DISK)"
series tmpfs "$SHM" "$ROUNDS"
series disk "$DISK" "$DISK_ROUNDS"
PEAK_KIB=$(awk '{ if ($3 > m) m = $3 } END { print m }' "$SHM/client.log")

python3 - "$SHM/tmpfs.t" "$SHM/disk.t" "$PEAK_KIB" "$SIZE_MIB" <<'PY'
import statistics, sys
def load(path):
    rows = [list(map(float, line.split())) for line in open(path) if line.strip()]
    return rows
def summary(rows):
    thr = statistics.median(c / o for c, o, f, s in rows)
    res = statistics.median(s / f for c, o, f, s in rows)
    spread_thr = (min(c / o for c, o, f, s in rows), max(c / o for c, o, f, s in rows))
    spread_res = (min(s / f for c, o, f, s in rows), max(s / f for c, o, f, s in rows))
    return thr, res, spread_thr, spread_res
tmpfs, disk = load(sys.argv[1]), load(sys.argv[2])
peak_mib = float(sys.argv[3]) / 1024
mib = float(sys.argv[4])
thr, res, st, sr = summary(tmpfs)
print(f"# tmpfs medians: curl {mib / statistics.median(r[0] for r in tmpfs):.0f} MiB/s, "
      f"Download {mib / statistics.median(r[1] for r in tmpfs):.0f} MiB/s; "
      f"ratios throughput {st[0]:.3f}..{st[1]:.3f}, resume {sr[0]:.3f}..{sr[1]:.3f} over {len(tmpfs)} rounds")
if disk:
    dthr, dres, dst, dsr = summary(disk)
    print(f"# disk (reported, no target): throughput_vs_curl {dthr:.3f} ({dst[0]:.3f}..{dst[1]:.3f}), "
          f"resume_vs_fresh_half {dres:.3f} ({dsr[0]:.3f}..{dsr[1]:.3f}) over {len(disk)} rounds")
ok = True
def figure(name, value, op, limit):
    global ok
    passed = {">=": value >= limit, "<=": value <= limit, "<": value < limit}[op]
    ok = ok and passed
    print(f"download.{name}: {value:.3f} (target {op} {limit})")
figure("throughput_vs_curl", thr, ">=", 0.95)
figure("resume_vs_fresh_half", res, "<=", 1.05)
figure("peak_memory_mib", peak_mib, "<", 64)
print("download: PASS" if ok else "download: FAIL")
PY
