// Stored forms of SMatrix: the vxf record (kind 27), whose ports are records of their own, and the
// JSON object, which holds its ports inline.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "network/s_matrix.hpp"
#include "persistence/json_values.hpp"
#include "persistence/matrix_fields.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::SMatrix);

}  // namespace

void Record<SMatrix>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<SMatrix>& matrix,
                                ErrorHandler& errors) {
    const SMatrix& s = *matrix;
    stream.write_record_header(out, matrix, record_version, errors);
    write_matrix_fields(out, s.frequencies, s.elements);
    write_port_entries(stream, out, s.ports, errors);
    write_port_entries(stream, out, s.ports_3d, errors);
}

std::shared_ptr<SMatrix> Record<SMatrix>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<SMatrix>();
    SMatrix& s = *result;
    if (!stream.read_record_header(kind, record_version, s.properties, errors)) return nullptr;
    if (!read_matrix_fields(stream, s.frequencies, s.elements, errors)) return nullptr;
    if (const std::string excess = excessive_stored_mode(s.elements); !excess.empty()) {
        errors.error("Invalid or corrupted vxf data: S matrix " + excess + ".");
        return nullptr;
    }
    if (!read_port_entries(stream, s.ports, "Port", false, errors) ||
        !read_port_entries(stream, s.ports_3d, "Port3D", false, errors))
        return nullptr;
    return result;
}

nlohmann::json Record<SMatrix>::to_json(Store& store, const std::shared_ptr<SMatrix>& matrix, ErrorHandler& errors) {
    const SMatrix& s = *matrix;
    return {{"elements", elements_to_json(s.elements)},
            {"frequencies", frequencies_to_json(s.frequencies)},
            {"ports", ports_to_json(store, s.ports, s.ports_3d, errors)},
            {"properties", s.properties ? Record<Properties>::to_json(store, s.properties, errors) : nlohmann::json(nullptr)},
            {"type", kind},
            {"type_version", "0.0"}};
}

std::shared_ptr<SMatrix> Record<SMatrix>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto result = std::make_shared<SMatrix>();
    SMatrix& s = *result;
    matrix_fields_from_json(value, s.frequencies, s.elements);
    if (const std::string excess = excessive_stored_mode(s.elements); !excess.empty()) throw JsonDataError("elements", excess);
    ports_from_json(value, store, s.ports, s.ports_3d, errors);
    // Properties that fail to load leave their error and the matrix without them.
    read_json_properties(value, store, s.properties, errors);
    return result;
}

std::string excessive_stored_mode(const MatrixElements& elements) {
    constexpr uint64_t limit = 65536;
    for (const auto& [key, values] : elements) {
        for (const std::string* name : {&key.first, &key.second}) {
            const PortModeName split = split_port_mode(*name);
            if (split.mode && *split.mode >= limit)
                return "element ('" + key.first + "', '" + key.second + "') names mode " + std::to_string(*split.mode) +
                       "; a port has at most " + std::to_string(limit) + " modes";
        }
    }
    return {};
}

}  // namespace tessel
