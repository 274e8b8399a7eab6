// Stored forms of planar ports: the vxf record and the JSON object.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "layout/port.hpp"
#include "layout/port_spec.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Turns a planar port into a vxf record or a JSON object and back. In vxf the specification is an
// object of its own, named by its location, while in JSON it is nested in the port's object. The
// two vxf methods must agree on the field order and the flag bits, because the bytes carry no
// field names. from_json loads the specification first and hands it to from_json_with_spec, which
// builds the port. Neither read_vxf nor from_json gives a port when its specification cannot be
// loaded.
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::Port);

// The first two bits are the values themselves, while has_bend_radius tells that a field follows.
// An extended port with a bend radius that is not inverted gives 1 | 4 = 5.
enum Flag : uint8_t { is_extended = 1, is_inverted = 2, has_bend_radius = 4 };

}  // namespace

void Record<Port>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Port>& port, ErrorHandler& errors) {
    const Port& p = *port;
    stream.write_record_header(out, port, record_version, errors);
    uint8_t flags = 0;
    if (p.extended) flags |= is_extended;
    if (p.inverted) flags |= is_inverted;
    // A zero radius takes no bytes, and the reader puts the 0 back; a negative one is stored like
    // a positive one.
    if (p.bend_radius != 0) flags |= has_bend_radius;
    out.put(static_cast<char>(flags));
    write_signed_varint(out, p.center[0]);
    write_signed_varint(out, p.center[1]);
    write_double(out, p.input_direction);
    if (flags & has_bend_radius) write_signed_varint(out, p.bend_radius);
    write_varint(out, stream.write_object(p.spec, false, errors));
}

std::shared_ptr<Port> Record<Port>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    if (!stream.read_checked_record_header(kind, record_version, properties, errors)) return nullptr;
    ByteReader& in = stream.input();
    const auto flags = static_cast<uint8_t>(in.get());
    Vector2i center;
    center[0] = read_signed_varint(in);
    center[1] = read_signed_varint(in);
    const double direction = read_double(in);
    // With the bit clear the next bytes already belong to the specification's location, so nothing
    // may be read here.
    const int64_t bend_radius = flags & has_bend_radius ? read_signed_varint(in) : 0;
    const uint64_t location = read_varint(in);
    if (!stream.check_input(errors)) return nullptr;
    auto spec = stream.read_object<PortSpec>(location, true, "PortSpec", errors);
    if (!spec) return nullptr;
    auto result = std::make_shared<Port>(center, direction, bend_radius, std::move(spec), (flags & is_extended) != 0,
                                         (flags & is_inverted) != 0);
    result->properties = std::move(properties);
    return result;
}

nlohmann::json Record<Port>::to_json(Store& store, const std::shared_ptr<Port>& port, ErrorHandler& errors) {
    const Port& p = *port;
    // Every inner pair starts with a string, which makes nlohmann build an object from the list.
    // Unlike vxf, a zero bend radius is written too, and absent properties become null.
    return {{"bend_radius", p.bend_radius},
            {"center", point_to_json(p.center)},
            {"extended", p.extended ? 1 : 0},
            {"input_direction", double_to_json(p.input_direction)},
            {"inverted", p.inverted ? 1 : 0},
            {"properties", p.properties ? Record<Properties>::to_json(store, p.properties, errors) : nlohmann::json(nullptr)},
            {"spec", Record<PortSpec>::to_json(store, p.spec, errors)},
            {"type", uint8_t(p.store_type)},
            {"type_version", "0.0"}};
}

std::shared_ptr<Port> Record<Port>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto spec = read_json_member(value, "spec", [&](const nlohmann::json& item) {
        return Record<PortSpec>::from_json(item, store, errors);
    });
    if (!spec) return nullptr;
    return from_json_with_spec(value, std::move(spec), store, errors);
}

// Uses spec as it is given, without a null test, and does not look at the "spec" or "type"
// members; from_json has dealt with both before it calls.
std::shared_ptr<Port> Record<Port>::from_json_with_spec(const nlohmann::json& value, std::shared_ptr<PortSpec> spec,
                                                        Store& store, ErrorHandler& errors) {
    const bool inverted = read_json_member(value, "inverted", bool_from_json);
    const bool extended = read_json_member(value, "extended", bool_from_json);
    const int64_t bend_radius = read_json_member(value, "bend_radius", json_to_int64);
    const double direction = read_json_member(value, "input_direction", json_to_double);
    const Vector2i center = read_json_member(value, "center", json_to_point);
    auto result = std::make_shared<Port>(center, direction, bend_radius, std::move(spec), extended, inverted);
    read_json_properties(value, store, result->properties, errors);  // loaded without them on failure
    return result;
}

}  // namespace tessel
