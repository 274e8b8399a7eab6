// Extrusion of a component into solids by its technology's extrusion specifications, with ports
// prolonged for the duration of the call.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "core/saturating.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/component.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/mask_solids.hpp"
#include "layout/mask_spec.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/polygon_sets.hpp"
#include "layout/port.hpp"
#include "layout/rectangle.hpp"
#include "layout/structure.hpp"
#include "layout/structure3d.hpp"
#include "layout/technology.hpp"

namespace tessel {

namespace {

using Solids = std::vector<std::shared_ptr<Structure3D>>;
using StructureVector = std::vector<std::shared_ptr<Structure>>;

using std::numbers::pi;
// Side offsets stay within ±2^62 (as the extrusion itself requires), so that llround is exact.
constexpr double offset_limit = 4611686018427387904.0;

// The layer lists of a component as they were before this call changed them, put back when the
// object goes, so that every way out of the extrusion, an exception included, restores them. A
// layer that was absent is removed again; one that held an empty list keeps it.
class SavedLayers {
public:
    explicit SavedLayers(Component& component) : component_(component) {}
    ~SavedLayers() {
        for (auto& [layer, saved] : saved_) {
            const auto it = component_.structures.find(layer);
            if (!saved) {
                if (it != component_.structures.end()) component_.structures.erase(it);
            } else if (it != component_.structures.end()) {
                it->second = std::move(*saved);
            } else {
                component_.structures.emplace(layer, std::move(*saved));
            }
        }
    }
    SavedLayers(const SavedLayers&) = delete;
    SavedLayers& operator=(const SavedLayers&) = delete;

