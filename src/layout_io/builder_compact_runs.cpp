// The layout builder's polygon runs when compacting: plain boxes join their groups at once, the keys
// of other shapes in long stretches are found on the kernel's threads, and every shape joins its
// group here in file order.
#include <algorithm>
#include <vector>

#include "core/global_config.hpp"
#include "core/worker_pool.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

// Polygons per task, and tasks per block of the run handed to the threads at once. Fixed rather
// than drawn from the thread count; no key depends on the task it is found in either way. A block
// at a time keeps the keys held aside to about a megabyte however long the run; small tasks keep
// every thread busy on the short runs of a narrow look-ahead.
constexpr std::size_t polygons_per_task = 256;
constexpr std::size_t tasks_per_block = 128;
// Shorter runs do not pay for the threads.
constexpr std::size_t shortest_threaded_run = 2048;
// Keys ahead of the one joining its group whose slot in the group table is fetched meanwhile.
constexpr std::size_t prefetch_distance = 16;

// The reader's look-ahead while compacting: a 32nd of the file, at least this. A plain boundary
// takes some 64 bytes of the file and 56 bytes of run item and key, so a run holds little more
// than twice its bytes; a small file's compaction, whose origins stay in memory or spill late,
// then holds little besides them, and a large one still comes in runs long enough for the threads.
constexpr std::size_t narrowest_compacting_look_ahead = std::size_t(256) << 10;

// Scales a coordinate as `area_key` does when every fast-scaled value lands on the grid; false when
// the value needs more than the fast multiplication.
bool fast_scaled(int64_t value, int64_t factor, int64_t limit, int64_t& out) {
    return factor != 0 && value >= -limit && value <= limit && !__builtin_mul_overflow(value, factor, &out);
}

// Coordinate by coordinate: the defaulted comparison of vertices goes through a call to memcmp.
bool same_outline(const Vector2i* a, const Vector2i* b) {
    for (std::size_t k = 0; k < 4; ++k) {
        if (a[k][0] != b[k][0] || a[k][1] != b[k][1]) return false;
    }
    return true;
}

}  // namespace

bool CompactTesselBuilder::box_key(const Vector2i* points, Vector2i& corner, Vector2i& size) const {
    // Four distinct corners, the sides alternating between the axes from either one: no vertex is
    // dropped as a repeat, and the outline is no circle (that takes more than four vertices). The
    // scaling multiplies by a positive factor, so this holds in file units exactly when it holds in
    // grid units, and the scaled corners are the scaled least and greatest coordinates.
    const Vector2i* const p = points;
    const bool vertical_first = p[0][0] == p[1][0] && p[1][1] == p[2][1] && p[2][0] == p[3][0] && p[3][1] == p[0][1];
    const bool horizontal_first =
        p[0][1] == p[1][1] && p[1][0] == p[2][0] && p[2][1] == p[3][1] && p[3][0] == p[0][0];
    if (!(vertical_first || horizontal_first) || p[0][0] == p[2][0] || p[0][1] == p[2][1]) return false;
    // Every coordinate is one of these four, so all take the fast scaling when they do.
    int64_t left = 0;
    int64_t bottom = 0;
    int64_t right = 0;
    int64_t top = 0;
    if (!fast_scaled(std::min(p[0][0], p[2][0]), fast_factor, fast_limit, left) ||
        !fast_scaled(std::min(p[0][1], p[2][1]), fast_factor, fast_limit, bottom) ||
        !fast_scaled(std::max(p[0][0], p[2][0]), fast_factor, fast_limit, right) ||
        !fast_scaled(std::max(p[0][1], p[2][1]), fast_factor, fast_limit, top))
        return false;
    corner = Vector2i{left, bottom};
    // Too wide to be expressed relative to one corner: `canonical_outline` refuses it.
    return !__builtin_sub_overflow(right, left, &size[0]) && !__builtin_sub_overflow(top, bottom, &size[1]);
}

