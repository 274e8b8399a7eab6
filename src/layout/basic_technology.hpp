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
// function; its checks (positive thicknesses and widths, non-negative metal values) are the
// caller's. The media have no core default: the solver package makes them (silicon, silica,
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

// "Basic Technology" version "1.6.0": layers WG_CLAD, WG_CORE, SLAB, TRENCH and METAL; extrusion
// of substrate, cladding, then core and slab (or, with `core_fill`, core fill, shallow etch and
// full etch), metal and trench; port specifications "Strip", "Rib" and "CPW"; the top media as
// background. No connections, parametric data or properties. Derived lengths that would leave the
// int64 range saturate.
std::shared_ptr<Technology> make_basic_technology(const BasicTechnologyParameters& parameters);

}  // namespace tessel
