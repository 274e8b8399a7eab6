// Stored forms of Component: the vxf record (kind 26), whose contents are records of their own, and
// the JSON object, which holds its contents inline and its technology by store id.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "core/nesting_level.hpp"
#include "core/parametric_data.hpp"
#include "core/properties.hpp"
#include "layout/component.hpp"
#include "layout/hierarchy_walk.hpp"
#include "layout/label.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "persistence/json_values.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t record_version = 1;
constexpr auto kind = uint8_t(StoreType::Component);

// Least bytes of the entries of each list of the vxf record: a name length and a location; a
// layer, a datatype and a count; a location; two ends of a location, a name length and an index;
// a member count; a presence byte, two name lengths and an index.
constexpr uint64_t min_named_entry_bytes = 2;
constexpr uint64_t min_layer_entry_bytes = 3;
constexpr uint64_t min_location_bytes = 1;
constexpr uint64_t min_connection_bytes = 6;
constexpr uint64_t min_net_bytes = 1;
constexpr uint64_t min_member_bytes = 4;

constexpr const char* parametric_not_written = "Error serializing component parametric data.";
constexpr const char* parametric_not_read = "Error parsing component parametric data.";

// Components are written and read by recursion (a placed component's record inside the placing
// one's), so the depth of the hierarchy is bounded on the calling thread: damaged or hostile data
// cannot exhaust the stack, and what the writers accept the readers accept too.
struct ComponentRecordLevels;
using RecordNesting = NestingLevel<ComponentRecordLevels, int(reference_nesting_limit)>;

std::string too_deep_message() {
    std::string message = "Components nested more than ";
    message += std::to_string(reference_nesting_limit);
    message += " levels deep cannot be stored.";
    return message;
}

// What no reader would load is reported by the writers, naming the component.
void refuse(const Component& c, const std::string& why, ErrorHandler& errors) {
    errors.error("Unable to store 'Component': component '" + c.name + "' " + why + ".");
}

// The writers' checks that both stored forms share; false after a reported refusal. `nested` is
// false for a component deeper than the nesting limit, whose hierarchy below is not written.
bool check_storable(const Component& c, bool nested, ErrorHandler& errors) {
    if (!nested) {
        errors.error(too_deep_message());
        return false;
    }
    if (!c.technology) {
        refuse(c, "has no technology", errors);
        return false;
    }
    return true;
}

const char* kind_word(const Port*) { return "Port"; }
const char* kind_word(const Port3D*) { return "Port3D"; }
const char* kind_word(const Terminal*) { return "Terminal"; }
const char* kind_word(const Structure*) { return "Structure"; }
const char* kind_word(const Label*) { return "Label"; }
const char* kind_word(const Reference*) { return "Reference"; }
const char* kind_word(const Model*) { return "Model"; }

// An element of the component that must be there: an empty slot is refused. True when present.
template <typename K>
bool present(const Component& c, const std::shared_ptr<K>& object, ErrorHandler& errors) {
    if (object) return true;
    refuse(c, std::string("holds an empty '") + kind_word(static_cast<const K*>(nullptr)) + "' entry", errors);
    return false;
}

// Stores a port under a name as the component's editing does: a name is a planar or a 3D port,
// never both.
void put_port(Component& c, std::string name, std::shared_ptr<Port> port) {
    c.ports3d.erase(name);
    c.ports.insert_or_assign(std::move(name), std::move(port));
}

void put_port3d(Component& c, std::string name, std::shared_ptr<Port3D> port) {
    c.ports.erase(name);
    c.ports3d.insert_or_assign(std::move(name), std::move(port));
}

// --- vxf ---------------------------------------------------------------------------------------

template <typename K>
void write_location(VxfStream& stream, std::ostream& out, const Component& c, const std::shared_ptr<K>& object,
                    ErrorHandler& errors) {
    present(c, object, errors);
    write_varint(out, stream.write_object(object, false, errors));
}

template <typename K>
void write_named(VxfStream& stream, std::ostream& out, const Component& c,
                 const std::map<std::string, std::shared_ptr<K>>& entries, ErrorHandler& errors) {
    write_varint(out, entries.size());
    for (const auto& [name, object] : entries) {
        write_cut_vxf_string(out, name);
        write_location(stream, out, c, object, errors);
    }
}

