// Segment sections with constant profiles take a shorter sampling route; these tests hold it to the
// general evaluation point for point on random paths that mix straight and curved sections.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/global_config.hpp"
#include "path_test_support.hpp"

namespace tessel::test_path_straight_pieces {
namespace {

using namespace path_testing;

// Random paths of straight runs (mitred, bevelled or round joins, sharp turns, reversals, collinear
// and very short pieces, widths and offsets changing between runs) and curved sections between
// them, some with tapering widths. `scale` spreads the coordinates (large values exercise the wide
// arithmetic of the corners).
std::shared_ptr<Path> random_path(std::mt19937_64& rng, int64_t scale) {
    auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    auto path = std::make_shared<Path>(v(pick(-5, 5) * scale, pick(-5, 5) * scale), 100 * pick(0, 1000),
                                       100 * pick(-300, 300));
    ErrorHandler errors;
    const int sections = int(pick(1, 6));
    for (int k = 0; k < sections; ++k) {
        const int64_t kind = pick(0, 5);
        if (kind <= 3) {
            std::vector<Vector2i> points;
            Vector2i at = path->end_position;
            for (int64_t n = pick(1, 7); n > 0; --n) {
                const int64_t step = pick(0, 3) == 0 ? pick(1, 400) : scale;
                Vector2i next{{at[0] + pick(-1000, 1000) * step / 100, at[1] + pick(-1000, 1000) * step / 100}};
                // Now and then straight back over the last piece.
                if (!points.empty() && pick(0, 4) == 0)
                    next = Vector2i{{2 * at[0] - points.back()[0], 2 * at[1] - points.back()[1]}};
                if (next == at) continue;
                points.push_back(next);
                at = next;
            }
            if (points.empty()) continue;
            const double limits[] = {-1, 0, 0.25, 1, 4};
            const bool round_joins = pick(0, 5) == 0;
            std::shared_ptr<PathInterpolator> width, offset;
            if (pick(0, 1) == 0) width = constant(double(pick(0, 2000) * 50 + pick(0, 1)));
            if (pick(0, 2) == 0) offset = constant(double(pick(-20000, 20000)));
            path->segment(points, false, round_joins, limits[pick(0, 4)], 0, 10000, width, offset, errors);
        } else if (kind == 4) {
            const int64_t radius = pick(5, 50) * 10000;
            path->turn(radius, double(pick(1, 180) * (pick(0, 1) == 0 ? 1 : -1)), pick(0, 1) * 0.5, 0, 10000,
                       pick(0, 1) == 0 ? linear(double(path->end_width), 100.0 * pick(100, 900)) : nullptr, nullptr,
                       errors);
        } else {
            const double initial = double(pick(-90, 90));
            path->arc(pick(5, 50) * 10000, pick(5, 50) * 10000, initial, initial + double(pick(1, 90)), 0, 0,
                      10000, nullptr, nullptr, errors);
        }
    }
    EXPECT_FALSE(errors.has_error()) << errors.message;
    return path;
}

// Samples [u0, u1] of the curve (fw, fo) after a polyline that ends at a fixed point; the errors may
// start with an error already reported.
template <typename Sample>
Sampled run(Sample sample, double u0, double u1, double fw, double fo, bool after_error, bool first, bool last) {
    return sample_after(sample, v(123400, -56700), u0, u1, fw, fo, after_error, first, last);
}

TEST(PathStraightPieces, SamplingMatchesTheGeneralEvaluation) {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int64_t scale = trial % 10 == 9 ? int64_t(1) << 40 : 100000;
        const std::shared_ptr<Path> path = random_path(rng, scale);
        for (const auto& section : path->path_sections) {
            if (section->kind() != PathSectionKind::Segment) continue;
            const auto& segment = static_cast<const SegmentPathSection&>(*section);
            const double size = segment.size();
            const double a = fraction(rng) * size;
            const double b = a + fraction(rng) * (size - a);
            // Whole, inner, reversed and overhanging ranges, as meeting points of sections give them.
            const std::pair<double, double> ranges[] = {{0, size}, {a, b}, {b, a}, {-0.5, size + 0.25}, {a, size}};
            for (const auto& [u0, u1] : ranges) {
                for (const double fw : {0.5, -0.5, 0.0}) {
                    for (const double fo : {1.0, 0.0}) {
                        for (const bool after_error : {false, true}) {
                            const bool first = fraction(rng) < 0.5;
                            const bool last = fraction(rng) < 0.5;
                            const Sampled fast = run(
                                [&](auto&... args) { return segment.sample(args...); }, u0, u1, fw, fo, after_error,
                                first, last);
                            const Sampled general = run(
                                [&](auto&... args) { return segment.sample_general(args...); }, u0, u1, fw, fo,
                                after_error, first, last);
                            expect_same_sampling(fast, general,
                                        segment.to_string() + " over [" + std::to_string(u0) + ", " +
                                            std::to_string(u1) + "], fw " + std::to_string(fw) + ", fo " +
                                            std::to_string(fo));
                            ++compared;
                        }
                    }
                }
            }
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(compared, 1000);
}

TEST(PathStraightPieces, OutlinesMatchTheGeneralEvaluation) {
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        ConfigGuard guard;
        // Coarser grids and tolerances as well as the defaults.
        if (trial % 3 == 1) global_config.grid = 1000;
        if (trial % 3 == 2) global_config.tolerance = 5000;
        const int64_t scale = trial % 10 == 9 ? int64_t(1) << 40 : 100000;
        const std::shared_ptr<Path> path = random_path(rng, scale);
        path->cap_extensions = {double(trial % 4) * 0.25, double(trial % 3) * 0.5};
        path->round_caps = {trial % 5 == 0, trial % 7 == 0};
        const std::shared_ptr<Path> twin = through_general_evaluation(*path, true);
        Polygon fast;
        ASSERT_NO_FATAL_FAILURE(check_same_outline(*path, *twin, trial, fast));
        // The outline is assembled from points already on the grid.
        for (const Vector2i& p : fast.vertices) {
            ASSERT_EQ(p[0] % global_config.grid, 0) << "trial " << trial;
            ASSERT_EQ(p[1] % global_config.grid, 0) << "trial " << trial;
        }
        // The centre line and spine (with their recorded samples) agree as well.
        for (const double fo : {0.0, 1.0}) {
            std::vector<Vector2i> fast_line, general_line;
            ErrorHandler e1, e2;
            EXPECT_EQ(path->offset_curve(fast_line, true, 0, fo, e1),
                      twin->offset_curve(general_line, true, 0, fo, e2));
            EXPECT_EQ(fast_line, general_line) << "trial " << trial;
            EXPECT_EQ(path->length(fo == 1, e1), twin->length(fo == 1, e2)) << "trial " << trial;
        }
    }
}

}  // namespace
}  // namespace tessel::test_path_straight_pieces
