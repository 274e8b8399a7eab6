// Path construction, position queries, copies with new profiles, equality and the predicates of
// native path records.
#include "layout/path.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/grid.hpp"

namespace tessel {

namespace {

// Bound for comparing cap extensions and constant profile values; nearly an exact comparison for
// values of ordinary size.
constexpr double value_tolerance = 1e-16;

// The constant value of a profile, when it is constant.
bool constant_value(const PathInterpolator& profile, double& value) { return profile.average(value); }

}  // namespace

// Takes the grid from the active settings; the overload below is for callers that already hold a
// grid.
Vector2i snapped_to_half_grid(const Vector2i& p) { return snapped_to_half_grid(p, active_grid_settings().grid); }

Vector2i snapped_to_half_grid(const Vector2i& p, int64_t grid) {
    // With a grid of 10, both coordinates land on multiples of 5.
    const int64_t half = grid / 2;
    return Vector2i{{round_to_grid(p[0], half), round_to_grid(p[1], half)}};
}

Path::Path() : Structure(StoreType::Path, StructureKind::Path) { scale_profile = false; }

// The settings are fetched here and handed to the constructor below, which snaps the origin with
// them.
Path::Path(const Vector2i& origin, int64_t width, int64_t offset, std::array<double, 2> caps,
           std::array<bool, 2> round, bool scale)
    : Path(grid_settings(), origin, width, offset, caps, round, scale) {}

// A new path has no sections, so its origin is also its end. The width and offset given are what a
// query at position 0 returns until sections exist.
Path::Path(GridSettings settings, const Vector2i& origin, int64_t width, int64_t offset, std::array<double, 2> caps,
           std::array<bool, 2> round, bool scale)
    : Structure(StoreType::Path, StructureKind::Path),
      end_position(snapped_to_half_grid(origin, settings.grid)),
      end_width(width),
      end_offset(offset),
      cap_extensions(caps),
      round_caps(round),
      scale_profile(scale) {}

Path::~Path() = default;

// The three caches are dropped together, so none is left describing a shape that the others no
// longer do.
void Path::clear_caches() const {
    outline_cache_ = Polygon();
    spine_cache_.clear();
    center_cache_.clear();
}

uint64_t Path::total_size() const {
    uint64_t total = 0;
    for (const auto& section : path_sections) {
        const double sum = double(total) + section->size();
        // Sizes are vertex counts or 1; anything else saturates rather than overflow the conversion.
        if (!(sum >= 0)) continue;
        // The constant is 2 to the power 64, the first double too large for the result type;
        // converting it or more would be undefined. NaN and negative sums were skipped above.
        total = sum < 18446744073709551616.0 ? static_cast<uint64_t>(sum) : std::numeric_limits<uint64_t>::max();
    }
    return total;
}

// Each section covers a stretch of u as long as its size, and u is reduced by the sizes already
// passed. With sizes 3 and 1, u = 3.5 falls at 0.5 in the second section. The outputs are written
// only on success.
bool Path::at(double u, Vector2i& position, Vector2d& gradient, int64_t& width, int64_t& offset,
              ErrorHandler& errors) const {
    if (u >= 0 && !path_sections.empty()) {
        double rest = u;
        for (const auto& section : path_sections) {
            // A boundary belongs to the earlier section: with a first size of 3, u = 3 is the end
            // of that section, not the start of the next.
            if (rest <= section->size()) {
                CurvePoint point;
                if (!section->grid_point_at(rest, 0, 0, false, point, errors)) return false;
                int64_t w = 0;
                int64_t o = 0;
                // Width and offset are rounded into locals first, so a failure here leaves the
                // caller's variables untouched.
                if (!round_length_value(point.width, w, errors) || !round_length_value(point.offset, o, errors))
                    return false;
                position = point.grid;
                gradient = point.gradient;
                width = w;
                offset = o;
                return true;
            }
            rest -= section->size();
        }
    }
    // Without sections the only valid position is 0, answered from the end values with a zero
    // gradient.
    if (u == 0 && path_sections.empty()) {
        position = end_position;
        gradient = Vector2d{};
        width = end_width;
        offset = end_offset;
        return true;
    }
    // Reached for a negative or NaN u, for one past the last section, and for a non-zero u on an
    // empty path.
    errors.error("Invalid path position: outside range [0, " + std::to_string(total_size()) + "].");
    return false;
}

// The values at the start of the path are the reference for the change. A constant profile is set
// outright, while a varying one is shifted as a whole and keeps its shape.
std::shared_ptr<Path> Path::updated_copy(int64_t width, int64_t offset, bool constant_width, bool constant_offset,
                                         bool relative, ErrorHandler& errors) const {
    auto result = std::make_shared<Path>(end_position, end_width, end_offset, cap_extensions, round_caps, scale_profile);
    result->path_sections.reserve(path_sections.size());
    Vector2i start;
    Vector2d gradient;
    int64_t w0 = 0;
    int64_t o0 = 0;
    // Needed even for absolute values, since the shifts below are measured from the starting width
    // and offset. A failure yields null.
    if (!at(0, start, gradient, w0, o0, errors)) return nullptr;
    // In doubles: the sums and differences of two int64 values need not fit an int64.
    const double new_width = relative ? double(width) + double(w0) : double(width);
    const double new_offset = relative ? double(offset) + double(o0) : double(offset);
    // From a starting width of 400, an absolute 500 sets constants to 500 and shifts varying
    // profiles by 100; a relative 500 gives 900 and 500.
    const double width_shift = relative ? double(width) : double(width) - double(w0);
    const double offset_shift = relative ? double(offset) : double(offset) - double(o0);
    for (const auto& section : path_sections) {
        // Changes go to a clone, so replacing its profiles leaves this path's sections as they
        // were.
        std::shared_ptr<PathSection> copy = section->clone();
        if (constant_width) {
            copy->width = std::make_shared<ConstantPathInterpolator>(new_width);
        } else {
            copy->width->shift(true, width_shift);
        }
        if (constant_offset) {
            copy->offset = std::make_shared<ConstantPathInterpolator>(new_offset);
        } else {
            copy->offset->shift(false, offset_shift);
        }
        result->path_sections.push_back(std::move(copy));
    }
    return result;
}

// Compares the defining data only; the caches take no part, so a path whose outline was already
// computed still equals one without it.
bool operator==(const Path& a, const Path& b) {
    if (&a == &b) return true;
    if (a.end_position != b.end_position || a.end_width != b.end_width || a.end_offset != b.end_offset) return false;
    if (a.round_caps != b.round_caps || a.scale_profile != b.scale_profile) return false;
    if (a.path_sections.size() != b.path_sections.size()) return false;
    // A NaN difference is not greater than the tolerance and passes.
    for (int i = 0; i < 2; ++i)
        if (std::fabs(a.cap_extensions[i] - b.cap_extensions[i]) > value_tolerance) return false;
    // Sections are compared by value through their pointers. The equal counts checked above keep
    // the index valid in both lists.
    for (std::size_t i = 0; i < a.path_sections.size(); ++i)
        if (!(*a.path_sections[i] == *b.path_sections[i])) return false;
    return true;
}

bool Path::has_constant_width() const {
    if (path_sections.empty()) return true;
    double first = 0;
    // A varying first profile settles the answer, and its constant value is the reference for the
    // sections after it.
    if (!constant_value(*path_sections.front()->width, first)) return false;
    for (const auto& section : path_sections) {
        double value = 0;
        // Comparing with the first section rather than the previous one keeps small steps from
        // adding up. The negated test also rejects a NaN difference, which the equality operator
        // lets pass.
        if (!constant_value(*section->width, value) || !(std::fabs(first - value) < value_tolerance)) return false;
    }
    return true;
}

bool Path::has_offset() const {
    for (const auto& section : path_sections) {
        double value = 0;
        // A varying offset counts as an offset without looking at its values; a constant one
        // counts only from the tolerance upwards.
        if (!constant_value(*section->offset, value) || std::fabs(value) >= value_tolerance) return true;
    }
    return false;
}

bool Path::has_plain_joins() const {
    for (const auto& section : path_sections) {
        if (section->kind() != PathSectionKind::Segment) continue;
        // The check of the kind just above is what makes this cast valid.
        const auto& segment = static_cast<const SegmentPathSection&>(*section);
        // A segment with two vertices has no inner corner, so its join settings cannot matter. A
        // negative bevel limit counts as plain.
        if (segment.vertices().size() > 2 && (segment.round_joins || segment.bevel_join_limit >= 0)) return false;
    }
    return true;
}

// Looser than has_plain_joins: a path that passes there passes here too, and a bevel limit equal
// to path_record_join_limit is also accepted.
bool Path::has_record_joins() const {
    for (const auto& section : path_sections) {
        if (section->kind() != PathSectionKind::Segment) continue;
        const auto& segment = static_cast<const SegmentPathSection&>(*section);
        if (segment.vertices().size() <= 2) continue;
        const double limit = segment.bevel_join_limit;
        // The limit is compared exactly, so a value that is merely close to the record limit is
        // refused.
        if (segment.round_joins || (limit >= 0 && limit != path_record_join_limit)) return false;
    }
    return true;
}

}  // namespace tessel