template <typename K>
void write_layers(VxfStream& stream, std::ostream& out, const Component& c,
                  const std::map<Layer, std::vector<std::shared_ptr<K>>>& layers, ErrorHandler& errors) {
    write_varint(out, layers.size());
    for (const auto& [layer, list] : layers) {
        write_varint32(out, layer.layer);
        write_varint32(out, layer.datatype);
        write_varint(out, list.size());
        for (const auto& object : list) write_location(stream, out, c, object, errors);
    }
}

void write_connection_end(VxfStream& stream, std::ostream& out, const Component& c, const ReferencePort& end,
                          ErrorHandler& errors) {
    if (!end.reference) refuse(c, "has a virtual connection end without a reference", errors);
    write_varint(out, stream.write_object(end.reference, false, errors));
    write_cut_vxf_string(out, end.port_name);
    write_varint(out, end.repetition_index);
}

void write_nets(VxfStream& stream, std::ostream& out, const Component& c, ErrorHandler& errors) {
    write_varint(out, c.virtual_nets.size());
    for (const auto& net : c.virtual_nets) {
        write_varint(out, net.size());
        for (const VirtualNetMember& member : net) {
            out.put(member.reference ? 1 : 0);
            if (member.reference) write_varint(out, stream.write_object(member.reference, false, errors));
            write_cut_vxf_string(out, member.terminal_name);
            write_varint(out, member.repetition_index);
            write_cut_vxf_string(out, member.port_name);
        }
    }
}

// The object at the next location of the record; null after a reported error.
template <typename K>
std::shared_ptr<K> read_location(VxfStream& stream, const char* name, ErrorHandler& errors) {
    const uint64_t location = read_varint(stream.input());
    if (!stream.check_input(errors)) return nullptr;
    return stream.read_object<K>(location, true, name, errors);
}

// (name, location) entries, each stored with `put`; false after a reported error.
template <typename K, typename Put>
bool read_named(VxfStream& stream, const char* name, ErrorHandler& errors, Put&& put) {
    uint64_t count = 0;
    if (!stream.read_count(count, min_named_entry_bytes, errors)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        std::string entry_name;
        if (!stream.read_text(entry_name, errors)) return false;
        auto object = read_location<K>(stream, name, errors);
        if (!object) return false;
        put(std::move(entry_name), std::move(object));
    }
    return true;
}

// Layer entries; an entry without elements makes no list, a repeated layer extends its list.
template <typename K>
bool read_layers(VxfStream& stream, std::map<Layer, std::vector<std::shared_ptr<K>>>& layers, const char* name,
                 ErrorHandler& errors) {
    uint64_t count = 0;
    if (!stream.read_count(count, min_layer_entry_bytes, errors)) return false;
    ByteReader& in = stream.input();
    for (uint64_t i = 0; i < count; ++i) {
        Layer layer;
        layer.layer = static_cast<uint32_t>(read_varint(in));
        layer.datatype = static_cast<uint32_t>(read_varint(in));
        uint64_t size = 0;
        if (!stream.check_input(errors) || !stream.read_count(size, min_location_bytes, errors)) return false;
        if (size == 0) continue;
        auto& list = layers[layer];
        for (uint64_t n = 0; n < size; ++n) {
            auto object = read_location<K>(stream, name, errors);
            if (!object) return false;
            list.push_back(std::move(object));
        }
    }
    return true;
}

bool read_connection_end(VxfStream& stream, ReferencePort& end, ErrorHandler& errors) {
    end.reference = read_location<Reference>(stream, "Reference", errors);
    if (!end.reference || !stream.read_text(end.port_name, errors)) return false;
    end.repetition_index = read_varint(stream.input());
    return stream.check_input(errors);
}

bool read_nets(VxfStream& stream, std::vector<std::vector<VirtualNetMember>>& nets, ErrorHandler& errors) {
    uint64_t count = 0;
    if (!stream.read_count(count, min_net_bytes, errors)) return false;
    ByteReader& in = stream.input();
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t size = 0;
        if (!stream.read_count(size, min_member_bytes, errors)) return false;
        std::vector<VirtualNetMember> net;
        for (uint64_t n = 0; n < size; ++n) {
            VirtualNetMember member;
            const int has_reference = in.get();
            if (!stream.check_input(errors)) return false;
            if (has_reference != 0) {
                member.reference = read_location<Reference>(stream, "Reference", errors);
                if (!member.reference) return false;
            }
            if (!stream.read_text(member.terminal_name, errors)) return false;
            member.repetition_index = read_varint(in);
            if (!stream.check_input(errors) || !stream.read_text(member.port_name, errors)) return false;
            net.push_back(std::move(member));
        }
        nets.push_back(std::move(net));
    }
    return true;
}

