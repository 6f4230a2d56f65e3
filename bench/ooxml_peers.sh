#!/usr/bin/env bash
# Whole-process comparison of the OOXML package preflight: kestrova-convert
# --check against unzip -tq (which only inflates and checks CRCs) on the same
# files, with hyperfine:
#   1. the corpus's big DOCX (docs/big.pandoc.docx of make_corpus.sh), and
#   2. a generated ~100 MiB DOCX whose bulk is pictures in word/media/.
#   bench/ooxml_peers.sh [CORPUS_ROOT]
# CORPUS_ROOT is the folder make_corpus.sh filled (default: its own default).
# When big.pandoc.docx is missing there, it is made the way make_corpus.sh
# makes it (its generator, then pandoc) into build/bench-corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup --bench
BUILD=build/ooxml-rel
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target kestrova-convert
TOOL="$BUILD/tools/kestrova-convert"

CORPUS=${1:-${TMPDIR:-/tmp}/kestrova-corpus}
DOCX="$CORPUS/corpus/docs/big.pandoc.docx"
if [ ! -f "$DOCX" ]; then
  . bench/corpus.sh
  DOCS=$(generated_corpus)/corpus/docs
  DOCX="$DOCS/big.pandoc.docx"
  [ -f "$DOCX" ] || (cd "$DOCS" && pandoc -s big.md -o big.pandoc.docx)
fi

# A picture-heavy package: 24 pictures of 4 MiB of random bytes (they do not
# compress, as real photographs do not) plus a document that shows each one.
PICTURES="$BUILD/pictures100.docx"
if [ ! -f "$PICTURES" ]; then
  python3 - "$PICTURES" <<'PYEOF'
import random, sys, zipfile
rng = random.Random(7)
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
count = 24
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml",
        '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
        '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels",
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{R}/officeDocument" Target="word/document.xml"/></Relationships>')
    rels = "".join(f'<Relationship Id="img{i}" Type="{R}/image" Target="media/picture{i}.png"/>' for i in range(count))
    z.writestr("word/_rels/document.xml.rels",
        f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{rels}</Relationships>')
    body = "".join(f'<w:p><w:r><w:t>Picture {i}</w:t></w:r></w:p>' for i in range(count))
    z.writestr("word/document.xml", f'<w:document xmlns:w="{W}" xmlns:r="{R}"><w:body>{body}</w:body></w:document>')
    for i in range(count):
        z.writestr(f"word/media/picture{i}.png", b"\x89PNG\r\n\x1a\n" + rng.randbytes(4 * 1024 * 1024 - 8))
PYEOF
fi

for f in "$DOCX" "$PICTURES"; do
  echo "input: $f ($(stat -c %s "$f") bytes): $("$TOOL" --check "$f")"
  hyperfine --warmup 2 --runs 15 -N --export-json "$BUILD/hyperfine-$(basename "$f").json" \
    "$TOOL --check $f" "unzip -tq $f"
  python3 - "$BUILD/hyperfine-$(basename "$f").json" <<'PYEOF'
import json, sys
kestrova, unzip = json.load(open(sys.argv[1]))["results"]
print(f"median: kestrova-convert --check {kestrova['median']*1000:.1f} ms, unzip -tq {unzip['median']*1000:.1f} ms, "
      f"ratio {kestrova['median']/unzip['median']:.2f} (target <= 2)")
PYEOF
done
