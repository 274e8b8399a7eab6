// Path outlines sampled on the kernel's threads: random waveguides of every section kind and profile
// give the same outline, lateral curves and reports on 2, 3 and 8 threads as on one, failures
// included.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../support/threads_guard.hpp"
#include "path_test_support.hpp"

namespace tessel::test_path_curve_threads {
namespace {

using namespace path_testing;

// Everything one path gives: its outline and two lateral curves (one with its end point), with the
// reports of each.
struct Curves {
    std::vector<Vector2i> outline;
    std::vector<std::vector<Vector2i>> edges;
    std::vector<bool> sampled;
    std::vector<ErrorHandler> reports;
};

Curves curves_of(const Path& path, int threads) {
    test_support::KernelThreadsGuard guard(threads);
    Curves out;
    path.clear_caches();
    ErrorHandler errors;
    out.outline = path.to_polygon(errors).vertices;
    out.reports.push_back(errors);
    const struct {
        bool include_end;
        double fw, fo;
    } lateral[] = {{true, 0.3, 1}, {false, -0.7, 0.5}};
    for (const auto& c : lateral) {
        ErrorHandler curve_errors;
        std::vector<Vector2i> points{v(7, 7)};  // points already there stay in front
        out.sampled.push_back(path.offset_curve(points, c.include_end, c.fw, c.fo, curve_errors));
        out.edges.push_back(std::move(points));
        out.reports.push_back(curve_errors);
    }
    return out;
}

void expect_same(const Curves& a, const Curves& b, const std::string& where) {
    EXPECT_EQ(a.outline, b.outline) << where;
    EXPECT_EQ(a.edges, b.edges) << where;
    EXPECT_EQ(a.sampled, b.sampled) << where;
    ASSERT_EQ(a.reports.size(), b.reports.size()) << where;
    for (std::size_t i = 0; i < a.reports.size(); ++i) {
        EXPECT_EQ(a.reports[i].level, b.reports[i].level) << where << ", report " << i;
        EXPECT_EQ(a.reports[i].message, b.reports[i].message) << where << ", report " << i;
        EXPECT_EQ(a.reports[i].warnings, b.reports[i].warnings) << where << ", report " << i;
    }
}

// A waveguide heading east of `cells` random cells: straight runs (some with several pieces,
// round or bevelled joins), tapers, S bends, circular and Euler turns, elliptic arcs and Bézier
// curves, under constant, linear and smooth profiles and offsets.
std::shared_ptr<Path> random_waveguide(std::mt19937_64& rng, int cells) {
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_int_distribution<int64_t> length(20000, 400000);
    std::uniform_int_distribution<int64_t> radius(300000, 1500000);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    auto path = std::make_shared<Path>(v(0, 0), 50000, 0);
    ErrorHandler errors;
    // Profiles start at the path's end values, so that the edges of neighbouring sections meet.
    auto profile = [&](double from, double to) -> std::shared_ptr<PathInterpolator> {
        switch (pick(rng) % 4) {
            case 0: return linear(from, to);
            case 1: return smooth(from, to);
            default: return nullptr;  // the end value
        }
    };
    auto width_profile = [&] {
        return profile(double(path->end_width), 50000 * (0.6 + 0.8 * fraction(rng)));
    };
    auto offset_profile = [&] { return profile(double(path->end_offset), 8000 * (fraction(rng) - 0.5)); };
    for (int c = 0; c < cells; ++c) {
        const double width = double(path->end_width);
        switch (pick(rng)) {
            case 0:
                path->segment({v(length(rng), 0)}, true, false, -1, 0, 10000, width_profile(), nullptr, errors);
                break;
            case 1: {
                // Relative points all start from the current end.
                const int64_t a = length(rng);
                const int64_t b = a + length(rng);
                path->segment({v(a, 30000), v(b, -30000), v(b + 40000, 0)}, true, pick(rng) < 4,
                              pick(rng) < 4 ? 0.5 : -1, 0, 10000, nullptr, offset_profile(), errors);
                break;
            }
            case 2:
                path->s_bend(v(length(rng) + 200000, pick(rng) < 4 ? 60000 : -60000), true, std::nullopt,
                             fraction(rng) < 0.5 ? 0.0 : 0.4, 0, 10000, width_profile(), nullptr, errors);
                break;
            case 3: {
                const double angle = 30 + 60 * fraction(rng);
                const double euler = fraction(rng) < 0.5 ? 0.0 : 0.5;
                path->turn(radius(rng), angle, euler, 0, 10000, width_profile(), nullptr, errors);
                path->turn(radius(rng), -angle, 1 - euler, 0, 10000, nullptr, offset_profile(), errors);
                break;
            }
            case 4: {
                // Equal halves of one ellipse: the path heads east again after them.
                const int64_t r = radius(rng);
                path->arc(r, r / 2, -90, -45, 0, 0, 10000, nullptr, nullptr, errors);
                path->arc(r, r / 2, 135, 90, 0, 0, 10000, width_profile(), nullptr, errors);
                break;
            }
            case 5:
                path->bezier({v(100000, 80000), v(200000, 0), v(300000, 0)}, true, 0, 10000, width_profile(), nullptr,
                             errors);
                break;
            case 6:
                path->segment({v(length(rng), 0)}, true, false, -1, 0, 10000, linear(width, 1.6 * width), nullptr,
                              errors);
                path->segment({v(length(rng), 0)}, true, false, -1, 0, 10000, linear(1.6 * width, width), nullptr,
                              errors);
                break;
            default:
                path->turn(radius(rng), 90, 0.5, 0, 10000, nullptr, nullptr, errors);
                path->turn(radius(rng), -90, 0.0, 0, 10000, nullptr, nullptr, errors);
                break;
        }
    }
    EXPECT_EQ(errors.level, 0) << errors.message;
    return path;
}

TEST(PathCurveThreads, RandomWaveguidesAreAlikeOnAnyThreads) {
    std::mt19937_64 rng(20261217);
    int outlined = 0;
    for (int trial = 0; trial < 12; ++trial) {
        const auto path = random_waveguide(rng, 40 + trial * 15);
        const Curves one = curves_of(*path, 1);
        // Sections whose edges fail to meet end the outline with an error, alike on every count.
        if (!one.outline.empty()) ++outlined;
        for (int threads : {2, 3, 8})
            expect_same(curves_of(*path, threads), one,
                        "trial " + std::to_string(trial) + ", " + std::to_string(threads) + " threads");
    }
    EXPECT_GE(outlined, 8);
}

// A section that runs out of evaluations stops the curve at the same point with the same error; a
// section whose formula cannot be evaluated keeps the whole walk on the calling thread; an earlier
// error in the caller's collector stops sampling as it does on one thread.
TEST(PathCurveThreads, FailuresAreAlikeOnAnyThreads) {
    std::mt19937_64 rng(7);
    struct Case {
        const char* name;
        std::shared_ptr<Path> path;
        bool earlier_error;
    };
    std::vector<Case> cases;
    {
        auto path = random_waveguide(rng, 60);
        ErrorHandler errors;
        path->turn(800000, 170, 0.5, 0, 3, nullptr, nullptr, errors);  // three steps cannot cover it
        auto tail = random_waveguide(rng, 60);
        for (const auto& section : tail->path_sections) path->path_sections.push_back(section->clone());
        cases.push_back({"out of evaluations midway", path, false});
    }
    {
        auto path = random_waveguide(rng, 60);
        path->path_sections.push_back(std::make_shared<ParametricPathSection>(
            expression({"u"}, {{"x", "u"}}), d(0, 0), 0, 1, false, 0, 100, constant(50000), constant(0)));
        cases.push_back({"formula that cannot be evaluated", path, false});
    }
    cases.push_back({"error reported before", random_waveguide(rng, 60), true});
    for (const Case& c : cases) {
        auto run = [&](int threads) {
            test_support::KernelThreadsGuard guard(threads);
            c.path->clear_caches();
            Curves out;
            ErrorHandler errors;
            if (c.earlier_error) errors.error("earlier");
            std::vector<Vector2i> points;
            out.sampled.push_back(c.path->offset_curve(points, false, 0.5, 1, errors));
            out.edges.push_back(std::move(points));
            out.reports.push_back(errors);
            return out;
        };
        const Curves one = run(1);
        EXPECT_FALSE(one.sampled[0]) << c.name;
        EXPECT_TRUE(one.reports[0].has_error()) << c.name;
        for (int threads : {2, 8}) expect_same(run(threads), one, std::string(c.name) + ", " + std::to_string(threads));
    }
}

}  // namespace
}  // namespace tessel::test_path_curve_threads
