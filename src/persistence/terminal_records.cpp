// Stored forms of Terminal: the vxf record (kind 23) and the JSON object.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/properties.hpp"
#include "layout/structure.hpp"
#include "layout/terminal.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::Terminal);

}  // namespace

void Record<Terminal>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Terminal>& terminal,
                         ErrorHandler& errors) {
    const Terminal& t = *terminal;
    stream.write_record_header(out, terminal, record_version, errors);
    write_varint(out, t.routing_layer.layer);
    write_varint(out, t.routing_layer.datatype);
    // The reader needs the structure: a terminal without one (only the JSON reader makes such) is
    // reported here rather than left as a record that cannot be read back.
    if (!t.structure) errors.error("Unable to store 'Terminal': the terminal has no structure.");
    write_varint(out, stream.write_object(t.structure, false, errors));
}

std::shared_ptr<Terminal> Record<Terminal>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    // The header reader reports a properties record that fails to load without failing itself;
    // such a record is refused here too.
    const bool had_error = errors.has_error();
    if (!stream.read_record_header(kind, record_version, properties, errors)) return nullptr;
    if (!had_error && errors.has_error()) return nullptr;
    ByteReader& in = stream.input();
    Layer layer;
    layer.layer = static_cast<uint32_t>(read_varint(in));
    layer.datatype = static_cast<uint32_t>(read_varint(in));
    const uint64_t location = read_varint(in);
    if (!stream.check_input(errors)) return nullptr;
    auto structure = stream.read_object<Structure>(location, true, "Structure", errors);
    if (!structure) return nullptr;
    auto terminal = std::make_shared<Terminal>(layer, std::move(structure));
    terminal->properties = std::move(properties);
    return terminal;
}

nlohmann::json Record<Terminal>::to_json(Store& store, const std::shared_ptr<Terminal>& terminal, ErrorHandler& errors) {
    const Terminal& t = *terminal;
    return {{"properties", t.properties ? Record<Properties>::to_json(store, t.properties, errors) : nlohmann::json(nullptr)},
            {"routing_layer", nlohmann::json::array({t.routing_layer.layer, t.routing_layer.datatype})},
            {"structure", t.structure ? Record<Structure>::to_json(store, t.structure, errors) : nlohmann::json(nullptr)},
            {"type", kind},
            {"type_version", "0.0"}};
}

std::shared_ptr<Terminal> Record<Terminal>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    const uint8_t type = read_json_member(value, "type", json_store_type);
    if (type != kind) {
        if (!errors.has_error())
            errors.error("Expected type 'Terminal', found '" + std::string(store_type_name(type)) + "'.");
        return nullptr;
    }
    const Layer routing_layer = read_json_member(value, "routing_layer", [](const nlohmann::json& layer) {
        return Layer{json_to_uint32(layer.at(0)), json_to_uint32(layer.at(1))};
    });
    auto terminal = std::make_shared<Terminal>(routing_layer);
    if (!json_member(value, "structure").is_null()) {
        terminal->structure = read_json_member(value, "structure", [&](const nlohmann::json& structure) {
            return Record<Structure>::from_json(structure, store, errors);
        });
        if (!terminal->structure) return nullptr;
    }
    // A null result has been reported by the properties reader; the object is not loaded.
    if (!read_json_properties(value, store, terminal->properties, errors)) return nullptr;
    return terminal;
}

}  // namespace tessel
