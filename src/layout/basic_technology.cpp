// The built-in example technology.
#include "layout/basic_technology.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/saturating.hpp"
#include "geometry/geometry_utils.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/layer_spec.hpp"
#include "layout/mask_spec.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"

namespace tessel {

namespace {

// ±20000000 µm: heights that bound everything drawn.
constexpr int64_t far_height = 2000000000000;
constexpr double strip_target_neff = 4.0;

// Clamps only the final value, so callers widen an operand to 128 bits before adding; otherwise
// the addition could overflow before it gets here.
int64_t sum(__int128 value) { return saturate_to_int64(value); }

// The difference X − Y of two masks through the operation constructor.
MaskSpec difference(const MaskSpec& x, const MaskSpec& y) {
    // The operation constructor takes two lists of terms, so each mask is first broken into its
    // own. Callers that need a dilation set it on the returned difference, not on the operands.
    std::vector<MaskSpec> first;
    std::vector<MaskSpec> second;
    MaskSpec::append_union_terms(x, first);
    MaskSpec::append_union_terms(y, second);
    return MaskSpec(std::move(first), std::move(second), boolean_difference, 0, Vector2i{});
}

void add_extrusion(Technology& technology, MaskSpec mask, const Media& media, int64_t lower, int64_t upper,
                   double sidewall_angle, int64_t reference) {
    // Specs are appended, so their list order is the order of the calls in `add_extrusions`, whose
    // height ranges overlap: the clad's includes the core's.
    technology.extrusion_specs.push_back(std::make_shared<ExtrusionSpec>(
        media, std::array<int64_t, 2>{lower, upper}, sidewall_angle, reference, std::make_shared<MaskSpec>(std::move(mask))));
}

void add_layer(Technology& technology, const char* name, const Layer& layer, const char* description, Color color,
               LayerPattern pattern, bool conductive = false, int64_t min_width = 0, int64_t min_spacing = 0) {
    technology.layers.emplace(name, std::make_shared<LayerSpec>(layer, description, color, pattern, conductive, false,
                                                                min_width, min_spacing));
}

void add_extrusions(Technology& technology, const BasicTechnologyParameters& p) {
    const MaskSpec bounds;
    const int64_t top_of_clad = sum(__int128(p.core_thickness) + p.clad_thickness);
    add_extrusion(technology, bounds, p.substrate_medium, -far_height, 0, 0, 0);
    // With box 2000, core 220 and clad 2800 this spans -2000 to 3020, so the core lies within the
    // clad's height range.
    add_extrusion(technology, bounds, p.clad_medium, saturating_negate(p.box_thickness), top_of_clad, 0, 0);
    // The core is described in one of two ways: drawn directly from the core and slab masks, or,
    // with `core_fill`, as a full sheet of core medium into which clad medium is placed wherever
    // the core was etched.
    if (!p.core_fill) {
        add_extrusion(technology, MaskSpec::layer_mask(p.core_layer, p.mask_dilation), p.core_medium, 0,
                      p.core_thickness, p.sidewall_angle, p.core_thickness);
        add_extrusion(technology, MaskSpec::layer_mask(p.slab_layer, p.mask_dilation), p.core_medium, 0,
                      p.slab_thickness, p.sidewall_angle, p.slab_thickness);
    } else {
        // The etch masks cover what is removed, so growing the drawn core by 10 means changing
        // their dilation by -10. The sidewall angle changes sign for the same reason.
        const int64_t erosion = saturating_negate(p.mask_dilation);
        add_extrusion(technology, bounds, p.core_medium, 0, p.core_thickness, 0, p.core_thickness);
        // Everything in clad or slab but outside the core is etched from the core's top down to
        // the slab thickness, which leaves slab-high core medium below.
        MaskSpec shallow_etch = difference(MaskSpec::layer_union(p.clad_layer, p.slab_layer),
                                           MaskSpec::layer_mask(p.core_layer));
        shallow_etch.dilation = saturating_add(shallow_etch.dilation, erosion);
        add_extrusion(technology, std::move(shallow_etch), p.clad_medium, p.slab_thickness, p.core_thickness,
                      -p.sidewall_angle, p.core_thickness);
        // Where neither core nor slab is drawn, the etch continues down to height 0; slab areas
        // are subtracted so that they keep their lower part.
        MaskSpec full_etch = difference(MaskSpec::layer_mask(p.clad_layer),
                                        MaskSpec::layer_union(p.core_layer, p.slab_layer));
        full_etch.dilation = saturating_add(full_etch.dilation, erosion);
        add_extrusion(technology, std::move(full_etch), p.clad_medium, 0, p.core_thickness, -p.sidewall_angle,
                      p.core_thickness);
    }
    // Measured from the top of the core, not of the clad: core 220, separation 1000 and metal 500
    // put the metal between 1220 and 1720.
    const int64_t metal_bottom = sum(__int128(p.core_thickness) + p.metal_separation);
    const int64_t metal_top = sum(__int128(metal_bottom) + p.metal_thickness);
    add_extrusion(technology, MaskSpec::layer_mask(p.metal_layer), p.metal_medium, metal_bottom, metal_top, 0,
                  metal_top);
    add_extrusion(technology, MaskSpec::layer_mask(p.trench_layer), p.trench_medium, -far_height, far_height, 0,
                  far_height);
}

void add_layers(Technology& technology, const BasicTechnologyParameters& p) {
    add_layer(technology, "WG_CLAD", p.clad_layer, "Waveguide clad", {157, 166, 162, 24}, LayerPattern::dots);
    add_layer(technology, "WG_CORE", p.core_layer, "Waveguide core", {109, 181, 221, 24}, LayerPattern::slash);
    add_layer(technology, "SLAB", p.slab_layer, "Slab region", {136, 81, 173, 24}, LayerPattern::dense_dots);
    add_layer(technology, "TRENCH", p.trench_layer, "Deep-etched trench for chip facets", {83, 94, 89, 24},
              LayerPattern::plus);
    // The only layer marked conductive and given minimum width and spacing; the others rely on the
    // defaults of `add_layer`.
    add_layer(technology, "METAL", p.metal_layer, "Metal layer", {184, 161, 139, 24}, LayerPattern::backslash, true,
              p.min_metal_width, p.min_metal_spacing);
}

// A waveguide port: the core profile and the wider profiles of the other layers, all centred.
std::shared_ptr<PortSpec> waveguide_port(const char* description, int64_t core_width,
                                         const std::vector<Layer>& layers, const BasicTechnologyParameters& p) {
    // `clad_width` is a margin on each side: a core of 500 with a margin of 1000 gives 2500. The
    // port width below is 0.9 of that, 2250, so the wide profiles extend past the port's edges.
    const int64_t clad_width = sum(__int128(core_width) + 2 * __int128(p.clad_width));
    std::vector<PathProfile> profiles{{core_width, 0, p.core_layer}};
    for (const Layer& layer : layers) profiles.push_back({clad_width, 0, layer});
    const int64_t width = round_to_int64_saturating(0.9 * double(clad_width));
    // The same gap is left below height 0 and above the core, which keeps the port centred on the
    // core's mid-height.
    const std::array<int64_t, 2> limits{saturating_negate(p.port_z_gap), sum(__int128(p.core_thickness) + p.port_z_gap)};
    return std::make_shared<PortSpec>(description, width, limits, 0, 1, 0, Polarization::none, strip_target_neff,
                                      unnamed_profiles(profiles));
}

// The coplanar waveguide: signal conductor of width W between two ground pads at gap G, with the
// ground width and the vertical extent scaled by p = G^0.3 W^0.6.
std::shared_ptr<PortSpec> cpw_port(const BasicTechnologyParameters& p) {
    // Widened copies keep the arithmetic below in 128 bits; values are clamped to 64 bits only
    // when they are stored.
    const __int128 w = p.cpw_width;
    const __int128 g = p.cpw_gap;
    const __int128 t = p.metal_thickness;
    const double scale = std::trunc(std::pow(double(p.cpw_gap), 0.3) * std::pow(double(p.cpw_width), 0.6));
    // A negative gap or width makes `std::pow` return NaN, which must not be converted to an
    // integer; the scale then falls back to 0. For gap and width 1000 it is 501.
    const __int128 s = std::isfinite(scale) ? __int128(round_to_int64_saturating(scale)) : 0;
    const __int128 bottom = __int128(p.core_thickness) + p.metal_separation;
    const __int128 zc = bottom + t / 2;
    // Distance from the signal's centre to a ground's centre: half the signal, the gap and half
    // the ground width of 10 s. With w = g = 1000 and s = 501 it is 4005, so a ground runs from
    // 1500 to 6510.
    const __int128 ground_offset = g + w / 2 + 5 * s;
    ProfileMap profiles{{"signal", {p.cpw_width, 0, p.metal_layer}},
                        {"gnd0", {sum(10 * s), sum(-ground_offset), p.metal_layer}},
                        {"gnd1", {sum(10 * s), sum(ground_offset), p.metal_layer}}};
    // The full span of the three conductors less their smallest dimension, so the port ends inside
    // the grounds. With the numbers above and t = 500 it is 13020 - 500 = 12520, reaching 6260 on
    // each side.
    const int64_t width = sum(w + 2 * g + 20 * s - std::min({w, g, t}));
    const std::array<int64_t, 2> limits{sum(bottom - 12 * s), sum(zc + t / 2 + 12 * s)};
    // Half extents of the current loop, which passes midway through the gaps and half a gap above
    // and below the metal: 1000 and 750 for the same numbers.
    const __int128 hw = (w + g) / 2;
    const __int128 hh = (t + g) / 2;
    auto point = [](__int128 x, __int128 y) { return Vector2i{{sum(x), sum(y)}}; };
    // The voltage path runs at the metal's mid-height from the inner edge of the ground on the
    // positive side to the facing edge of the signal.
    std::vector<Vector2i> voltage{point(g + w / 2, zc), point(w / 2, zc)};
    // Four corners, counter-clockwise around the signal conductor alone; the first is not
    // repeated.
    std::vector<Vector2i> current{point(hw, zc + hh), point(-hw, zc + hh), point(-hw, zc - hh), point(hw, zc - hh)};
    return std::make_shared<PortSpec>("CPW transmission line", width, limits, 0, 1, 0, Polarization::none,
                                      strip_target_neff, std::move(profiles),
                                      std::make_shared<ElectricalSpec>(std::move(voltage), std::move(current), nullptr));
}

}  // namespace

// Each call builds a new technology. The ports repeat the layers and heights used for the
// extrusions, so both must be derived from the same parameters to stay aligned.
std::shared_ptr<Technology> make_basic_technology(const BasicTechnologyParameters& p) {
    auto technology = std::make_shared<Technology>();
    technology->name = "Basic Technology";
    technology->version = "1.6.0";
    technology->background_medium = p.top_medium;
    add_extrusions(*technology, p);
    add_layers(*technology, p);
    technology->ports.emplace("Strip", waveguide_port("Strip waveguide", p.strip_width, {p.clad_layer}, p));
    technology->ports.emplace("Rib", waveguide_port("Rib waveguide", p.rib_width, {p.slab_layer, p.clad_layer}, p));
    technology->ports.emplace("CPW", cpw_port(p));
    return technology;
}

}  // namespace tessel
