#!/usr/bin/env bash
# Start suite, against taxsim's demo world:
#  - the client (tamb) from its start to the e-tax home's first frame,
#    against a bare Qt program showing an empty page in a WebEngine view,
#    each a fresh process timed from its launch to the line it prints once
#    the frame has been produced; rounds interleaved, alternating who goes
#    first, after one warm-up of each that is not counted;
#  - switching taxpayer from the top bar's menu until the new home's first
#    frame, in the client's window (bench_start);
#  - the client's memory after the start and after opening every module of
#    the navigation once, printed without a target.
# A figure is the median of its rounds, with their spread; every round is
# printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-bench}
ROUNDS=${ROUNDS:-9}
[ "$ROUNDS" -ge 7 ] || ROUNDS=7
cmake --build "$BUILD_DIR" --target bench_start bench_start_bare tamb ovra_app taxsim dist_resources >/dev/null
DIST="$PWD/$BUILD_DIR/dist"
export OVRA_ROOT="$DIST"
export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"

WORK=$(mktemp -d)
SIM_PID=
cleanup() { [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null; rm -rf "$WORK"; }
trap 'rc=$?; cleanup; [ "$rc" = 0 ] || echo "start: FAIL"' EXIT

. bench/taxsim.sh
start_taxsim start "$DIST/taxsim" || exit 1

export OVRA_DATA_DIR="$WORK/data" OVRA_CONFIG_DIR="$WORK/config"
mkdir -p "$OVRA_DATA_DIR" "$OVRA_CONFIG_DIR"
printf '[General]\nTAX_GATEWAY_URL=%s\nSWITCH_TAXPAYER_REQUIRE_PASSWORD=N\nSHOW_CLOSE_OPTION_UI=0\n' "$URL" \
  >"$OVRA_CONFIG_DIR/settings.ini"

python3 - "$DIST" "$BUILD_DIR" "$ROUNDS" "$WORK" <<'PY'
import os, sqlite3, statistics, subprocess, sys, time
dist, build, rounds, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
env = dict(os.environ, OVRA_DEMO_LOGIN="admin:123456", OVRA_START_PROBE="quit")

def timed(cmd, marker):
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ms = None
    for line in p.stdout:
        if marker in line:
            ms = (time.perf_counter() - t0) * 1000
            break
    try:
        p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    if ms is None:
        sys.exit(f"start: {cmd[0]} never printed '{marker}'")
    return ms

client = lambda: timed([f"{dist}/tamb"], "ovra-start: home painted")
bare = lambda: timed([f"{build}/bench/bench_start_bare"], "bare: painted")
client(); bare()  # warm-up: the client's first start creates its database
rows = []
for r in range(rounds):
    if r % 2 == 0:
        b = bare(); c = client()
    else:
        c = client(); b = bare()
    rows.append((b, c))
    print(f"{r + 1} bare {b:.1f} ms, client {c:.1f} ms, ratio {c / b:.2f}", flush=True)
with open(f"{work}/start_rows", "w") as f:
    for b, c in rows:
        f.write(f"{b} {c}\n")

# A second taxpayer beside the demo one, to switch between.
db = sqlite3.connect(f"{work}/data/ovra.db")
cur = db.execute("SELECT id FROM t_taxpayers WHERE enabled=1 ORDER BY id LIMIT 1")
a = cur.fetchone()[0]
cols = [r[1] for r in db.execute("PRAGMA table_info(t_taxpayers)")]
b_id = "bench-second-taxpayer"
values = {c: None for c in cols}
row = db.execute(f"SELECT {','.join(cols)} FROM t_taxpayers WHERE id=?", (a,)).fetchone()
values.update(dict(zip(cols, row)))
values.update(id=b_id, djxh="10119999000000000001", nsrsbh="91210100BENCH00001", nsrmc="基准测试第二纳税人有限公司")
db.execute(f"INSERT OR REPLACE INTO t_taxpayers ({','.join(cols)}) VALUES ({','.join('?' * len(cols))})",
           [values[c] for c in cols])
db.commit()
db.close()
with open(f"{work}/taxpayers", "w") as f:
    f.write(f"{a} {b_id}\n")
PY
read -r TP_A TP_B <"$WORK/taxpayers"
ls "$OVRA_DATA_DIR" >/dev/null
if ! "$BUILD_DIR/bench/bench_start" "$ROUNDS" "$TP_A" "$TP_B" 2>"$WORK/bench.err" | tee "$WORK/rounds" | grep -E '^(#|SWITCH|MEM)'; then
  grep 'bench_start:' "$WORK/bench.err" >&2 || tail -5 "$WORK/bench.err" >&2
  exit 1
fi

python3 - "$WORK/start_rows" "$WORK/rounds" <<'PY'
import statistics, sys
start = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
lines = open(sys.argv[2]).read().splitlines()
switch = [float(l.split()[2]) for l in lines if l.startswith("SWITCH ")]
mem = {l.split()[0]: tuple(map(float, l.split()[1:])) for l in lines if l.startswith("MEM_")}
if len(start) < 7 or len(switch) < 7:
    sys.exit("start: fewer than 7 rounds")
ratios = [c / b for b, c in start]
bare = statistics.median(b for b, _ in start)
client = statistics.median(c for _, c in start)
print(f"# medians: bare Qt program with an empty page {bare:.0f} ms, client to the home painted {client:.0f} ms")
print(f"# spread over {len(start)} rounds: start ratio {min(ratios):.2f}..{max(ratios):.2f}; "
      f"switch {min(switch):.0f}..{max(switch):.0f} ms over {len(switch)} switches")
for key, name in (("MEM_START", "after the start"), ("MEM_VISITED", "after every module once")):
    rss, pss = mem.get(key, (0, 0))
    print(f"# memory {name}: client process resident {rss:.0f} MiB; with its WebEngine processes "
          f"(proportional) {pss:.0f} MiB")
ok = True
def figure(name, value, op, limit, fmt):
    global ok
    ok = ok and value <= limit
    print(f"start.{name}: {value:{fmt}} (target {op} {limit})")
figure("client_vs_bare_empty_page", statistics.median(ratios), "<=", 2, ".2f")
figure("switch_taxpayer_home_repainted_ms", statistics.median(switch), "<=", 300, ".0f")
for key, name in (("MEM_START", "rss_after_start_mib"), ("MEM_VISITED", "rss_after_every_module_mib")):
    print(f"start.{name}: {mem.get(key, (0, 0))[0]:.0f} (no target)")
print("start: PASS" if ok else "start: FAIL")
PY
