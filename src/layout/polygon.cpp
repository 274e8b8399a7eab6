// Polygon data, caches, grid snapping, normalisation, measures, transforms, copies and text forms.
#include "layout/polygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "core/cache_key_bytes.hpp"
#include "core/global_config.hpp"
#include "core/grid.hpp"
#include "layout/polygon_operations.hpp"
#include "core/text_utils.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/polygon_sets.hpp"

namespace tessel {

namespace {

// An all-zero box doubles as the unset mark, so a box that really is zero still gives the right
// answer but is computed anew on each query.
bool box_is_unset(const Box2i& box) { return box == Box2i{}; }

// The vertex count goes in front of the points so that the ring boundaries are part of the key;
// without it, two polygons that divide the same point sequence differently into rings could share
// one key.
void append_ring_key(std::string& key, const Ring& ring) {
    append_key_bytes(key, uint64_t(ring.size()));
    for (const Vector2i& p : ring) append_key_bytes(key, p);
}

// Edge length in doubles; the difference is formed in 128 bits so that it cannot overflow.
double edge_length(const Vector2i& a, const Vector2i& b) {
    const double dx = double(int128(b[0]) - a[0]);
    const double dy = double(int128(b[1]) - a[1]);
    return std::sqrt(dx * dx + dy * dy);
}

// The edge into vertex 0 starts at the last vertex, which closes the ring: a square of side 10
// gives 40, an empty ring 0.
double ring_length(const Ring& ring) {
    double total = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) total += edge_length(ring[i == 0 ? ring.size() - 1 : i - 1], ring[i]);
    return total;
}

}  // namespace

// --- life cycle --------------------------------------------------------------------------------

Polygon::Polygon() : Structure(StoreType::Polygon, StructureKind::Polygon) {}

Polygon::Polygon(Ring outer, std::vector<Ring> hole_rings)
    : Structure(StoreType::Polygon, StructureKind::Polygon), PolygonRings{std::move(outer), std::move(hole_rings)} {
    snap_to_grid();
}

Polygon::Polygon(PolygonRings rings)
    : Structure(StoreType::Polygon, StructureKind::Polygon), PolygonRings(std::move(rings)) {
    snap_to_grid();
}

Polygon::Polygon(PolygonRings rings, int64_t grid)
    : Structure(StoreType::Polygon, StructureKind::Polygon), PolygonRings(std::move(rings)) {
    snap_to_grid(grid);
}

// The caller vouches for the form of the rings, since nothing here checks it; the caches start
// unset through their member initialisers.
Polygon::Polygon(PolygonRings rings, SnappedTag)
    : Structure(StoreType::Polygon, StructureKind::Polygon), PolygonRings(std::move(rings)) {}

Polygon::Polygon(const Polygon& other) = default;

// Each base moves only its own part out of `other`, so the cache members can still be read after
// both bases are built.
Polygon::Polygon(Polygon&& other) noexcept
    : Structure(std::move(other)),
      PolygonRings(std::move(other)),
      area_cache_(other.area_cache_),
      perimeter_cache_(other.perimeter_cache_),
      bounds_cache_(other.bounds_cache_),
      hole_bounds_cache_(std::move(other.hole_bounds_cache_)) {
    other.vertices.clear();
    other.holes.clear();
    other.hole_bounds_cache_.clear();
}

Polygon& Polygon::operator=(const Polygon& other) = default;

Polygon& Polygon::operator=(Polygon&& other) noexcept {
    // Without this test a self-assignment would reach the clear calls below and lose the rings.
    if (this == &other) return *this;
    Structure::operator=(std::move(other));
    vertices = std::move(other.vertices);
    holes = std::move(other.holes);
    area_cache_ = other.area_cache_;
    perimeter_cache_ = other.perimeter_cache_;
    bounds_cache_ = other.bounds_cache_;
    hole_bounds_cache_ = std::move(other.hole_bounds_cache_);
    other.vertices.clear();
    other.holes.clear();
    other.hole_bounds_cache_.clear();
    return *this;
}

Polygon::~Polygon() = default;

void Polygon::clear_caches() {
    area_cache_ = {};
    perimeter_cache_ = 0;
    bounds_cache_ = {};
    hole_bounds_cache_.clear();
}

void Polygon::snap_to_grid() { snap_to_grid(active_grid_settings().grid); }