std::size_t CompactTesselBuilder::box_group(std::size_t cell, bool rectangle, Layer layer, const Vector2i& size) {
    // The canonical outline of a box starts at its lower left corner and turns up first.
    const Vector2i outline[4] = {Vector2i{0, 0}, Vector2i{0, size[1]}, size, Vector2i{size[0], 0}};
    const BuilderCell& record = cells[cell];
    if (record.last_group < groups.size()) {
        // `geometry_group`'s test of the last group, without making the key.
        const auto* last = std::get_if<GeometryKey>(&groups[record.last_group].key);
        if (last && !last->properties && last->rectangle == rectangle && !last->circle && last->layer == layer &&
            last->shape.size() == 4 && same_outline(outline, last->shape.data()))
            return record.last_group;
    }
    GeometryKey& key = scratch_key_;
    key.rectangle = rectangle;
    key.circle = false;
    key.layer = layer;
    key.properties.reset();
    key.shape.assign(outline, outline + 4);
    return geometry_group(cell, std::move(key));
}

std::size_t CompactTesselBuilder::add_run_boxes(const PolygonRun& run, std::size_t from, PointList& points,
                                                bool& failed) {
    failed = false;
    const bool all_layers = layer_filter->empty();
    Vector2i vertices[4];
    // The group of the box before and what it was found for: a box of the same layer, kind and size
    // joins it, as the group search would find it again.
    std::size_t previous_group = SIZE_MAX;
    Layer previous_layer{0, 0};
    bool previous_rectangle = false;
    Vector2i previous_size{0, 0};
    for (std::size_t i = from; i < run.items.size(); ++i) {
        const PolygonRun::Item& item = run.items[i];
        if (!all_layers && !layer_selected(item.layer)) continue;
        Vector2i corner;
        Vector2i size;
        if (run.four_vertices && run.four_vertices(i, vertices)) {
            if (!box_key(vertices, corner, size)) return i;
        } else {
            run.outline(i, points);
            if (points.size() != 4 || !box_key(points.data(), corner, size)) return i;
        }
        if (previous_group == SIZE_MAX || item.layer != previous_layer || item.rectangle != previous_rectangle ||
            size[0] != previous_size[0] || size[1] != previous_size[1]) {
            previous_group = box_group(run.cell, item.rectangle, item.layer, size);
            previous_layer = item.layer;
            previous_rectangle = item.rectangle;
            previous_size = size;
        }
        if (!add_compact_origin(previous_group, corner[0], corner[1])) {
            failed = true;
            return i;
        }
        if (run.watched && run.watched->has_error()) {
            failed = true;
            return i;
        }
    }
    return run.items.size();
}

std::size_t CompactTesselBuilder::add_run_items_singly(const PolygonRun& run, std::size_t from, std::size_t to,
                                                       PointList& points) {
    const LayoutRepetition single;
    const PropertiesPtr none;
    for (std::size_t i = from; i < to; ++i) {
        const PolygonRun::Item& item = run.items[i];
        run.outline(i, points);
        if (!add_polygon(run.cell, item.rectangle, item.layer, points, single, none, item.source_offset)) return i;
        if (run.watched && run.watched->has_error()) return i;
    }
    return to;
}

std::size_t CompactTesselBuilder::run_look_ahead(std::optional<uint64_t> size) const {
    if (!compact) return SIZE_MAX;
    if (!size) return narrowest_compacting_look_ahead;
    return static_cast<std::size_t>(std::max<uint64_t>(*size / 32, narrowest_compacting_look_ahead));
}

std::size_t CompactTesselBuilder::add_compact_polygon_run(const PolygonRun& run) {
    const std::size_t count = run.items.size();
    if (settings.grid <= 0 || run.cell >= cells.size()) return EventSink::add_polygon_run(run);
    const bool fast_on_grid = grid_takes_fast_values();
    PointList points;
    std::size_t next = 0;
    while (next < count) {
        if (fast_on_grid) {
            bool failed = false;
            next = add_run_boxes(run, next, points, failed);
            if (failed) return next;
            if (next == count) break;
        }
        // From the first shape that is no plain box, a block of items goes the general way.
        const std::size_t block_end = std::min(count, next + polygons_per_task * tasks_per_block);
        const std::size_t taken = block_end - next < shortest_threaded_run
                                      ? add_run_items_singly(run, next, block_end, points)
                                      : add_compact_run_block(run, next, block_end, fast_on_grid);
        if (taken < block_end) return taken;
        next = block_end;
    }
    return count;
}

