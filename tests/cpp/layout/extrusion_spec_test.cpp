// Extrusion specifications: the derived reference kind, equality, text forms and memoised copies.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "../support/test_medium.hpp"
#include "core/copy_memo.hpp"
#include "core/properties.hpp"
#include "layout/extrusion_spec.hpp"
#include "mask_test_support.hpp"

namespace tessel::test_extrusion_spec {
namespace {

using test_support::NamedMedium;

// Checks how an ExtrusionSpec classifies its reference height, prints, compares and copies itself.
// The two helpers build new media and masks on each call, so specifications share objects here
// just where a test shares them on purpose; that lets the equality test compare by content and the
// copy test compare by pointer. Heights are integer grid units, and 100000 of them print as 1.
std::shared_ptr<MaskSpec> core_mask() { return std::make_shared<MaskSpec>(MaskSpec::layer_mask({2, 0})); }

// Takes the reference before the angle, while the constructor wants the angle first. Integers and
// doubles convert into each other silently, so a swapped pair would still compile.
ExtrusionSpec spec_with(std::array<int64_t, 2> limits, int64_t reference, double angle = 0.0) {
    return ExtrusionSpec(Media{std::make_shared<NamedMedium>("si"), nullptr}, limits, angle, reference, core_mask());
}

TEST(ExtrusionSpec, ReferenceKind) {
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    struct Case {
        std::array<int64_t, 2> limits;
        int64_t reference;
        ExtrusionReference kind;
    };
    // Where several kinds fit, bottom wins: with limits 7..7 the reference 7 is bottom, middle and
    // top at once. The middle is half the sum: (-3 + 0) / 2 truncates to -1, whereas the lower
    // limit plus half the width would give -3 + 1 = -2. Near the int64 ends the sum (big - 2) +
    // big and the width big - (-big) both overflow 64 bits, so neither can be formed in plain
    // int64.
    const Case cases[] = {
        {{0, 25000}, 25000, ExtrusionReference::top},
        {{0, 25000}, 0, ExtrusionReference::bottom},
        {{0, 25000}, 12500, ExtrusionReference::middle},
        {{0, 25000}, 100, ExtrusionReference::coordinate},
        {{0, 1}, 0, ExtrusionReference::bottom},  // also the truncated middle
        {{-3, 0}, -1, ExtrusionReference::middle},  // truncated toward zero, not -2
        {{-3, 0}, -2, ExtrusionReference::coordinate},
        {{7, 7}, 7, ExtrusionReference::bottom},
        // The middle of limits near the int64 ends is exact.
        {{big - 2, big}, big - 1, ExtrusionReference::middle},
        {{-big, big}, 0, ExtrusionReference::middle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limits[0]) + ".." + std::to_string(c.limits[1]) + " @ " +
                     std::to_string(c.reference));
        EXPECT_EQ(spec_with(c.limits, c.reference).reference_kind(), c.kind);
    }
}

TEST(ExtrusionSpec, TextForms) {
    const ExtrusionSpec top = spec_with({0, 25000}, 25000, 8);
    EXPECT_EQ(top.to_string(true),
              "ExtrusionSpec(mask_spec=MaskSpec((2, 0)), medium=NamedMedium('si'), limits=(0, 0.25), "
              "sidewall_angle=8, reference=\"top\")");
    EXPECT_EQ(top.to_string(false), "ExtrusionSpec for range 0 to 0.25");
    EXPECT_EQ(spec_with({-100000, 100000}, 0).to_string(true),
              "ExtrusionSpec(mask_spec=MaskSpec((2, 0)), medium=NamedMedium('si'), limits=(-1, 1), "
              "sidewall_angle=0, reference=\"middle\")");
    const std::string prefix =
        "ExtrusionSpec(mask_spec=MaskSpec((2, 0)), medium=NamedMedium('si'), limits=(0, 1), sidewall_angle=0, ";
    EXPECT_EQ(spec_with({0, 100000}, 0).to_string(true), prefix + "reference=\"bottom\")");
    // 30000 is none of bottom 0, middle 50000 and top 100000, so the reference prints as an
    // unquoted number, 30000 / 100000 = 0.3.
    EXPECT_EQ(spec_with({0, 100000}, 30000).to_string(true), prefix + "reference=0.3)");
    // The reference 5 lies above the upper limit 1. It is kept as a coordinate, not clamped to the
    // limits.
    ExtrusionSpec without_media(Media{}, {0, 1}, 0, 5, core_mask());
    EXPECT_EQ(without_media.to_string(true),
              "ExtrusionSpec(mask_spec=MaskSpec((2, 0)), medium={}, limits=(0, 1e-05), sidewall_angle=0, "
              "reference=5e-05)");
}

TEST(ExtrusionSpec, Equality) {
    const ExtrusionSpec base = spec_with({0, 22000}, 22000, 0);
    // An angle of 1e-17 still equals 0 while 1e-15 further down does not, so the comparison
    // tolerates no more than a tiny rounding difference. The property added next must not affect
    // equality either.
    ExtrusionSpec same = spec_with({0, 22000}, 22000, 1e-17);
    BaseType::add_gds_property(same.properties, 1, "x");
    EXPECT_TRUE(base == same);
    EXPECT_TRUE(base == base);
    // Starts from a new equal specification on each call and applies one change, so a difference
    // can come from that field alone.
    auto differs = [&](auto change) {
        ExtrusionSpec other = spec_with({0, 22000}, 22000, 0);
        change(other);
        return !(base == other);
    };
    EXPECT_TRUE(differs([](ExtrusionSpec& s) { s.sidewall_angle = 1e-15; }));
    EXPECT_TRUE(differs([](ExtrusionSpec& s) { s.limits[0] = -1; }));
    EXPECT_TRUE(differs([](ExtrusionSpec& s) { s.reference = 11000; }));
    EXPECT_TRUE(differs([](ExtrusionSpec& s) { s.mask_spec = std::make_shared<MaskSpec>(); }));
    // One null mask against a real one must compare unequal without being dereferenced.
    EXPECT_TRUE(differs([](ExtrusionSpec& s) { s.mask_spec = nullptr; }));
    EXPECT_TRUE(differs([](ExtrusionSpec& s) { s.media.electrical = std::make_shared<NamedMedium>("x"); }));
    EXPECT_TRUE(differs([](ExtrusionSpec& s) { s.media.optical = std::make_shared<NamedMedium>("sio2"); }));
    // Equal masks in distinct objects are equal.
    EXPECT_FALSE(differs([](ExtrusionSpec& s) { s.mask_spec = core_mask(); }));
}

TEST(ExtrusionSpec, CopySharesMediaAndCopiesMasksOnce) {
    auto shared_mask = core_mask();
    ExtrusionSpec first(Media{std::make_shared<NamedMedium>("si"), nullptr}, {0, 1000}, 2.5, 500, shared_mask);
    ExtrusionSpec second(Media{}, {-5, 5}, 0, 5, shared_mask);
    BaseType::add_gds_property(first.properties, 3, "three");
    CopyMemo memo;
    auto copy1 = ExtrusionSpec::copy(first, memo);
    auto copy2 = ExtrusionSpec::copy(second, memo);
    ASSERT_TRUE(copy1 && copy2);
    // The memo hands back the same object for a source it has already copied, which is also how
    // the mask shared by both specifications ends up copied once.
    EXPECT_EQ(ExtrusionSpec::copy(first, memo), copy1);
    EXPECT_TRUE(*copy1 == first);
    EXPECT_NE(copy1->mask_spec, shared_mask);
    EXPECT_EQ(copy1->mask_spec, copy2->mask_spec);  // one copy of the shared mask
    EXPECT_EQ(copy1->media.optical, first.media.optical);
    ASSERT_TRUE(copy1->properties);
    EXPECT_EQ(*copy1->properties, *first.properties);
    EXPECT_FALSE(copy1->has_id());
}

}  // namespace
}  // namespace tessel::test_extrusion_spec