void Polygon::snap_to_grid(int64_t grid) {
    // Snapping can move or drop vertices, so the cached measures go first; `translate` and
    // `transform` also rely on this to discard the values of their old rings.
    clear_caches();
    snap_ring(vertices, grid);
    for (Ring& hole : holes) snap_ring(hole, grid);
}

// --- normalisation -----------------------------------------------------------------------------

bool Polygon::normalize() {
    const Area outer_area = exact_polygon_area(vertices);
    if (outer_area.is_zero()) return false;
    // A negative area means a clockwise ring. Perimeter and bounds do not depend on the direction,
    // so only the area cache has to go.
    if (outer_area.negative) {
        std::reverse(vertices.begin(), vertices.end());
        // The orientation changed; a cached area of the old orientation would be stale.
        area_cache_ = {};
    }
    if (holes.empty()) {
        // The signed area was taken before the reversal, so its absolute value is the area of the
        // ring as it runs now.
        area_cache_ = outer_area.abs();
        return true;
    }

    clear_caches();
    std::vector<Polygon> hole_polygons;
    hole_polygons.reserve(holes.size());
    bool holes_valid = true;
    for (Ring& hole : holes) {
        // The constructor snaps the hole to the grid in force. The recursion is one level deep,
        // because a polygon without holes leaves by the early return above, oriented
        // counter-clockwise for the subtraction.
        Polygon hole_polygon(std::move(hole));
        if (!hole_polygon.normalize()) {
            holes_valid = false;
            break;
        }
        hole_polygons.push_back(std::move(hole_polygon));
    }
    // The hole rings have been moved from, so the list is emptied before either exit. A caller
    // that needs the old holes after a failure must keep its own copy, as `fillet` does.
    holes.clear();
    if (!holes_valid) return false;

    std::vector<Polygon> difference =
        boolean_polygons({Polygon(vertices)}, hole_polygons, boolean_difference, grid_settings());
    // Holes that cover the whole outer ring leave no piece, and holes that cut it apart leave
    // several; one `Polygon` can hold neither result. `vertices` is still intact here because the
    // subtraction worked on a copy.
    if (difference.size() != 1) return false;
    vertices = std::move(difference.front().vertices);
    holes = std::move(difference.front().holes);
    return true;
}

// --- measures ----------------------------------------------------------------------------------

Area Polygon::area() const {
    if (!area_cache_.is_zero()) return area_cache_;
    // The ring areas are added with their signs: a counter-clockwise 100 by 100 square with a
    // clockwise 20 by 20 hole gives 10000 - 400 = 9600, while a counter-clockwise hole would give
    // 10400.
    WideSum sum;
    sum.add(exact_polygon_area(vertices));
    for (const Ring& hole : holes) sum.add(exact_polygon_area(hole));
    area_cache_ = sum.to_area();
    return area_cache_;
}

int64_t Polygon::perimeter() const {
    if (perimeter_cache_ != 0) return perimeter_cache_;
    double total = ring_length(vertices);
    for (const Ring& hole : holes) total += ring_length(hole);
    // The total is not negative, so adding a half before the truncating cast rounds half up: 14.4
    // becomes 14.9 and then 14, and 14.5 becomes 15.
    const double rounded = total + 0.5;
    // A perimeter beyond the int64 range (rings near the ends of the coordinate range) saturates.
    perimeter_cache_ = rounded < 9223372036854775808.0 ? static_cast<int64_t>(rounded)
                                                         : std::numeric_limits<int64_t>::max();
    return perimeter_cache_;
}

Box2i Polygon::bounds() const {
    if (!box_is_unset(bounds_cache_)) return bounds_cache_;
    bounds_cache_ = points_bounds(vertices);
    return bounds_cache_;
}

bool Polygon::is_empty() const { return vertices.empty() || area().is_zero(); }

std::vector<Box2i> Polygon::bounds_of_holes() const {
    // Only the count is compared, so a hole edited in place goes unnoticed until `clear_caches`
    // runs. Without holes both sizes are 0 and the empty list is returned at once.
    if (hole_bounds_cache_.size() != holes.size()) {
        hole_bounds_cache_.clear();
        hole_bounds_cache_.reserve(holes.size());
        for (const Ring& hole : holes) hole_bounds_cache_.push_back(points_bounds(hole));
    }
    return hole_bounds_cache_;
}

