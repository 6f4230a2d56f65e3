#!/usr/bin/env bash
# Whole-process comparison of the Writer's DOCX reading and PDF export with
# hyperfine, on the corpus's big document (docs/big.lo.docx and
# docs/big.pandoc.docx of make_corpus.sh):
#   1. kestrova-convert big.X.docx out.txt  vs  soffice --convert-to txt  and
#      pandoc -t plain, for each of the two files;
#   2. kestrova-convert big.lo.docx out.pdf  vs  soffice --convert-to pdf.
#   bench/docx_peers.sh [CORPUS_ROOT]
# CORPUS_ROOT is the folder make_corpus.sh filled (default: build/bench-corpus
# of the main checkout, else of this one). Files missing there are made the
# way make_corpus.sh makes them (pandoc, then LibreOffice's HTML import).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup --bench
BUILD=build/docx-rel
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BENCH=ON -DKESTROVA_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target kestrova-convert
TOOL=$PWD/$BUILD/tools/kestrova-convert

CORPUS=${1:-}
if [ -z "$CORPUS" ]; then
  for root in "$(git worktree list | awk 'NR==1{print $1}')/build/bench-corpus" "$PWD/build/bench-corpus"; do
    [ -f "$root/corpus/docs/big.md" ] && CORPUS=$root && break
  done
fi
if [ -z "$CORPUS" ]; then
  . bench/corpus.sh
  CORPUS=$(generated_corpus)
fi
DOCS=$CORPUS/corpus/docs
WORK=$PWD/$BUILD/docx-bench
mkdir -p "$WORK"
# Made here when the corpus lacks them, as make_corpus.sh makes them.
find_or_make() {
  local name=$1
  if [ -f "$DOCS/$name" ]; then echo "$DOCS/$name"; return; fi
  if [ ! -f "$WORK/$name" ]; then
    case $name in
      big.pandoc.docx) pandoc -s "$DOCS/big.md" -o "$WORK/$name" ;;
      big.lo.docx)
        pandoc -s "$DOCS/big.md" -o "$WORK/big.html"
        soffice --headless "-env:UserInstallation=file://$WORK/lo-profile" --infilter="HTML (StarWriter)" \
          --convert-to "docx:MS Word 2007 XML" --outdir "$WORK/lo" "$WORK/big.html" >&2
        mv "$WORK/lo/big.docx" "$WORK/$name" ;;
    esac
  fi
  echo "$WORK/$name"
}
LO_DOCX=$(find_or_make big.lo.docx)
PANDOC_DOCX=$(find_or_make big.pandoc.docx)
ls -l "$LO_DOCX" "$PANDOC_DOCX"

# LibreOffice runs with its own warm profile, as a user's would be.
PROFILE="-env:UserInstallation=file://$WORK/lo-bench-profile"
SOFFICE="soffice --headless --nologo --norestore $PROFILE"
soffice --headless "$PROFILE" --convert-to txt --outdir "$WORK/out" "$PANDOC_DOCX" >/dev/null 2>&1 || true

for docx in "$LO_DOCX" "$PANDOC_DOCX"; do
  name=$(basename "$docx" .docx)
  hyperfine --warmup 1 --min-runs 5 --export-json "$WORK/$name-txt.json" \
    -n kestrova "$TOOL '$docx' '$WORK/out/$name.kestrova.txt'" \
    -n soffice "$SOFFICE --convert-to 'txt:Text (encoded):UTF8' --outdir '$WORK/out' '$docx'" \
    -n pandoc "pandoc -t plain '$docx' -o '$WORK/out/$name.pandoc.txt'"
done

hyperfine --warmup 1 --min-runs 3 --export-json "$WORK/big.lo-pdf.json" \
  -n kestrova "$TOOL '$LO_DOCX' '$WORK/out/big.kestrova.pdf'" \
  -n soffice "$SOFFICE --convert-to pdf --outdir '$WORK/out' '$LO_DOCX'"
pdfinfo "$WORK/out/big.kestrova.pdf" | grep -E '^(Title|Author|Pages):'
pdfinfo "$WORK/out/big.lo.pdf" | grep -E '^Pages:'

# Medians and the ratios measured in the same runs.
python3 - "$WORK" <<'PYEOF'
import json, sys, pathlib
work = pathlib.Path(sys.argv[1])
for name in ("big.lo-txt", "big.pandoc-txt", "big.lo-pdf"):
    results = {r["command"]: r["median"] for r in json.loads((work / f"{name}.json").read_text())["results"]}
    ours = results["kestrova"]
    peers = ", ".join(f"{peer} {median * 1000:.0f} ms ({median / ours:.1f}x)"
                      for peer, median in results.items() if peer != "kestrova")
    print(f"{name}: kestrova {ours * 1000:.1f} ms; {peers}")
PYEOF
