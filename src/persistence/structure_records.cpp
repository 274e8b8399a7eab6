// The table of planar structure kinds and their record readers and writers.
#include "layout/circle.hpp"
#include "layout/path.hpp"
#include "layout/polygon.hpp"
#include "layout/rectangle.hpp"
#include "persistence/kind_dispatch.hpp"

namespace tessel {

namespace {

using Rows = KindRow<Structure, StructureKind>;

// One row per kind, in the order of the structure kinds (Rectangle, Circle, Polygon, Path); kinds
// join by adding their row.
constexpr Rows structure_rows[] = {
    kind_row<Rectangle, Structure>(StructureKind::Rectangle, StoreType::Rectangle),
    kind_row<Circle, Structure>(StructureKind::Circle, StoreType::Circle),
    kind_row<Polygon, Structure>(StructureKind::Polygon, StoreType::Polygon),
    kind_row<Path, Structure>(StructureKind::Path, StoreType::Path),
};

StructureKind kind_of(const Structure& structure) { return structure.structure_kind(); }

constexpr KindDispatch<Structure, StructureKind> structures{structure_rows, kind_of, "structure"};

}  // namespace

void Record<Structure>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Structure>& structure,
                                  ErrorHandler& errors) {
    structures.write_vxf(stream, out, structure, errors);
}

std::shared_ptr<Structure> Record<Structure>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    return structures.read_vxf(stream, errors);
}

nlohmann::json Record<Structure>::to_json(Store& store, const std::shared_ptr<Structure>& structure,
                                          ErrorHandler& errors) {
    return structures.to_json(store, structure, errors);
}

std::shared_ptr<Structure> Record<Structure>::from_json(const nlohmann::json& value, Store& store,
                                                        ErrorHandler& errors) {
    return structures.from_json(value, store, errors);
}

}  // namespace tessel
