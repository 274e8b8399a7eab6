// The basic technology: layers, extrusion specifications, port specifications and the media a
// caller supplies, with the default parameters and with the variations that change them.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../support/test_medium.hpp"
#include "layout/basic_technology.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/layer_spec.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"

namespace tessel::test_basic_technology {
namespace {

using test_support::NamedMedium;

// Builds technologies from parameter structs and compares their layers, extrusions and ports with
// values written out as tables. The media get distinct names, so a region that received the wrong
// medium is noticed by name or by pointer. Lengths are integers with 100000 units to the
// micrometre. Extrusions are looked up by position, which makes their order part of what is
// tested, while layers and ports are found by name. The variation tests change a parameter struct
// and build again; a technology already built keeps its values.
Media pair(const std::string& name) {
    return Media{std::make_shared<NamedMedium>(name), std::make_shared<NamedMedium>(name + " (electrical)")};
}

// New medium objects are created on every call, so a test that compares media pointers has to keep
// the struct it built the technology from.
BasicTechnologyParameters with_media() {
    BasicTechnologyParameters p;
    p.core_medium = pair("si");
    p.clad_medium = pair("sio2");
    p.trench_medium = pair("trench");
    p.metal_medium = pair("cu");
    p.top_medium = pair("top");
    p.substrate_medium = pair("substrate");
    return p;
}

std::vector<std::string> mask_texts(const Technology& t) {
    std::vector<std::string> texts;
    for (const auto& spec : t.extrusion_specs) texts.push_back(spec->mask_spec->to_string(false));
    return texts;
}

TEST(BasicTechnology, DefaultsAndLayers) {
    const auto t = make_basic_technology(with_media());
    EXPECT_EQ(t->to_string(false), "Basic Technology 1.6.0");
    EXPECT_EQ(t->store_type, StoreType::Technology);
    EXPECT_TRUE(t->connected_layers.empty());
    EXPECT_EQ(t->parametric_data, nullptr);
    EXPECT_EQ(t->properties, nullptr);

    struct Row {
        const char* name;
        Layer layer;
        const char* description;
        Color color;
        LayerPattern pattern;
        bool conductive;
        int64_t min_width;
        int64_t min_spacing;
    };
    // The rows are in alphabetical order of their names because they are compared with the layer
    // map in its iteration order.
    const Row rows[] = {
        {"METAL", {5, 0}, "Metal layer", {184, 161, 139, 24}, LayerPattern::backslash, true, 200000, 100000},
        {"SLAB", {3, 0}, "Slab region", {136, 81, 173, 24}, LayerPattern::dense_dots, false, 0, 0},
        {"TRENCH", {4, 0}, "Deep-etched trench for chip facets", {83, 94, 89, 24}, LayerPattern::plus, false, 0, 0},
        {"WG_CLAD", {1, 0}, "Waveguide clad", {157, 166, 162, 24}, LayerPattern::dots, false, 0, 0},
        {"WG_CORE", {2, 0}, "Waveguide core", {109, 181, 221, 24}, LayerPattern::slash, false, 0, 0},
    };
    // Stops the test on a size mismatch, since the iterator below advances once per row without
    // looking for the end.
    ASSERT_EQ(t->layers.size(), std::size(rows));
    auto it = t->layers.begin();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(it->first, row.name);
        const LayerSpec& spec = *it->second;
        EXPECT_TRUE(spec == LayerSpec(row.layer, row.description, row.color, row.pattern, row.conductive, false,
                                      row.min_width, row.min_spacing));
        EXPECT_EQ(spec.properties, nullptr);
        ++it;
    }
}

TEST(BasicTechnology, ExtrusionSpecifications) {
    // Kept as a named object because the rows below hold pointers to its media.
    const BasicTechnologyParameters p = with_media();
    const auto t = make_basic_technology(p);
    struct Row {
        std::string mask;
        const Media* media;
        std::array<int64_t, 2> limits;
        double angle;
        int64_t reference;
    };
    // The vertical ranges overlap: the cladding reaches down to -200000 through the substrate's
    // top at 0, and the core from 0 to 22000 lies inside the cladding. Metal starts at 172000,
    // where the cladding ends. The reference is the upper limit in these rows except for the
    // cladding, where it is 0.
    const Row rows[] = {
        {"()", &p.substrate_medium, {-2000000000000, 0}, 0, 0},
        {"()", &p.clad_medium, {-200000, 172000}, 0, 0},  // cladding (-2, 1.72) µm
        {"(2, 0)", &p.core_medium, {0, 22000}, 0, 22000},
        {"(3, 0)", &p.core_medium, {0, 7000}, 0, 7000},
        {"(5, 0)", &p.metal_medium, {172000, 222000}, 0, 222000},  // metal (1.72, 2.22) µm
        {"(4, 0)", &p.trench_medium, {-2000000000000, 2000000000000}, 0, 2000000000000},
    };
    ASSERT_EQ(t->extrusion_specs.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const ExtrusionSpec& spec = *t->extrusion_specs[i];
        EXPECT_EQ(spec.mask_spec->to_string(false), rows[i].mask);
        EXPECT_TRUE(spec.media == *rows[i].media);
        EXPECT_EQ(spec.media.optical, rows[i].media->optical);  // the pair is copied, the media shared
        EXPECT_EQ(spec.limits, rows[i].limits);
        EXPECT_EQ(spec.sidewall_angle, rows[i].angle);
        EXPECT_EQ(spec.reference, rows[i].reference);
        EXPECT_EQ(spec.properties, nullptr);
    }
    EXPECT_EQ(t->background_medium.optical, p.top_medium.optical);
    EXPECT_EQ(t->background_medium.electrical, p.top_medium.electrical);
}

TEST(BasicTechnology, CoreFillEtchesCladAndSlab) {
    BasicTechnologyParameters p = with_media();
    p.core_fill = true;
    p.mask_dilation = 500;
    p.sidewall_angle = 10;
    const auto t = make_basic_technology(p);
    // Six extrusions become seven: the separate core and slab entries give way to an unmasked fill
    // of core medium and two etches that put cladding back.
    ASSERT_EQ(t->extrusion_specs.size(), 7u);
    // The etch masks cover what surrounds the waveguide, so the dilation changes sign: growing the
    // core by 500 units, 0.005 µm, means shrinking the etched area by as much.
    EXPECT_EQ(mask_texts(*t), (std::vector<std::string>{"()", "()", "()", "(((1, 0) + (3, 0)) - (2, 0))**(-0.005)",
                                                        "((1, 0) - ((2, 0) + (3, 0)))**(-0.005)", "(5, 0)", "(4, 0)"}));
    const ExtrusionSpec& fill = *t->extrusion_specs[2];
    EXPECT_TRUE(fill.media == p.core_medium);
    EXPECT_EQ(fill.limits, (std::array<int64_t, 2>{0, 22000}));
    EXPECT_EQ(fill.sidewall_angle, 0);
    EXPECT_EQ(fill.reference, 22000);
    const ExtrusionSpec& shallow = *t->extrusion_specs[3];
    EXPECT_TRUE(shallow.media == p.clad_medium);
    // The shallow etch stops at 7000 and leaves the slab thickness standing. The full etch goes
    // down to 0 and leaves the slab layer out of its mask.
    EXPECT_EQ(shallow.limits, (std::array<int64_t, 2>{7000, 22000}));
    // The etched opening is the counterpart of the core, so its wall angle is the negated
    // parameter. The fill has no patterned edge and stays at 0.
    EXPECT_EQ(shallow.sidewall_angle, -10);
    EXPECT_EQ(shallow.reference, 22000);
    const ExtrusionSpec& full = *t->extrusion_specs[4];
    EXPECT_EQ(full.limits, (std::array<int64_t, 2>{0, 22000}));
    // The subtracted side keeps core and slab as two operands of the difference; the union in the
    // printed text is not a nested mask of its own.
    EXPECT_EQ(full.mask_spec->operation, boolean_difference);
    EXPECT_EQ(full.mask_spec->operand1.size(), 1u);
    EXPECT_EQ(full.mask_spec->operand2.size(), 2u);

    // Equal slab and clad layers collapse the shallow etch's union; there are still seven.
    p.slab_layer = p.clad_layer;
    const auto same = make_basic_technology(p);
    ASSERT_EQ(same->extrusion_specs.size(), 7u);
    EXPECT_EQ(same->extrusion_specs[3]->mask_spec->to_string(false), "((1, 0) - (2, 0))**(-0.005)");
}

TEST(BasicTechnology, MaskDilationAndSidewallAngle) {
    BasicTechnologyParameters p = with_media();
    // Without the fill the masks draw the waveguide itself, so dilation and angle are used with
    // the sign given. With the fill, the same -100 turns into +100 on both etches.
    p.mask_dilation = -100;
    p.sidewall_angle = 5;
    const auto t = make_basic_technology(p);
    EXPECT_EQ(t->extrusion_specs[2]->mask_spec->dilation, -100);  // eroded core
    EXPECT_EQ(t->extrusion_specs[3]->mask_spec->dilation, -100);
    EXPECT_EQ(t->extrusion_specs[2]->sidewall_angle, 5);
    p.core_fill = true;
    const auto filled = make_basic_technology(p);
    EXPECT_EQ(filled->extrusion_specs[3]->mask_spec->dilation, 100);  // dilated etches
    EXPECT_EQ(filled->extrusion_specs[4]->mask_spec->dilation, 100);
}

TEST(BasicTechnology, WaveguidePorts) {
    const auto t = make_basic_technology(with_media());
    ASSERT_EQ(t->ports.size(), 3u);
    const PortSpec& strip = *t->ports.at("Strip");
    EXPECT_EQ(strip.description, "Strip waveguide");
    // In both waveguide ports the width is nine tenths of the cladding profile: 250000 gives
    // 225000 here, and 240000 gives 216000 for the rib.
    EXPECT_EQ(strip.width, 225000);  // 2.25 µm
    // This is the core's range from 0 to 22000, widened by 1 µm, or 100000 units, on each side.
    EXPECT_EQ(strip.limits, (std::array<int64_t, 2>{-100000, 122000}));
    EXPECT_EQ(strip.path_profiles, unnamed_profiles({{50000, 0, {2, 0}}, {250000, 0, {1, 0}}}));
    EXPECT_EQ(strip.num_modes, 1u);
    EXPECT_EQ(strip.added_solver_modes, 0u);
    EXPECT_EQ(strip.polarization, Polarization::none);
    EXPECT_EQ(strip.target_neff, 4.0);
    EXPECT_EQ(strip.default_radius, 0);
    EXPECT_FALSE(strip.electrical());
    const PortSpec& rib = *t->ports.at("Rib");
    EXPECT_EQ(rib.description, "Rib waveguide");
    EXPECT_EQ(rib.width, 216000);  // 2.16 µm
    EXPECT_EQ(rib.path_profiles, unnamed_profiles({{40000, 0, {2, 0}}, {240000, 0, {3, 0}}, {240000, 0, {1, 0}}}));
    EXPECT_EQ(rib.limits, strip.limits);
    EXPECT_EQ(rib.target_neff, 4.0);
}

TEST(BasicTechnology, CoplanarWaveguidePort) {
    const auto t = make_basic_technology(with_media());
    const PortSpec& cpw = *t->ports.at("CPW");
    EXPECT_EQ(cpw.description, "CPW transmission line");
    // p = trunc(G^0.3 W^0.6) = 68199 units with W = 3.6 µm and G = 1 µm.
    EXPECT_EQ(cpw.path_profiles, (ProfileMap{{"signal", {360000, 0, {5, 0}}},
                                             {"gnd0", {681990, -620995, {5, 0}}},
                                             {"gnd1", {681990, 620995, {5, 0}}}}));
    // The outer ground edges are 2 * (620995 + 340995) = 1923980 apart. Taking off the 50000 of
    // metal thickness leaves 1873980, so the port ends 25000 inside each outer edge.
    EXPECT_EQ(cpw.width, 1873980);  // 18.7398 µm: min(W, G, T) is the metal thickness
    // The range is centred on 197000, the middle of the metal between 172000 and 222000, and
    // reaches 843388 to either side.
    EXPECT_EQ(cpw.limits, (std::array<int64_t, 2>{-646388, 1040388}));
    EXPECT_EQ(cpw.num_modes, 1u);
    EXPECT_EQ(cpw.target_neff, 4.0);
    ASSERT_TRUE(cpw.electrical_spec);
    // The path crosses the gap at mid-height, from the inner ground edge at 180000 + 100000 to the
    // signal edge at 180000.
    EXPECT_EQ(cpw.electrical_spec->voltage_path, (std::vector<Vector2i>{{{280000, 197000}}, {{180000, 197000}}}));
    // The rectangle encloses the signal conductor at half a gap, 50000, from its sides, top and
    // bottom. It runs counter-clockwise and is not closed by a repeated first point.
    EXPECT_EQ(cpw.electrical_spec->current_path,
              (std::vector<Vector2i>{{{230000, 272000}}, {{-230000, 272000}}, {{-230000, 122000}}, {{230000, 122000}}}));
    EXPECT_EQ(cpw.electrical_spec->impedance, nullptr);
}

// The strip's upper limit is the core thickness plus 100000, which would overflow a signed 64-bit
// integer here. The result has to be clamped at INT64_MAX instead of wrapping to a negative
// height.
TEST(BasicTechnology, ExtremeLengthsSaturate) {
    BasicTechnologyParameters p = with_media();
    p.core_thickness = INT64_MAX;
    p.clad_thickness = INT64_MAX;
    const auto t = make_basic_technology(p);
    EXPECT_EQ(t->extrusion_specs[1]->limits[1], INT64_MAX);
    EXPECT_EQ(t->ports.at("Strip")->limits[1], INT64_MAX);
}

// Thicknesses come before widths, and the numbered marks in the next test depend on that order: 1
// to 7 are thicknesses, 8 to 15 widths.
std::vector<BasicTechnologyLength> all_lengths() {
    std::vector<BasicTechnologyLength> all(std::begin(basic_technology_thicknesses), std::end(basic_technology_thicknesses));
    all.insert(all.end(), std::begin(basic_technology_widths), std::end(basic_technology_widths));
    return all;
}

// The tables through which the scripting function sets parameters by name: every parameter once,
// each medium for its own region, and defaults that pass the sign checks the caller applies.
TEST(BasicTechnology, ParameterTablesNameEachParameterOnce) {
    BasicTechnologyParameters marked;
    // One set collects the names from the length, media and layer tables, so a name used in two
    // different tables is caught too.
    std::set<std::string> names;
    int64_t mark = 0;
    for (const BasicTechnologyLength& entry : all_lengths()) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        marked.*entry.member = ++mark;
    }
    // Marks written through the tables land on distinct members: none was overwritten.
    EXPECT_EQ(marked.core_thickness, 1);
    EXPECT_EQ(marked.port_z_gap, 7);
    EXPECT_EQ(marked.strip_width, 8);
    EXPECT_EQ(marked.mask_dilation, 15);
    std::set<int64_t> values;
    for (const BasicTechnologyLength& entry : all_lengths()) values.insert(marked.*entry.member);
    // If two entries pointed at the same member, the later mark would replace the earlier one and
    // fewer than 15 values would remain.
    EXPECT_EQ(values.size(), 15u);