Area Polygon::area(ErrorHandler&) const { return area(); }
int64_t Polygon::perimeter(ErrorHandler&) const { return perimeter(); }
Box2i Polygon::bounds(ErrorHandler&) const { return bounds(); }
bool Polygon::is_empty(ErrorHandler&) const { return is_empty(); }

// --- transforms --------------------------------------------------------------------------------

void Polygon::translate(const Vector2i& translation, ErrorHandler& errors) {
    // The moved rings are collected in temporaries and assigned only when all of them fit, so a
    // failure in the last hole still leaves the whole polygon as it was.
    const auto moved = transform_points(vertices, translation[0], translation[1], false, 0.0, 1.0);
    std::vector<Ring> moved_holes;
    moved_holes.reserve(holes.size());
    bool ok = moved.has_value();
    for (std::size_t i = 0; ok && i < holes.size(); ++i) {
        auto hole = transform_points(holes[i], translation[0], translation[1], false, 0.0, 1.0);
        ok = hole.has_value();
        if (ok) moved_holes.push_back(std::move(*hole));
    }
    if (!ok) {
        errors.error("Translation moves polygon coordinates beyond the integer range.");
        return;
    }
    vertices = std::move(*moved);
    holes = std::move(moved_holes);
    // A translation that is no multiple of the grid would leave the vertices off it; this call
    // rounds them and empties the caches, which still describe the old position.
    snap_to_grid();
}

void Polygon::transform(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                        ErrorHandler& errors) {
    if (!std::isfinite(rotation) || !std::isfinite(scaling)) {
        errors.error("Polygon transformation requires finite rotation and scaling.");
        return;
    }
    const bool reverse = (scaling < 0) != x_reflection;
    auto map = [&](const Ring& ring) {
        auto mapped = transform_points(ring, translation[0], translation[1], x_reflection, rotation, scaling);
        if (mapped && reverse) std::reverse(mapped->begin(), mapped->end());
        return mapped;
    };
    auto outer = map(vertices);
    std::vector<Ring> mapped_holes;
    mapped_holes.reserve(holes.size());
    bool ok = outer.has_value();
    for (std::size_t i = 0; ok && i < holes.size(); ++i) {
        auto hole = map(holes[i]);
        ok = hole.has_value();
        if (ok) mapped_holes.push_back(std::move(*hole));
    }
    // Neither member has been assigned yet, so an error in one ring leaves the outer ring and the
    // holes unchanged together.
    if (!ok) {
        errors.error("Polygon transformation moves coordinates beyond the integer range.");
        return;
    }
    vertices = std::move(*outer);
    holes = std::move(mapped_holes);
    snap_to_grid();
}

// --- copies, cache key, text -------------------------------------------------------------------

std::shared_ptr<Structure> Polygon::copy() const {
    // The copy constructor takes the caches along and keeps the old coordinates; snapping drops
    // the former and rounds the latter to the grid in force now, which may differ from the one
    // used at construction.
    auto result = std::make_shared<Polygon>(*this);
    result->snap_to_grid();
    return result;
}

Polygon Polygon::to_polygon(ErrorHandler&) const {
    Polygon result(*this);
    result.snap_to_grid();
    return result;
}

bool Polygon::append_cache_key(std::string& key, CacheKeyOrdinals&) const {
    // The kind comes first to set polygon keys apart from those of other structure kinds, and the
    // hole count below marks where the list of holes ends.
    append_key_bytes(key, static_cast<int32_t>(StructureKind::Polygon));
    append_ring_key(key, vertices);
    append_key_bytes(key, uint64_t(holes.size()));
    for (const Ring& hole : holes) append_ring_key(key, hole);
    return true;
}

std::string Polygon::to_string(bool repr) const {
    std::ostringstream out;
    if (repr) {
        out << "Polygon(vertices=" << ring_text(vertices);
        out << ", holes=[";
        for (std::size_t i = 0; i < holes.size(); ++i) {
            if (i > 0) out << ", ";
            out << ring_text(holes[i]);
        }
        out << "])";
    } else {
        out << "Polygon with " << vertices.size() << " vertices and " << holes.size() << " holes";
    }
    return out.str();
}

}  // namespace tessel