// --- JSON --------------------------------------------------------------------------------------

nlohmann::json layer_to_json(const Layer& layer) { return nlohmann::json::array({layer.layer, layer.datatype}); }

// [[layer, datatype], [objects]] per layer; false after a refused empty slot.
template <typename K>
bool layers_to_json(Store& store, const Component& c, const std::map<Layer, std::vector<std::shared_ptr<K>>>& layers,
                    nlohmann::json& out, ErrorHandler& errors) {
    out = nlohmann::json::array();
    for (const auto& [layer, list] : layers) {
        nlohmann::json objects = nlohmann::json::array();
        for (const auto& object : list) {
            if (!present(c, object, errors)) return false;
            objects.push_back(Record<K>::to_json(store, object, errors));
        }
        out.push_back(nlohmann::json::array({layer_to_json(layer), std::move(objects)}));
    }
    return true;
}

// Layer entries; an entry creates its layer's list even without elements, a repeated layer extends
// it. False when an element cannot be read.
template <typename K>
bool layers_from_json(const nlohmann::json& value, Store& store, std::map<Layer, std::vector<std::shared_ptr<K>>>& layers,
                      ErrorHandler& errors) {
    for (const nlohmann::json& entry : value) {
        const nlohmann::json& key = entry.at(0);
        const Layer layer{json_number_or_bool_to_uint32(key.at(0)), json_number_or_bool_to_uint32(key.at(1))};
        auto& list = layers[layer];
        for (const nlohmann::json& item : entry.at(1)) {
            auto object = Record<K>::from_json(item, store, errors);
            if (!object) return false;
            list.push_back(std::move(object));
        }
    }
    return true;
}

// Planar ports name their specification when it is the very object the technology holds (a
// specification held under several names takes the last of them); the others keep it inline.
bool ports_to_json(Store& store, const Component& c, nlohmann::json& out, ErrorHandler& errors) {
    std::unordered_map<const PortSpec*, const std::string*> spec_names;
    for (const auto& [name, spec] : c.technology->ports) spec_names[spec.get()] = &name;
    out = nlohmann::json::array();
    for (const auto& [name, port] : c.ports) {
        if (!present(c, port, errors)) return false;
        nlohmann::json object = Record<Port>::to_json(store, port, errors);
        auto named = spec_names.find(port->spec.get());
        if (named != spec_names.end() && port->spec) object["spec"] = *named->second;
        out.push_back(nlohmann::json::array({name, std::move(object)}));
    }
    for (const auto& [name, port] : c.ports3d) {
        if (!present(c, port, errors)) return false;
        out.push_back(nlohmann::json::array({name, Record<Port3D>::to_json(store, port, errors)}));
    }
    return true;
}

// A planar port object: "spec" names a specification of the technology or holds one inline.
std::shared_ptr<Port> port_from_json(const nlohmann::json& value, Store& store, const Technology& technology,
                                     ErrorHandler& errors) {
    const nlohmann::json& spec_value = json_member(value, "spec");
    std::shared_ptr<PortSpec> spec;
    if (spec_value.is_string()) {
        const std::string& name = spec_value.get_ref<const std::string&>();
        auto found = technology.ports.find(name);
        if (found == technology.ports.end() || !found->second) {
            errors.error("Port spec '" + name + "' not found in technology.");
            return nullptr;
        }
        spec = found->second;
    } else {
        spec = read_json_member(value, "spec", [&](const nlohmann::json& item) {
            return Record<PortSpec>::from_json(item, store, errors);
        });
        if (!spec) return nullptr;
    }
    return Record<Port>::from_json_with_spec(value, std::move(spec), store, errors);
}

