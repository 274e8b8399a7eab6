// Stored forms of Technology: the vxf record, whose specifications and media are records of their
// own, and the JSON object, which holds everything inline.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/parametric_data.hpp"
#include "core/properties.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/layer_spec.hpp"
#include "layout/port_spec.hpp"
#include "layout/technology.hpp"
#include "persistence/json_values.hpp"
#include "persistence/media_records.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Turns a Technology into a vxf record or a JSON object and back. In the vxf form, writing passes
// each specification to the stream and stores the location it gets back, and reading resolves
// those locations through the stream again. The payload carries no field tags, so write_vxf and
// read_vxf must go through name, version, layers, extrusion specs, ports, connections, media and
// parametric data in the same order. The JSON form calls the nested types' own records and finds
// its fields by key. Both readers fill a fresh object and hand it out only when the whole load has
// succeeded.
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::Technology);
// Shared by both readers, so that a refused connection is reported in the same words for either
// form.
constexpr const char* same_layer_twice = "A layer connection cannot name the same layer twice.";

// Least bytes of the entries of each list: a name length and a location; a location; four numbers.
constexpr uint64_t min_named_entry_bytes = 2;
constexpr uint64_t min_location_bytes = 1;
constexpr uint64_t min_connection_bytes = 4;

// Name → specification entries of a vxf record; false after a reported error. A repeated name
// keeps its first specification.
template <typename K>
bool read_named_entries(VxfStream& stream, std::map<std::string, std::shared_ptr<K>>& entries, const char* name,
                        ErrorHandler& errors) {
    uint64_t count = 0;
    // The count is input data, so it is held against the bytes left before the loop runs: with 9
    // bytes left, at most 4 entries of 2 bytes can follow.
    if (!stream.read_count(count, min_named_entry_bytes, errors)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        std::string entry_name;
        if (!stream.read_text(entry_name, errors)) return false;
        const uint64_t location = read_varint(stream.input());
        // The location must be checked before it is used; a varint cut off by the end of the input
        // would otherwise send the object reader to a meaningless place.
        if (!stream.check_input(errors)) return false;
        // The next turn of the loop reads on from the same input, so this depends on read_object
        // leaving the position just after the location, wherever the specification itself lies.
        auto spec = stream.read_object<K>(location, true, name, errors);
        if (!spec) return false;
        entries.emplace(std::move(entry_name), std::move(spec));
    }
    return true;
}

nlohmann::json layer_to_json(const Layer& layer) { return nlohmann::json::array({layer.layer, layer.datatype}); }

// Accepts booleans as well as numbers for both elements. An array shorter than two makes at()
// throw, which passes to the caller.
Layer layer_from_json(const nlohmann::json& value) {
    return Layer{json_number_or_bool_to_uint32(value.at(0)), json_number_or_bool_to_uint32(value.at(1))};
}

// Name → specification entries of the JSON form, as [name, object] pairs; false when a
// specification cannot be read (its reader has reported why).
template <typename K>
bool read_named_json(const nlohmann::json& value, Store& store, std::map<std::string, std::shared_ptr<K>>& entries,
                     ErrorHandler& errors) {
    for (const nlohmann::json& item : value) {
        auto spec = Record<K>::from_json(item.at(1), store, errors);
        if (!spec) return false;
        // emplace does nothing for a name already present, so a repeated name keeps its first
        // specification, as in the vxf form; the later one must still load, since it is read
        // before the name is looked at.
        entries.emplace(item.at(0).template get<std::string>(), std::move(spec));
    }
    return true;
}

// Writes the pairs in the map's order, sorted by name, so equal maps give equally ordered arrays.
// A null specification keeps its name, paired with JSON null.
template <typename K>
nlohmann::json named_to_json(Store& store, const std::map<std::string, std::shared_ptr<K>>& entries,
                             ErrorHandler& errors) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [name, spec] : entries) {
        nlohmann::json object = spec ? Record<K>::to_json(store, spec, errors) : nlohmann::json(nullptr);
        items.push_back(nlohmann::json::array({name, std::move(object)}));
    }
    return items;
}

}  // namespace

