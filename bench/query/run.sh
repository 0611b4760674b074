#!/usr/bin/env bash
# Query suite, against taxsim's demo world reached through a host name (the
# machine's own name when it resolves to 127.0.0.1, where taxsim listens;
# else "localhost"), in one off-screen program:
#  - a page of 20 of a taxpayer's 500 declarations, from the query page's
#    call to its "complete", against the same request sent to taxsim by
#    libcurl directly;
#  - the tax-query home's first paint, against an empty page; the first
#    frame with its chart drawn is reported besides, without a target.
# Rounds are interleaved and alternate which side goes first; a figure is the
# median of the per-round ratios, with their spread; every round is printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-bench}
ROUNDS=${ROUNDS:-9}
[ "$ROUNDS" -ge 7 ] || ROUNDS=7
cmake --build "$BUILD_DIR" --target bench_query taxsim >/dev/null
export OVRA_ROOT="$BUILD_DIR/dist"
export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
WORK=$(mktemp -d)
SIM_PID=
cleanup() { [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null; rm -rf "$WORK"; }
trap 'rc=$?; cleanup; [ "$rc" = 0 ] || echo "query: FAIL"' EXIT

. bench/taxsim.sh
start_taxsim query "$BUILD_DIR/dist/taxsim" || exit 1

if ! "$BUILD_DIR/bench/bench_query" "$URL" "$ROUNDS" 2>"$WORK/bench.err" | tee "$WORK/rounds" | grep '^#'; then
  grep 'bench_query:' "$WORK/bench.err" >&2 || tail -5 "$WORK/bench.err" >&2
  exit 1
fi

python3 - "$WORK/rounds" <<'PY'
import statistics, sys
rows = [list(map(float, l.split()[1:])) for l in open(sys.argv[1]) if l[:1].isdigit()]
if len(rows) < 7:
    sys.exit("query: fewer than 7 rounds")
def stat(values):
    return statistics.median(values), min(values), max(values)
q = stat([r[1] / r[0] for r in rows])
p = stat([r[4] / r[2] for r in rows])
c = stat([r[3] / r[2] for r in rows])
bare, ours, empty, chart, frame = (statistics.median(r[i] for r in rows) for i in range(5))
print(f"# medians: bare round trip {bare:.2f} ms, query page {ours:.2f} ms; "
      f"empty page {empty:.1f} ms, tax-query home's first frame {frame:.1f} ms (with its chart {chart:.1f} ms)")
print(f"# spread over {len(rows)} rounds: query ratio {q[1]:.2f}..{q[2]:.2f}, "
      f"first paint ratio {p[1]:.2f}..{p[2]:.2f}")
print(f"# home's first frame with its chart drawn, against the empty page (no target): {c[0]:.2f} ({c[1]:.2f}..{c[2]:.2f})")
ok = True
def figure(name, value, op, limit):
    global ok
    ok = ok and value <= limit
    print(f"query.{name}: {value:.2f} (target {op} {limit})")
figure("page_vs_bare_round_trip", q[0], "<=", 3)
figure("home_first_paint_vs_empty_page", p[0], "<=", 1.5)
print("query: PASS" if ok else "query: FAIL")
PY
