// The layout builder's polygon runs: the shapes of a long run made on the kernel's threads and
// added in file order.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "core/global_config.hpp"
#include "core/populate_pages.hpp"
#include "core/worker_pool.hpp"
#include "layout/component.hpp"
#include "layout/rectangle.hpp"
#include "layout/structure.hpp"
#include "layout_io/layout_builder.hpp"

namespace tessel::layout {

namespace {

// Polygons per task: enough that a task outweighs handing it out. Fixed rather than drawn from the
// thread count; no shape depends on the task it is made in either way.
constexpr std::size_t polygons_per_task = 256;

// The rectangles of one task in one allocation. Each rectangle's handle shares the block's count
// (an aliasing pointer), so a rectangle held anywhere (a structure list, a Python wrapper) keeps
// the whole block alive, at most a task's worth of memory; each rectangle is still an object of
// its own, with its own identity, that may be changed or dropped from its list like any other.
class RectangleBlock {
public:
    explicit RectangleBlock(std::size_t capacity)
        : rectangles_(std::allocator<Rectangle>().allocate(capacity)), capacity_(capacity) {}
    ~RectangleBlock() {
        for (std::size_t i = 0; i < size_; ++i) rectangles_[i].~Rectangle();
        std::allocator<Rectangle>().deallocate(rectangles_, capacity_);
    }
    RectangleBlock(const RectangleBlock&) = delete;
    RectangleBlock& operator=(const RectangleBlock&) = delete;

