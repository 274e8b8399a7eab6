// The built-in example technology: a silicon-on-insulator process with a partially etched slab, a
// deep trench for chip facets and one metal layer, with strip, rib and coplanar-waveguide ports.
#pragma once

#include <cstdint>
#include <memory>

#include "core/layer.hpp"
#include "core/media.hpp"

namespace tessel {

class Technology;

// Lengths in grid units (1e-5 µm), the angle in degrees. The defaults are those of the scripting
// function, which reads them from here; its checks (the signs in `basic_technology_lengths`) are
// the caller's. The media have no core default: the solver package makes them (silicon, silica,
// copper, and permittivity 1 for trench and top), so the caller supplies every pair.
struct BasicTechnologyParameters {
    Media core_medium;
    Media clad_medium;
    Media trench_medium;
    Media metal_medium;
    Media top_medium;
    Media substrate_medium;
    int64_t core_thickness = 22000;
    int64_t slab_thickness = 7000;
    int64_t metal_thickness = 50000;
    int64_t metal_separation = 150000;
    int64_t clad_thickness = 150000;
    int64_t box_thickness = 200000;
    int64_t port_z_gap = 100000;
    Layer core_layer{2, 0};
    Layer slab_layer{3, 0};
    Layer clad_layer{1, 0};
    Layer trench_layer{4, 0};
    Layer metal_layer{5, 0};
    int64_t strip_width = 50000;
    int64_t rib_width = 40000;
    int64_t clad_width = 100000;
    int64_t cpw_width = 360000;
    int64_t cpw_gap = 100000;
    int64_t min_metal_width = 200000;
    int64_t min_metal_spacing = 100000;
    int64_t mask_dilation = 0;
    bool core_fill = false;
    double sidewall_angle = 0.0;
};

// The parameters under the names of the scripting function's arguments, each table in the order of
// those arguments, for callers that set them by name.

// The regions whose media the caller supplies.
enum class BasicTechnologyRegion { core, clad, trench, metal, top, substrate };

struct BasicTechnologyMedium {
    const char* name;
    BasicTechnologyRegion region;
    Media BasicTechnologyParameters::*member;
};

inline constexpr BasicTechnologyMedium basic_technology_media[] = {
    {"core_medium", BasicTechnologyRegion::core, &BasicTechnologyParameters::core_medium},
    {"clad_medium", BasicTechnologyRegion::clad, &BasicTechnologyParameters::clad_medium},
    {"trench_medium", BasicTechnologyRegion::trench, &BasicTechnologyParameters::trench_medium},
    {"metal_medium", BasicTechnologyRegion::metal, &BasicTechnologyParameters::metal_medium},
    {"top_medium", BasicTechnologyRegion::top, &BasicTechnologyParameters::top_medium},
    {"substrate_medium", BasicTechnologyRegion::substrate, &BasicTechnologyParameters::substrate_medium},
};

struct BasicTechnologyLayer {
    const char* name;
    Layer BasicTechnologyParameters::*member;
};

inline constexpr BasicTechnologyLayer basic_technology_layers[] = {
    {"core_layer", &BasicTechnologyParameters::core_layer},
    {"slab_layer", &BasicTechnologyParameters::slab_layer},
    {"clad_layer", &BasicTechnologyParameters::clad_layer},
    {"trench_layer", &BasicTechnologyParameters::trench_layer},
    {"metal_layer", &BasicTechnologyParameters::metal_layer},
};

// The sign a length must have for the technology to make sense; only the mask dilation, which
// erodes when negative, may have either.
enum class LengthSign { positive, non_negative, any };

struct BasicTechnologyLength {
    const char* name;
    LengthSign sign;
    int64_t BasicTechnologyParameters::*member;
};

// The vertical lengths, then the widths, as the arguments list them.
inline constexpr BasicTechnologyLength basic_technology_thicknesses[] = {
    {"core_thickness", LengthSign::positive, &BasicTechnologyParameters::core_thickness},
    {"slab_thickness", LengthSign::positive, &BasicTechnologyParameters::slab_thickness},
    {"metal_thickness", LengthSign::non_negative, &BasicTechnologyParameters::metal_thickness},
    {"metal_separation", LengthSign::non_negative, &BasicTechnologyParameters::metal_separation},
    {"clad_thickness", LengthSign::positive, &BasicTechnologyParameters::clad_thickness},
    {"box_thickness", LengthSign::positive, &BasicTechnologyParameters::box_thickness},
    {"port_z_gap", LengthSign::positive, &BasicTechnologyParameters::port_z_gap},
};

inline constexpr BasicTechnologyLength basic_technology_widths[] = {
    {"strip_width", LengthSign::positive, &BasicTechnologyParameters::strip_width},
    {"rib_width", LengthSign::positive, &BasicTechnologyParameters::rib_width},
    {"clad_width", LengthSign::positive, &BasicTechnologyParameters::clad_width},
    {"cpw_width", LengthSign::positive, &BasicTechnologyParameters::cpw_width},
    {"cpw_gap", LengthSign::positive, &BasicTechnologyParameters::cpw_gap},
    {"min_metal_width", LengthSign::non_negative, &BasicTechnologyParameters::min_metal_width},
    {"min_metal_spacing", LengthSign::non_negative, &BasicTechnologyParameters::min_metal_spacing},
    {"mask_dilation", LengthSign::any, &BasicTechnologyParameters::mask_dilation},
};

// "Basic Technology" version "1.6.0": layers WG_CLAD, WG_CORE, SLAB, TRENCH and METAL; extrusion
// of substrate, cladding, then core and slab (or, with `core_fill`, core fill, shallow etch and
// full etch), metal and trench; port specifications "Strip", "Rib" and "CPW"; the top media as
// background. No connections, parametric data or properties. Derived lengths that would leave the
// int64 range saturate.
std::shared_ptr<Technology> make_basic_technology(const BasicTechnologyParameters& parameters);

}  // namespace tessel
