// Extruded solids: construction, text forms, copies and bounds.
#include "layout/extruded.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/copy_memo.hpp"
#include "core/global_config.hpp"
#include "core/medium.hpp"
#include "layout/polygon.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"
#include "geometry/ring_tree.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

namespace {

// Builds solids by sweeping a planar face along one axis, and prints, copies and measures them.
// The constructor and the setter share one axis check and one message, but the first throws while
// the second reports and leaves the solid as it was. Bounds come from the face's plane extent,
// offset when a dilation calls for it, and are then placed on the three axes by rotating indices
// from the sweep axis. A separate path walks a ring tree and makes one solid per filled region.
bool valid_axis(int32_t axis) { return axis >= 0 && axis <= 2; }

std::string axis_message(int32_t axis) {
    return "Extrusion axis " + std::to_string(axis) + " is invalid: expected 0 (x), 1 (y) or 2 (z).";
}

void write_pair(std::ostream& out, const Vector2i& pair) {
    out << '(' << format_number(double(pair[0]) * user_length_per_unit) << ", "
        << format_number(double(pair[1]) * user_length_per_unit) << ')';
}

// The plane extent of a face offset by a non-zero distance; the box that grows from nothing when
// the offset leaves nothing.
Box2i offset_extent(const Structure& face, int64_t distance, ErrorHandler& errors) {
    constexpr int64_t lo = INT64_MIN;
    constexpr int64_t hi = INT64_MAX;
    // Starts inverted, so the first box replaces both corners and later ones only widen them; with
    // no polygon left it is returned still inverted.
    Box2i extent{Vector2i{{hi, hi}}, Vector2i{{lo, lo}}};
    const std::vector<Polygon> grown = offset_polygons({face.to_polygon(errors)}, distance, false, grid_settings());
    for (const Polygon& polygon : grown) {
        if (polygon.vertices.empty()) continue;
        const Box2i box = polygon.bounds();
        for (std::size_t i = 0; i < 2; ++i) {
            extent.min[i] = std::min(extent.min[i], box.min[i]);
            extent.max[i] = std::max(extent.max[i], box.max[i]);
        }
    }
    return extent;
}

// Tree levels alternate between filled regions and holes: the children of `node` are regions,
// their children are holes, and each hole is passed back in as the next `node`. The ring of `node`
// itself is not extruded here. For a region A with a hole that holds an island B, the recursion
// appends B first, then A with its hole.
void extrude_regions(const RingTreeNode& node, int64_t l0, int64_t l1, int64_t d0, int64_t d1, int32_t axis,
                     const std::shared_ptr<Medium>& medium, std::vector<std::shared_ptr<Structure3D>>& result) {
    for (const RingTreeNode& region : node.children) {
        std::vector<Ring> holes;
        for (const RingTreeNode& hole : region.children) {
            extrude_regions(hole, l0, l1, d0, d1, axis, medium, result);
            holes.push_back(hole.ring);
        }
        // The constructor snaps the rings to the grid and removes repeated points.
        auto face = std::make_shared<Polygon>(region.ring, std::move(holes));
        result.push_back(
            std::make_shared<Extruded>(medium, std::move(face), Vector2i{{l0, l1}}, Vector2i{{d0, d1}}, axis));
    }
}

}  // namespace

Extruded::Extruded(std::shared_ptr<Medium> solid_medium, std::shared_ptr<Structure> extruded_face,
                   const Vector2i& extrusion_limits, const Vector2i& face_dilations, int32_t axis)
    : Structure3D(StoreType::Extruded, Structure3DKind::Extruded, std::move(solid_medium)),
      face(std::move(extruded_face)),
      limits(extrusion_limits),
      dilations(face_dilations),
      axis_(axis) {
    if (!valid_axis(axis)) throw std::invalid_argument(axis_message(axis));
}

Extruded::~Extruded() = default;

bool Extruded::set_axis(int32_t axis, ErrorHandler& errors) {
    if (!valid_axis(axis)) {
        errors.error(axis_message(axis));
        return false;
    }
    axis_ = axis;
    return true;
}

std::string Extruded::to_string(bool repr) const {
    std::ostringstream out;
    if (repr) {
        out << "Extruded(face=" << (face ? face->to_string(true) : std::string("None")) << ", limits=";
        write_pair(out, limits);
        out << ", dilations=";
        write_pair(out, dilations);
        out << ", axis=" << axis_name() << ", medium=" << (medium ? medium->to_string(true) : std::string("None"))
            << ')';
    } else {
        out << "Extruded " << (face ? face->to_string(false) : std::string("None")) << ", with " << axis_name()
            << " between " << format_number(double(limits[0]) / units_per_user_length) << " and "
            << format_number(double(limits[1]) / units_per_user_length);
    }
    return out.str();
}

std::shared_ptr<Structure3D> Extruded::copy(bool deep, CopyMemo& memo) const {
    // A solid reached twice through the same memo yields one copy, so sharing between its holders
    // survives.
    if (auto existing = recorded_copy(memo)) return existing;
    std::shared_ptr<Structure> copied_face = deep && face ? copy_structure(face.get(), memo) : face;
    auto result = std::make_shared<Extruded>(medium, std::move(copied_face), limits, dilations, axis_);
    record_copy(memo, result);
    return result;
}

Box3i Extruded::bounds(ErrorHandler& errors) const {
    constexpr int64_t lo = INT64_MIN;
    constexpr int64_t hi = INT64_MAX;
    // With a null face this stays inverted, while the sweep axis below still gets its real range.
    Box2i plane{Vector2i{{hi, hi}}, Vector2i{{lo, lo}}};
    if (face) {
        // The larger dilation gives the widest cross-section: (-5, 3) grows the face by 3, and
        // (-5, -2) shrinks it by 2.
        const int64_t distance = std::max(dilations[0], dilations[1]);
        plane = distance == 0 ? face->bounds(errors) : offset_extent(*face, distance, errors);
    }
    Box3i box;
    const std::size_t a = std::size_t(axis_);
    // The limits are public and may be in either order, so they are sorted here.
    box.min[a] = std::min(limits[0], limits[1]);
    box.max[a] = std::max(limits[0], limits[1]);
    // The modulo wraps past z: for axis 1 the face's x goes to index 2 and its y to index 0.
    box.min[(a + 1) % 3] = plane.min[0];
    box.max[(a + 1) % 3] = plane.max[0];
    box.min[(a + 2) % 3] = plane.min[1];
    box.max[(a + 2) % 3] = plane.max[1];
    return box;
}

void ring_tree_extrusions(const RingTreeNode& root, int64_t l0, int64_t l1, int64_t d0, int64_t d1, int32_t axis,
                          const std::shared_ptr<Medium>& medium, std::vector<std::shared_ptr<Structure3D>>& result) {
    extrude_regions(root, l0, l1, d0, d1, axis, medium, result);
}

}  // namespace tessel
