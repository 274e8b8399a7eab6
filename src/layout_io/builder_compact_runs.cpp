// The layout builder's polygon runs when compacting: the keys of a long run's shapes are found on
// the kernel's threads, and the shapes join their groups here in file order.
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

// The reader's look-ahead while compacting: a 32nd of the file, at least this. A plain boundary
// takes some 64 bytes of the file and 56 bytes of run item and key, so a run holds little more
// than twice its bytes; a small file's compaction, whose origins stay in memory or spill late,
// then holds little besides them, and a large one still comes in runs long enough for the threads.
constexpr std::size_t narrowest_compacting_look_ahead = std::size_t(256) << 10;

}  // namespace

std::size_t CompactTesselBuilder::run_look_ahead(std::optional<uint64_t> size) const {
    if (!compact) return SIZE_MAX;
    if (!size) return narrowest_compacting_look_ahead;
    return static_cast<std::size_t>(std::max<uint64_t>(*size / 32, narrowest_compacting_look_ahead));
}

std::size_t CompactTesselBuilder::add_compact_polygon_run(const PolygonRun& run) {
    const std::size_t count = run.items.size();
    // A short run does not pay for the threads; a run that fails at its first shape fails the same
    // one by one.
    if (count < shortest_threaded_run || settings.grid <= 0 || run.cell >= cells.size())
        return EventSink::add_polygon_run(run);
    const bool fast_on_grid = grid_takes_fast_values();
    const LayoutRepetition single;
    const PropertiesPtr none;
    PointList points;
    constexpr std::size_t block_items = polygons_per_task * tasks_per_block;
    std::vector<CompactRunKey>& keys = compact_run_keys_;
    compact_run_vertices_.resize(tasks_per_block);
    for (std::size_t block = 0; block < count; block += block_items) {
        const std::size_t block_end = std::min(count, block + block_items);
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
                found.first = vertices.size();
                found.size = static_cast<uint32_t>(key.shape.size());
                vertices.insert(vertices.end(), key.shape.begin(), key.shape.end());
            }
        });
        // The group of the item before, when it was keyed on the threads.
        std::size_t previous_group = SIZE_MAX;
        for (std::size_t i = block; i < block_end; ++i) {
            const PolygonRun::Item& item = run.items[i];
            const CompactRunKey& found = keys[i - block];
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
                previous_group = geometry_group(run.cell, std::move(key));
                if (!add_compact_origin(previous_group, found.origin[0], found.origin[1])) return i;
            }
            if (run.watched && run.watched->has_error()) return i;
        }
    }
    return count;
}

}  // namespace tessel::layout
