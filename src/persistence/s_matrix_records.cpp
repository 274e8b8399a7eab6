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

// Least bytes of a (name, location) entry: a name length and a location.
constexpr uint64_t min_port_entry_bytes = 2;

// The third item of a JSON port entry without a port object that belongs among the 3D ports; the
// two-item entry [name, null] is a planar port without object.
constexpr const char* port3d_marker = "ports_3d";

template <typename K>
void write_ports(VxfStream& stream, std::ostream& out, const std::map<std::string, std::shared_ptr<K>>& ports,
                 ErrorHandler& errors) {
    write_varint(out, ports.size());
    for (const auto& [name, port] : ports) {
        write_cut_vxf_string(out, name);
        write_varint(out, stream.write_object(port, false, errors));
    }
}

// A port that cannot be loaded leaves its entry null; the object reader has reported why. False
// when the list itself is damaged.
template <typename K>
bool read_ports(VxfStream& stream, std::map<std::string, std::shared_ptr<K>>& ports, const char* name,
                ErrorHandler& errors) {
    uint64_t count = 0;
    if (!stream.read_count(count, min_port_entry_bytes, errors)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        std::string port_name;
        if (!stream.read_text(port_name, errors)) return false;
        const uint64_t location = read_varint(stream.input());
        if (!stream.check_input(errors)) return false;
        ports.insert_or_assign(std::move(port_name), stream.read_object<K>(location, false, name, errors));
    }
    return true;
}


}  // namespace

void Record<SMatrix>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<SMatrix>& matrix,
                                ErrorHandler& errors) {
    const SMatrix& s = *matrix;
    stream.write_record_header(out, matrix, record_version, errors);
    write_matrix_fields(out, s.frequencies, s.elements);
    write_ports(stream, out, s.ports, errors);
    write_ports(stream, out, s.ports_3d, errors);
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
    if (!read_ports(stream, s.ports, "Port", errors) || !read_ports(stream, s.ports_3d, "Port3D", errors))
        return nullptr;
    return result;
}

nlohmann::json Record<SMatrix>::to_json(Store& store, const std::shared_ptr<SMatrix>& matrix, ErrorHandler& errors) {
    const SMatrix& s = *matrix;
    nlohmann::json ports = nlohmann::json::array();
    for (const auto& [name, port] : s.ports)
        ports.push_back(nlohmann::json::array(
            {name, port ? Record<Port>::to_json(store, port, errors) : nlohmann::json(nullptr)}));
    for (const auto& [name, port] : s.ports_3d) {
        if (port)
            ports.push_back(nlohmann::json::array({name, Record<Port3D>::to_json(store, port, errors)}));
        else
            ports.push_back(nlohmann::json::array({name, nullptr, port3d_marker}));
    }
    return {{"elements", elements_to_json(s.elements)},
            {"frequencies", frequencies_to_json(s.frequencies)},
            {"ports", std::move(ports)},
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
    read_json_member(value, "ports", [&](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        for (const nlohmann::json& entry : items) {
            std::string name = json_to_string(entry.at(0));
            const nlohmann::json& port = entry.at(1);
            if (port.is_null()) {
                // Entries written by other writers have no marker: a planar port without object.
                const bool among_3d = entry.size() > 2 && entry.at(2) == port3d_marker;
                if (among_3d)
                    s.ports_3d.insert_or_assign(std::move(name), nullptr);
                else
                    s.ports.insert_or_assign(std::move(name), nullptr);
            } else if (json_store_type(port.at("type")) == uint8_t(StoreType::Port)) {
                s.ports.insert_or_assign(std::move(name), Record<Port>::from_json(port, store, errors));
            } else {
                s.ports_3d.insert_or_assign(std::move(name), Record<Port3D>::from_json(port, store, errors));
            }
        }
        return true;
    });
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
