// One streamed geometry event turned into one geometry record with its mesh, and the quad codes of implicit rectangles.
#pragma once

#include <cstdint>
#include <vector>

#include "core/grid.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"
#include "viewport/scene/quad_code.hpp"

namespace tessel {

struct ErrorHandler;
struct ViewportBulkTables;

// One area, circle or path element in scene units, as the layout conversion hands it to staging.
// `points` is consumed by encoding.
struct ViewportGeometryEvent {
    Layer layer;
    int32_t source_type = 2;  // viewport_source_* of the record
    std::vector<Vector2i> points;
    // A circle is meshed from its centre and radius rather than from `points`; `vertex_count` is how
    // many vertices the recognised ring had (0: the circle's own sampling).
    bool circle = false;
    Vector2i center{0, 0};
    int64_t radius = 0;
    uint32_t vertex_count = 0;
    uint64_t tag = 0;
};

// Appends one geometry record of `cell` and `layer` (a layer-table index) with its single ring and
// its mesh to `tables`. An axis-aligned rectangle whose mesh is exactly its four corners is marked
// `quad_coded` with its code, so that stored forms may drop its arrays. False after an error in
// `errors` (an earlier error also returns false); the tables may then hold part of the arrays.
// Circles are sampled by the circle type, which reads the process-wide grid and tolerance.
bool encode_viewport_geometry(ViewportBulkTables& tables, uint64_t cell, uint64_t layer,
                              ViewportGeometryEvent& event, GridSettings settings, ErrorHandler& errors);

}  // namespace tessel