std::size_t CompactTesselBuilder::add_compact_run_block(const PolygonRun& run, std::size_t block,
                                                        std::size_t block_end, bool fast_on_grid) {
    const LayoutRepetition single;
    const PropertiesPtr none;
    PointList points;
    std::vector<CompactRunKey>& keys = compact_run_keys_;
    compact_run_vertices_.resize(tasks_per_block);
    keys.assign(block_end - block, CompactRunKey{});
    const std::size_t tasks = (block_end - block - 1) / polygons_per_task + 1;
    parallel_for(tasks, [&](std::size_t task) {
        const ScopedGridSettings scoped(settings);
        PointList outline;
        GeometryKey key;
        std::vector<Vector2i> relative;
        std::vector<Vector2i>& vertices = compact_run_vertices_[task];
        vertices.clear();
        const std::size_t begin = block + task * polygons_per_task;
        const std::size_t end = std::min(block_end, begin + polygons_per_task);
        for (std::size_t i = begin; i < end; ++i) {
            const Layer layer = run.items[i].layer;
            if (!layer_selected(layer)) continue;
            Vector2i origin;
            // Whatever would be reported, or made without a group, goes one by one below.
            if (run_polygon_key(run, i, fast_on_grid, outline, key, origin) != AreaKey::made) continue;
            if (!key.circle) {
                if (!canonical_outline(key.shape, relative, origin)) continue;
                key.shape.swap(relative);
            }
            CompactRunKey& found = keys[i - block];
            found.origin = origin;
            // Most shapes repeat the one before: only the first of a row of them is kept.
            const CompactRunKey* previous = i > begin ? &keys[i - 1 - block] : nullptr;
            if (previous && previous->kind != CompactRunKey::unmade && run.items[i - 1].layer == layer &&
                run.items[i - 1].rectangle == key.rectangle &&
                (previous->kind == CompactRunKey::circle) == key.circle && previous->size == key.shape.size() &&
                std::equal(key.shape.begin(), key.shape.end(), vertices.begin() + std::ptrdiff_t(previous->first))) {
                found.kind = previous->kind == CompactRunKey::circle ? CompactRunKey::circle
                                                                     : CompactRunKey::polygon;
                found.repeat = true;
                found.first = previous->first;
                found.size = previous->size;
                continue;
            }
            found.kind = key.circle ? CompactRunKey::circle : CompactRunKey::polygon;
            found.hash = plain_key_hash(key.rectangle, key.circle, layer, key.shape.data(), key.shape.size());
            found.first = vertices.size();
            found.size = static_cast<uint32_t>(key.shape.size());
            vertices.insert(vertices.end(), key.shape.begin(), key.shape.end());
        }
    });
    // The group of the item before, when it was keyed on the threads.
    std::size_t previous_group = SIZE_MAX;
    PlainKeyIndex& index = cells[run.cell].plain_groups;
    for (std::size_t i = block; i < block_end; ++i) {
        const PolygonRun::Item& item = run.items[i];
        const CompactRunKey& found = keys[i - block];
        // The table of a cell with many groups is larger than the caches: the slot of a key some
        // items ahead is fetched while this one joins its group.
        if (i + prefetch_distance < block_end) {
            const CompactRunKey& ahead = keys[i + prefetch_distance - block];
            if (ahead.kind != CompactRunKey::unmade && !ahead.repeat) index.prefetch(ahead.hash);
        }
        const std::size_t group = previous_group;
        previous_group = SIZE_MAX;
        if (found.kind == CompactRunKey::unmade) {
            if (!layer_selected(item.layer)) continue;
            run.outline(i, points);
            if (!add_polygon(run.cell, item.rectangle, item.layer, points, single, none, item.source_offset))
                return i;
        } else if (found.repeat && group != SIZE_MAX) {
            // The key of the item before: its group, as the group search would find it again.
            if (!add_compact_origin(group, found.origin[0], found.origin[1])) return i;
            previous_group = group;
        } else {
            const std::vector<Vector2i>& vertices = compact_run_vertices_[(i - block) / polygons_per_task];
            GeometryKey& key = scratch_key_;
            key.rectangle = item.rectangle;
            key.circle = found.kind == CompactRunKey::circle;
            key.layer = item.layer;
            key.properties.reset();
            const auto first = vertices.begin() + std::ptrdiff_t(found.first);
            key.shape.assign(first, first + std::ptrdiff_t(found.size));
            previous_group = geometry_group(run.cell, std::move(key), &found.hash);
            if (!add_compact_origin(previous_group, found.origin[0], found.origin[1])) return i;
        }
        if (run.watched && run.watched->has_error()) return i;
    }
    return block_end;
}

}  // namespace tessel::layout
