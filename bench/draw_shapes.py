#!/usr/bin/env python3
"""Writes a drawing on the default page (1200 x 760) with N shapes of mixed
kinds, 10 to 200 px in size, texts under 100 characters, #rrggbb colours.
Usage: draw_shapes.py OUT.kdraw [N]"""
import json
import random
import sys
import uuid

out = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
rng = random.Random(20000)
kinds = ["rectangle", "ellipse", "line", "arrow", "text"]
words = "plan sketch arrow note box flow start end step check data user shape layer page".split()


def colour():
    return "#%06x" % rng.randrange(0x1000000)


shapes = []
for i in range(count):
    kind = kinds[i % len(kinds)]
    x1 = rng.uniform(0, 1200)
    y1 = rng.uniform(0, 760)
    w = rng.uniform(10, 200) * rng.choice([-1, 1])
    h = rng.uniform(10, 200) * rng.choice([-1, 1])
    shape = {
        "shape_id": str(uuid.UUID(int=rng.getrandbits(128), version=4)),
        "kind": kind,
        "x1": round(x1, 1),
        "y1": round(y1, 1),
        "x2": round(x1 + w, 1),
        "y2": round(y1 + h, 1),
        "fill": "" if kind == "text" else colour(),
        "outline": colour(),
        "width": rng.randint(1, 8),
        "text": "",
    }
    if kind == "text":
        text = " ".join(rng.choice(words) for _ in range(rng.randint(1, 12)))
        shape["text"] = text[:99]
    shapes.append(shape)

drawing = {"format_version": 1, "title": "Benchmark", "width": 1200, "height": 760,
           "background": "#fdfcf8", "shapes": shapes}
with open(out, "w", encoding="utf-8") as f:
    json.dump(drawing, f, indent=2, ensure_ascii=False)
