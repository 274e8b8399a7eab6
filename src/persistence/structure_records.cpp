// The table of planar structure kinds and their record readers and writers.
#include "persistence/structure_records.hpp"

#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "layout/circle.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

struct StructureRecords {
    StructureKind kind;    // what writers switch on
    StoreType store_type;  // what readers meet in stored data
    void (*write_vxf)(VxfStream&, std::ostream&, const std::shared_ptr<Structure>&, ErrorHandler&);
    std::shared_ptr<Structure> (*read_vxf)(VxfStream&, ErrorHandler&);
    nlohmann::json (*to_json)(Store&, const std::shared_ptr<Structure>&, ErrorHandler&);
    std::shared_ptr<Structure> (*from_json)(const nlohmann::json&, Store&, ErrorHandler&);
};

template <typename K>
constexpr StructureRecords records_of(StructureKind kind, StoreType store_type) {
    return {
        kind,
        store_type,
        [](VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure>& s, ErrorHandler& errors) {
            K::write_vxf(stream, out, std::static_pointer_cast<K>(s), errors);
        },
        [](VxfStream& stream, ErrorHandler& errors) -> std::shared_ptr<Structure> { return K::read_vxf(stream, errors); },
        [](Store& store, const std::shared_ptr<Structure>& s, ErrorHandler& errors) {
            return K::to_json(store, std::static_pointer_cast<K>(s), errors);
        },
        [](const nlohmann::json& value, Store& store, ErrorHandler& errors) -> std::shared_ptr<Structure> {
            return K::from_json(value, store, errors);
        },
    };
}

// One row per kind, in the order of the structure kinds (Rectangle, Circle, Polygon, Path); kinds
// join by adding their row.
constexpr StructureRecords structure_records[] = {
    records_of<Rectangle>(StructureKind::Rectangle, StoreType::Rectangle),
    records_of<Circle>(StructureKind::Circle, StoreType::Circle),
    records_of<Polygon>(StructureKind::Polygon, StoreType::Polygon),
    records_of<Path>(StructureKind::Path, StoreType::Path),
};

const StructureRecords* by_kind(StructureKind kind) {
    for (const StructureRecords& row : structure_records)
        if (row.kind == kind) return &row;
    return nullptr;
}

const StructureRecords* by_store_type(uint8_t type) {
    for (const StructureRecords& row : structure_records)
        if (uint8_t(row.store_type) == type) return &row;
    return nullptr;
}

void report_unexpected(uint8_t type, ErrorHandler& errors) {
    errors.error("Expected structure type, found '" + std::string(store_type_name(type)) + "'.");
}

}  // namespace

void write_structure_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure>& structure,
                         ErrorHandler& errors) {
    if (!structure) return;
    if (const StructureRecords* row = by_kind(structure->structure_kind())) row->write_vxf(stream, out, structure, errors);
}

std::shared_ptr<Structure> read_structure_vxf(VxfStream& stream, ErrorHandler& errors) {
    const uint8_t type = stream.peek_kind();
    if (const StructureRecords* row = by_store_type(type)) return row->read_vxf(stream, errors);
    report_unexpected(type, errors);
    return nullptr;
}

nlohmann::json structure_to_json(Store& store, const std::shared_ptr<Structure>& structure, ErrorHandler& errors) {
    if (!structure) return nullptr;
    if (const StructureRecords* row = by_kind(structure->structure_kind())) return row->to_json(store, structure, errors);
    return nullptr;
}

std::shared_ptr<Structure> structure_from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    const uint8_t type = json_store_type(value.at("type"));
    if (const StructureRecords* row = by_store_type(type)) return row->from_json(value, store, errors);
    report_unexpected(type, errors);
    return nullptr;
}

void Structure::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure>& structure,
                          ErrorHandler& errors) {
    write_structure_vxf(stream, out, structure, errors);
}

std::shared_ptr<Structure> Structure::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    return read_structure_vxf(stream, errors);
}

}  // namespace tessel
