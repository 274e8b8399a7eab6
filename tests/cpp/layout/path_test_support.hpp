// Shared builders of the path tests: profiles, expressions, common paths, and distance oracles
// against the exact curves.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/points.hpp"
#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "layout/path.hpp"
#include "layout/path_sections.hpp"
#include "polygon_test_support.hpp"

namespace tessel::path_testing {

using polygon_testing::ConfigGuard;

inline constexpr double pi = 3.141592653589793;

inline Vector2d d(double x, double y) { return Vector2d{{x, y}}; }

inline std::shared_ptr<PathInterpolator> constant(double value) {
    return std::make_shared<ConstantPathInterpolator>(value);
}
inline std::shared_ptr<PathInterpolator> linear(double start, double end) {
    return std::make_shared<LinearPathInterpolator>(start, end);
}
inline std::shared_ptr<PathInterpolator> smooth(double start, double end) {
    return std::make_shared<SmoothPathInterpolator>(start, end);
}

// The same path with its constant width and offset profiles given as linear ones of equal ends
// (equal values), which the general evaluation takes: in every section, or in its segments only.
inline std::shared_ptr<Path> through_general_evaluation(const Path& path, bool segments_only = false) {
    auto twin = std::static_pointer_cast<Path>(path.copy());
    for (auto& section : twin->path_sections) {
        if (segments_only && section->kind() != PathSectionKind::Segment) continue;
        for (auto* profile : {&section->width, &section->offset}) {
            if ((*profile)->kind() != PathInterpolatorKind::Constant) continue;
            const double value = static_cast<const ConstantPathInterpolator&>(**profile).value;
            *profile = linear(value, value);
        }
    }
    twin->clear_caches();
    return twin;
}

// Outlines `path` into `fast` and `twin` (the same path through another evaluation) aside, and
// requires the same vertices and the same errors (call through ASSERT_NO_FATAL_FAILURE).
inline void check_same_outline(const Path& path, const Path& twin, int trial, Polygon& fast) {
    ErrorHandler fast_errors, general_errors;
    fast = path.to_polygon(fast_errors);
    const Polygon general = twin.to_polygon(general_errors);
    ASSERT_EQ(fast.vertices, general.vertices) << "trial " << trial;
    EXPECT_EQ(fast_errors.level, general_errors.level) << "trial " << trial;
    EXPECT_EQ(fast_errors.message, general_errors.message) << "trial " << trial;
}

// An expression of the given parameters and (name, formula) entries, compiled.
inline Expression expression(const std::vector<std::string>& parameters,
                             const std::vector<std::pair<std::string, std::string>>& entries) {
    Expression e(parameters);
    for (const auto& [name, text] : entries) e.add_expression(name, text);
    ErrorHandler errors;
    e.compile(errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    return e;
}

// A path of straight pieces through points from the first one, with constant profiles.
inline std::shared_ptr<Path> straight_path(const std::vector<Vector2i>& points, int64_t width, int64_t offset = 0,
                                           double join_limit = -1, bool round_joins = false) {
    auto path = std::make_shared<Path>(points.front(), width, offset);
    ErrorHandler errors;
    path->segment(std::vector<Vector2i>(points.begin() + 1, points.end()), false, round_joins, join_limit, 0, 10000,
                  nullptr, nullptr, errors);
    EXPECT_EQ(errors.level, 0) << errors.message;
    return path;
}

// Distance of p from the segment a–b.
inline double segment_distance(const Vector2d& p, const Vector2d& a, const Vector2d& b) {
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

inline Vector2d real(const Vector2i& p) { return d(double(p[0]), double(p[1])); }

// The largest distance of the exact curve (sampled densely through `at`) from the polyline.
inline double max_curve_deviation(const PathSection& section, const std::vector<Vector2i>& polyline, double fw,
                                  double fo, int samples = 2000) {
    double worst = 0;
    ErrorHandler errors;
    for (int i = 0; i <= samples; ++i) {
        CurvePoint p;
        if (!section.at(section.size() * i / samples, fw, fo, false, p, errors)) return INFINITY;
        double best = INFINITY;
        for (std::size_t k = 0; k + 1 < polyline.size(); ++k)
            best = std::min(best, segment_distance(p.position, real(polyline[k]), real(polyline[k + 1])));
        worst = std::max(worst, best);
    }
    return worst;
}

// One sampling of a section's curve (fw, fo) over [u0, u1] after a polyline ending at `before`, with
// everything it gives: compared between a fast route and the general evaluation.
struct Sampled {
    bool ok = false;
    std::vector<Vector2i> polyline;
    SectionSamples samples;
    int level = 0;
    std::string message;
};

// `sample` takes (polyline, first, last, samples, u0, u1, fw, fo, errors); the errors may start with
// an error already reported.
template <typename Sample>
Sampled sample_after(Sample sample, const Vector2i& before, double u0, double u1, double fw, double fo,
                     bool after_error, bool first, bool last) {
    Sampled result;
    ErrorHandler errors;
    if (after_error) errors.error("earlier");
    result.polyline = {before};
    result.ok = sample(result.polyline, first, last, result.samples, u0, u1, fw, fo, errors);
    result.level = errors.level;
    result.message = errors.message;
    return result;
}

inline void expect_same_sampling(const Sampled& fast, const Sampled& general, const std::string& where) {
    EXPECT_EQ(fast.ok, general.ok) << where;
    EXPECT_EQ(fast.polyline, general.polyline) << where;
    EXPECT_EQ(fast.samples.u, general.samples.u) << where;
    EXPECT_EQ(fast.samples.lengths, general.samples.lengths) << where;
    EXPECT_EQ(fast.level, general.level) << where;
    EXPECT_EQ(fast.message, general.message) << where;
}

}  // namespace tessel::path_testing