    // The layer's list, saved the first time it is opened here, and created when absent.
    StructureVector& open(const Layer& layer) {
        const auto it = component_.structures.find(layer);
        if (!saved_.contains(layer)) {
            if (it == component_.structures.end()) {
                saved_.emplace(layer, std::nullopt);
            } else {
                saved_.emplace(layer, it->second);
            }
        }
        return it != component_.structures.end() ? it->second : component_.structures[layer];
    }

private:
    Component& component_;
    std::unordered_map<Layer, std::optional<StructureVector>, LayerHash> saved_;
};

// Warns about the first dependency, in dependency order, whose technology is missing or differs
// from the component's (which is set).
void check_dependency_technologies(const Component& component, ErrorHandler& errors) {
    const Technology& own = *component.technology;
    for (const auto& dependency : component.dependencies()) {
        const auto& technology = dependency->technology;
        if (technology && (technology.get() == &own || *technology == own)) continue;
        if (!errors.has_error())
            errors.warning("Technology for component " + dependency->name +
                           " differs from this component's. Extrusion might lead to unexpected results.");
        return;
    }
}

// The box of a port's face; a side of zero extent widened by the grid on both ends.
Box2i port_face_box(const Port& port) {
    const auto [a, b] = port.face_ends();
    Box2i box{{{std::min(a[0], b[0]), std::min(a[1], b[1])}}, {{std::max(a[0], b[0]), std::max(a[1], b[1])}}};
    for (std::size_t i = 0; i < 2; ++i) {
        if (box.min[i] != box.max[i]) continue;
        box.min[i] = saturating_subtract(box.min[i], global_config.grid);
        box.max[i] = saturating_add(box.max[i], global_config.grid);
    }
    return box;
}

// Prolongs every extended port outward by `length` on the layers of its path profiles: each
// extension path is merged into the structures it meets at the port face (those that merge into a
// single polygon are replaced by it), or added to its layer when it merges with none.
void extend_ports(Component& component, int64_t length, SavedLayers& saved, ErrorHandler& errors) {
    for (const auto& [name, port] : component.ports) {
        if (!port || !port->extended || !port->spec) continue;
        const Box2i face = port_face_box(*port);
        for (auto& [layer, path] : port->extension_paths(saturating_negate(length), errors)) {
            const Polygon outline = path->to_polygon(errors);
            StructureVector& list = saved.open(layer);
            bool merged = false;
            for (auto& structure : list) {
                if (!structure || !boxes_meet(structure->bounds(errors), face)) continue;
                std::vector<Polygon> united =
                    boolean_pair(outline, structure->to_polygon(errors), boolean_union, grid_settings());
                if (united.size() != 1) continue;
                structure = std::make_shared<Polygon>(std::move(united.front()));
                merged = true;
            }
            if (!merged) list.push_back(std::move(path));
        }
    }
}

// Whether the walls of the specification are vertical: equal side offsets at both limits.
bool vertical_walls(const ExtrusionSpec& spec) {
    const double slope = std::tan(spec.sidewall_angle / 180.0 * pi);
    const double lower = double(int128(spec.reference) - spec.limits[0]);
    const double upper = double(int128(spec.reference) - spec.limits[1]);
    const double at_lower = lower * slope;
    const double at_upper = upper * slope;
    // Offsets out of range take the polygon way, whose extrusion reports them.
    if (!(std::fabs(at_lower) <= offset_limit) || !(std::fabs(at_upper) <= offset_limit)) return false;
    return std::llround(at_lower) == std::llround(at_upper);
}

Box2i grown(const Box2i& box, int64_t length) {
    return Box2i{{{saturating_subtract(box.min[0], length), saturating_subtract(box.min[1], length)}},
                 {{saturating_add(box.max[0], length), saturating_add(box.max[1], length)}}};
}

}  // namespace

Solids Component::extrude(int64_t port_extension, int64_t heal, int64_t extrusion_tolerance, bool electrical,
                          std::vector<std::shared_ptr<ExtrusionSpec>>& used_extrusions, ErrorHandler& errors) {
    Solids result;
    const std::shared_ptr<Technology> own_technology = technology;
    if (!own_technology) return result;
    check_dependency_technologies(*this, errors);

    BoundsMemo bounds_memo;
    HullMemo hull_memo;
    const Box2i box = bounds(true, false, nullptr, bounds_memo, hull_memo, errors);
    if (box.min[0] == 0 && box.min[1] == 0 && box.max[0] == 0 && box.max[1] == 0) return result;

    SavedLayers saved(*this);
    if (port_extension != 0) extend_ports(*this, port_extension, saved, errors);

    const Rectangle bounds_rectangle(grown(box, port_extension));
    MaskMemo mask_cache;
    mask_cache.emplace(MaskSpec(), std::vector<Polygon>{bounds_rectangle.to_polygon(errors)});
    std::unordered_map<Layer, StructureList, LayerHash> layer_cache;
    const uint32_t classification = electrical ? 1 : 0;

    // Held here so that a technology edited meanwhile cannot drop a specification in use.
    const std::vector<std::shared_ptr<ExtrusionSpec>> specs = own_technology->extrusion_specs;
    for (const auto& spec : specs) {
        if (!spec || !spec->mask_spec) continue;
        const MaskSpec& mask = *spec->mask_spec;
        if (heal == 0 && vertical_walls(*spec) && !has_operation_dilation(mask)) {
            // Solids without a medium would be of no use; the polygon way makes none either.
            std::shared_ptr<Medium> medium = spec->media.get(classification);
            if (!medium) continue;
            MaskSolidContext context{*this,      bounds_rectangle,    *spec,       std::move(medium),
                                     classification, extrusion_tolerance, layer_cache, mask_cache};
            if (build_mask_solids(mask, context, result, errors)) used_extrusions.push_back(spec);
            continue;
        }
        const std::vector<Polygon> polygons = build_mask(mask, heal, mask_cache, errors);
        if (polygons.empty()) continue;
        Solids made = spec->extrude(polygons, extrusion_tolerance, classification, errors);
        if (made.empty()) continue;
        result.insert(result.end(), made.begin(), made.end());
        used_extrusions.push_back(spec);
    }
    return result;
}

}  // namespace tessel
