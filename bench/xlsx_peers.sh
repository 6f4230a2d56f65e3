#!/usr/bin/env bash
# Whole-process comparison of reading a workbook and writing its values as
# CSV: kestrova-convert --values book.xlsx out.csv against gnumeric's
# ssconvert and LibreOffice converting the same file to CSV, with hyperfine.
#
# The workbook has 5 sheets of 200 x 52 cells (26 number columns, 26 formula
# columns) whose formulas use only + - * / and SUM, AVERAGE, MIN, MAX, COUNT,
# so that every side does the same work; ssconvert --merge-to builds it from
# generated CSV files, as the shared corpus builds its own workbook.
#   bench/xlsx_peers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup --bench
BUILD=build/xlsx-rel
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=ON >/dev/null
cmake --build "$BUILD" --target kestrova-convert
TOOL="$PWD/$BUILD/tools/kestrova-convert"
WORK="$PWD/$BUILD/xlsx-bench"
mkdir -p "$WORK/csv" "$WORK/out"
BOOK="$WORK/book.xlsx"

if [ ! -f "$BOOK" ]; then
  python3 - "$WORK/csv" <<'PYEOF'
import random, sys
folder = sys.argv[1]
def formulas(r):
    f = [f"=A{r}+B{r}", f"=C{r}-D{r}", f"=E{r}*F{r}", f"=G{r}/(H{r}+1)", f"=SUM(A{r}:Z{r})",
         f"=AVERAGE(A{r}:Z{r})", f"=MIN(A{r}:Z{r})", f"=MAX(A{r}:Z{r})", f"=COUNT(A{r}:Z{r})",
         f"=AE{r}/AF{r}", f"=AG{r}-AH{r}", f"=(I{r}+J{r})*(K{r}-L{r})", f"=SUM(AA{r}:AD{r})",
         f"=M{r}*N{r}/(O{r}+1)", f"=AVERAGE(A{r}:F{r})-MIN(G{r}:L{r})", f"=MAX(M{r}:R{r})+COUNT(S{r}:Z{r})",
         f"=AI{r}*2+AJ{r}", f"=SUM(P{r}:T{r})/5", f"=U{r}-V{r}+W{r}-X{r}", f"=AS{r}+AR{r}",
         f"=MIN(AA{r}:AH{r})", f"=MAX(AA{r}:AH{r})", f"=AVERAGE(AU{r}:AV{r})", f"=Y{r}*Z{r}-AA{r}",
         f"=SUM(A{r}:Z{r})-SUM(AA{r}:AD{r})", f"=COUNT(AA{r}:AY{r})"]
    assert len(f) == 26
    return f
for k, name in enumerate(["Revenue", "Costs", "Staff", "Stock", "Forecast"]):
    rng = random.Random(4000 + k)
    with open(f"{folder}/{name}", "w", newline="") as out:
        for r in range(1, 201):
            nums = [str(rng.randint(0, 999)) if c % 3 else f"{rng.uniform(0, 1000):.2f}" for c in range(26)]
            out.write(",".join(nums + formulas(r)) + "\n")
PYEOF
  (cd "$WORK/csv" && ssconvert -I Gnumeric_stf:stf_csvtab --merge-to="$BOOK" Revenue Costs Staff Stock Forecast 2>&1 |
     grep -v '^Adding sheets' >&2 || true)
fi

# LibreOffice with a profile of its own that the warm-up runs initialise.
PROFILE="file://$WORK/lo-profile"
echo "input: $BOOK ($(stat -c %s "$BOOK") bytes): $("$TOOL" --check "$BOOK")"
hyperfine --warmup 2 --runs 15 -N --export-json "$WORK/hyperfine.json" \
  "$TOOL --values $BOOK $WORK/out/kestrova.csv" \
  "ssconvert $BOOK $WORK/out/ssconvert.csv" \
  "soffice --headless -env:UserInstallation=$PROFILE --convert-to csv --outdir $WORK/out/lo $BOOK"
# The three agree on the values where their arithmetic agrees; show how many
# fields differ from gnumeric's (more digits than our 10 places, mostly).
python3 - "$WORK" <<'PYEOF'
import csv, json, sys
work = sys.argv[1]
ours, ss, lo = json.load(open(f"{work}/hyperfine.json"))["results"]
print(f"median: kestrova-convert --values {ours['median']*1000:.1f} ms, ssconvert {ss['median']*1000:.1f} ms, "
      f"LibreOffice {lo['median']*1000:.1f} ms")
print(f"ratios: ssconvert/kestrova {ss['median']/ours['median']:.1f}x (target >= 3), "
      f"LibreOffice/kestrova {lo['median']/ours['median']:.1f}x (target >= 10)")
a = list(csv.reader(open(f"{work}/out/kestrova.csv", encoding="utf-8-sig")))
b = list(csv.reader(open(f"{work}/out/ssconvert.csv", encoding="utf-8")))
def close(x, y):
    try:
        return abs(float(x) - float(y)) <= 1e-9 * max(1.0, abs(float(y)))
    except ValueError:
        return x == y
fields = sum(len(r) for r in b)
same = sum(1 for ra, rb in zip(a, b) for x, y in zip(ra, rb) if close(x, y))
print(f"values equal to ssconvert's (to 1e-9 relative): {same} of {fields} fields")
PYEOF
