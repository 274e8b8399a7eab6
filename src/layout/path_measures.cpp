// Lengths along a path, positions at given distances, integration points and the text forms.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "core/error_handler.hpp"
#include "core/units.hpp"
#include "layout/path.hpp"

namespace tessel {

namespace {

// Measures a path from the arc-length samples that `offset_curve` leaves in two lazily filled
// caches, one for the spine and one for the centre line that follows the offset profile. `length`
// fills the cache that `include_offset` selects, so `interpolate` and `integration_points` call it
// first and then read the same cache. Entry k of a cache belongs to section k, and its lengths run
// on from the sections before it. Distances are turned into section parameters, and the sections
// compute the exact point, width and offset there. Failures go to the error handler, with whatever
// was finished so far as the result.
constexpr double value_tolerance = 1e-16;

Vector2d unit(const Vector2d& v) { return scaled_to_length(v, 1.0); }

// The section parameter at arc length s inside one section's recorded lengths.
double parameter_at(const SectionSamples& samples, double s) {
    // Needs at least one sample, with `u` and `lengths` equally long and the lengths ascending.
    // With lengths {0, 10, 30}, u {0, 0.5, 1} and s = 15 the bracket is 10 to 30, giving (5 · 1 +
    // 15 · 0.5) / 20 = 0.625.
    const std::vector<double>& lengths = samples.lengths;
    // Written as a negation so that a NaN distance also ends here, at the first parameter.
    if (!(s > lengths.front())) return samples.u.front();
    const auto above = std::upper_bound(lengths.begin(), lengths.end(), s);
    if (above == lengths.end()) return samples.u.back();
    // s is above the first length, so `above` is past the beginning and both k and k + 1 are
    // valid.
    const std::size_t k = std::size_t(above - lengths.begin()) - 1;
    const double lo = lengths[k];
    const double hi = lengths[k + 1];
    if (s == lo || hi == lo) return samples.u[k];
    return ((s - lo) * samples.u[k + 1] + (hi - s) * samples.u[k]) / (hi - lo);
}

// Whether a refined point differs from the last record by more than an enabled relative tolerance.
bool exceeds(double value, double previous, double rtol) {
    // Measured against the larger magnitude: 100 to 104 with a tolerance of 0.03 exceeds it, as 4
    // > 3.12. Two zeros never do, and a tolerance of 0 switches the test off.
    return rtol > 0 && std::fabs(value - previous) > std::max(std::fabs(value), std::fabs(previous)) * rtol;
}

}  // namespace

// An empty cache means not computed yet. `offset_curve` clears the cache when it fails, so a later
// call tries again instead of reading partial samples.
bool Path::ensure_cache(bool include_offset, ErrorHandler& errors) const {
    const std::vector<SectionSamples>& cache = include_offset ? center_cache_ : spine_cache_;
    if (!cache.empty()) return true;
    std::vector<Vector2i> discarded;
    // Width factor 0 with offset factor 0 or 1 is what makes `offset_curve` write to the spine or
    // centre cache; the polyline is only a by-product here.
    return offset_curve(discarded, true, 0, include_offset ? 1 : 0, errors);
}

// Returns 0 without sections and -1 on failure, so callers must test for a negative value before
// using it.
double Path::length(bool include_offset, ErrorHandler& errors) const {
    if (path_sections.empty()) return 0;
    if (!ensure_cache(include_offset, errors)) return -1.0;
    const std::vector<SectionSamples>& cache = include_offset ? center_cache_ : spine_cache_;
    // Lengths are cumulative, so the last recorded one is the total. The search runs backwards
    // because a section skipped at an intersection keeps an empty entry.
    for (auto it = cache.rbegin(); it != cache.rend(); ++it)
        if (!it->lengths.empty()) return it->lengths.back();
    return 0;
}

PathInterpolation Path::interpolate(const std::vector<double>& distances, bool include_offset,
                                    ErrorHandler& errors) const {
    PathInterpolation result;
    const double total = length(include_offset, errors);
    // An error recorded before the call also leaves the result empty.
    if (total < 0 || errors.has_error()) return result;
    const std::size_t n = distances.size();
    result.positions.reserve(n);
    result.gradients.reserve(n);
    result.widths.reserve(n);
    result.offsets.reserve(n);
    // No length to divide up: every distance gets the end state, heading along +x. A path without
    // sections comes through here too.
    if (total == 0) {
        result.positions.assign(n, end_position);
        result.gradients.assign(n, Vector2d{{1, 0}});
        result.widths.assign(n, end_width);
        result.offsets.assign(n, end_offset);
        return result;
    }
    const double fo = include_offset ? 1 : 0;
    const std::vector<SectionSamples>& cache = include_offset ? center_cache_ : spine_cache_;
    for (double distance : distances) {
        // Distances outside the path are clamped to its ends. NaN passes through both calls and
        // ends at the start of the first usable section.
        const double s = std::min(std::max(distance, 0.0), total);
        // Finds the first section whose last length reaches s, so a joint belongs to the earlier
        // section: with sections ending at 10 and 14, s = 10 picks the first and 10.5 the second.
        // The search restarts for each distance, so they may come in any order.
        std::size_t k = 0;
        while (k < cache.size() && !(cache[k].lengths.size() >= 2 && !(cache[k].lengths.back() < s))) ++k;
        if (k == cache.size()) {
            errors.error("Unexpected error in distance parametrization.");
            return result;
        }
        CurvePoint point;
        int64_t width = 0;
        int64_t offset = 0;
        // Everything that can fail runs before the first push, which keeps the four result vectors
        // equally long.
        if (!path_sections[k]->grid_point_at(parameter_at(cache[k], s), 0, fo, false, point, errors) ||
            !round_length_value(point.width, width, errors) || !round_length_value(point.offset, offset, errors))
            return result;
        result.positions.push_back(point.grid);
        result.gradients.push_back(unit(point.gradient));
        result.widths.push_back(width);
        result.offsets.push_back(offset);
    }
    return result;
}

std::vector<PathIntegrationPoint> Path::integration_points(bool include_offset, double width_rtol, double offset_rtol,
                                                           double curvature_rtol, ErrorHandler& errors) const {
    std::vector<PathIntegrationPoint> result;
    const double total = length(include_offset, errors);
    if (total < 0 || errors.has_error()) return result;
    if (total <= 0) {
        result.push_back({end_position, Vector2d{{1, 0}}, 0, double(end_width), double(end_offset), 0});
        return result;
    }
    const double fo = include_offset ? 1 : 0;
    const std::vector<SectionSamples>& cache = include_offset ? center_cache_ : spine_cache_;
    for (std::size_t k = 0; k < path_sections.size() && k < cache.size(); ++k) {
        const PathSection& section = *path_sections[k];
        const SectionSamples& samples = cache[k];
        if (samples.u.empty()) continue;
        double width_value = 0;
        double offset_value = 0;
        // `average` returns true only for a profile it knows to be constant; the averages are used
        // below only when both calls do.
        const bool constant = section.width->average(width_value) && section.offset->average(offset_value);

        double known_curvature = 0;
        bool curvature_known = false;
        if (constant && section.kind() == PathSectionKind::Segment) {
            curvature_known = true;
        } else if (constant && section.kind() == PathSectionKind::Arc) {
            const auto& arc = static_cast<const ArcPathSection&>(section);
            // Only a circular arc with no endpoint correction has one curvature along its whole
            // length.
            if (arc.radius()[0] == arc.radius()[1] && std::fabs(arc.endpoint_delta()[0]) < value_tolerance &&
                std::fabs(arc.endpoint_delta()[1]) < value_tolerance) {
                // The radius is signed, positive for rising angles. A positive offset shortens it:
                // radius 10 and offset 2 give 1/8 one way and 1/(-10 - 2) = -1/12 the other.
                // Without `include_offset` the offset drops out.
                const double r = arc.final_angle() > arc.initial_angle() ? arc.radius()[0] : -arc.radius()[0];
                known_curvature = 1.0 / (r - fo * offset_value);
                curvature_known = true;
            }
        }
        // Evaluates the sampled line itself (width factor 0). Without `with_curvature` the section
        // is not asked for it and `known_curvature` is recorded.
        auto make = [&](double u, double length, bool with_curvature, PathIntegrationPoint& out) {
            CurvePoint p;
            if (!section.grid_point_at(u, 0, fo, with_curvature, p, errors)) return false;
            out = {p.grid, unit(p.gradient), length, p.width, p.offset, with_curvature ? p.curvature : known_curvature};
            return true;
        };
        // Width, offset and curvature are all constant here, so no tolerance could call for more
        // points than the samples.
        if (curvature_known) {
            for (std::size_t j = 0; j < samples.u.size(); ++j) {
                PathIntegrationPoint point;
                if (!make(samples.u[j], samples.lengths[j], false, point)) return result;
                result.push_back(point);
            }
            continue;
        }
        // Refine between recorded points wherever an enabled tolerance is exceeded, down to
        // intervals of size / max_evals.
        const double max_evals_bound = double(std::min<uint64_t>(section.max_evals, max_path_curve_points));
        PathIntegrationPoint previous;
        if (!make(samples.u[0], samples.lengths[0], true, previous)) return result;
        result.push_back(previous);
        double previous_u = samples.u[0];
        for (std::size_t j = 1; j < samples.u.size(); ++j) {
            // The recorded sample stays at the bottom while midpoints pile up above it, so points
            // come out in ascending order. From 0 to 1, a split handles 0.5 first, then tests 1
            // against 0.5 and may insert 0.75.
            std::vector<std::pair<double, double>> stack{{samples.u[j], samples.lengths[j]}};
            while (!stack.empty()) {
                // Copied, not referenced: `emplace_back` may move the stack's storage and
                // `pop_back` removes the entry.
                const auto [u, length] = stack.back();
                PathIntegrationPoint point;
                if (!make(u, length, true, point)) return result;
                const bool refine = exceeds(point.width, previous.width, width_rtol) ||
                                    exceeds(point.offset, previous.offset, offset_rtol) ||
                                    exceeds(point.curvature, previous.curvature, curvature_rtol);
                // The interval bound ends the splitting even where a tolerance stays exceeded, as
                // at a jump. With size 1 and a bound of 100, an interval of 0.02 is split and one
                // of 0.01 is kept.
                if (refine && max_evals_bound * (u - previous_u) > section.size()) {
                    // The length at a midpoint is interpolated between its neighbours, not
                    // measured.
                    stack.emplace_back((previous_u + u) / 2, (previous.length + length) / 2);
                    continue;
                }
                result.push_back(point);
                previous = point;
                previous_u = u;
                stack.pop_back();
            }
        }
    }
    return result;
}

std::string Path::to_string(bool repr) const {
    // A local handler keeps a failure here out of the caller's errors; it shows only as the
    // invalid text.
    ErrorHandler local;
    Vector2i origin;
    Vector2d gradient;
    int64_t width = 0;
    int64_t offset = 0;
    if (!at(0, origin, gradient, width, offset, local)) return "Path(invalid)";
    std::ostringstream out;
    if (repr) {
        out << "Path(origin=" << user_point_text(origin) << ", width=" << double(width) / units_per_user_length
            << ", offset=" << double(offset) / units_per_user_length
            << ", scale_profile=" << (scale_profile ? "True" : "False") << ')';
    } else {
        out << "Path with size " << total_size() << " from " << user_point_text(origin) << " to "
            << user_point_text(end_position);
    }
    return out.str();
}

}  // namespace tessel
