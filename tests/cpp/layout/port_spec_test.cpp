// Port specifications: equality, symmetry, inversion, profile matching over merged intervals,
// combination, memoised deep copies and the two text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/points.hpp"
#include "core/copy_memo.hpp"
#include "core/interpolator.hpp"
#include "layout/port_spec.hpp"
#include "core/properties.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_port_spec {
namespace {

using port_fixtures::impedance;
using port_fixtures::profile;
using port_fixtures::spec_with;

// Each call builds a new ElectricalSpec with the same fixed paths, so two results can be equal in
// content while being different objects. The impedance is passed on as a shared pointer, and tests
// use that to give several specifications one interpolator. Without an argument the impedance is
// null.
std::shared_ptr<ElectricalSpec> electrical(std::shared_ptr<Interpolator> z = nullptr) {
    return std::make_shared<ElectricalSpec>(std::vector<Vector2i>{{{0, 0}}, {{100, 0}}, {{100, 50}}},
                                            std::vector<Vector2i>{{{-10, 5}}, {{20, -5}}}, std::move(z));
}

// Limits may be given in either order and are stored low to high, so {120000, -100000} becomes
// {-100000, 120000}. The remaining checks pin the values that apply when only description, width
// and limits are given.
TEST(PortSpec, ConstructorOrdersLimitsAndDefaults) {
    PortSpec spec("s", 50000, {120000, -100000});
    EXPECT_EQ(spec.limits, (std::array<int64_t, 2>{-100000, 120000}));
    EXPECT_EQ(spec.store_type, StoreType::PortSpec);
    EXPECT_EQ(spec.num_modes, 1u);
    EXPECT_EQ(spec.added_solver_modes, 0u);
    EXPECT_EQ(spec.polarization, Polarization::none);
    EXPECT_EQ(spec.target_neff, 1.0);
    EXPECT_EQ(spec.default_radius, 0);
    EXPECT_TRUE(spec.path_profiles.empty());
    EXPECT_FALSE(spec.electrical());
}

TEST(PortSpec, UnnamedKeysAndNamingForm) {
    const std::string key10 = unnamed_profile_key(10);
    // The literal is split in two because a hexadecimal escape takes in as many hex digits as
    // follow it. Written as one piece, the digits 1 and 0 would become part of the escape.
    EXPECT_EQ(key10, "\xFF" "10");
    // Bytewise order: unnamed keys follow every ordinary name and sort as texts among themselves.
    std::vector<PathProfile> twelve;
    // Width 100 + i records the position in the input, so the widths read back from the map reveal
    // its key order.
    for (int i = 0; i < 12; ++i) twelve.push_back(profile(100 + i, 0, 1));
    ProfileMap unnamed = unnamed_profiles(twelve);
    std::vector<int64_t> widths;
    for (const auto& [key, p] : unnamed) widths.push_back(p.width);
    // The index is compared as text, so 10 and 11 come before 2. Index 10 has width 110, which is
    // therefore third in the list, ahead of 102.
    EXPECT_EQ(widths, (std::vector<int64_t>{100, 101, 110, 111, 102, 103, 104, 105, 106, 107, 108, 109}));
    EXPECT_TRUE(profiles_unnamed(unnamed));
    // An empty map counts as unnamed, which also decides how it is printed.
    EXPECT_TRUE(profiles_unnamed({}));
    EXPECT_FALSE(profiles_unnamed({{"", profile(1, 0, 1)}}));
    // One ordinary name is enough to make the whole map count as named, even beside an unnamed
    // key.
    EXPECT_FALSE(profiles_unnamed({{"core", profile(1, 0, 1)}, {unnamed_profile_key(0), profile(1, 0, 1)}}));
    // The leading byte alone marks a key as unnamed; what follows does not have to be a number.
    EXPECT_TRUE(profiles_unnamed({{"\xFF" "x", profile(1, 0, 1)}}));
}

TEST(PortSpec, Equality) {
    // A fresh specification is built on each call, including its own electrical part and
    // impedance. A change made by one case therefore cannot leak into the reference or into the
    // next case, and equality has to be decided by content.
    auto base = [] {
        PortSpec s("a", 50000, {-100000, 100000}, 0, 2, 1, Polarization::te, 2.4, {{"core", profile(500, 0, 1)}},
                   electrical(impedance(50)));
        return s;
    };
    const PortSpec reference = base();
    struct Case { const char* label; std::function<void(PortSpec&)> change; bool equal; };
    // Description and properties are the fields that equality ignores. Adding 4e-16 to 2.4 lands
    // on the next double, about 4.4e-16 away, which is more than the tolerance of 1e-16 and so
    // counts as different.
    const Case cases[] = {
        {"description", [](PortSpec& s) { s.description = "other"; }, true},
        {"properties", [](PortSpec& s) { BaseType::add_gds_property(s.properties, 1, "x"); }, true},
        {"target_neff within 1e-16", [](PortSpec& s) { s.target_neff = 2.4 + 4e-16; }, false},
        {"width", [](PortSpec& s) { s.width += 1; }, false},
        {"limit", [](PortSpec& s) { s.limits[1] += 1; }, false},
        {"radius", [](PortSpec& s) { s.default_radius = 5; }, false},
        {"num_modes", [](PortSpec& s) { s.num_modes = 1; }, false},
        {"added modes", [](PortSpec& s) { s.added_solver_modes = 0; }, false},
        {"polarization", [](PortSpec& s) { s.polarization = Polarization::tm; }, false},
        {"profile name", [](PortSpec& s) { s.path_profiles = {{"Core", profile(500, 0, 1)}}; }, false},
        {"profile datatype", [](PortSpec& s) { s.path_profiles = {{"core", profile(500, 0, 1, 1)}}; }, false},
        {"no electrical part", [](PortSpec& s) { s.electrical_spec = nullptr; }, false},
        {"equal impedance data", [](PortSpec& s) { s.electrical_spec = electrical(impedance(50)); }, true},
        {"other impedance", [](PortSpec& s) { s.electrical_spec = electrical(impedance(75)); }, false},
        {"no impedance", [](PortSpec& s) { s.electrical_spec = electrical(); }, false},
        {"other voltage path", [](PortSpec& s) {
             // The electrical part is replaced with a new one before its path is shortened, so the
             // edit touches an object that only this specification holds.
             s.electrical_spec = electrical(impedance(50));
             s.electrical_spec->voltage_path.pop_back();
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PortSpec changed = base();
        c.change(changed);
        EXPECT_EQ(changed == reference, c.equal);
        // Both orders are compared because equality must not depend on which side was changed.
        EXPECT_EQ(reference == changed, c.equal);
    }
    // Target indices 0 and 5e-17 are equal; 0 and 2e-16 are not.
    PortSpec zero = base();
    // The tolerance is absolute, so it only shows near zero. Around 2.4 neighbouring doubles
    // already lie further apart than 1e-16, and two different values there can never be close
    // enough to pass.
    zero.target_neff = 0;
    PortSpec tiny = base();
    tiny.target_neff = 5e-17;
    EXPECT_TRUE(zero == tiny);
    tiny.target_neff = 2e-16;
    EXPECT_FALSE(zero == tiny);
    // An impedance that is not a number never equals itself unless it is the same object.
    auto nan = impedance(std::nan(""));
    // These are two separate interpolators, so their data is compared, and NaN is unequal to NaN.
    EXPECT_FALSE(*electrical(nan) == *electrical(impedance(std::nan(""))));
    auto shared = electrical(nan);
    // Here both electrical parts hold the same interpolator, and identity settles the comparison
    // before any value is looked at.
    EXPECT_TRUE(*shared == *electrical(nan));
}

// A specification is symmetric when each profile, with its offset negated, is also present with
// the same width, layer and datatype. Centred profiles are their own mirrors, and an empty list
// passes because nothing contradicts it. Negating the smallest int64 value has no representable
// result, so such a profile cannot have a partner.
TEST(PortSpec, Symmetry) {
    struct Case { const char* label; std::vector<PathProfile> profiles; bool symmetric; };
    const Case cases[] = {
        {"no profiles", {}, true},
        {"mirrored pair", {profile(50000, 30000, 1), profile(50000, -30000, 1)}, true},
        {"pair plus an unmirrored profile", {profile(50000, 30000, 1), profile(50000, -30000, 1), profile(50000, 30000, 2)}, false},
        {"centred profiles", {profile(50000, 0, 1), profile(20, 0, 3)}, true},
        {"mirror of another width", {profile(50000, 30000, 1), profile(40000, -30000, 1)}, false},
        {"mirror on another datatype", {profile(500, 30, 1, 0), profile(500, -30, 1, 1)}, false},
        {"duplicates count once", {profile(500, 30, 1), profile(500, 30, 1), profile(500, -30, 1)}, true},
        {"most negative offset has no mirror", {profile(5, int64_min, 1)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(spec_with(50000, c.profiles)->symmetric(), c.symmetric);
    }
}

// Inversion mirrors the port across its width: profile offsets and the x coordinates of the
// electrical paths change sign, while y coordinates, limits, width and the scalar settings stay.
// The limits are deliberately lopsided, -20000 and 30000, so a wrongly mirrored pair would be
// seen.
TEST(PortSpec, Inversion) {
    PortSpec spec("asym", 50000, {-20000, 30000}, 500, 2, 3, Polarization::tm, 1.5,
                  {{"a", profile(500, 100, 1)}, {"b", profile(300, -40, 2)}}, electrical(impedance(50, 1)));
    BaseType::add_gds_property(spec.properties, 1, "p");
    const PortSpec inv = spec.inverted();
    // Properties are not carried over. The round trip below can still compare equal, because
    // equality leaves properties out.
    EXPECT_EQ(inv.properties, nullptr);
    EXPECT_EQ(inv.description, spec.description);
    EXPECT_EQ(inv.limits, spec.limits);
    EXPECT_EQ(inv.default_radius, 500);
    EXPECT_EQ(inv.path_profiles.at("a"), profile(500, -100, 1));
    EXPECT_EQ(inv.path_profiles.at("b"), profile(300, 40, 2));
    ASSERT_TRUE(inv.electrical_spec);
    // Only x changes sign, so (100, 50) becomes (-100, 50), and the current path's (-10, 5)
    // becomes (10, 5).
    EXPECT_EQ(inv.electrical_spec->voltage_path, (std::vector<Vector2i>{{{0, 0}}, {{-100, 0}}, {{-100, 50}}}));
    EXPECT_EQ(inv.electrical_spec->current_path, (std::vector<Vector2i>{{{10, 5}}, {{-20, -5}}}));
    // The impedance is a copy of its own, equal in data.
    EXPECT_NE(inv.electrical_spec->impedance, spec.electrical_spec->impedance);
    EXPECT_EQ(*inv.electrical_spec->impedance, *spec.electrical_spec->impedance);
    // Twice gives the original back.
    EXPECT_TRUE(inv.inverted() == spec);
    // The single inversion must differ from the source; otherwise an inverted() that changed
    // nothing would pass the round trip as well.
    EXPECT_FALSE(inv == spec);
    // A symmetric specification inverts to the same profile tuples under the same names.
    auto symmetric = spec_with(50000, {profile(500, 100, 1), profile(500, -100, 1)});
    EXPECT_TRUE(symmetric->inverted().symmetric());
    // The count guards against the two mirrored profiles collapsing into one entry. Their offsets
    // trade places between the two keys.
    EXPECT_EQ(symmetric->inverted().path_profiles.size(), 2u);
    // Offsets at the int64 ends saturate instead of overflowing.
    auto extreme = spec_with(10, {profile(1, std::numeric_limits<int64_t>::min(), 1)});
    // The negative of the smallest int64 value is one more than the largest, so the result stops
    // at the largest.
    EXPECT_EQ(extreme->inverted().path_profiles.begin()->second.offset, std::numeric_limits<int64_t>::max());
}

// Matching compares the area covered on each layer, not the list of profiles. Each profile becomes
// the interval offset ± width / 2, touching intervals are joined, and the result is clipped to the
// port's width. Different lists can therefore match if they cover the same stretch.
TEST(PortSpec, ProfileMatching) {
    // Width 2 (200000 units) on both sides: the window is [-1, 1] in user units.
    const int64_t u = 100000;
    struct Case {
        const char* label;
        std::vector<PathProfile> a;
        std::vector<PathProfile> b;
        bool matches;
    };
    // In the first case the two halves cover [-u/2, 0] and [0, u/2], which join into the [-u/2,
    // u/2] of a single profile of width u. In the second they cover [-3u/4, -u/4] and [0, u/2],
    // and the gap between them keeps the sets different. An interval that only touches the
    // window's edge has no extent inside it and leaves no entry for its layer.
    const Case cases[] = {
        {"touching intervals merge", {profile(u / 2, -u / 4, 1), profile(u / 2, u / 4, 1)}, {profile(u, 0, 1)}, true},
        {"a gap does not merge", {profile(u / 2, -u / 2, 1), profile(u / 2, u / 4, 1)}, {profile(u, 0, 1)}, false},
        {"profile touching the window only is ignored", {profile(u, u + u / 2, 1)}, {}, true},
        {"clipped to the window", {profile(3 * u, 0, 1)}, {profile(2 * u, 0, 1)}, true},
        {"outside the window on other layers", {profile(u, 5 * u, 1)}, {profile(u, -5 * u, 2)}, true},
        {"other layer", {profile(u, 0, 1)}, {profile(u, 0, 2)}, false},
        {"names play no part", {profile(u, 0, 1)}, {profile(u, 0, 1)}, true},
        {"shifted", {profile(u, 0, 1)}, {profile(u, 10, 1)}, false},
        {"extreme widths stay exact", {profile(std::numeric_limits<int64_t>::max(), 0, 1)}, {profile(3 * u, 0, 1)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto a = spec_with(2 * u, c.a);
        auto b = spec_with(2 * u, c.b);
        EXPECT_EQ(a->profile_matches(*b), c.matches);
        // The comparison is repeated from the other side, since matching has to give the same
        // answer in both directions.
        EXPECT_EQ(b->profile_matches(*a), c.matches);
    }
    // The merged intervals themselves.
    auto merged = spec_with(2 * u, {profile(u / 2, -u / 4, 1), profile(u / 2, u / 4, 1), profile(3 * u, 0, 2)});
    // The profile of width 3u would reach ±1.5u and is cut to ±u. The intervals are grouped by
    // layer, with layer and datatype together as the key.
    PortSpec::LayerIntervals expected{{Layer{1, 0}, {{-u / 2, u / 2}}}, {Layer{2, 0}, {{-u, u}}}};
    EXPECT_EQ(merged->layer_intervals(2 * u), expected);

    // Scalar settings and electrical parts; description, limits, radius and names do not count.
    auto reference = spec_with(2 * u, {profile(u, 0, 1)});
    struct Change { const char* label; std::function<void(PortSpec&)> change; bool matches; };
    // With width u the window shrinks to [-u/2, u/2], which still holds the whole profile of width
    // u. The covered interval is thus the same at either width, and the changed width alone does
    // not prevent a match.
    const Change changes[] = {
        {"description, limits, radius", [](PortSpec& s) { s.description = std::string(1, 'x'); s.limits = {0, 1}; s.default_radius = 9; }, true},
        {"profile name", [](PortSpec& s) { s.path_profiles = {{"named", s.path_profiles.begin()->second}}; }, true},
        {"narrower width, same window", [u](PortSpec& s) { s.width = u; }, true},
        {"num_modes", [](PortSpec& s) { s.num_modes = 2; }, false},
        {"added modes", [](PortSpec& s) { s.added_solver_modes = 2; }, false},
        {"polarization", [](PortSpec& s) { s.polarization = Polarization::te; }, false},
        {"target index", [](PortSpec& s) { s.target_neff = 1.5; }, false},
        {"electrical", [](PortSpec& s) { s.electrical_spec = electrical(); }, false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.label);
        // The copy is plain, so pointers inside it are shared with the reference. The changes
        // assign new values to fields and do not edit anything through such a pointer, which keeps
        // the reference intact.
        PortSpec other = *reference;
        c.change(other);
        EXPECT_EQ(reference->profile_matches(other), c.matches);
    }
    // The electrical parts' contents are not compared.
    PortSpec e1 = *reference;
    e1.electrical_spec = electrical(impedance(50));
    PortSpec e2 = *reference;
    e2.electrical_spec = electrical();
    // One electrical part has an impedance and the other has none, yet they match: only the
    // presence of an electrical part matters here, in contrast to equality.
    EXPECT_TRUE(e1.profile_matches(e2));
}

// Combining keeps the first specification's scalar settings and joins the profiles of both. The
// argument gives profiles only: its four modes, polarization and electrical part do not appear in
// the result.
TEST(PortSpec, Combination) {
    PortSpec first("first", 50000, {-1, 1}, 7, 1, 0, Polarization::none, 1.0,
                   {{"slab", profile(300, 0, 2)}, {"core", profile(100, 0, 1)}});
    PortSpec second("second", 1, {0, 0}, 0, 4, 4, Polarization::tm, 3.0, {{"x", profile(50, 10, 3)}},
                    electrical(impedance(50)));
    // The second argument shifts the offsets of the other specification's profiles, so 10 becomes
    // 1010 below, while this specification's own offsets stay where they are.
    const PortSpec combined = first.combined_with(second, 1000);
    EXPECT_EQ(combined.description, "first");
    EXPECT_EQ(combined.default_radius, 7);
    EXPECT_EQ(combined.num_modes, 1u);
    EXPECT_EQ(combined.properties, nullptr);
    // Combining with an electrical specification keeps this optical one optical.
    EXPECT_FALSE(combined.electrical());
    // The names are dropped in favour of numbered keys, so equal names on the two sides cannot
    // displace each other.
    EXPECT_TRUE(profiles_unnamed(combined.path_profiles));
    // The numbering follows the sorted names of the first map and then those of the second, hence
    // core before slab although slab was given first.
    EXPECT_EQ(combined.path_profiles,
              unnamed_profiles({profile(100, 0, 1), profile(300, 0, 2), profile(50, 1010, 3)}));

    // This specification's electrical part is kept as a copy.
    const PortSpec kept = second.combined_with(first, 0);
    ASSERT_TRUE(kept.electrical());
    // The kept part must be a separate object, so that a later edit to one specification does not
    // reach the other.
    EXPECT_NE(kept.electrical_spec, second.electrical_spec);
    EXPECT_TRUE(*kept.electrical_spec == *second.electrical_spec);

    // With eleven or more profiles the map order runs 0, 1, 10, 2, ...
    PortSpec many("many", 1, {0, 0});
    const char* names[] = {"p00", "p01", "p02", "p03", "p04", "p05", "p06", "p07", "p08", "p09", "p10"};
    // The zero-padded names sort in numeric order, so the profile of width 10 + i receives number
    // i when the maps are combined.
    for (int i = 0; i < 11; ++i) many.path_profiles.emplace(names[i], profile(10 + i, 0, 1));
    const PortSpec big = spec_with(1, {})->combined_with(many, 0);
    auto it = big.path_profiles.begin();
    EXPECT_EQ((it++)->second.width, 10);
    EXPECT_EQ((it++)->second.width, 11);
    // The third entry is key 10 and so the last profile added, with width 10 + 10 = 20. Width 12,
    // number 2, comes only after it.
    EXPECT_EQ((it++)->second.width, 20);
    EXPECT_EQ(it->second.width, 12);
}

// A memo ties one round of deep copying together: it remembers what each source became, so sharing
// between sources is reproduced between their copies. Using a new memo for each object would lose
// that sharing.
TEST(PortSpec, DeepCopyThroughMemo) {
    auto z = impedance(50);
    auto a = std::make_shared<PortSpec>("a", 1, std::array<int64_t, 2>{0, 1});
    a->electrical_spec = electrical(z);
    BaseType::add_gds_property(a->properties, 2, "two");
    auto b = std::make_shared<PortSpec>(*a);
    // The plain copy above shares its electrical part with the first specification. Replacing it
    // gives two separate electrical parts over one interpolator, which is the situation the last
    // check needs.
    b->electrical_spec = electrical(z);

    CopyMemo memo;
    auto ca = PortSpec::copy(*a, memo);
    EXPECT_EQ(PortSpec::copy(*a, memo), ca);  // the same source copies once
    auto cb = PortSpec::copy(*b, memo);
    EXPECT_NE(ca, a);
    EXPECT_TRUE(*ca == *a);
    // Equality ignores the description and the properties, so each has to be checked on its own.
    EXPECT_EQ(ca->description, "a");
    ASSERT_TRUE(ca->properties);
    EXPECT_NE(ca->properties, a->properties);
    EXPECT_EQ(*ca->properties, *a->properties);
    EXPECT_FALSE(ca->has_id());
    // One interpolator shared by two specifications is copied once per deep copy.
    EXPECT_NE(ca->electrical_spec->impedance, z);
    EXPECT_EQ(ca->electrical_spec->impedance, cb->electrical_spec->impedance);
}

// Lengths are printed in user units, 100000 stored units to one, so width 50000 appears as 0.5 and
// the limits as -1 and 1.2. The short form gives only the kind and the description. The long form
// writes unnamed profiles as a bracketed list and named ones as a braced map from name to profile.
TEST(PortSpec, TextForms) {
    PortSpec strip("Strip", 50000, {-100000, 120000}, 0, 1, 0, Polarization::none, 1.0,
                   unnamed_profiles({profile(50000, 0, 2)}));
    EXPECT_EQ(strip.to_string(false), "PortSpec \"Strip\"");
    EXPECT_EQ(strip.to_string(true),
              "PortSpec(description=\"Strip\", width=0.5, limits=(-1, 1.2), num_modes=1, added_solver_modes=0, "
              "polarization=\"\", target_neff=1, default_radius=0, path_profiles=[(0.5, 0, (2, 0))])");

    // The values are chosen for number formatting: 123456789 becomes 1234.57, cut to six
    // significant digits, and a single unit becomes 1e-05. The quote inside the description is
    // expected unchanged, without an escape.
    PortSpec named("a\"b", 1, {0, 1}, 12345600, 3, 2, Polarization::te, 2.45, {
        {"slab", profile(45000, -1, 7, 3)}, {"core", profile(123456789, 0, 1)}}, electrical(impedance(50)));
    const std::string repr = named.to_string(true);
    EXPECT_EQ(named.to_string(false), "Electrical PortSpec \"a\"b\"");
    // The text is split at the current path so that the part before it can be compared with a
    // fixed string.
    EXPECT_EQ(repr.substr(0, repr.find(", current_path")),
              "PortSpec(description=\"a\"b\", width=1e-05, limits=(0, 1e-05), num_modes=3, added_solver_modes=2, "
              "polarization=\"TE\", target_neff=2.45, default_radius=123.456, path_profiles={\"core\": (1234.57, 0, (1, 0)), "
              "\"slab\": (0.45, -1e-05, (7, 3))}, voltage_path=[(0, 0), (0.001, 0), (0.001, 0.0005)]");
    std::string tail = ", current_path=[(-0.0001, 5e-05), (0.0002, -5e-05)], impedance=";
    // The interpolator's own text is inserted instead of a literal, so this test does not depend
    // on how impedances are printed.
    tail += named.electrical_spec->impedance->to_string(true);
    tail += ')';
    EXPECT_EQ(repr.substr(repr.find(", current_path")), tail);
    PortSpec tm("", 1, {0, 0}, 0, 1, 0, Polarization::tm);
    tm.electrical_spec = std::make_shared<ElectricalSpec>();
    EXPECT_NE(tm.to_string(true).find("polarization=\"TM\""), std::string::npos);
    // An empty profile map takes the list form, since it counts as unnamed, and a missing
    // impedance is written as None.
    EXPECT_NE(tm.to_string(true).find("path_profiles=[], voltage_path=[], current_path=[], impedance=None)"),
              std::string::npos);
    std::ostringstream out;
    // The layer is the largest 32-bit unsigned value and must be printed as such; a conversion to
    // a signed type would show -1.
    out << profile(-100000, 250000, 4294967295u, 1);
    EXPECT_EQ(out.str(), "(-1, 2.5, (4294967295, 1))");
}

}  // namespace
}  // namespace tessel::test_port_spec
