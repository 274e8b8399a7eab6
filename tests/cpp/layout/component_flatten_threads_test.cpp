// Flattening on the kernel's threads gives what one thread gives: the same objects in the same
// order, bit for bit, and the same reports, over random hierarchies of every structure kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../support/threads_guard.hpp"
#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/properties.hpp"
#include "hierarchy_fixtures.hpp"
#include "layout/circle.hpp"
#include "layout/label.hpp"
#include "layout/polygon.hpp"
#include "layout/structure_equality.hpp"
#include "path_test_support.hpp"

namespace tessel::test_component_flatten_threads {
namespace {

using namespace hierarchy_fixtures;
using test_support::KernelThreadsGuard;

constexpr Layer one{1, 0};
constexpr Layer two{2, 0};
constexpr int64_t far = std::numeric_limits<int64_t>::max() - 2'000'000;

// Builds the same hierarchy for the same seed: leaves holding structures of every kind and labels,
// middles placing leaves, and a top placing middles and leaves, with lattices, quarter and free
// turns, magnification, negative scaling and reflection.
class RandomHierarchy {
public:
    explicit RandomHierarchy(uint32_t seed) : random_(seed) {}

    std::shared_ptr<Component> build(bool overflowing) {
        std::vector<std::shared_ptr<Component>> leaves;
        for (int i = 0; i < 3; ++i) leaves.push_back(leaf("leaf" + std::to_string(i)));
        std::vector<std::shared_ptr<Component>> middles;
        for (int i = 0; i < 2; ++i) {
            auto middle = component("middle" + std::to_string(i));
            add_rectangle(*middle, one, box(0, 0, 500, 300));
            for (int r = 0; r < 2; ++r) add_reference(*middle, pick(leaves), placing(8));
            middles.push_back(middle);
        }
        auto top = component("top");
        add_rectangle(*top, two, box(-100, -100, 100, 100));
        for (int r = 0; r < 3; ++r) add_reference(*top, pick(middles), placing(4));
        Placing wide = placing(20);
        wide.columns = wide.rows = 20;
        add_reference(*top, pick(leaves), wide);
        // Placements leaving the integer range in three tasks of one list (the polygon first).
        if (overflowing)
            add_reference(*top, leaf_near_the_end(), {.columns = 12, .rows = 400, .spacing = v(300'000, 10)});
        return top;
    }

private:
    int64_t coordinate(int64_t range) { return std::uniform_int_distribution<int64_t>(-range, range)(random_); }
    int64_t length(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random_); }
    bool coin() { return std::bernoulli_distribution(0.5)(random_); }
    double angle() {
        static constexpr double angles[] = {0.0, 90.0, 180.0, 270.0, -90.0, 30.0, 17.5, 123.456};
        return angles[std::uniform_int_distribution<int>(0, 7)(random_)];
    }
    template <class T>
    const T& pick(const std::vector<T>& list) {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random_)];
    }

    Placing placing(uint32_t most) {
        static constexpr double scalings[] = {1.0, 1.0, 2.0, 0.5, -1.0, 1.5};
        Placing p;
        p.origin = v(coordinate(200'000), coordinate(200'000));
        p.rotation = angle();
        p.scaling = scalings[std::uniform_int_distribution<int>(0, 5)(random_)];
        p.x_reflection = coin();
        p.columns = uint32_t(length(1, most));
        p.rows = uint32_t(length(1, most));
        p.spacing = v(length(-30'000, 30'000), length(-30'000, 30'000));
        return p;
    }

