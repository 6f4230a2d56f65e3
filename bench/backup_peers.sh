#!/usr/bin/env bash
# kestrova-backup create against `zip -r -6` on a generated 400 MiB profile
# (notes, documents, crash-recovery snapshots, pictures), with hyperfine.
# Reports both medians, their ratio and kestrova-backup's peak memory.
#
# Usage: bench/backup_peers.sh [BUILD_DIR]   (default build/bench-rel; a
# Release build with -DKESTROVA_BENCH=ON -DKESTROVA_TESTS=OFF)
# RUNS sets hyperfine's run count (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/bench-rel}
TOOL=$PWD/$BUILD/tools/kestrova-backup
RUNS=${RUNS:-3}
for t in hyperfine zip python3 /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done

ROOT=$PWD/build/bench-backup
LOCAL=$ROOT/Local
PROFILE="$LOCAL/Quorvin Works/Kestrova Suite"
OUT=$ROOT/out
mkdir -p "$OUT"

if [ ! -f "$ROOT/profile.done" ]; then
  rm -rf "$LOCAL"
  mkdir -p "$PROFILE"
  python3 - "$PROFILE" <<'PYEOF'
import json, os, random, struct, sys, zlib
root = sys.argv[1]
rng = random.Random(20261214)
vocab = [''.join(rng.choice('etaoinshrdlucmfwypvbgkjqxz') for _ in range(rng.randint(2, 10))) for _ in range(6000)]
def text(n):
    out, size = [], 0
    while size < n:
        w = rng.choice(vocab); out.append(w); size += len(w) + 1
    return ' '.join(out)[:n]
def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f: json.dump(value, f, indent=2)
def png(path, w, h):
    # A photograph-like picture: smooth gradients with noise, so that it
    # compresses a little, like real pictures do.
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        base = rng.randrange(256)
        for x in range(w):
            v = (x + y + base) & 255
            rows += bytes(((v + rng.randrange(64)) & 255, (v * 3 + rng.randrange(64)) & 255, (y + rng.randrange(64)) & 255))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + \
           chunk(b'IDAT', zlib.compress(bytes(rows), 6)) + chunk(b'IEND', b'')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f: f.write(data)
# Notes: 24 MiB.
write_json(os.path.join(root, 'notes.json'), {'schema_version': 1, 'notes': [
    {'id': '%032x' % i, 'title': text(40), 'body': text(6000), 'tags': [rng.choice(vocab)]} for i in range(4000)]})
for name in ('tasks', 'calendar', 'contacts'):
    write_json(os.path.join(root, name + '.json'), {'schema_version': 1, 'items': [{'title': text(60), 'notes': text(300)} for _ in range(3000)]})
write_json(os.path.join(root, 'settings.json'), {'schema_version': 1, 'theme': 'light'})
# Recovery snapshots: 200 of 0.5 MiB.
for i in range(200):
    write_json(os.path.join(root, 'Recovery', '%08x-0000-4000-8000-%012x.json' % (i, i)),
               {'module': 'Writer', 'payload': {'text': text(520000)}})
# Documents: 120 of 0.75 MiB.
for i in range(120):
    write_json(os.path.join(root, 'Documents', 'report-%03d.kdoc' % i),
               {'format_version': 1, 'paragraphs': [text(700) for _ in range(1100)]})
# Pictures: 1.6 MiB each, up to 400 MiB in all.
total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(root) for f in fs)
i = 0
while total < 400 * 1048576:
    p = os.path.join(root, 'Pictures', 'photo-%03d.png' % i)
    png(p, 760, 720); total += os.path.getsize(p); i += 1
print('profile: %.1f MiB in %d files' % (total / 1048576, sum(len(fs) for _, _, fs in os.walk(root))), file=sys.stderr)
PYEOF
  touch "$ROOT/profile.done"
fi
du -sh "$PROFILE"
[ -x "$TOOL" ] || { echo "build kestrova-backup first: $TOOL" >&2; exit 1; }

export LOCALAPPDATA=$LOCAL
hyperfine --runs "$RUNS" --export-json "$ROOT/hyperfine.json" \
  --prepare "rm -f '$OUT/b.kbackup' '$OUT/b.zip'" \
  -n kestrova-backup "'$TOOL' create '$OUT/b.kbackup' >/dev/null" \
  -n zip-6 "cd '$LOCAL/Quorvin Works' && zip -r -6 -q '$OUT/b.zip' 'Kestrova Suite'"

python3 - "$ROOT/hyperfine.json" <<'PYEOF'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
k, z = r['kestrova-backup']['median'], r['zip-6']['median']
print('median kestrova-backup %.2f s, zip -r -6 %.2f s, ratio %.2f' % (k, z, k / z))
PYEOF
rm -f "$OUT/b.kbackup"
/usr/bin/time -f 'kestrova-backup peak memory: %M KiB' "$TOOL" create "$OUT/b.kbackup" >/dev/null
ls -l "$OUT"
