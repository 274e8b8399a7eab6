// The table of solid kinds and their record readers and writers.
#include "persistence/structure3d_records.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "core/medium.hpp"
#include "persistence/vxf_primitives.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/polyhedron.hpp"
#include "persistence/kind_dispatch.hpp"

namespace tessel {

namespace {

using Rows = KindRow<Structure3D, Structure3DKind>;

// One row per kind, in the order of the solid kinds.
constexpr Rows structure3d_rows[] = {
    kind_row<Polyhedron, Structure3D>(Structure3DKind::Polyhedron, StoreType::Polyhedron),
    kind_row<Extruded, Structure3D>(Structure3DKind::Extruded, StoreType::Extruded),
    kind_row<ConstructiveSolid, Structure3D>(Structure3DKind::ConstructiveSolid, StoreType::ConstructiveSolid),
};

Structure3DKind kind_of(const Structure3D& structure) { return structure.kind(); }

constexpr KindDispatch<Structure3D, Structure3DKind> solids{structure3d_rows, kind_of, "3D structure"};

}  // namespace

namespace {

void report_missing_medium(const Structure3D& solid, ErrorHandler& errors) {
    errors.error("Unable to store '" + std::string(store_type_name(static_cast<uint8_t>(solid.store_type))) +
                 "': the solid has no medium.");
}

}  // namespace

uint64_t write_solid_medium(VxfStream& stream, const Structure3D& solid, ErrorHandler& errors) {
    if (!solid.medium) {
        report_missing_medium(solid, errors);
        return 0;
    }
    return stream.write_object(solid.medium, false, errors);
}

nlohmann::json solid_medium_to_json(Store& store, const Structure3D& solid, ErrorHandler& errors) {
    if (!solid.medium) {
        report_missing_medium(solid, errors);
        return nullptr;
    }
    return Record<Medium>::to_json(store, solid.medium, errors);
}

std::shared_ptr<Medium> read_solid_medium(VxfStream& stream, ErrorHandler& errors) {
    const uint64_t location = read_varint(stream.input());
    if (!stream.check_input(errors)) return nullptr;
    return stream.read_object<Medium>(location, true, "Medium", errors);
}

void Record<Structure3D>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure3D>& structure,
                                    ErrorHandler& errors) {
    solids.write_vxf(stream, out, structure, errors);
}

std::shared_ptr<Structure3D> Record<Structure3D>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    return solids.read_vxf(stream, errors);
}

nlohmann::json Record<Structure3D>::to_json(Store& store, const std::shared_ptr<Structure3D>& structure,
                                            ErrorHandler& errors) {
    return solids.to_json(store, structure, errors);
}

std::shared_ptr<Structure3D> Record<Structure3D>::from_json(const nlohmann::json& value, Store& store,
                                                            ErrorHandler& errors) {
    return solids.from_json(value, store, errors);
}

}  // namespace tessel
