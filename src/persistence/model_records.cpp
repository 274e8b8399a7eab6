// Stored forms of circuit models: the vxf record (kind 24) and the JSON object around the model's own
// payload, with the lumped models' port maps. The payload and new models come from the model codec.
#include <complex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "core/properties.hpp"
#include "core/time_stepper.hpp"
#include "network/lumped_model.hpp"
#include "persistence/json_values.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/records.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Version 0 records have no lumped byte and no port map.
constexpr uint8_t record_version = 1;
constexpr auto kind = uint8_t(StoreType::Model);

// Least bytes of a port map entry: three text lengths and two doubles.
constexpr uint64_t min_port_map_entry_bytes = 3 + 16;

void write_port_map(std::ostream& out, const PortMap& port_map) {
    write_varint(out, port_map.size());
    for (const auto& [name, entry] : port_map) {
        write_cut_vxf_string(out, name);
        write_cut_vxf_string(out, entry.signal_terminal);
        write_cut_vxf_string(out, entry.reference_terminal);
        write_double(out, entry.impedance.real());
        write_double(out, entry.impedance.imag());
    }
}

bool read_port_map(VxfStream& stream, PortMap& port_map, ErrorHandler& errors) {
    uint64_t count = 0;
    if (!stream.read_count(count, min_port_map_entry_bytes, errors)) return false;
    ByteReader& in = stream.input();
    for (uint64_t i = 0; i < count; ++i) {
        std::string name;
        PortMapEntry entry;
        if (!stream.read_text(name, errors) || !stream.read_text(entry.signal_terminal, errors) ||
            !stream.read_text(entry.reference_terminal, errors))
            return false;
        const double re = read_double(in);
        const double im = read_double(in);
        if (!stream.check_input(errors)) return false;
        entry.impedance = {re, im};
        port_map.insert_or_assign(std::move(name), std::move(entry));
    }
    return true;
}

nlohmann::json port_map_to_json(const PortMap& port_map) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, entry] : port_map) {
        out[name] = {{"signal_terminal", entry.signal_terminal},
                     {"reference_terminal", is_ground_terminal_name(entry.reference_terminal)
                                                ? nlohmann::json(nullptr)
                                                : nlohmann::json(entry.reference_terminal)},
                     {"impedance", nlohmann::json::array({double_to_json(entry.impedance.real()),
                                                          double_to_json(entry.impedance.imag())})}};
    }
    return out;
}

// An array [re, im, ...] or a plain number (imaginary part 0).
std::complex<double> impedance_from_json(const nlohmann::json& value) {
    if (value.is_array()) return {json_to_double(value.at(0)), json_to_double(value.at(1))};
    return {json_to_double(value), 0.0};
}

// Members of the stored map are added to the model's map, replacing entries of the same name.
void port_map_from_json(const nlohmann::json& value, PortMap& port_map) {
    for (const auto& [name, item] : value.items()) {
        PortMapEntry entry;
        entry.signal_terminal = read_json_member(item, "signal_terminal", json_to_string);
        const nlohmann::json& reference = json_member(item, "reference_terminal");
        entry.reference_terminal =
            reference.is_null() ? ground_terminal_name() : read_json_member(item, "reference_terminal", json_to_string);
        entry.impedance = read_json_member(item, "impedance", impedance_from_json);
        port_map.insert_or_assign(name, std::move(entry));
    }
}

}  // namespace

bool Record<Model>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Model>& model,
                              ErrorHandler& errors) {
    const Model& m = *model;
    // Without a codec nothing of the record is written; the error keeps the stream from being saved.
    const ModelCodec* codec = codec_for_writing<Model>(errors);
    if (!codec) return false;
    stream.write_record_header(out, model, record_version, errors);
    // A stepper shared by several models is one record of the stream, so they share it again.
    write_varint(out, stream.write_object(m.time_stepper, false, errors));
    const auto* lumped = dynamic_cast<const LumpedModel*>(&m);
    out.put(lumped ? 1 : 0);
    if (lumped) write_port_map(out, lumped->port_map);
    return codec->write_vxf_data(m, out, stream, errors);
}