bool ports_from_json(const nlohmann::json& value, Store& store, Component& c, ErrorHandler& errors) {
    for (const nlohmann::json& entry : value) {
        std::string name = json_to_string(entry.at(0));
        const nlohmann::json& object = entry.at(1);
        if (read_json_member(object, "type", json_store_type) == uint8_t(StoreType::Port)) {
            auto port = port_from_json(object, store, *c.technology, errors);
            if (!port) return false;
            put_port(c, std::move(name), std::move(port));
        } else {
            auto port = Record<Port3D>::from_json(object, store, errors);
            if (!port) return false;
            put_port3d(c, std::move(name), std::move(port));
        }
    }
    return true;
}

// Positions in the reference list; a reference listed twice maps to its last position.
using ReferenceIndexes = std::unordered_map<const Reference*, uint64_t>;

nlohmann::json connection_end_to_json(const ReferencePort& end, uint64_t index) {
    return {{"port_name", end.port_name}, {"reference", index}, {"repetition_index", end.repetition_index}};
}

// A connection with an end outside the reference list is left out: such a connection is ignored
// wherever it is used, and the JSON form can only name references by position. Leaving it out is
// worth a warning, since the vxf form keeps it.
nlohmann::json connections_to_json(const Component& c, const ReferenceIndexes& indexes, ErrorHandler& errors) {
    nlohmann::json out = nlohmann::json::array();
    for (const VirtualConnection& connection : c.virtual_connections) {
        auto first = indexes.find(connection.end0.reference.get());
        auto second = indexes.find(connection.end1.reference.get());
        if (first == indexes.end() || second == indexes.end()) {
            if (!errors.has_error())
                errors.warning("A virtual connection of component '" + c.name +
                               "' to a reference outside its reference list is not stored.");
            continue;
        }
        out.push_back(nlohmann::json::array(
            {connection_end_to_json(connection.end0, first->second), connection_end_to_json(connection.end1, second->second)}));
    }
    return out;
}

// False, with the error reported, for a member whose reference is not in the reference list.
bool nets_to_json(const Component& c, const ReferenceIndexes& indexes, nlohmann::json& out, ErrorHandler& errors) {
    out = nlohmann::json::array();
    for (const auto& net : c.virtual_nets) {
        nlohmann::json members = nlohmann::json::array();
        for (const VirtualNetMember& member : net) {
            nlohmann::json object = {{"terminal_name", member.terminal_name}};
            if (member.reference) {
                auto index = indexes.find(member.reference.get());
                if (index == indexes.end()) {
                    errors.error("A net references a Reference that is not present in component '" + c.name + "'.");
                    return false;
                }
                object["reference"] = index->second;
                object["repetition_index"] = member.repetition_index;
            }
            if (!member.port_name.empty()) object["port_name"] = member.port_name;
            members.push_back(std::move(object));
        }
        out.push_back(std::move(members));
    }
    return true;
}

// The reference at a stored index; null, with `message` and the index reported, out of range.
std::shared_ptr<Reference> indexed_reference(const nlohmann::json& object, const Component& c, const char* message,
                                             ErrorHandler& errors) {
    const uint64_t index = read_json_member(object, "reference", json_to_uint64);
    if (index >= c.references.size()) {
        errors.error(message + std::to_string(index));
        return nullptr;
    }
    return c.references[index];
}

bool connections_from_json(const nlohmann::json& value, Component& c, ErrorHandler& errors) {
    for (const nlohmann::json& item : value) {
        VirtualConnection connection;
        for (int side = 0; side < 2; ++side) {
            const nlohmann::json& object = item.at(side);
            ReferencePort& end = side == 0 ? connection.end0 : connection.end1;
            end.reference = indexed_reference(object, c, "Virtual connection reference index out of range: ", errors);
            if (!end.reference) return false;
            end.port_name = read_json_member(object, "port_name", json_to_string);
            end.repetition_index = read_json_member(object, "repetition_index", json_to_uint64);
        }
        c.virtual_connections.push_back(std::move(connection));
    }
    return true;
}

