// The layout builder's polygon runs: the shapes of a long run made on the kernel's threads and
// added in file order.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/global_config.hpp"
#include "core/worker_pool.hpp"
#include "layout/rectangle.hpp"
#include "layout/structure.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

// Polygons per task: enough that a task outweighs handing it out. Fixed rather than drawn from the
// thread count; no shape depends on the task it is made in either way.
constexpr std::size_t polygons_per_task = 1024;

}  // namespace

std::size_t CompactTesselBuilder::add_polygon_run(const PolygonRun& run) {
    const std::size_t count = run.items.size();
    if (compact) return add_compact_polygon_run(run);
    // A short run does not pay for the threads; a run that fails at its first shape fails the same
    // one by one.
    if (count < 2 * polygons_per_task || settings.grid <= 0 || run.cell >= cells.size())
        return EventSink::add_polygon_run(run);
    const bool fast_on_grid = grid_takes_fast_values();
    // Rectangles, the bulk of a flat file, are planned on the threads and allocated here: threads
    // that allocate grow their own heaps page by page, and each growth holds up the page faults of
    // all the others. Other shapes are made whole on the threads.
    // The list is kept from run to run: a fresh one, as large as it is, would be mapped, faulted
    // in by every thread and unmapped again each time.
    std::vector<RunShape>& shapes = run_shapes_;
    shapes.assign(count, RunShape{});
    const std::size_t tasks = (count - 1) / polygons_per_task + 1;
    parallel_for(tasks, [&](std::size_t task) {
        // Shapes snap to the load's grid on whichever thread makes them.
        const ScopedGridSettings scoped(settings);
        PointList points;
        GeometryKey key;
        ErrorHandler unused;
        const std::size_t end = std::min(count, (task + 1) * polygons_per_task);
        for (std::size_t i = task * polygons_per_task; i < end; ++i) {
            const Layer layer = run.items[i].layer;
            if (!layer_selected(layer)) continue;
            run.outline(i, points);
            key.rectangle = false;
            key.circle = false;
            key.layer = layer;
            Vector2i origin{0, 0};
            if (area_key(false, points, fast_on_grid, true, key, origin) != AreaKey::made) continue;
            RunShape& shape = shapes[i];
            if (!key.circle && even_box(key.shape, shape.center, shape.size) == EvenBox::yes) {
                shape.kind = RunShape::rectangle;
            } else if (structure_from_key(key, origin[0], origin[1], false, settings.grid, unused, shape.made)) {
                shape.kind = RunShape::structure;
            }
        }
    });
    // What a task left unmade goes one by one here, so that its messages come in file order.
    const LayoutRepetition single;
    const PropertiesPtr none;
    PointList points;
    for (std::size_t i = 0; i < count; ++i) {
        const PolygonRun::Item& item = run.items[i];
        RunShape& shape = shapes[i];
        if (shape.kind == RunShape::rectangle) {
            append_structure(run.cell, item.layer, std::make_shared<Rectangle>(shape.center, shape.size, 0.0));
            continue;
        }
        if (shape.kind == RunShape::structure) {
            append_structure(run.cell, item.layer, std::move(shape.made));
            continue;
        }
        if (!layer_selected(item.layer)) continue;
        run.outline(i, points);
        if (!add_polygon(run.cell, false, item.layer, points, single, none, item.source_offset)) return i;
        if (run.watched && run.watched->has_error()) return i;
    }
    return count;
}

}  // namespace tessel::layout
