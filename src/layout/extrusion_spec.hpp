// Extrusion specifications: the recipe that turns a mask into solids between two heights, in a
// pair of media, with a sidewall angle about a reference height.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base_type.hpp"
#include "core/media.hpp"
#include "layout/mask_spec.hpp"

namespace tessel {

class CopyMemo;
class Polygon;
class Structure3D;
struct ErrorHandler;

// Where the reference height sits, derived from the heights each time it is needed; the codes are
// written into files.
enum class ExtrusionReference : uint8_t { coordinate = 0, bottom = 1, top = 2, middle = 3 };

// Store type 9. Lengths in grid units. The media and the mask are shared with whoever else holds
// them. The constructor stores the limits as given; the stored forms refuse reversed limits.
class ExtrusionSpec : public BaseType {
public:
    ExtrusionSpec() : BaseType(StoreType::ExtrusionSpec) {}
    ExtrusionSpec(Media media, std::array<int64_t, 2> limits, double sidewall_angle, int64_t reference,
                  std::shared_ptr<MaskSpec> mask_spec);
    ~ExtrusionSpec() override = default;

    // Bottom when the reference equals limits[0], else top when it equals limits[1], else middle
    // when it equals their mean truncated toward zero, else a plain coordinate.
    ExtrusionReference reference_kind() const;
    // The mean of the limits, truncated toward zero (exact for every pair of limits).
    static int64_t middle(const std::array<int64_t, 2>& limits);

    // repr: ExtrusionSpec(mask_spec=<mask repr>, medium=<media repr>, limits=(l0, l1),
    // sidewall_angle=a, reference="top") (or the reference height for a coordinate); str:
    // "ExtrusionSpec for range l0 to l1". Heights in user units.
    std::string to_string(bool repr) const override;

    // The same object, or equal limits and reference, sidewall angles within 1e-16, equal masks
    // (both absent also counts) and equal media. Properties and identity take no part.
    friend bool operator==(const ExtrusionSpec& a, const ExtrusionSpec& b);

    // Deep copy inside a running copy: the mask goes through the same memo (a mask shared by
    // several specifications is copied once); the media are shared.
    static std::shared_ptr<ExtrusionSpec> copy(const ExtrusionSpec& source, CopyMemo& memo);

    // Turns polygons (grid units) into solids along z between the limits, in the medium that the
    // classification selects (0 optical, 1 electrical falling back to optical). The mask is not
    // applied here; neither the specification nor the polygons change.
    //
    // The side offset at height z is llround(tan(angle) × (reference − z)), positive growing. When
    // the offsets at the two limits differ by less than `config.grid` the walls are straight: one
    // `Extruded` per polygon with holes of the polygons offset at the middle height. Otherwise the
    // height range is cut into slabs of constant ring nesting (a change of nesting is located by
    // bisection to within `tolerance`; 0 or less means `config.tolerance`), sloped slabs are meshed
    // into closed `Polyhedron` solids, split while their walls stray from the expected slope, and
    // consecutive slabs are joined into one solid per region; slabs of vertical walls become
    // `Extruded` solids. Where a slab cannot be meshed the warning "Unable to generate angled
    // extrusion between A and B μm. Using an orthogonal profile." is reported and straight walls
    // at the slab's mean offset stand in.
    //
    // Reversed limits are refused: an error and nothing made. Otherwise the result is empty without
    // a message when there is no medium for the classification or no polygon, and an angle whose
    // offsets are not finite or leave the coordinate range is reported as an error and gives
    // nothing. Reads `config.grid` and `config.tolerance`.
    std::vector<std::shared_ptr<Structure3D>> extrude(const std::vector<Polygon>& polygons, int64_t tolerance,
                                                      uint32_t classification, ErrorHandler& errors) const;

    Media media;
    std::array<int64_t, 2> limits{};  // bottom and top height
    double sidewall_angle = 0.0;      // degrees; 0 gives vertical walls
    int64_t reference = 0;            // height at which the solid has exactly the mask's size
    std::shared_ptr<MaskSpec> mask_spec;
};

}  // namespace tessel
