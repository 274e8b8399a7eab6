// The straight-walled stand-in for a slab whose sloped walls cannot be meshed.
#include "layout/orthogonal_profile.hpp"

#include <cstddef>
#include <string>

#include "core/error_handler.hpp"
#include "core/text_utils.hpp"
#include "core/units.hpp"
#include "geometry/polygon_offset.hpp"
#include "geometry/ring_tree.hpp"
#include "layout/extruded.hpp"

namespace tessel {

namespace {

constexpr int32_t z_axis = 2;

std::string height_text(int64_t z) { return format_number(double(z) / units_per_user_length); }

}  // namespace

void append_orthogonal_profile(const RingsRefs& polygons, int64_t zb, int64_t zt, int64_t offset,
                               const std::shared_ptr<Medium>& medium, ErrorHandler& errors,
                               std::vector<std::shared_ptr<Structure3D>>& result) {
    const std::string range = height_text(zb) + " and " + height_text(zt) + " \u03bcm";
    errors.warning("Unable to generate angled extrusion between " + range + ". Using an orthogonal profile.");
    const std::vector<PolygonRings> section = offset_rings(polygons, offset, false);
    const std::size_t before = result.size();
    ring_tree_extrusions(build_ring_tree(section), zb, zt, 0, 0, z_axis, medium, result);
    // The sloped walls were given up for these; a silent gap would pass for success.
    if (result.size() == before)
        errors.warning("The orthogonal profile between " + range + " is empty: nothing was made for that range.");
}

}  // namespace tessel