// The technology must not be null: it is dereferenced at once. Nested objects go through the
// stream, while this record's own bytes go to out.
void Record<Technology>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Technology>& technology,
                                   ErrorHandler& errors) {
    const Technology& t = *technology;
    stream.write_record_header(out, technology, record_version, errors);
    write_cut_vxf_string(out, t.name);
    write_cut_vxf_string(out, t.version);
    write_varint(out, t.layers.size());
    for (const auto& [name, spec] : t.layers) {
        write_cut_vxf_string(out, name);
        write_varint(out, stream.write_object(spec, false, errors));
    }
    write_varint(out, t.extrusion_specs.size());
    // Extrusion specs have no names, so an entry is just a location, and the order of the list is
    // the order in which they are read back.
    for (const auto& spec : t.extrusion_specs) write_varint(out, stream.write_object(spec, false, errors));
    write_varint(out, t.ports.size());
    for (const auto& [name, spec] : t.ports) {
        write_cut_vxf_string(out, name);
        write_varint(out, stream.write_object(spec, false, errors));
    }
    write_varint(out, t.connected_layers.size());
    for (const auto& [first, second] : t.connected_layers) {
        write_varint32(out, first.layer);
        write_varint32(out, first.datatype);
        write_varint32(out, second.layer);
        write_varint32(out, second.datatype);
    }
    write_media_vxf(stream, out, t.background_medium, errors);
    // This byte tells the reader whether parametric content follows; the content comes last in the
    // record, right after it.
    out.put(t.parametric_data ? 1 : 0);
    // The general message is added only when the handler holds no error yet, so a more precise one
    // from the content writer is not covered up.
    if (t.parametric_data && !write_vxf_content(*t.parametric_data, out, stream, errors) && !errors.has_error())
        errors.error("Error serializing technology parametric data.");
}

std::shared_ptr<Technology> Record<Technology>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<Technology>();
    // The header reader also fills the properties, which is why the result is created before
    // anything has been checked.
    if (!stream.read_checked_record_header(kind, record_version, result->properties, errors)) return nullptr;
    Technology& t = *result;
    ByteReader& in = stream.input();
    if (!stream.read_text(t.name, errors) || !stream.read_text(t.version, errors)) return nullptr;
    if (!read_named_entries(stream, t.layers, "LayerSpec", errors)) return nullptr;

    uint64_t count = 0;
    if (!stream.read_count(count, min_location_bytes, errors)) return nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t location = read_varint(in);
        if (!stream.check_input(errors)) return nullptr;
        auto spec = stream.read_object<ExtrusionSpec>(location, true, "ExtrusionSpec", errors);
        if (!spec) return nullptr;
        t.extrusion_specs.push_back(std::move(spec));
    }

    if (!read_named_entries(stream, t.ports, "PortSpec", errors)) return nullptr;

    if (!stream.read_count(count, min_connection_bytes, errors)) return nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        // Braced initialisers are evaluated from left to right, so the layer is read before its
        // datatype. Ordinary call arguments carry no such guarantee and could swap the two
        // numbers.
        Layer first{static_cast<uint32_t>(read_varint(in)), static_cast<uint32_t>(read_varint(in))};
        Layer second{static_cast<uint32_t>(read_varint(in)), static_cast<uint32_t>(read_varint(in))};
        if (!stream.check_input(errors)) return nullptr;
        // add_connection turns down a pair whose two layers are equal, for example (3, 0) with (3,
        // 0); in a record that ends the whole load.
        if (!t.add_connection(first, second)) {
            errors.error(same_layer_twice);
            return nullptr;
        }
    }

    if (!read_media_vxf(stream, t.background_medium, errors)) return nullptr;
    const int parametric = in.get();
    // The flag may be acted on only after this check, since a failed read also yields a value. Any
    // value other than 0 counts as present, though the writer puts only 0 or 1.
    if (!stream.check_input(errors)) return nullptr;
    if (parametric != 0) {
        // Parametric data is read through a codec looked up at run time; without one the content
        // cannot be interpreted, so the technology is not loaded at all.
        const ParametricDataCodec* codec = codec_for_reading<ParametricData>(errors);
        if (!codec) return nullptr;
        t.parametric_data = codec->read_vxf_data(stream, errors);
        if (!t.parametric_data) return nullptr;
    }
    if (!stream.check_input(errors)) return nullptr;
    return result;
}

