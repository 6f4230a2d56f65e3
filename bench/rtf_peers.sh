#!/usr/bin/env bash
# Whole-process comparison of RTF to plain text: kestrova-convert against
# unrtf --text and LibreOffice headless, with hyperfine, on the corpus file
# docs/big.lo.rtf (LibreOffice's RTF of the generated big document).
#   bench/rtf_peers.sh [CORPUS_ROOT]
# CORPUS_ROOT is the folder make_corpus.sh filled (default: its own default).
# When big.lo.rtf is missing there, it is made the way make_corpus.sh makes
# it (its generator, pandoc to HTML, LibreOffice to RTF) into build/bench-corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup --bench
BUILD=build/formats-rel
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=ON >/dev/null
cmake --build "$BUILD" --target kestrova-convert bench_rtf
"$BUILD/bench/bench_rtf" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

CORPUS=${1:-${TMPDIR:-/tmp}/kestrova-corpus}
RTF="$CORPUS/corpus/docs/big.lo.rtf"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-rtf-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
PROFILE="file://$WORK/lo_profile"

if [ ! -f "$RTF" ]; then
  . bench/corpus.sh
  DOCS=$(generated_corpus)/corpus/docs
  RTF="$DOCS/big.lo.rtf"
  if [ ! -f "$RTF" ]; then
    (cd "$DOCS" && pandoc -s big.md -o big.html &&
      soffice "-env:UserInstallation=$PROFILE" --headless --infilter="HTML (StarWriter)" \
        --convert-to "rtf:Rich Text Format" --outdir "$WORK/lo" big.html >&2 &&
      mv "$WORK/lo/big.rtf" big.lo.rtf)
  fi
fi
echo "input: $RTF ($(stat -c %s "$RTF") bytes)"

# Same words from all three, so that the race is fair.
"$BUILD/tools/kestrova-convert" "$RTF" "$WORK/ours.txt"
unrtf --text "$RTF" >"$WORK/unrtf.txt" 2>/dev/null
soffice "-env:UserInstallation=$PROFILE" --headless --convert-to "txt:Text (encoded):UTF8" \
  --outdir "$WORK/lo" "$RTF" >/dev/null 2>&1
echo "words: ours $(wc -w <"$WORK/ours.txt"), unrtf $(wc -w <"$WORK/unrtf.txt"), LibreOffice $(wc -w <"$WORK/lo/big.lo.txt")"

hyperfine --warmup 2 --runs 15 -N --export-json "$WORK/ours-unrtf.json" \
  "$BUILD/tools/kestrova-convert $RTF $WORK/out.txt" \
  "unrtf --text $RTF"
hyperfine --warmup 1 --runs 5 --export-json "$WORK/lo.json" \
  "soffice -env:UserInstallation=$PROFILE --headless --convert-to txt --outdir $WORK/lo $RTF"
python3 - "$WORK/ours-unrtf.json" "$WORK/lo.json" <<'PYEOF'
import json, sys
ours, unrtf = (r["median"] for r in json.load(open(sys.argv[1]))["results"])
lo = json.load(open(sys.argv[2]))["results"][0]["median"]
print(f"median: kestrova-convert {ours*1000:.1f} ms, unrtf --text {unrtf*1000:.0f} ms, "
      f"LibreOffice {lo*1000:.0f} ms")
print(f"ratio: {unrtf/ours:.0f}x faster than unrtf, {lo/ours:.0f}x faster than LibreOffice")
PYEOF