std::shared_ptr<Model> Record<Model>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    if (!stream.read_record_header(kind, record_version, properties, errors)) return nullptr;
    ByteReader& in = stream.input();
    const uint64_t stepper_location = read_varint(in);
    if (!stream.check_input(errors)) return nullptr;
    // The record is not read past a stepper that failed to load: its codec may have left an error
    // of its own that nothing may run on top of.
    std::shared_ptr<TimeStepper> stepper;
    if (stepper_location != 0) {
        stepper = stream.read_object<TimeStepper>(stepper_location, false, "TimeStepper", errors);
        if (!stepper) return nullptr;
    }
    bool is_lumped = false;
    PortMap port_map;
    if (stream.stored_version(kind) != 0) {
        const int flag = in.get();
        if (!stream.check_input(errors)) return nullptr;
        is_lumped = flag != 0;
        if (is_lumped && !read_port_map(stream, port_map, errors)) return nullptr;
    }
    const ModelCodec* codec = codec_for_reading<Model>(errors);
    if (!codec) return nullptr;
    auto model = codec->read_vxf_data(stream, errors);
    if (!model) return nullptr;
    model->time_stepper = std::move(stepper);
    model->properties = std::move(properties);
    if (is_lumped) {
        auto* lumped = dynamic_cast<LumpedModel*>(model.get());
        if (!lumped) {
            errors.error("Invalid VXF stream: model is marked as lumped, but deserialized object is not a LumpedModel.");
            return nullptr;
        }
        lumped->port_map = std::move(port_map);
    }
    return model;
}

nlohmann::json Record<Model>::to_json(Store& store, const std::shared_ptr<Model>& model, ErrorHandler& errors) {
    const Model& m = *model;
    nlohmann::json out;
    // The payload must leave an object (or nothing) for the shared members to join.
    if (!write_json_content(m, out, store, errors) || !(out.is_object() || out.is_null())) {
        errors.error("Error in Model serialization.");
        return nullptr;
    }
    out["type"] = kind;
    out["type_version"] = "0.0";
    // Embedded, not a store reference: each model reads back a stepper of its own. A stepper that
    // cannot be written has reported and stands as null.
    out["time_stepper"] =
        m.time_stepper ? Record<TimeStepper>::to_json(store, m.time_stepper, errors) : nlohmann::json(nullptr);
    out["properties"] = m.properties ? Record<Properties>::to_json(store, m.properties, errors) : nlohmann::json(nullptr);
    const auto* lumped = dynamic_cast<const LumpedModel*>(&m);
    out["base_class"] = lumped ? "LumpedModel" : "Model";
    if (lumped) out["port_map"] = port_map_to_json(lumped->port_map);
    return out;
}

std::shared_ptr<Model> Record<Model>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    const ModelCodec* codec = codec_for_reading<Model>(errors);
    if (!codec) return nullptr;
    auto model = codec->read_json_data(value, store, errors);
    if (!model) return nullptr;
    // As in vxf, nothing more is read after a stepper that failed to load.
    const nlohmann::json& stepper = json_member(value, "time_stepper");
    if (!stepper.is_null()) {
        model->time_stepper = Record<TimeStepper>::from_json(stepper, store, errors);
        if (!model->time_stepper) return nullptr;
    }
    // Properties that fail to load leave their error and the model without them.
    read_json_properties(value, store, model->properties, errors);
    const std::string base_class =
        value.contains("base_class") ? read_json_member(value, "base_class", json_to_string) : std::string("Model");
    if (base_class == "Model") return model;
    if (base_class != "LumpedModel") {
        errors.error("Invalid model JSON: 'base_class' must be 'Model' or 'LumpedModel'.");
        return nullptr;
    }
    auto* lumped = dynamic_cast<LumpedModel*>(model.get());
    if (!lumped) {
        errors.error("Invalid model JSON: base_class is 'LumpedModel', but deserialized object is not a LumpedModel.");
        return nullptr;
    }
    auto port_map = value.find("port_map");
    if (port_map == value.end() || !port_map->is_object()) {
        errors.error("Invalid model JSON: lumped model must contain an object-valued 'port_map'.");
        return nullptr;
    }
    read_json_member(value, "port_map", [&](const nlohmann::json& items) {
        port_map_from_json(items, lumped->port_map);
        return true;
    });
    return model;
}

}  // namespace tessel
