#!/usr/bin/env bash
# Entity data access against raw sqlite3 on the same 100,000 notice rows,
# in 7 rounds that each run the baseline and ours back to back, after a
# round that warms both and is not counted.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake --build "$BUILD_DIR" --target bench_data >/dev/null
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
OVRA_ROOT="$BUILD_DIR/dist" "$BUILD_DIR/bench/bench_data" --benchmark_out="$OUT" --benchmark_out_format=json >/dev/null
python3 - "$OUT" <<'PY'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
def values(name, key):
    return [b[key] for b in runs if b["run_name"].split("/")[0] == name and b.get("run_type") == "iteration"]
def median(name, key):
    return statistics.median(values(name, key))
top10 = [b for b in runs if b["run_name"].split("/")[0] == "list_top10" and b.get("run_type") == "iteration"][0]["median_ms"]
# Judged on CPU time: the machine is shared, and wall time there measures
# the neighbours as much as the code. Wall times are printed too.
# Each round runs the baseline and ours back to back: a figure is the median
# of the per-round ratios, so a busy spell weighs on both sides of a round.
def ratios(ours, base):
    return [o / b for o, b in zip(values(ours, "cpu_time"), values(base, "cpu_time"))]
save_all = ratios("save_entities", "raw_insert")
list_all = ratios("list", "raw_read")
save = statistics.median(save_all)
lst = statistics.median(list_all)
ok = True
def line(name, value, op, limit, unit=""):
    global ok
    good = value <= limit if op == "<=" else value < limit
    ok = ok and good
    print(f"data.{name}: {value:.2f}{unit} (target {op} {limit}{unit})")
for name, who in (("raw_insert", "baseline"), ("save_entities", "ours"), ("raw_read", "baseline"), ("list", "ours")):
    cpu = values(name, "cpu_time")
    print(f"data.{name}_ms: cpu {median(name, 'cpu_time'):.1f} ({min(cpu):.1f}-{max(cpu):.1f}, median of {len(cpu)}), "
          f"wall {median(name, 'real_time'):.1f} ({who})")
print(f"# per-round ratios: save_entities {min(save_all):.2f}..{max(save_all):.2f}, "
      f"list {min(list_all):.2f}..{max(list_all):.2f}")
line("save_entities_ratio", save, "<=", 1.3)
line("list_ratio", lst, "<=", 1.3)
line("list_top10_median", top10, "<", 2, "ms")
print("data: PASS" if ok else "data: FAIL")
PY
