#!/usr/bin/env bash
# Whole-process comparison of the PPTX import and export with LibreOffice,
# with hyperfine:
#   1. the corpus deck (slides/deck.pandoc.pptx of make_corpus.sh, 50 slides):
#      kestrova-convert deck.pandoc.pptx -> .kdeck and that .kdeck -> .pptx,
#      against soffice converting the same deck to ODP and to PDF;
#   2. a 20-slide deck with a 1600 x 1200 picture and notes on every slide
#      (written by our own writer): its import time;
#   3. bench_slides: normalising a 12-megapixel photograph, first and cached,
#      and loading the 20-slide deck's .kdeck.
#   bench/pptx_peers.sh [CORPUS_ROOT]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup --bench
BUILD=build/pptx-rel
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=ON >/dev/null
cmake --build "$BUILD" --target kestrova-convert bench_slides
TOOL="$PWD/$BUILD/tools/kestrova-convert"
OUT="$PWD/$BUILD/pptx-bench"
mkdir -p "$OUT/lo"

CORPUS=${1:-${TMPDIR:-/tmp}/kestrova-corpus}
DECK="$CORPUS/corpus/slides/deck.pandoc.pptx"
if [ ! -f "$DECK" ] && [ -f "$CORPUS/corpus/slides/deck.md" ]; then
  DECK="$OUT/deck.pandoc.pptx"
  (cd "$CORPUS/corpus/slides" && pandoc -s deck.md --slide-level=1 -o "$DECK")
fi
if [ ! -f "$DECK" ]; then
  . bench/corpus.sh
  SLIDES=$(generated_corpus)/corpus/slides
  DECK="$SLIDES/deck.pandoc.pptx"
  [ -f "$DECK" ] || (cd "$SLIDES" && pandoc -s deck.md --slide-level=1 -o deck.pandoc.pptx)
fi
echo "input: $DECK ($(stat -c %s "$DECK") bytes): $("$TOOL" --check "$DECK")"
"$TOOL" "$DECK" "$OUT/deck.kdeck"

# A private LibreOffice profile, warmed up by hyperfine's first runs.
SOFFICE="soffice -env:UserInstallation=file://$OUT/lo-profile --headless --norestore --nologo"
hyperfine --warmup 1 --runs 5 --export-json "$OUT/corpus.json" \
  -n import "$TOOL $DECK $OUT/deck.kdeck" \
  -n export "$TOOL $OUT/deck.kdeck $OUT/deck.pptx" \
  -n lo-odp "$SOFFICE --convert-to odp --outdir $OUT/lo $DECK" \
  -n lo-pdf "$SOFFICE --convert-to pdf --outdir $OUT/lo $DECK"
python3 - "$OUT/corpus.json" <<'PYEOF'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
both = r["import"] + r["export"]
print(f"median: import {r['import']*1000:.1f} ms, export {r['export']*1000:.1f} ms, "
      f"LibreOffice to ODP {r['lo-odp']*1000:.0f} ms, to PDF {r['lo-pdf']*1000:.0f} ms")
print(f"ratio: LibreOffice ODP / import {r['lo-odp']/r['import']:.1f}x, PDF / import {r['lo-pdf']/r['import']:.1f}x, "
      f"ODP / (import + export) {r['lo-odp']/both:.1f}x (target >= 10x)")
PYEOF

# The 20-slide deck with pictures and notes: stored as .kdeck (pictures as
# PNG, Base64), exported with our writer, then imported.
DECK20="$OUT/deck20.kdeck"
if [ ! -f "$DECK20" ]; then
  python3 - "$DECK20" <<'PYEOF'
import base64, json, random, struct, sys, zlib
W, H = 1600, 1200
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def picture(seed):
    rng = random.Random(seed)
    # A few rows of horizontal gradient with noise, shifted per row by a
    # vertical gradient: compresses like a photograph, made at C speed.
    variants = [bytes(((x // 3) * 255 // W + rng.randint(-6, 6) + (seed * 40 if x % 3 == 2 else 0)) & 255
                      for x in range(W * 3)) for _ in range(8)]
    rows = []
    for y in range(H):
        shift = y * 200 // H
        table = bytes((v + shift) & 255 for v in range(256))
        rows.append(b"\0" + variants[rng.randrange(8)].translate(table))
    raw = b"".join(rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
slides = [{"title": f"Slide {i + 1}", "body": "Point one\nPoint two\nPoint three",
           "notes": f"Speaker notes for slide {i + 1}.\nSecond line.",
           "image_data": base64.b64encode(picture(i)).decode()} for i in range(20)]
json.dump({"title": "Twenty", "slides": slides}, open(sys.argv[1], "w"))
PYEOF
fi
"$TOOL" "$DECK20" "$OUT/deck20.pptx"
echo "deck20.pptx: $(stat -c %s "$OUT/deck20.pptx") bytes: $("$TOOL" --check "$OUT/deck20.pptx")"
hyperfine --warmup 1 --runs 5 --export-json "$OUT/deck20.json" -n import20 "$TOOL $OUT/deck20.pptx $OUT/deck20-back.kdeck"
python3 -c "import json,sys; r=json.load(open(sys.argv[1]))['results'][0]; print(f'median: 20-slide deck with pictures and notes, import {r[\"median\"]*1000:.0f} ms')" "$OUT/deck20.json"

"$BUILD/bench/bench_slides" --benchmark_repetitions=1
