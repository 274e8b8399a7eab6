// Extrusion of planar polygons into solids by an extrusion specification: straight walls as
// extruded solids, sloped walls as polyhedra meshed slab by slab between levels of equal nesting.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/exact_arithmetic.hpp"
#include "core/global_config.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"
#include "geometry/extrusion_meshing.hpp"
#include "geometry/polygon_offset.hpp"
#include "geometry/ring_tree.hpp"
#include "layout/extruded.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/orthogonal_profile.hpp"
#include "layout/polygon.hpp"
#include "layout/slab_stack.hpp"

namespace tessel {

namespace {

using Solids = std::vector<std::shared_ptr<Structure3D>>;
using Tree = std::shared_ptr<const RingTreeNode>;

using std::numbers::pi;
constexpr int32_t z_axis = 2;
// Offsets stay within ±2^62, so that the difference or the sum of two of them fits in int64.
constexpr double offset_limit = 4611686018427387904.0;
// A bisection halves a height interval of less than 2^64 units every round (the interval kept is
// at most the larger half), so it is down to one unit, never above the tolerance, within 64 rounds.
constexpr int bisection_rounds = 64;

// The side offset at a height: llround(t × (reference − z)) with t the tangent of the angle;
// positive grows the polygons, negative shrinks them.
class SideOffset {
public:
    SideOffset(double angle_degrees, int64_t reference)
        : slope_(std::tan(angle_degrees / 180.0 * pi)), reference_(reference) {}

    // False when the offset is not finite or beyond ±2^62. The offset is linear in z, so heights
    // between two that pass pass too.
    bool at(int128 z, int64_t& offset) const {
        const double value = slope_ * double(int128(reference_) - z);
        if (!(std::fabs(value) <= offset_limit)) return false;
        offset = std::llround(value);
        return true;
    }
    // For heights between two that passed `at`.
    int64_t operator()(int128 z) const {
        int64_t offset = 0;
        at(z, offset);
        return offset;
    }

private:
    double slope_;
    int64_t reference_;
};

// One horizontal level of a sloped extrusion: the cross-section at height z, the input offset by
// `offset`. The tree is shared by levels that a bisection leaves with the same cross-section; the
// caps are made when a sloped slab first needs them and then serve the slabs on both sides.
struct Level {
    int64_t z = 0;
    int64_t offset = 0;
    Tree tree;
    CapList caps;
};

// Levels ordered by height, lowest first; each adjacent pair bounds a slab. The front is the lower
// level of the slab being made and is dropped once the walk moves past it.
using Levels = std::list<Level>;

// The sloped case of one extrusion call; all state is local to it.
class SlopedExtrusion {
public:
    SlopedExtrusion(const RingsRefs& inputs, const SideOffset& side, std::shared_ptr<Medium> medium,
                    int64_t tolerance, ErrorHandler& errors, Solids& result)
        : inputs_(inputs),
          side_(side),
          medium_(medium),
          tolerance_(tolerance),
          settings_(grid_settings()),
          errors_(errors),
          result_(result),
          stack_(std::move(medium)) {}

    void run(int64_t bottom_z, int64_t bottom_offset, int64_t top_z, int64_t top_offset) {
        levels_.push_back(Level{bottom_z, bottom_offset, tree_at(bottom_offset), nullptr});
        levels_.push_back(Level{top_z, top_offset, tree_at(top_offset), nullptr});
        // Every pass drops the lower level or inserts levels strictly inside a slab whose height
        // then shrinks (a split halves it; a bisection leaves above its new levels either a shorter
        // slab or the upper cross-section itself), so the walk ends.
        while (levels_.size() > 1) {
            Level& lower = levels_.front();
            Level& upper = *std::next(levels_.begin());
            if (lower.z == upper.z) {
                stack_.finish(result_);
                advance();
            } else if (lower.tree->signature != upper.tree->signature) {
                locate_nesting_change(lower, upper);
            } else if (lower.tree->children.empty()) {
                stack_.finish(result_);
                advance();
            } else if (std::llabs(upper.offset - lower.offset) < settings_.grid) {
                stack_.finish(result_);
                ring_tree_extrusions(*lower.tree, lower.z, upper.z, 0, upper.offset - lower.offset, z_axis, medium_,
                                     result_);
                advance();
            } else {
                sloped_slab(lower, upper);
            }
        }
        stack_.finish(result_);
        levels_.clear();
    }

private:
    Tree tree_at(int64_t offset) const {
        const std::vector<PolygonRings> section = offset_rings(inputs_, offset, false, settings_);
        return std::make_shared<const RingTreeNode>(build_ring_tree(section));
    }