    std::shared_ptr<Structure> structure(int kind) {
        const Vector2i at = v(coordinate(50'000), coordinate(50'000));
        switch (kind) {
            case 0: return std::make_shared<Rectangle>(at, v(length(1, 5'000), length(1, 5'000)), angle());
            case 1:
                return std::make_shared<Circle>(v(length(500, 3'000), length(500, 3'000)),
                                                coin() ? v(200, 100) : v(0, 0), at, coin() ? 0.0 : 30.0, 300.0,
                                                angle(), 0);
            case 2: {
                const int64_t s = length(1'000, 4'000);
                Ring outer{at, v(at[0] + s, at[1] + 15), v(at[0] + s / 2, at[1] + s)};
                std::vector<Ring> holes;
                if (coin()) holes.push_back(Ring{v(at[0] + s / 2, at[1] + 100), v(at[0] + s / 2 - 40, at[1] + 180),
                                                 v(at[0] + s / 2 + 40, at[1] + 180)});
                return std::make_shared<Polygon>(std::move(outer), std::move(holes));
            }
            default: {
                auto path = path_testing::straight_path(
                    {at, v(at[0] + length(100, 4'000), at[1]), v(at[0] + 3'000, at[1] + length(100, 4'000))},
                    length(100, 600), coin() ? 0 : 50);
                ErrorHandler errors;
                path->arc(2'000, 2'000, 0.0, 90.0, 0.0, 0, 10'000, nullptr, nullptr, errors);
                EXPECT_FALSE(errors.has_error()) << errors.message;
                return path;
            }
        }
    }

    std::shared_ptr<Component> leaf(std::string name) {
        auto cell = component(std::move(name));
        for (int i = 0; i < 24; ++i) {
            auto shape = structure(i % 4);
            if (i % 5 == 0) BaseType::add_gds_property(shape->properties, i, "p" + std::to_string(i));
            cell->structures[i % 3 == 0 ? two : one].push_back(shape);
        }
        // One object stored twice on a layer and once more on another: copied, never taken over.
        const auto shared = cell->structures[one].front();
        cell->structures[one].push_back(shared);
        cell->structures[two].push_back(shared);
        for (int i = 0; i < 3; ++i) {
            const Vector2i at = v(coordinate(9'000), coordinate(9'000));
            cell->labels[i == 0 ? one : two].push_back(
                std::make_shared<Label>("L" + std::to_string(i), at, angle(), 1.0, LabelAnchor::NW, coin()));
        }
        return cell;
    }

    // Structures whose placements leave the integer range for the later columns, each kind with
    // its own message: the polygon's errors come first in order, the rectangle's in later tasks,
    // so the first error tells whether the reports kept their order.
    std::shared_ptr<Component> leaf_near_the_end() {
        auto cell = component("edge");
        cell->structures[one].push_back(
            std::make_shared<Polygon>(Ring{v(far - 900'000, 0), v(far - 899'000, 0), v(far - 899'000, 800)}));
        add_rectangle(*cell, one, box(far - 1'000, 0, far, 1'000));
        cell->labels[two].push_back(std::make_shared<Label>("edge", v(far - 500'000, 0)));
        return cell;
    }

    std::mt19937 random_;
};

void expect_same_structures(const StructuresByLayer& a, const StructuresByLayer& b) {
    ASSERT_EQ(a.size(), b.size());
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        ASSERT_EQ(ia->first, ib->first);
        ASSERT_EQ(ia->second.size(), ib->second.size()) << "layer " << ia->first.layer;
        for (std::size_t i = 0; i < ia->second.size(); ++i) {
            const Structure& x = *ia->second[i];
            const Structure& y = *ib->second[i];
            ASSERT_TRUE(structures_equal(x, y)) << i << ": " << x.to_string(true) << " / " << y.to_string(true);
            // The cache keys hold the defining numbers bit for bit; paths have none, and their
            // outlines stand in.
            std::string key_x, key_y;
            CacheKeyOrdinals ordinals;
            if (x.append_cache_key(key_x, ordinals)) {
                ASSERT_TRUE(y.append_cache_key(key_y, ordinals));
                EXPECT_EQ(key_x, key_y) << i;
            } else {
                ErrorHandler errors;
                EXPECT_EQ(x.to_polygon(errors).vertices, y.to_polygon(errors).vertices) << i;
            }
            ASSERT_EQ(x.properties == nullptr, y.properties == nullptr) << i;
            if (x.properties) {
                EXPECT_TRUE(*x.properties == *y.properties) << i;
            }
        }
    }
}

void expect_same_labels(const LabelsByLayer& a, const LabelsByLayer& b) {
    ASSERT_EQ(a.size(), b.size());
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        ASSERT_EQ(ia->first, ib->first);
        ASSERT_EQ(ia->second.size(), ib->second.size());
        for (std::size_t i = 0; i < ia->second.size(); ++i) {
            const Label& x = *ia->second[i];
            const Label& y = *ib->second[i];
            EXPECT_TRUE(x == y) << i;
            EXPECT_EQ(x.origin, y.origin) << i;
            EXPECT_EQ(x.rotation, y.rotation) << i;
            EXPECT_EQ(x.scaling, y.scaling) << i;
        }
    }
}

std::size_t count(const StructuresByLayer& map) {
    std::size_t n = 0;
    for (const auto& [layer, list] : map) n += list.size();
    return n;
}

struct Flattened {
    std::shared_ptr<Component> top;
    ErrorHandler errors;
};

Flattened flatten_with(int threads, uint32_t seed, bool overflowing) {
    const KernelThreadsGuard guard(threads);
    // A grid of the calling thread's own, which the threads' polygon snapping must follow too.
    const ScopedGridSettings grid(GridSettings{40, 300});
    Flattened result{RandomHierarchy(seed).build(overflowing), {}};
    result.top->flatten(result.errors);
    return result;
}

class ComponentFlattenThreads : public testing::TestWithParam<uint32_t> {};

TEST_P(ComponentFlattenThreads, ThreadsGiveWhatOneThreadGives) {
    for (const bool overflowing : {false, true}) {
        SCOPED_TRACE(overflowing ? "with overflowing placements" : "in range");
        const Flattened single = flatten_with(1, GetParam(), overflowing);
        // Enough placed objects for many tasks, so that the threads share every list.
        ASSERT_GT(count(single.top->structures), 10'000u);
        EXPECT_TRUE(single.top->references.empty());
        if (overflowing) {
            // The polygon's, the first in order, though the last tasks report the rectangle's.
            EXPECT_EQ(single.errors.message, "Polygon transformation moves coordinates beyond the integer range.");
        } else {
            ASSERT_EQ(single.errors.level, ErrorHandler::none) << single.errors.message;
        }
        for (const int threads : {2, 5}) {
            SCOPED_TRACE(threads);
            const Flattened threaded = flatten_with(threads, GetParam(), overflowing);
            EXPECT_EQ(threaded.errors.level, single.errors.level);
            EXPECT_EQ(threaded.errors.message, single.errors.message);
            EXPECT_EQ(threaded.errors.warnings, single.errors.warnings);
            expect_same_structures(threaded.top->structures, single.top->structures);
            expect_same_labels(threaded.top->labels, single.top->labels);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ComponentFlattenThreads, testing::Values(1u, 7u, 2024u));

}  // namespace
}  // namespace tessel::test_component_flatten_threads
