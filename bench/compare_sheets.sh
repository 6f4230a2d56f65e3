#!/usr/bin/env bash
# Whole-process comparison: a 5-sheet 200x52 workbook of numbers and
# formulas evaluated to CSV by kestrova-convert --values, against LibreOffice
# and gnumeric's ssconvert converting the same cells as XLSX to CSV.
# Usage: bench/compare_sheets.sh [BUILD_DIR]   (default build/sheets-rel)
# Needs the benchmark peers: scripts/setup --bench.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/sheets-rel}"
tool="$build/tools/kestrova-convert"
if [ ! -x "$tool" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BENCH=ON -DKESTROVA_TESTS=OFF >/dev/null
  cmake --build "$build" --target kestrova-convert
fi
for peer in hyperfine ssconvert soffice python3; do
  command -v "$peer" >/dev/null || { echo "compare_sheets: $peer is missing (scripts/setup --bench)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The same cells for both sides: numbers, and formulas of + - * / and the
# five functions over the same row and the row above (shallow chains, so
# every value is defined alike everywhere).
python3 - "$work" <<'PY'
import json, sys, os
work = sys.argv[1]
def col(i):
    s = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        s = chr(65 + r) + s
    return s
sheets = []
for s in range(5):
    rows = []
    cells = {}
    for r in range(1, 201):
        row = []
        for c in range(52):
            a = f"{col(c)}{r}"
            if c % 4 == 0 or r == 1:
                text = str((r * 7 + c * 3 + s) % 97 + 1)
            elif c % 4 == 1:
                text = f"={col(c-1)}{r}*2+{col(c-1)}{r-1}/4"
            elif c % 4 == 2:
                text = f"=SUM({col(c-2)}{r-1}:{col(c-1)}{r-1})-MIN({col(c-2)}{r}:{col(c-1)}{r})"
            else:
                fn = ["AVERAGE", "MAX", "COUNT"][r % 3]
                text = f"={fn}({col(c-3)}{r}:{col(c-1)}{r})+{col(c-3)}{r-1}-{col(c-1)}{r}/3"
            cells[a] = text
            row.append(text)
        rows.append(row)
    sheets.append({"name": f"Sheet{s+1}", "cells": cells, "column_widths": {}})
    with open(os.path.join(work, f"s{s+1}.csv"), "w") as f:
        for row in rows:
            f.write(",".join(row) + "\n")
with open(os.path.join(work, "book.ksheet"), "w") as f:
    json.dump({"format_version": 1, "title": "Bench", "sheets": sheets}, f, indent=2)
PY

ssconvert --merge-to="$work/book.xlsx" "$work"/s1.csv "$work"/s2.csv "$work"/s3.csv "$work"/s4.csv "$work"/s5.csv 2>/dev/null
mkdir -p "$work/lo" "$work/profile"

"$tool" --values "$work/book.ksheet" "$work/kestrova.csv"
echo "first row, kestrova-convert --values:"
head -c 200 "$work/kestrova.csv" | tail -c +4 | head -1

hyperfine --warmup 2 --runs 10 --export-json "$work/result.json" \
  -n kestrova "'$tool' --values '$work/book.ksheet' '$work/kestrova.csv'" \
  -n ssconvert "ssconvert '$work/book.xlsx' '$work/ssconvert.csv'" \
  -n libreoffice "soffice -env:UserInstallation=file://$work/profile --headless --convert-to csv --outdir '$work/lo' '$work/book.xlsx'"

python3 - "$work/result.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
k = results["kestrova"]
for name in ("ssconvert", "libreoffice"):
    print(f"median {name}: {results[name]*1000:.1f} ms; kestrova {k*1000:.1f} ms; ratio {results[name]/k:.1f}x")
PY