    void advance() { levels_.pop_front(); }

    // Inserts a level at `z` right above the lower one.
    void insert_level(int64_t z, int64_t offset, Tree tree) {
        levels_.insert(std::next(levels_.begin()), Level{z, offset, std::move(tree), nullptr});
    }

    // The nesting differs between the two levels: bisect for the height of the change and insert two
    // levels there, one with the lower nesting and one with the other, so that the slabs below and
    // above the change each have one nesting.
    void locate_nesting_change(const Level& lower, const Level& upper) {
        Tree a = lower.tree;
        int64_t lo = lower.z;
        int64_t lo_offset = lower.offset;
        Tree b = upper.tree;
        int64_t hi = upper.z;
        int64_t hi_offset = upper.offset;
        int128 dz = int128(hi) - lo;
        int64_t z_t = int64_t(lo + dz / 2);
        if (dz > tolerance_) {
            for (int round = 0; round < bisection_rounds; ++round) {
                dz /= 2;
                const int64_t mid = int64_t(lo + dz);
                z_t = mid;
                if (mid == lo || mid == hi) break;
                const int64_t offset = side_(mid);
                Tree m = tree_at(offset);
                if (m->signature == lower.tree->signature) {
                    a = std::move(m);
                    lo = mid;
                    lo_offset = offset;
                    dz = int128(hi) - mid;
                } else {
                    b = std::move(m);
                    hi = mid;
                    hi_offset = offset;
                }
                if (dz <= tolerance_) break;
            }
        }
        // Inserted in reverse, each right above the lower level.
        insert_level(z_t, hi_offset, std::move(b));
        insert_level(z_t, lo_offset, std::move(a));
    }

    // Whether a side triangle of the pieces leans differently from the slope the offsets give, by
    // more than what the grid and tolerance explain. Flat triangles are skipped; a NaN never counts.
    bool slope_mismatch(const std::vector<TriangleMesh>& pieces, int64_t d, int128 dz) const {
        const double height = std::fabs(double(dz));
        const double s = double(d) / height;
        const double threshold = (4.0 * double(global_config.tolerance) / height) * (s * s + 1.0);
        for (const TriangleMesh& piece : pieces) {
            for (const TriangleIndices& t : piece.triangles) {
                const Vector3i& p0 = piece.vertices[t[0]];
                const Vector3i& p1 = piece.vertices[t[1]];
                const Vector3i& p2 = piece.vertices[t[2]];
                if (p0[2] == p1[2] && p1[2] == p2[2]) continue;
                const double ux = double(p1[0]) - double(p0[0]);
                const double uy = double(p1[1]) - double(p0[1]);
                const double uz = double(p1[2]) - double(p0[2]);
                const double vx = double(p2[0]) - double(p0[0]);
                const double vy = double(p2[1]) - double(p0[1]);
                const double vz = double(p2[2]) - double(p0[2]);
                const double nx = uy * vz - uz * vy;
                const double ny = uz * vx - ux * vz;
                const double nz = ux * vy - uy * vx;
                const double h = std::hypot(nx, ny);
                if (std::fabs(-nz / h - s) > threshold) return true;
            }
        }
        return false;
    }