bool nets_from_json(const nlohmann::json& value, Component& c, ErrorHandler& errors) {
    for (const nlohmann::json& items : value) {
        std::vector<VirtualNetMember> net;
        for (const nlohmann::json& object : items) {
            VirtualNetMember member;
            if (object.contains("reference")) {
                member.reference = indexed_reference(object, c, "Net reference index out of range: ", errors);
                if (!member.reference) return false;
            }
            member.terminal_name = read_json_member(object, "terminal_name", json_to_string);
            if (object.contains("repetition_index"))
                member.repetition_index = read_json_member(object, "repetition_index", json_to_uint64);
            if (object.contains("port_name")) member.port_name = read_json_member(object, "port_name", json_to_string);
            net.push_back(std::move(member));
        }
        c.virtual_nets.push_back(std::move(net));
    }
    return true;
}

}  // namespace

namespace {

// The component's vxf record is written around its references, which recurse into the components
// they place: what comes before and after them is written by functions of their own, whose frames
// (large under the sanitizers) are then not held once per hierarchy level.

[[gnu::noinline]] void write_component_head(VxfStream& stream, std::ostream& out,
                                            const std::shared_ptr<Component>& component, bool nested,
                                            ErrorHandler& errors) {
    const Component& c = *component;
    stream.write_record_header(out, component, record_version, errors);
    write_cut_vxf_string(out, c.name);
    // A refused component still gets a complete record; the stream is not saved after the error.
    const bool storable = check_storable(c, nested, errors);
    write_varint(out, storable ? stream.write_object(c.technology, false, errors) : 0);
    write_named(stream, out, c, c.ports, errors);
    write_named(stream, out, c, c.ports3d, errors);
    write_named(stream, out, c, c.terminals, errors);
    write_named(stream, out, c, c.models, errors);
    write_cut_vxf_string(out, c.active_optical_model_name);
    write_cut_vxf_string(out, c.active_electrical_model_name);
    write_layers(stream, out, c, c.structures, errors);
    write_layers(stream, out, c, c.labels, errors);
}

[[gnu::noinline]] void write_component_tail(VxfStream& stream, std::ostream& out, const Component& c, bool nested,
                                            ErrorHandler& errors) {
    if (nested) {
        write_varint(out, c.virtual_connections.size());
        for (const VirtualConnection& connection : c.virtual_connections) {
            write_connection_end(stream, out, c, connection.end0, errors);
            write_connection_end(stream, out, c, connection.end1, errors);
        }
        write_nets(stream, out, c, errors);
    }
    out.put(c.parametric_data ? 1 : 0);
    if (c.parametric_data && !write_vxf_content(*c.parametric_data, out, stream, errors))
        errors.error(parametric_not_written);
}

}  // namespace

void Record<Component>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Component>& component,
                                  ErrorHandler& errors) {
    const Component& c = *component;
    const RecordNesting level;
    const bool nested = !level.too_deep();
    write_component_head(stream, out, component, nested, errors);
    if (!nested) {
        // The placed components lie beyond the limit: the hierarchy below is not written.
        for (int list = 0; list < 3; ++list) write_varint(out, 0);
    } else {
        write_varint(out, c.references.size());
        for (const auto& reference : c.references) write_location(stream, out, c, reference, errors);
    }
    write_component_tail(stream, out, c, nested, errors);
}

