// A small technology holding one of everything, shared by the technology tests.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "../support/test_medium.hpp"
#include "core/properties.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/layer_spec.hpp"
#include "layout/mask_spec.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"

namespace tessel::technology_fixtures {

using test_support::NamedMedium;

// Returns a new object on each call, so two media of the same name are equal only if they are
// compared by content, not by pointer.
inline std::shared_ptr<Medium> medium(const std::string& name) { return std::make_shared<NamedMedium>(name); }

// Layers "CORE" (2, 0) and "METAL" (5, 0), extrusions of the bounds and of a difference, a strip
// and an electrical port, one connection, both background media and properties on the
// technology and on one of each kind of specification.
inline std::shared_ptr<Technology> sample_technology() {
    // Built anew on each call, so a test may change its technology without affecting another. The
    // property numbers 1, 2, 3 and 9 and their texts all differ, which makes a property attached
    // to the wrong owner visible.
    auto t = std::make_shared<Technology>();
    t->name = "Sample";
    t->version = "2.0";
    auto core = std::make_shared<LayerSpec>(Layer{2, 0}, "Core", Color{109, 181, 221, 24}, LayerPattern::slash);
    BaseType::add_gds_property(core->properties, 1, "core");
    t->layers["CORE"] = core;
    t->layers["METAL"] = std::make_shared<LayerSpec>(Layer{5, 0}, "Metal", Color{184, 161, 139, 24},
                                                     LayerPattern::backslash, true, false, 200000, 100000);
    auto bounds = std::make_shared<ExtrusionSpec>(Media{medium("sio2"), medium("eps4")}, std::array<int64_t, 2>{-200000, 150000},
                                                  0.0, 0, std::make_shared<MaskSpec>());
    // Both lists are moved into the mask below and must not be used after it. The mask is layers
    // (2, 0) and (3, 0) minus a layer (5, 0) mask. Layer (3, 0) has no entry in the layer table,
    // and neither has the (1, 0) used by the strip port, so code that looks up layers from this
    // fixture has to cope with a miss.
    std::vector<MaskSpec> first{MaskSpec::layer_mask({2, 0}), MaskSpec::layer_mask({3, 0})};
    std::vector<MaskSpec> second{MaskSpec::layer_mask({5, 0}, 0, Vector2i{{-10, 20}})};
    // The second medium is null, unlike in the extrusion above, so the fixture covers both a full
    // and a partly filled pair.
    auto etch = std::make_shared<ExtrusionSpec>(Media{medium("si"), nullptr}, std::array<int64_t, 2>{0, 22000}, 8.0,
                                                22000,
                                                std::make_shared<MaskSpec>(std::move(first), std::move(second),
                                                                           boolean_difference, -500, Vector2i{}));
    BaseType::add_gds_property(etch->properties, 2, "etch");
    // Only the second entry carries properties.
    t->extrusion_specs = {bounds, etch};
    auto strip = std::make_shared<PortSpec>("Strip", 225000, std::array<int64_t, 2>{-100000, 122000}, 0, 1, 0,
                                            Polarization::te, 4.0,
                                            unnamed_profiles({{50000, 0, Layer{2, 0}}, {250000, 0, Layer{1, 0}}}));
    BaseType::add_gds_property(strip->properties, 3, "strip");
    t->ports["Strip"] = strip;
    // The counterpart of the strip: no polarization, a profile with a name instead of unnamed
    // ones, and an electrical specification whose last argument is null. As with the strip, the
    // key repeats the name passed to the port.
    t->ports["CPW"] = std::make_shared<PortSpec>(
        "CPW", 1873980, std::array<int64_t, 2>{-646388, 1040388}, 0, 1, 0, Polarization::none, 4.0,
        ProfileMap{{"signal", {360000, 0, Layer{5, 0}}}},
        std::make_shared<ElectricalSpec>(std::vector<Vector2i>{{{280000, 197000}}, {{180000, 197000}}},
                                         std::vector<Vector2i>{{{230000, 272000}}, {{-230000, 122000}}}, nullptr));
    // Connections refer to layers by number, here those of METAL and CORE, not by their names.
    t->add_connection({5, 0}, {2, 0});
    t->background_medium = Media{medium("air"), medium("vacuum")};
    BaseType::add_gds_property(t->properties, 9, "technology");
    return t;
}

}  // namespace tessel::technology_fixtures
