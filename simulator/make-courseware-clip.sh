#!/usr/bin/env bash
# Makes the demo training clip taxsim plays: four seconds of a moving test
# pattern (colour bars, a sweeping box and a progress bar), 320x180 at 25
# frames per second, encoded as VP8 in WebM by vpxenc (Debian's vpx-tools).
# Usage: make-courseware-clip.sh OUTPUT.webm
set -euo pipefail
out="$1"
mkdir -p "$(dirname "$out")"
python3 - <<'PY' | vpxenc --codec=vp8 --i420 -w 320 -h 180 --fps=25/1 --target-bitrate=250 \
  --good --cpu-used=4 --kf-max-dist=50 --quiet -o "$out.tmp" -
import sys
W, H, FRAMES = 320, 180, 100
# Bars in Y, U, V (BT.601): white, yellow, cyan, green, magenta, red, blue, black.
BARS = [(235, 128, 128), (210, 16, 146), (170, 166, 16), (145, 54, 34),
        (106, 202, 222), (81, 90, 240), (41, 240, 110), (16, 128, 128)]
bw = W // len(BARS)
out = sys.stdout.buffer
for f in range(FRAMES):
    y = bytearray()
    for row in range(H):
        line = bytearray()
        for (yy, _, _) in BARS:
            line += bytes([yy]) * bw
        line += bytes([16]) * (W - len(line))
        if row >= H - 12:  # progress bar along the bottom
            done = W * (f + 1) // FRAMES
            line = bytearray([200]) * done + bytearray([40]) * (W - done)
        y += line
    # a white box sweeping left to right across the bars
    x0 = (f * 4) % (W - 40)
    for row in range(60, 110):
        y[row * W + x0: row * W + x0 + 40] = bytes([235]) * 40
    u = bytearray(); v = bytearray()
    for row in range(H // 2):
        for (_, uu, vv) in BARS:
            u += bytes([uu]) * (bw // 2); v += bytes([vv]) * (bw // 2)
        u += bytes([128]) * (W // 2 - len(u) % (W // 2) if len(u) % (W // 2) else 0)
        v += bytes([128]) * (W // 2 - len(v) % (W // 2) if len(v) % (W // 2) else 0)
        if row >= (H - 12) // 2:
            u[-(W // 2):] = bytes([128]) * (W // 2); v[-(W // 2):] = bytes([128]) * (W // 2)
    for row in range(30, 55):
        u[row * (W // 2) + x0 // 2: row * (W // 2) + x0 // 2 + 20] = bytes([128]) * 20
        v[row * (W // 2) + x0 // 2: row * (W // 2) + x0 // 2 + 20] = bytes([128]) * 20
    out.write(bytes(y) + bytes(u) + bytes(v))
PY
mv "$out.tmp" "$out"