std::shared_ptr<Component> Record<Component>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    const RecordNesting level;
    if (level.too_deep()) {
        errors.error(too_deep_message());
        return nullptr;
    }
    auto result = std::make_shared<Component>(std::string(), nullptr);
    Component& c = *result;
    if (!stream.read_checked_record_header(kind, record_version, c.properties, errors)) return nullptr;
    ByteReader& in = stream.input();
    if (!stream.read_text(c.name, errors)) return nullptr;
    c.technology = read_location<Technology>(stream, "Technology", errors);
    if (!c.technology) return nullptr;

    const bool ports_read =
        read_named<Port>(stream, "Port", errors,
                         [&](std::string name, std::shared_ptr<Port> port) { put_port(c, std::move(name), std::move(port)); }) &&
        read_named<Port3D>(stream, "Port3D", errors,
                           [&](std::string name, std::shared_ptr<Port3D> port) {
                               put_port3d(c, std::move(name), std::move(port));
                           }) &&
        read_named<Terminal>(stream, "Terminal", errors, [&](std::string name, std::shared_ptr<Terminal> terminal) {
            c.terminals.insert_or_assign(std::move(name), std::move(terminal));
        });
    if (!ports_read) return nullptr;
    if (!read_named<Model>(stream, "Model", errors, [&](std::string name, std::shared_ptr<Model> model) {
            c.models.insert_or_assign(std::move(name), std::move(model));
        }))
        return nullptr;
    if (!stream.read_text(c.active_optical_model_name, errors) ||
        !stream.read_text(c.active_electrical_model_name, errors))
        return nullptr;
    if (!read_layers(stream, c.structures, "Structure", errors) || !read_layers(stream, c.labels, "Label", errors))
        return nullptr;

    uint64_t count = 0;
    if (!stream.read_count(count, min_location_bytes, errors)) return nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        auto reference = read_location<Reference>(stream, "Reference", errors);
        if (!reference) return nullptr;
        c.references.push_back(std::move(reference));
    }
    // A connection end that cannot be loaded has been reported; the component fails with it rather
    // than holding a connection to no reference.
    if (!stream.read_count(count, min_connection_bytes, errors)) return nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        VirtualConnection connection;
        if (!read_connection_end(stream, connection.end0, errors) ||
            !read_connection_end(stream, connection.end1, errors))
            return nullptr;
        c.virtual_connections.push_back(std::move(connection));
    }
    if (stream.stored_version(kind) != 0 && !read_nets(stream, c.virtual_nets, errors)) return nullptr;

    const int parametric = in.get();
    if (!stream.check_input(errors)) return nullptr;
    if (parametric != 0) {
        c.parametric_data = read_vxf_content<ParametricData>(stream, parametric_not_read, errors);
        if (!c.parametric_data) return nullptr;
        if (!stream.check_input(errors)) return nullptr;
    }
    return result;
}

namespace {

// Everything of the component's object but its references, written apart from the writer that
// recurses through the references: the frame of this function, large under the sanitizers, is
// then not held once per hierarchy level.
[[gnu::noinline]] nlohmann::json component_object(Store& store, const Component& c, nlohmann::json references,
                                                  const ReferenceIndexes& indexes, ErrorHandler& errors) {
    nlohmann::json structures;
    nlohmann::json labels;
    nlohmann::json ports;
    if (!layers_to_json(store, c, c.structures, structures, errors) ||
        !layers_to_json(store, c, c.labels, labels, errors) || !ports_to_json(store, c, ports, errors))
        return nullptr;
    nlohmann::json terminals = nlohmann::json::array();
    for (const auto& [name, terminal] : c.terminals) {
        if (!present(c, terminal, errors)) return nullptr;
        terminals.push_back(nlohmann::json::array({name, Record<Terminal>::to_json(store, terminal, errors)}));
    }
    nlohmann::json models = nlohmann::json::array();
    for (const auto& [name, model] : c.models) {
        if (!present(c, model, errors)) return nullptr;
        nlohmann::json object = Record<Model>::to_json(store, model, errors);
        if (object.is_null()) return nullptr;  // the model's writer has reported why
        models.push_back(nlohmann::json::array({name, std::move(object)}));
    }
    nlohmann::json connections = connections_to_json(c, indexes, errors);
    nlohmann::json nets;
    if (!nets_to_json(c, indexes, nets, errors)) return nullptr;
    nlohmann::json parametric = nullptr;
    if (c.parametric_data && !write_json_content(*c.parametric_data, parametric, store, errors)) {
        errors.error(parametric_not_written);
        return nullptr;
    }
    const std::string technology = store.write_object(c.technology, false, errors);
    return {{"active_electrical_model_name", c.active_electrical_model_name},
            {"active_optical_model_name", c.active_optical_model_name},
            {"labels", std::move(labels)},
            {"models", std::move(models)},
            {"name", c.name},
            {"parametric_data", std::move(parametric)},
            {"ports", std::move(ports)},
            {"properties", c.properties ? Record<Properties>::to_json(store, c.properties, errors) : nlohmann::json(nullptr)},
            {"references", std::move(references)},
            {"structures", std::move(structures)},
            {"technology", technology},
            {"terminals", std::move(terminals)},
            {"type", kind},
            {"type_version", "0.0"},
            {"virtual_connections", std::move(connections)},
            {"virtual_nets", std::move(nets)}};
}

}  // namespace

