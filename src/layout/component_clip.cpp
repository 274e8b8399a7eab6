// Clipping a component's own content to an axis-aligned box.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "core/saturating.hpp"
#include "geometry/boolean_operation.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"
#include "layout/label.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/port.hpp"
#include "layout/rectangle.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"

namespace tessel {

namespace {

enum class Verdict { inside, outside, crossing };

// Closed intervals throughout: a box touching the clip box meets it.
Verdict judge(const Box2i& clip, const Box2i& box) {
    for (int i = 0; i < 2; ++i)
        if (box.max[i] < clip.min[i] || box.min[i] > clip.max[i]) return Verdict::outside;
    return box_contains(clip, box.min) && box_contains(clip, box.max) ? Verdict::inside : Verdict::crossing;
}

Box2i intersection(const Box2i& a, const Box2i& b) {
    return Box2i{{{std::max(a.min[0], b.min[0]), std::max(a.min[1], b.min[1])}},
                 {{std::min(a.max[0], b.max[0]), std::min(a.max[1], b.max[1])}}};
}

// An unrotated rectangle whose bounds are exactly `box`. A rectangle keeps the odd unit of an odd
// extent below its centre, so the centre is rounded up from the box's middle; rounding it toward
// zero would move the bounds of an odd box one unit down, out of the clip box.
std::shared_ptr<Rectangle> rectangle_over(const Box2i& box) {
    Vector2i center;
    Vector2i size;
    for (int i = 0; i < 2; ++i) {
        const int128 extent = int128(box.max[i]) - box.min[i];
        center[i] = saturate_to_int64(box.min[i] + (extent + 1) / 2);
        size[i] = saturate_to_int64(extent);
    }
    return std::make_shared<Rectangle>(center, size, 0.0);
}

// The references of a clipped component: kept, dropped, split into their lattice elements (which
// join the walk) or flattened into the component's structures.
void clip_references(Component& component, const Box2i& clip, ErrorHandler& errors) {
    constexpr int32_t all_levels = -1;
    constexpr int64_t all_elements = -1;
    // One pair of memos serves the whole walk: every request asks the same thing, every reference
    // measured stays alive in the list until the walk ends (so no address is reused), and the walk
    // changes only this component's structures, which no reference's box reads unless the
    // hierarchy is cyclic, and the measurement refuses cycles with an error.
    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    // A crossing lattice too large to split, or a crossing reference whose hierarchy would place
    // too many elements when flattened, is refused before anything changes, so that a refused clip
    // leaves the component as it was.
    for (const std::shared_ptr<Reference>& reference : component.references) {
        if (!reference || !reference->component) continue;
        const Box2i box = reference->bounds(true, nullptr, all_elements, bounds_memo, hull_memo, errors);
        if (judge(clip, box) != Verdict::crossing) continue;
        if (!reference->repetition.expandable(errors) || !reference->component->expansions_fit(errors)) return;
    }
    std::vector<std::shared_ptr<Reference>> kept;
    // By index: split lattices append their elements, to be judged later in this same walk.
    for (std::size_t i = 0; i < component.references.size(); ++i) {
        const std::shared_ptr<Reference> reference = component.references[i];
        // A missing reference places nothing; it is dropped without touching any link.
        if (!reference) continue;
        const Box2i box = reference->bounds(true, nullptr, all_elements, bounds_memo, hull_memo, errors);
        switch (judge(clip, box)) {
            case Verdict::inside: kept.push_back(reference); break;
            case Verdict::outside: break;
            case Verdict::crossing:
                if (reference->repetition.size() > 1) {
                    for (Reference& element : reference->get_repetitions())
                        component.references.push_back(std::make_shared<Reference>(std::move(element)));
                } else {
                    reference->get_structures_by_layer(component.structures, all_levels, NameSet{}, errors);
                }
                break;
        }
    }
    const Component::IdentitySet<Reference> kept_set(kept.begin(), kept.end());
    Component::IdentitySet<Reference> removed;
    for (const std::shared_ptr<Reference>& reference : component.references)
        if (reference && !kept_set.contains(reference)) removed.insert(reference);
    component.references = std::move(kept);
    component.remove_virtual_links(removed);
}

// The pieces that stand for one structure inside the clip box, appended to `out`.
void clip_structure(const std::shared_ptr<Structure>& structure, const Box2i& clip, const Polygon& clip_polygon,
                    std::vector<std::shared_ptr<Structure>>& out, ErrorHandler& errors) {
    const Box2i box = structure->bounds(errors);
    switch (judge(clip, box)) {
        case Verdict::inside: out.push_back(structure); return;
        case Verdict::outside: return;
        case Verdict::crossing: break;
    }
    if (structure->structure_kind() == StructureKind::Rectangle &&
        static_cast<const Rectangle&>(*structure).rotation() == 0.0) {
        out.push_back(rectangle_over(intersection(box, clip)));
        return;
    }
    for (Polygon& piece :
         boolean_pair(structure->to_polygon(errors), clip_polygon, boolean_intersection, grid_settings()))
        out.push_back(std::make_shared<Polygon>(std::move(piece)));
}

void clip_structures(Component& component, const Box2i& clip, ErrorHandler& errors) {
    // The box's own corners: a rectangle's outline would be snapped to the grid before the cut.
    const Polygon clip_polygon = box_polygon(clip, global_config.grid);
    for (auto layer = component.structures.begin(); layer != component.structures.end();) {
        std::vector<std::shared_ptr<Structure>> clipped;
        for (const std::shared_ptr<Structure>& structure : layer->second)
            if (structure) clip_structure(structure, clip, clip_polygon, clipped, errors);
        if (clipped.empty()) {
            layer = component.structures.erase(layer);
        } else {
            layer->second = std::move(clipped);
            ++layer;
        }
    }
}

void clip_labels(Component& component, const Box2i& clip) {
    for (auto layer = component.labels.begin(); layer != component.labels.end();) {
        std::erase_if(layer->second, [&](const std::shared_ptr<Label>& label) {
            return !label || !box_contains(clip, label->origin);
        });
        layer = layer->second.empty() ? component.labels.erase(layer) : std::next(layer);
    }
}

// A planar port stays when its whole face does; a port without a specification has no width, so
// its face is its centre.
bool port_inside(const Port& port, const Box2i& clip) {
    if (!port.spec) return box_contains(clip, port.center);
    const auto ends = port.face_ends();
    return box_contains(clip, ends[0]) && box_contains(clip, ends[1]);
}

void clip_ports(Component& component, const Box2i& clip) {
    std::erase_if(component.ports, [&](const auto& entry) { return !entry.second || !port_inside(*entry.second, clip); });
}

void clip_terminals(Component& component, const Box2i& clip, ErrorHandler& errors) {
    std::erase_if(component.terminals, [&](const auto& entry) {
        const std::shared_ptr<Terminal>& terminal = entry.second;
        return !terminal || !terminal->structure ||
               judge(clip, terminal->structure->bounds(errors)) != Verdict::inside;
    });
}

}  // namespace

void Component::set_bounds(const Box2i& corners, ErrorHandler& errors) {
    const Box2i clip{{{std::min(corners.min[0], corners.max[0]), std::min(corners.min[1], corners.max[1])}},
                     {{std::max(corners.min[0], corners.max[0]), std::max(corners.min[1], corners.max[1])}}};
    // References first, so that what they flatten into this component is clipped with the rest.
    clip_references(*this, clip, errors);
    clip_structures(*this, clip, errors);
    clip_labels(*this, clip);
    clip_ports(*this, clip);
    clip_terminals(*this, clip, errors);
}

}  // namespace tessel
