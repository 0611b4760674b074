#!/usr/bin/env bash
# SyncNotice of 10,000 new notices from taxsim, reached through a host name
# (the machine's own name when it resolves to 127.0.0.1, where taxsim
# listens; else "localhost"), against the raw sqlite3 insert of the same rows
# (the data-access baseline), in the same run; a second run inside the
# throttle minute; a child killed in the middle of a sync transaction.
# Rounds are interleaved and alternate which side goes first; the figure is
# the median of the per-round ratios, with their spread.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-bench}
N=10000
cmake --build "$BUILD_DIR" --target bench_sync taxsim >/dev/null
BIN="$BUILD_DIR/bench/bench_sync"
export OVRA_ROOT="$BUILD_DIR/dist"
export QT_QPA_PLATFORM=offscreen
WORK=$(mktemp -d)
SIM_PID=
cleanup() { [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

# One taxpayer with N notices never stored before and 2,000 tax items.
python3 - "$WORK/world.json" "$N" <<'PY'
import datetime, json, sys
n = int(sys.argv[2])
base = datetime.datetime(2020, 1, 1)
fmt = "%Y-%m-%d %H:%M:%S"
notices = [{"tzid": f"TZ{i:08d}", "tzzy": f"关于做好{2000 + i % 25}年度企业所得税汇算清缴工作的通知",
            "cjsj": (base + datetime.timedelta(seconds=i * 613)).strftime(fmt) + ".0", "tzfl": "01",
            "blqx1": str(i % 30), "blsj": (base + datetime.timedelta(seconds=i * 613 + 3 * 86400)).strftime(fmt)}
           for i in range(n)]
items = [{"rdpzuuid": f"RD{i:06d}", "zfsbz": "0", "zsxmDm": "10101", "zspmDm": "101014001",
          "rdyxqq": "2019-01-01 00:00:00", "rdyxqz": "9999-12-31 00:00:00", "yxbz": "Y"} for i in range(2000)]
world = {"taxpayers": [{"djxh": "10114403000100012345", "nsrsbh": "91440300MA5F8Q1K2X", "nsrmc": "云帆数码科技有限公司",
                        "notices": notices, "taxItems": items}]}
json.dump(world, open(sys.argv[1], "w"), ensure_ascii=False)
PY

. bench/taxsim.sh
start_taxsim sync "$BUILD_DIR/dist/taxsim" --seed "$WORK/world.json" || { echo "sync: FAIL"; exit 1; }

ROUNDS=${ROUNDS:-11}
[ "$ROUNDS" -ge 7 ] || ROUNDS=7
RAW=(); SYNC=()
for r in $(seq $ROUNDS); do
  if [ $((r % 2)) = 1 ]; then
    RAW+=("$("$BIN" raw "$WORK/raw$r" "$N")")
    SYNC+=("$("$BIN" sync "$URL" "$WORK/sync$r")")
  else
    SYNC+=("$("$BIN" sync "$URL" "$WORK/sync$r")")
    RAW+=("$("$BIN" raw "$WORK/raw$r" "$N")")
  fi
  rm -rf "$WORK/raw$r" "$WORK/sync$r"
done
KILL=$("$BIN" kill "$URL" "$WORK/kill")

python3 - "$N" "$KILL" "$ROUNDS" "${RAW[@]}" "${SYNC[@]}" <<'PY'
import statistics, sys
n, kill, rounds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
raw = [float(x) for x in sys.argv[4:4 + rounds]]
sync = [x.split() for x in sys.argv[4 + rounds:4 + 2 * rounds]]
raw_ms = statistics.median(raw)
sync_all = [float(s[0]) for s in sync]
sync_ms = statistics.median(sync_all)
rows = min(int(s[1]) for s in sync)
second = max(int(s[2]) for s in sync)
rss_mb = max(int(s[3]) for s in sync) / 1024
ratios = [s / r for s, r in zip(sync_all, raw)]
ratio = statistics.median(ratios)
print("# rounds (ours/raw ms): " + " ".join(f"{s:.0f}/{r:.0f}" for s, r in zip(sync_all, raw)))
ok = True
def check(name, value, op, limit, fmt="{:.2f}"):
    global ok
    good = {"<=": value <= limit, "==": value == limit}[op]
    ok = ok and good
    print(f"sync.{name}: {fmt.format(value)} (target {op} {limit})")
print(f"sync.raw_insert_ms: {raw_ms:.1f} (baseline, {n} rows; {min(raw):.1f}-{max(raw):.1f}, median of {rounds})")
print(f"sync.sync_notice_ms: {sync_ms:.1f} (ours, {n} new notices from taxsim; "
      f"{min(sync_all):.1f}-{max(sync_all):.1f}, median of {rounds})")
print(f"sync.sync_notice_peak_rss_mb: {rss_mb:.1f} (whole process)")
print(f"# per-round ratios {min(ratios):.2f}..{max(ratios):.2f}; ratio of the medians {sync_ms / raw_ms:.2f}")
check("sync_notice_ratio", ratio, "<=", 2.0)
check("rows_stored", rows, "==", n, "{}")
check("second_run_requests", second, "==", 0, "{}")
check("sigkill_previous_rows_intact", 1 if kill == "ok" else 0, "==", 1, "{}")
if kill != "ok":
    print(f"sync.sigkill: {kill}")
print("sync: PASS" if ok else "sync: FAIL")
PY