nlohmann::json Record<Component>::to_json(Store& store, const std::shared_ptr<Component>& component,
                                          ErrorHandler& errors) {
    const Component& c = *component;
    const RecordNesting level;
    if (!check_storable(c, !level.too_deep(), errors)) return nullptr;

    nlohmann::json references = nlohmann::json::array();
    ReferenceIndexes indexes;
    for (const auto& reference : c.references) {
        if (!present(c, reference, errors)) return nullptr;
        indexes[reference.get()] = references.size();
        references.push_back(Record<Reference>::to_json(store, reference, errors));
    }
    return component_object(store, c, std::move(references), indexes, errors);
}

namespace {

// The reader of a component's object is split around the references, which recurse into the
// components they place: the members before and after them are read by functions of their own,
// whose frames (large under the sanitizers) are then not held once per hierarchy level.

// The component with its technology, name and model names; null after a reported error.
[[gnu::noinline]] std::shared_ptr<Component> component_head_from_json(const nlohmann::json& value, Store& store,
                                                                      ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    const std::string technology_id = read_json_member(value, "technology", json_to_string);
    std::string name = read_json_member(value, "name", json_to_string);
    auto technology = read_linked_object<Technology>(store, technology_id, "Technology", errors);
    if (!technology) return nullptr;
    auto result = std::make_shared<Component>(std::move(name), std::move(technology));
    result->active_optical_model_name = read_json_member(value, "active_optical_model_name", json_to_string);
    result->active_electrical_model_name = read_json_member(value, "active_electrical_model_name", json_to_string);
    return result;
}

// Every member after the references; false after a reported error.
[[gnu::noinline]] bool component_contents_from_json(const nlohmann::json& value, Store& store, Component& c,
                                                    ErrorHandler& errors) {
    const bool contents_read =
        read_json_member(value, "structures",
                         [&](const nlohmann::json& items) { return layers_from_json(items, store, c.structures, errors); }) &&
        read_json_member(value, "labels",
                         [&](const nlohmann::json& items) { return layers_from_json(items, store, c.labels, errors); }) &&
        read_json_member(value, "ports",
                         [&](const nlohmann::json& items) { return ports_from_json(items, store, c, errors); }) &&
        read_json_member(value, "terminals", [&](const nlohmann::json& items) {
            for (const nlohmann::json& item : items) {
                auto terminal = Record<Terminal>::from_json(item.at(1), store, errors);
                if (!terminal) return false;
                c.terminals.insert_or_assign(json_to_string(item.at(0)), std::move(terminal));
            }
            return true;
        });
    if (!contents_read) return false;
    if (!read_json_member(value, "models", [&](const nlohmann::json& items) {
            for (const nlohmann::json& item : items) {
                auto model = Record<Model>::from_json(item.at(1), store, errors);
                if (!model) return false;
                c.models.insert_or_assign(json_to_string(item.at(0)), std::move(model));
            }
            return true;
        }))
        return false;
    if (!read_json_member(value, "virtual_connections",
                          [&](const nlohmann::json& items) { return connections_from_json(items, c, errors); }))
        return false;
    if (value.contains("virtual_nets") &&
        !read_json_member(value, "virtual_nets", [&](const nlohmann::json& items) { return nets_from_json(items, c, errors); }))
        return false;

    const nlohmann::json& parametric = json_member(value, "parametric_data");
    if (!parametric.is_null()) {
        c.parametric_data = read_json_content<ParametricData>(parametric, store, parametric_not_read, errors);
        if (!c.parametric_data) return false;
    }
    // Properties that fail to load leave their error and the component without them.
    read_json_properties(value, store, c.properties, errors);
    return true;
}

}  // namespace

std::shared_ptr<Component> Record<Component>::from_json(const nlohmann::json& value, Store& store,
                                                        ErrorHandler& errors) {
    const RecordNesting level;
    if (level.too_deep()) {
        errors.error(too_deep_message());
        return nullptr;
    }
    std::shared_ptr<Component> result = component_head_from_json(value, store, errors);
    if (!result) return nullptr;
    Component& c = *result;
    const bool references_read = read_json_member(value, "references", [&](const nlohmann::json& items) {
        for (const nlohmann::json& item : items) {
            auto reference = Record<Reference>::from_json(item, store, errors);
            if (!reference) return false;
            c.references.push_back(std::move(reference));
        }
        return true;
    });
    if (!references_read || !component_contents_from_json(value, store, c, errors)) return nullptr;
    return result;
}

}  // namespace tessel
