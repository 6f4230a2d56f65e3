#!/usr/bin/env bash
# Start-up benchmark: process start to the first painted main window, offscreen
# and under Xvfb, against LibreOffice's start-up cost (soffice --headless
# --convert-to txt of a five-paragraph DOCX) measured in the same run.
#   bench/startup.sh [RUNS]
# The suite runs in its start-up probe mode (KESTROVA_STARTUP_PROBE): it exits
# right after the main window's first paint, so the whole-process time that
# hyperfine measures is start to first paint (plus a small exit).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-20}
BUILD=${KESTROVA_STARTUP_BUILD:-build/bench-startup}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target kestrova-suite >/dev/null
SUITE=$PWD/$BUILD/src/app/kestrova-suite
SOFFICE=${KESTROVA_SOFFICE:-$(command -v soffice || true)}
[ -n "$SOFFICE" ] || { echo "soffice not found (apt-get install libreoffice-writer-nogui)" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/profile" "$WORK/lo" "$WORK/out"
# Five paragraphs, made into a DOCX once by LibreOffice itself (this also
# creates and warms its user profile, so the runs measure start-up, not first use).
for i in 1 2 3 4 5; do
  echo "Paragraph $i of the start-up sample: a short sentence or two of ordinary text."
  echo
done > "$WORK/sample.txt"
LO_PROFILE="-env:UserInstallation=file://$WORK/lo"
"$SOFFICE" "$LO_PROFILE" --headless --convert-to docx --outdir "$WORK" "$WORK/sample.txt" >/dev/null 2>&1
[ -f "$WORK/sample.docx" ] || { echo "could not make the sample DOCX" >&2; exit 1; }

SUITE_ENV=(env "LOCALAPPDATA=$WORK/profile" KESTROVA_STARTUP_PROBE=1)
OFFSCREEN="${SUITE_ENV[*]} QT_QPA_PLATFORM=offscreen $SUITE"
XCB="${SUITE_ENV[*]} QT_QPA_PLATFORM=xcb $SUITE"
PEER="$SOFFICE $LO_PROFILE --headless --convert-to txt --outdir $WORK/out $WORK/sample.docx"

# One Xvfb for all runs, so that its own start is not counted; display
# numbers from 240 up keep clear of other xvfb-run users on the machine, and
# -noreset keeps the server from resetting (and refusing connections) each
# time the suite, its only client, exits.
xvfb-run -n 240 -a -s "-screen 0 1920x1080x24 -noreset" \
  hyperfine -N --warmup 3 --runs "$RUNS" --export-json "$WORK/startup.json" \
    -n "suite offscreen" "$OFFSCREEN" -n "suite xvfb" "$XCB" -n "soffice convert-to txt" "$PEER" >&2

# Peak memory (maximum resident set) at first paint, median of five runs.
peak() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  done | sort -n | sed -n 3p
}
# shellcheck disable=SC2086
PEAK_OFF=$(peak $OFFSCREEN)
# shellcheck disable=SC2086
PEAK_X=$(xvfb-run -n 240 -a -s "-screen 0 1920x1080x24 -noreset" bash -c "$(declare -f peak); peak $XCB")

python3 - "$WORK/startup.json" "$PEAK_OFF" "$PEAK_X" <<'PYEOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
off = results["suite offscreen"]["median"]
xvfb = results["suite xvfb"]["median"]
peer = results["soffice convert-to txt"]["median"]
print(f"median start to first paint: offscreen {off*1000:.0f} ms, Xvfb {xvfb*1000:.0f} ms")
print(f"median soffice --headless --convert-to txt (5-paragraph DOCX): {peer*1000:.0f} ms")
print(f"ratio suite/LibreOffice: offscreen {off/peer:.3f}, Xvfb {xvfb/peer:.3f} (target at most 0.25)")
print(f"peak memory at first paint: offscreen {int(sys.argv[2])/1024:.0f} MB, Xvfb {int(sys.argv[3])/1024:.0f} MB (target below 120 MB)")
PYEOF
