// Straight walls that stand in for a slab of a sloped extrusion whose walls cannot be meshed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/rings.hpp"

namespace tessel {

class Medium;
class Structure3D;
struct ErrorHandler;

// Reports the warning "Unable to generate angled extrusion between A and B μm. Using an orthogonal
// profile." (heights zb and zt in user units, six significant digits), then appends one `Extruded`
// per filled region of the polygons offset by `offset` (mitred), between zb and zt along z, without
// dilations, in the given medium.
void append_orthogonal_profile(const RingsRefs& polygons, int64_t zb, int64_t zt, int64_t offset,
                               const std::shared_ptr<Medium>& medium, ErrorHandler& errors,
                               std::vector<std::shared_ptr<Structure3D>>& result);

// "0.25": a height in user units, as the extrusion messages print it.
std::string extrusion_height_text(int64_t z);

}  // namespace tessel
