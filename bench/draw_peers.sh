#!/usr/bin/env bash
# Whole-process timings of kestrova-convert on a 20,000-shape drawing on the
# default page: .kdraw to SVG and .kdraw to PNG, beside rsvg-convert turning
# the same SVG into a PNG of the same page (the peer's cost for the same
# picture). Usage: bench/draw_peers.sh [BUILD_DIR]   (default build/draw-rel)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/draw-rel}"
tool="$build/tools/kestrova-convert"
if [ ! -x "$tool" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BENCH=ON -DKESTROVA_TESTS=OFF >/dev/null
  cmake --build "$build" --target kestrova-convert -j2
fi
for peer in hyperfine rsvg-convert python3; do
  command -v "$peer" >/dev/null || { echo "draw_peers: $peer is missing (scripts/setup)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/draw_shapes.py" "$work/shapes.kdraw" 20000
"$tool" "$work/shapes.kdraw" "$work/shapes.svg"

hyperfine --warmup 2 --runs "${RUNS:-15}" --export-json "$work/times.json" \
  -n svg "'$tool' '$work/shapes.kdraw' '$work/out.svg'" \
  -n png "'$tool' '$work/shapes.kdraw' '$work/out.png'" \
  -n rsvg-png "rsvg-convert '$work/shapes.svg' -o '$work/peer.png'" >&2

python3 - "$work/times.json" <<'PY'
import json, os, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
print("load average %.1f on %d cores" % (os.getloadavg()[0], os.cpu_count()))
for name, target in (("svg", 0.200), ("png", 1.0), ("rsvg-png", None)):
    r = runs[name]
    line = f"{name:9s} median {r['median'] * 1000:8.1f} ms   cpu {(r['user'] + r['system']) * 1000:8.1f} ms"
    if target:
        line += f"   target < {target * 1000:.0f} ms: {'met' if r['median'] < target else 'missed'}"
    print(line)
print(f"png / rsvg-png ratio {runs['png']['median'] / runs['rsvg-png']['median']:.2f}")
PY