    // The next rectangle of `block` (this one); at most `capacity` of them.
    static std::shared_ptr<Structure> add(const std::shared_ptr<RectangleBlock>& block, const Vector2i& center,
                                          const Vector2i& size) {
        Rectangle* made = new (block->rectangles_ + block->size_) Rectangle(center, size, 0.0);
        ++block->size_;
        return std::shared_ptr<Structure>(block, made);
    }

private:
    Rectangle* rectangles_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// Lengthens a structure list to `size` entries. The capacity grows geometrically, or at once to
// about `size + expected` entries when more are expected: a list that grows run by run is then moved
// once instead of at every doubling (a move the calling thread makes alone, while the threads
// wait). What is reserved past `size` is never written, so its pages are not made resident. The
// pages of the entries are made resident on the threads before anything is written to them.
void grow_list(std::vector<std::shared_ptr<Structure>>& list, std::size_t size, std::size_t expected) {
    using Entry = std::shared_ptr<Structure>;
    if (list.capacity() < size) {
        std::vector<Entry> grown;
        const std::size_t doubled = std::max(size, 2 * list.capacity());
        // An eighth more than expected, so that items a little smaller than those so far do not
        // cost one last doubling.
        const std::size_t hoped = size + std::min(expected + expected / 8, grown.max_size() - size);
        grown.reserve(std::max(doubled, hoped));
        populate_pages(grown.data(), size * sizeof(Entry));
        grown.insert(grown.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
        list.swap(grown);
    } else {
        populate_pages(list.data() + list.size(), (size - list.size()) * sizeof(Entry));
    }
    list.resize(size);
}

}  // namespace

CompactTesselBuilder::AreaKey CompactTesselBuilder::run_polygon_key(const PolygonRun& run, std::size_t i,
                                                                   bool fast_on_grid, PointList& outline,
                                                                   GeometryKey& key, Vector2i& origin) const {
    const PolygonRun::Item& item = run.items[i];
    run.outline(i, outline);
    key.rectangle = item.rectangle;
    key.circle = false;
    key.layer = item.layer;
    origin = {0, 0};
    return area_key(item.rectangle, outline, fast_on_grid, true, key, origin);
}

std::size_t CompactTesselBuilder::add_polygon_run(const PolygonRun& run) {
    const std::size_t count = run.items.size();
    if (compact) return add_compact_polygon_run(run);
    // A short run does not pay for the threads; a run that fails at its first shape fails the same
    // one by one.
    if (count < 2 * polygons_per_task || settings.grid <= 0 || run.cell >= cells.size())
        return EventSink::add_polygon_run(run);
    const bool fast_on_grid = grid_takes_fast_values();
    // Rectangles, the bulk of a flat file, are made on the threads in blocks allocated here, one a
    // task, each as large as its task: threads that allocate grow their own heaps page by page, and
    // each growth holds up the page faults of all the others, while the faults of blocks allocated
    // beforehand go on side by side (and the pages of a block that its task leaves unused are never
    // touched). Other shapes are made whole on the threads.
    const std::size_t tasks = (count - 1) / polygons_per_task + 1;
    std::vector<std::shared_ptr<RectangleBlock>> blocks(tasks);
    for (std::size_t task = 0; task < tasks; ++task)
        blocks[task] = std::make_shared<RectangleBlock>(std::min(count - task * polygons_per_task, polygons_per_task));
    // A run on one selected layer, the usual one, has its shapes put by the threads straight into
    // their places at the end of the layer's list: taking them here from where other threads left
    // them would cost a cache miss every few shapes. Other runs go through `run_shapes_`, kept
    // from run to run: a fresh list, as large as it is, would be mapped, faulted in by every
    // thread and unmapped again each time.
    const Layer first_layer = run.items.front().layer;
    auto& layer_lists = cells[run.cell].component->structures;
    std::vector<std::shared_ptr<Structure>>* direct = nullptr;
    std::size_t base = 0;
    bool had_list = false;
    if (layer_selected(first_layer) &&
        std::all_of(run.items.begin(), run.items.end(),
                    [&](const PolygonRun::Item& item) { return item.layer == first_layer; })) {
        had_list = layer_lists.find(first_layer) != layer_lists.end();
        direct = &structure_list(run.cell, first_layer);
        base = direct->size();
        grow_list(*direct, base + count, run.items_to_come);
    } else {
        run_shapes_.assign(count, nullptr);
    }
    std::shared_ptr<Structure>* const made = direct ? direct->data() + base : run_shapes_.data();
    // The list gets back the length and the layers it had whenever the run does not end in it.
    const auto restore_list = [&] {
        direct->resize(base);
        if (!had_list) {
            layer_lists.erase(first_layer);
            last_list_ = nullptr;
        }
    };
    std::vector<uint8_t> task_missed(tasks, 0);
    const auto make_task = [&](std::size_t task) {
        // Shapes snap to the load's grid on whichever thread makes them.
        const ScopedGridSettings scoped(settings);
        PointList points;
        GeometryKey key;
        ErrorHandler unused;
        const std::shared_ptr<RectangleBlock>& block = blocks[task];
        const std::size_t end = std::min(count, (task + 1) * polygons_per_task);
        bool missed = false;
        for (std::size_t i = task * polygons_per_task; i < end; ++i) {
            const Layer layer = run.items[i].layer;
            if (!layer_selected(layer)) continue;
            Vector2i origin;
            Vector2i center;
            Vector2i size;
            if (run_polygon_key(run, i, fast_on_grid, points, key, origin) != AreaKey::made) {
                missed = true;
            } else if (!key.circle && even_box(key.shape, center, size) == EvenBox::yes) {
                made[i] = RectangleBlock::add(block, center, size);
            } else if (!structure_from_key(key, origin[0], origin[1], false, settings.grid, unused, made[i])) {
                made[i].reset();
                missed = true;
            }
        }
        task_missed[task] = missed;
    };
    try {
        parallel_for(tasks, make_task);
    } catch (...) {
        if (direct) restore_list();
        throw;
    }
    // A block is kept by its rectangles alone from here on.
    blocks.clear();
    const bool whole = std::none_of(task_missed.begin(), task_missed.end(), [](uint8_t missed) { return missed; });
    if (direct && whole) return count;
    if (direct) {
        // Some shape is to be added one by one, with its messages, after those before it.
        run_shapes_.resize(count);
        std::move(direct->begin() + std::ptrdiff_t(base), direct->end(), run_shapes_.begin());
        restore_list();
    }
    // What a task left unmade goes one by one here, so that its messages come in file order.
    const LayoutRepetition single;
    const PropertiesPtr none;
    PointList points;
    for (std::size_t i = 0; i < count; ++i) {
        const PolygonRun::Item& item = run.items[i];
        if (run_shapes_[i]) {
            append_structure(run.cell, item.layer, std::move(run_shapes_[i]));
            continue;
        }
        if (!layer_selected(item.layer)) continue;
        run.outline(i, points);
        if (!add_polygon(run.cell, item.rectangle, item.layer, points, single, none, item.source_offset)) return i;
        if (run.watched && run.watched->has_error()) return i;
    }
    return count;
}

}  // namespace tessel::layout
