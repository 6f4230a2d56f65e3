# Sourced by the benchmark scripts: the script-generated part of the shared
# benchmark corpus, for machines without a full make_corpus.sh run.
#
# generated_corpus: prints the corpus root (build/bench-corpus); the first
# call runs the corpus maker's own generator section (Markdown, CSV and JSON
# sources; the peers are not needed for it).
generated_corpus() {
  local maker=../shared/bench/make_corpus.sh
  local root=$PWD/build/bench-corpus
  if [ ! -f "$root/corpus/docs/big.md" ] || [ ! -f "$root/corpus/bulk/data30.json" ]; then
    [ -f "$maker" ] || { echo "no corpus and no $maker" >&2; return 1; }
    mkdir -p "$root/corpus"/{docs,sheets/csv,slides,bulk}
    sed -n "/<<'PYEOF'/,/^PYEOF/p" "$maker" | sed '1d;$d' | python3 - "$root/corpus" >&2
  fi
  echo "$root"
}
