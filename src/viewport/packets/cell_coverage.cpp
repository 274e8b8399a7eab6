// Dominant layers from summed geometry box areas, and fill fractions accumulated up the hierarchy.
#include "viewport/packets/cell_coverage.hpp"

#include <algorithm>
#include <map>

#include "viewport/packets/scene_geometry.hpp"
#include "viewport/viewport_scene.hpp"

namespace tessel {
namespace {

// Estimates how much of a cell is filled, from bounding boxes rather than exact shapes.
// cell_dominant_layer sums a cell's own geometry boxes per layer, picks the largest sum and
// derives a coverage from the total. cell_fill_fraction starts from that coverage and adds the
// placed children's filled areas, working through the hierarchy on its own stack. Its results are
// kept in the caller's memo, so a cell reached along several paths is computed once. Overlaps are
// counted more than once, which is why the ratios are capped at 1.
long double box_area(const Box2i& box) {
    const long double width = std::max(0.0L, (long double)box.max[0] - (long double)box.min[0]);
    const long double height = std::max(0.0L, (long double)box.max[1] - (long double)box.min[1]);
    return width * height;
}

// Each side is clamped by itself, so a box inverted on both axes, such as min (2, 2) and max (0,
// 0), has area 0 and not 4.
long double box_area(const Box2d& box) {
    const long double width = std::max(0.0L, (long double)box.max[0] - (long double)box.min[0]);
    const long double height = std::max(0.0L, (long double)box.max[1] - (long double)box.min[1]);
    return width * height;
}

// One cell whose fraction is being summed.
struct FillFrame {
    uint64_t cell = 0;
    long double area = 0.0L;
    long double covered = 0.0L;
    uint64_t next = 0;  // position in the cell's placement range
};

// Lies outside 0..1, so it cannot be mistaken for a computed fraction.
constexpr double not_computed = -1.0;

}  // namespace

DominantLayer cell_dominant_layer(const ViewportScene& scene, const ViewportCellRecord& cell) {
    const DominantLayer none;
    const uint64_t count = cell.geometry_range.count;
    if (count == 0) return none;
    // Only nonresident cells are cut to a sample, and it is the first geometries of the range.
    const uint64_t n = cell.geometry_slot < 0 ? std::min(count, dominant_layer_sample_limit) : count;
    std::map<uint64_t, long double> sums;  // ordered: ties resolve to the lower layer index
    long double total = 0.0L;
    for (uint64_t k = 0; k < n; ++k) {
        const ViewportGeometryRecord geometry = scene.geometry_record(cell.geometry_range.first + k);
        if (!scene.sidecar_valid()) return none;
        const long double area = box_area(geometry.bounds);
        // A box without area counts as 1 for its layer, so a cell of nothing but flat boxes still
        // gets a dominant layer. The total leaves it out: two such boxes on one layer give a sum
        // of 2 and a total of 0.
        sums[geometry.layer] += area > 0.0L ? area : 1.0L;
        total += area;
    }
    uint64_t best = 0;
    long double best_sum = -1.0L;
    for (const auto& [layer, sum] : sums)
        if (sum > best_sum) {
            best = layer;
            best_sum = sum;
        }
    if (!scene.sidecar_valid() || best >= scene.layers.size()) return none;
    DominantLayer out;
    out.layer = scene.layers[best].layer.layer;
    out.datatype = scene.layers[best].layer.datatype;
    const long double cell_area = box_area(cell.bounds);
    // Boxes of 30 and 20 in a 10 by 10 cell give 0.5. A sample says nothing about the whole cell,
    // so it gives 1, as do missing bounds or a cell without area.
    out.coverage = n == count && cell.bounds_valid && cell_area > 0.0L ? float(std::min(1.0L, total / cell_area)) : 1.0f;
    out.sampled = n != count;
    return out;
}

double cell_fill_fraction(const ViewportScene& scene, std::vector<double>& memo, uint64_t cell) {
    const uint64_t cell_count = scene.cells.size();
    // Only the size is compared, so a memo must not be carried over to another scene: with an
    // equal cell count its old fractions would be returned.
    if (memo.size() != cell_count) memo.assign(cell_count, not_computed);
    if (cell >= cell_count) return 0.0;
    if (memo[cell] != not_computed) return memo[cell];

    std::vector<FillFrame> stack;
    // Starts the fraction of `c`: true with a frame pushed, false with the memo already final.
    const auto start = [&](uint64_t c) {
        // It also keeps a cell on a cycle from being started twice, and it is the final value for
        // a cell without bounds.
        memo[c] = 0.0;  // what a cycle back to `c` reads meanwhile
        const ViewportCellRecord& record = scene.cells[c];
        if (!scene.sidecar_valid() || !record.bounds_valid) return false;
        const long double area = box_area(box_to_microns(record.bounds));
        if (!(area > 0.0L)) {
            memo[c] = 1.0;
            return false;
        }
        const DominantLayer own = cell_dominant_layer(scene, record);
        stack.push_back({c, area, area * (long double)own.coverage, 0});
        return true;
    };
    const auto finish = [&](double fraction) {
        memo[stack.back().cell] = fraction;
        stack.pop_back();
    };

    start(cell);
    while (!stack.empty()) {
        FillFrame& frame = stack.back();
        const ViewportRange range = scene.cells[frame.cell].placement_range;
        if (frame.next == range.count) {
            // The area is above zero here, because start pushes no frame otherwise.
            finish(double(std::clamp(frame.covered / frame.area, 0.0L, 1.0L)));
            continue;
        }
        const ViewportPlacementRecord placement = scene.placement_record(range.first + frame.next);
        if (!scene.sidecar_valid() || placement.child_cell >= cell_count) {
            // Drops what had been added up for this cell so far; its parent goes on with 0 for it.
            finish(0.0);
            continue;
        }
        const ViewportCellRecord& child = scene.cells[placement.child_cell];
        if (child.bounds_valid) {
            if (memo[placement.child_cell] == not_computed) {
                // Come back to this placement once the child's fraction is known.
                start(placement.child_cell);
                // start may have grown the stack and left `frame` dangling, so the loop has to
                // fetch it again. `next` has not moved, and the memo now holds a value for the
                // child, so the second visit gets past this test.
                continue;
            }
            const Box2d box = transform_box(box_to_microns(child.bounds), placement_linear_transform(placement));
            // A 10 by 10 µm child box at fraction 0.5 with 3 instances adds 150 µm², a quarter of
            // a 600 µm² cell.
            frame.covered += box_area(box) * (long double)memo[placement.child_cell] *
                             (long double)viewport_instance_count(placement);
        }
        frame.next += 1;
        // A full cell stops early and leaves its remaining placements unread. finish pops the
        // frame, so `frame` must not be used after it.
        if (frame.covered >= frame.area) finish(1.0);
    }
    return memo[cell];
}

}  // namespace tessel