nlohmann::json Record<Technology>::to_json(Store& store, const std::shared_ptr<Technology>& technology,
                                           ErrorHandler& errors) {
    const Technology& t = *technology;
    nlohmann::json layers = named_to_json(store, t.layers, errors);
    nlohmann::json extrusions = nlohmann::json::array();
    for (const auto& spec : t.extrusion_specs)
        extrusions.push_back(spec ? Record<ExtrusionSpec>::to_json(store, spec, errors) : nlohmann::json(nullptr));
    nlohmann::json ports = named_to_json(store, t.ports, errors);
    nlohmann::json parametric = nullptr;
    // Done before the result is put together, so that a failure gives JSON null for the whole
    // technology instead of an object that lacks its parametric data.
    if (t.parametric_data && !write_json_content(*t.parametric_data, parametric, store, errors)) {
        if (!errors.has_error()) errors.error("Error serializing technology parametric data.");
        return nullptr;
    }
    nlohmann::json connections = nlohmann::json::array();
    for (const auto& [first, second] : t.connected_layers)
        connections.push_back(nlohmann::json::array({layer_to_json(first), layer_to_json(second)}));
    // Each inner pair starts with a string, so the JSON library builds an object from this list,
    // not an array.
    return {{"background_media", media_to_json(store, t.background_medium, errors)},
            {"connected_layers", std::move(connections)},
            {"extrusion_specs", std::move(extrusions)},
            {"layers", std::move(layers)},
            {"name", t.name},
            {"parametric_data", std::move(parametric)},
            {"ports", std::move(ports)},
            {"properties", t.properties ? Record<Properties>::to_json(store, t.properties, errors) : nlohmann::json(nullptr)},
            {"type", uint8_t(t.store_type)},
            {"type_version", "0.0"},
            {"version", t.version}};
}

// Failures leave in two ways: reported errors give an empty result, while a missing key or a value
// of the wrong JSON type throws from at() or get() to the caller.
std::shared_ptr<Technology> Record<Technology>::from_json(const nlohmann::json& value, Store& store,
                                                          ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto result = std::make_shared<Technology>();
    Technology& t = *result;
    t.name = value.at("name").get<std::string>();
    t.version = value.at("version").get<std::string>();

    // Two key names are accepted, with "connected_layers" taking precedence. If neither is there,
    // the second at() throws.
    const nlohmann::json& connections =
        value.contains("connected_layers") ? value.at("connected_layers") : value.at("connections");
    // A separate pass over the raw JSON, so a pair such as [[3, 0], [3, 0]] is reported before any
    // connection is added.
    for (const nlohmann::json& item : connections) {
        if (item.at(1) == item.at(0)) {
            errors.error(same_layer_twice);
            return nullptr;
        }
    }
    for (const nlohmann::json& item : connections) t.add_connection(layer_from_json(item.at(0)), layer_from_json(item.at(1)));

    media_from_json(value.at("background_media"), store, t.background_medium, errors);
    // media_from_json's outcome is judged by the handler, so an error that was already there on
    // entry ends the load here too.
    if (errors.has_error()) return nullptr;

    if (!read_named_json(value.at("layers"), store, t.layers, errors)) return nullptr;
    for (const nlohmann::json& item : value.at("extrusion_specs")) {
        auto spec = Record<ExtrusionSpec>::from_json(item, store, errors);
        if (!spec) return nullptr;
        t.extrusion_specs.push_back(std::move(spec));
    }
    if (!read_named_json(value.at("ports"), store, t.ports, errors)) return nullptr;

    const nlohmann::json& parametric = value.at("parametric_data");
    // JSON null is what to_json writes for a technology without parametric data, so it leaves the
    // member empty and is no error.
    if (!parametric.is_null()) {
        t.parametric_data =
            read_json_content<ParametricData>(parametric, store, "Error parsing technology parametric data.", errors);
        if (!t.parametric_data) return nullptr;
    }
    if (!read_json_properties(value, store, t.properties, errors)) return nullptr;
    return result;
}

}  // namespace tessel
