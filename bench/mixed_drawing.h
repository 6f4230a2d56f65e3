#pragma once
// The benchmark page of the Draw benchmarks: kinds in turn, 10 to 200 px,
// six colours, widths 1 to 8, short texts; the same shapes on every run.

#include <random>
#include <string>

#include "draw/model/drawing.h"

namespace kestrova::draw::bench {

inline Drawing mixed_drawing(int count) {
    std::mt19937 rng(20000);
    std::uniform_real_distribution<double> px(0, 1200);
    std::uniform_real_distribution<double> py(0, 760);
    std::uniform_real_distribution<double> size(10, 200);
    std::uniform_int_distribution<int> width(1, 8);
    const char* kinds[] = {"rectangle", "ellipse", "line", "arrow", "text"};
    const char* colors[] = {"#5f8dff", "#f4f1ea", "#283044", "#d94f3d", "#1f9d55", "#f2c94c"};
    Drawing drawing;
    for (int i = 0; i < count; ++i) {
        Shape shape;
        shape.shape_id = "shape-" + std::to_string(i);
        shape.kind = kinds[i % 5];
        shape.x1 = px(rng);
        shape.y1 = py(rng);
        shape.x2 = shape.x1 + size(rng) * (i % 2 ? 1 : -1);
        shape.y2 = shape.y1 + size(rng) * (i % 3 ? 1 : -1);
        shape.fill = colors[i % 6];
        shape.outline = colors[(i + 2) % 6];
        shape.width = width(rng);
        if (shape.kind == "text") {
            shape.fill = "";
            shape.text = "Shape " + std::to_string(i) + " of the benchmark page";
        }
        drawing.shapes.push_back(shape);
    }
    return drawing;
}

}  // namespace kestrova::draw::bench