    void sloped_slab(Level& lower, Level& upper) {
        if (!lower.caps) lower.caps = ring_tree_triangulations(*lower.tree, settings_.grid);
        if (!upper.caps) upper.caps = ring_tree_triangulations(*upper.tree, settings_.grid);
        const int64_t d = upper.offset - lower.offset;
        std::vector<TriangleMesh> pieces =
            mesh_between_levels(*lower.tree, *upper.tree, lower.caps, upper.caps, lower.z, upper.z, d, settings_.grid);
        const int128 dz = int128(upper.z) - lower.z;
        const int64_t mid = int64_t(lower.z + dz / 2);
        const bool can_split = mid != lower.z && mid != upper.z && dz > tolerance_;
        if (pieces.empty()) {
            if (can_split) {
                split(mid);
            } else {
                orthogonal_fallback(lower, upper);
            }
            return;
        }
        // A mismatch on a slab that cannot be split any further is accepted as it is.
        if (can_split && dz > 2 * int128(tolerance_) && slope_mismatch(pieces, d, dz)) {
            split(mid);
            return;
        }
        stack_.push_slab(std::move(pieces), lower.caps, upper.caps, result_);
        advance();
    }

    void split(int64_t mid) {
        const int64_t offset = side_(mid);
        insert_level(mid, offset, tree_at(offset));
    }

    // Straight walls at the slab's mean offset where its sloped walls cannot be meshed.
    void orthogonal_fallback(const Level& lower, const Level& upper) {
        stack_.finish(result_);
        const int64_t offset = lower.offset + (upper.offset - lower.offset) / 2;
        append_orthogonal_profile(inputs_, lower.z, upper.z, offset, medium_, errors_, result_);
        advance();
    }

    const RingsRefs& inputs_;
    const SideOffset& side_;
    std::shared_ptr<Medium> medium_;
    int64_t tolerance_;
    GridSettings settings_;  // read once, so that every level of one extrusion uses the same grid
    ErrorHandler& errors_;
    Solids& result_;
    SlabStack stack_;
    Levels levels_;
};

}  // namespace

Solids ExtrusionSpec::extrude(const std::vector<Polygon>& polygons, int64_t tolerance, uint32_t classification,
                              ErrorHandler& errors) const {
    Solids result;
    if (limits[0] > limits[1]) {
        errors.error("Extrusion limits are reversed: the bottom height " + extrusion_height_text(limits[0]) +
                     " \u03bcm is above the top height " + extrusion_height_text(limits[1]) + " \u03bcm.");
        return result;
    }
    std::shared_ptr<Medium> medium = media.get(classification);
    if (!medium || polygons.empty()) return result;

    const SideOffset side(sidewall_angle, reference);
    int64_t bottom = 0;
    int64_t top = 0;
    if (!side.at(limits[0], bottom) || !side.at(limits[1], top)) {
        errors.error("Sidewall angle " + format_number(sidewall_angle) +
                     " gives side offsets beyond the coordinate range.");
        return result;
    }
    const RingsRefs inputs = rings_refs(polygons);

    if (std::llabs(bottom - top) < global_config.grid) {
        // Straight walls: every polygon offset once, at the middle of the height range.
        const int64_t offset = side(int128(limits[0]) + (int128(limits[1]) - limits[0]) / 2);
        for (PolygonRings& section : offset_rings(inputs, offset, false, grid_settings())) {
            result.push_back(std::make_shared<Extruded>(medium, std::make_shared<Polygon>(std::move(section)),
                                                        Vector2i{{limits[0], limits[1]}}, Vector2i{{0, 0}}, z_axis));
        }
        return result;
    }

    if (tolerance <= 0) tolerance = global_config.tolerance;
    // A positive tolerance is what bounds the bisections and the splits by height.
    if (tolerance <= 0) tolerance = 1;
    SlopedExtrusion(inputs, side, std::move(medium), tolerance, errors, result).run(limits[0], bottom, limits[1], top);
    return result;
}

}  // namespace tessel