    const BasicTechnologyParameters defaults;
    // An entry whose sign is neither positive nor non-negative is left unchecked, so a length that
    // may be negative passes with whatever default it has.
    for (const BasicTechnologyLength& entry : all_lengths()) {
        const int64_t value = defaults.*entry.member;
        if (entry.sign == LengthSign::positive) {
            EXPECT_GT(value, 0) << entry.name;
        } else if (entry.sign == LengthSign::non_negative) {
            EXPECT_GE(value, 0) << entry.name;
        }
    }

    // Each medium goes to its own region, which the technology places where the name says.
    BasicTechnologyParameters p = with_media();
    for (const BasicTechnologyMedium& entry : basic_technology_media) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        // Each medium is named after its table entry, so the names read back below show which
        // entry supplied which region.
        p.*entry.member = pair(entry.name);
    }
    const auto t = make_basic_technology(p);
    EXPECT_EQ(t->background_medium.optical->to_string(false), "top_medium");
    EXPECT_EQ(t->extrusion_specs[0]->media.optical->to_string(false), "substrate_medium");
    EXPECT_EQ(t->extrusion_specs[1]->media.optical->to_string(false), "clad_medium");
    EXPECT_EQ(t->extrusion_specs[2]->media.optical->to_string(false), "core_medium");
    EXPECT_EQ(t->extrusion_specs[4]->media.optical->to_string(false), "metal_medium");
    EXPECT_EQ(t->extrusion_specs[5]->media.optical->to_string(false), "trench_medium");
    // The region's numeric value has to equal the entry's position in the table. The entry must be
    // bound by reference, because the position comes from its address.
    for (const BasicTechnologyMedium& entry : basic_technology_media)
        EXPECT_EQ(int(entry.region), int(&entry - basic_technology_media)) << entry.name;

    // Layers set by name reach the layer of the same role.
    const char* const roles[] = {"WG_CORE", "SLAB", "WG_CLAD", "TRENCH", "METAL"};
    // Numbers 21 to 25 differ from the default layers 1 to 5, so a layer that kept its default
    // would be noticed.
    uint32_t number = 20;
    for (const BasicTechnologyLayer& entry : basic_technology_layers) {
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        p.*entry.member = Layer{++number, 1};
    }
    const auto layered = make_basic_technology(p);
    // Counting restarts so that the roles meet the same numbers again; their order above has to
    // match the order of the layer table.
    number = 20;
    for (const char* role : roles) EXPECT_EQ(layered->layers.at(role)->layer, (Layer{++number, 1})) << role;
}

}  // namespace
}  // namespace tessel::test_basic_technology
