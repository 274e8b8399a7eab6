// The table of solid kinds and their record readers and writers.
#include "persistence/structure3d_records.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "core/medium.hpp"
#include "persistence/vxf_primitives.hpp"
#include "layout/constructive_solid.hpp"
#include "layout/extruded.hpp"
#include "layout/polyhedron.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

struct Structure3DRecords {
    Structure3DKind kind;  // what writers switch on
    StoreType store_type;  // what readers meet in stored data
    void (*write_vxf)(VxfStream&, std::ostream&, const std::shared_ptr<Structure3D>&, ErrorHandler&);
    std::shared_ptr<Structure3D> (*read_vxf)(VxfStream&, ErrorHandler&);
    nlohmann::json (*to_json)(Store&, const std::shared_ptr<Structure3D>&, ErrorHandler&);
    std::shared_ptr<Structure3D> (*from_json)(const nlohmann::json&, Store&, ErrorHandler&);
};

template <typename K>
constexpr Structure3DRecords records_of(Structure3DKind kind, StoreType store_type) {
    return {
        kind,
        store_type,
        [](VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure3D>& s, ErrorHandler& errors) {
            K::write_vxf(stream, out, std::static_pointer_cast<K>(s), errors);
        },
        [](VxfStream& stream, ErrorHandler& errors) -> std::shared_ptr<Structure3D> {
            return K::read_vxf(stream, errors);
        },
        [](Store& store, const std::shared_ptr<Structure3D>& s, ErrorHandler& errors) {
            return K::to_json(store, std::static_pointer_cast<K>(s), errors);
        },
        [](const nlohmann::json& value, Store& store, ErrorHandler& errors) -> std::shared_ptr<Structure3D> {
            return K::from_json(value, store, errors);
        },
    };
}

// One row per kind, in the order of the solid kinds.
constexpr Structure3DRecords structure3d_records[] = {
    records_of<Polyhedron>(Structure3DKind::Polyhedron, StoreType::Polyhedron),
    records_of<Extruded>(Structure3DKind::Extruded, StoreType::Extruded),
    records_of<ConstructiveSolid>(Structure3DKind::ConstructiveSolid, StoreType::ConstructiveSolid),
};

const Structure3DRecords* by_kind(Structure3DKind kind) {
    for (const Structure3DRecords& row : structure3d_records)
        if (row.kind == kind) return &row;
    return nullptr;
}

const Structure3DRecords* by_store_type(uint8_t type) {
    for (const Structure3DRecords& row : structure3d_records)
        if (uint8_t(row.store_type) == type) return &row;
    return nullptr;
}

void report_unexpected(uint8_t type, ErrorHandler& errors) {
    errors.error("Expected 3D structure type, found '" + std::string(store_type_name(type)) + "'.");
}

}  // namespace

void write_structure3d_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure3D>& structure,
                           ErrorHandler& errors) {
    if (!structure) return;
    if (const Structure3DRecords* row = by_kind(structure->kind())) row->write_vxf(stream, out, structure, errors);
}

std::shared_ptr<Structure3D> read_structure3d_vxf(VxfStream& stream, ErrorHandler& errors) {
    const uint8_t type = stream.peek_kind();
    if (const Structure3DRecords* row = by_store_type(type)) return row->read_vxf(stream, errors);
    report_unexpected(type, errors);
    return nullptr;
}

nlohmann::json structure3d_to_json(Store& store, const std::shared_ptr<Structure3D>& structure, ErrorHandler& errors) {
    if (!structure) return nullptr;
    if (const Structure3DRecords* row = by_kind(structure->kind())) return row->to_json(store, structure, errors);
    return nullptr;
}

std::shared_ptr<Structure3D> structure3d_from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    const uint8_t type = json_store_type(value.at("type"));
    if (const Structure3DRecords* row = by_store_type(type)) return row->from_json(value, store, errors);
    report_unexpected(type, errors);
    return nullptr;
}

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
    return Medium::to_json(store, solid.medium, errors);
}

std::shared_ptr<Medium> read_solid_medium(VxfStream& stream, ErrorHandler& errors) {
    const uint64_t location = read_varint(stream.input());
    if (!stream.check_input(errors)) return nullptr;
    return stream.read_object<Medium>(location, true, "Medium", errors);
}

// The solid base's own hooks, through which the vxf stream and the store hold solids of any kind.

void Structure3D::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure3D>& structure,
                            ErrorHandler& errors) {
    write_structure3d_vxf(stream, out, structure, errors);
}

std::shared_ptr<Structure3D> Structure3D::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    return read_structure3d_vxf(stream, errors);
}

nlohmann::json Structure3D::to_json(Store& store, const std::shared_ptr<Structure3D>& structure, ErrorHandler& errors) {
    return structure3d_to_json(store, structure, errors);
}

std::shared_ptr<Structure3D> Structure3D::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    return structure3d_from_json(value, store, errors);
}

}  // namespace tessel
