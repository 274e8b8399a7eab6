// The straight-walled stand-in for a slab whose sloped walls cannot be meshed.
#include "layout/orthogonal_profile.hpp"

#include <string>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"
#include "geometry/polygon_offset.hpp"
#include "geometry/ring_tree.hpp"
#include "layout/extruded.hpp"

namespace tessel {

namespace {

constexpr int32_t z_axis = 2;

}  // namespace

std::string extrusion_height_text(int64_t z) { return format_number(double(z) / units_per_user_length); }

void append_orthogonal_profile(const RingsRefs& polygons, int64_t zb, int64_t zt, int64_t offset,
                               const std::shared_ptr<Medium>& medium, ErrorHandler& errors,
                               std::vector<std::shared_ptr<Structure3D>>& result) {
    // This is a warning, not a failure: the function goes on to build the straight walls.
    errors.warning("Unable to generate angled extrusion between " + extrusion_height_text(zb) + " and " +
                   extrusion_height_text(zt) + " \u03bcm. Using an orthogonal profile.");
    // The offset is applied to the outlines here, which is why the extrusions below are given zero
    // for both dilations.
    const std::vector<PolygonRings> section = offset_rings(polygons, offset, false, grid_settings());
    // The offset can merge or split outlines, so the nesting of rings is rebuilt from the new
    // section. Solids already in result stay.
    ring_tree_extrusions(build_ring_tree(section), zb, zt, 0, 0, z_axis, medium, result);
}

}  // namespace tessel
