// Stored forms of Reference: the vxf record (kind 25) and the JSON object. The placed component is a
// record or entry of its own, written once however many references place it.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "core/update_kwargs.hpp"
#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "persistence/json_values.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::Reference);

// Bits 6 and 7 are written as 0 and ignored on reading.
enum Flag : uint8_t {
    has_origin = 1,
    has_rotation = 2,
    has_scaling = 4,
    is_reflected = 8,
    has_lattice = 16,
    has_update_kwargs = 32,
};

constexpr const char* no_component = "Unable to store 'Reference': the reference has no component.";
constexpr const char* kwargs_not_written = "Error serializing reference update kwargs.";
constexpr const char* kwargs_not_read = "Error parsing reference's update kwargs.";

// A lattice count of the vxf record; the writers never store one beyond 32 bits.
bool read_lattice_count(VxfStream& stream, uint32_t& count, ErrorHandler& errors) {
    const uint64_t value = read_varint(stream.input());
    if (!stream.check_input(errors)) return false;
    if (value > max_lattice_count) {
        errors.error(vxf_messages::corrupted("repetition count beyond 2^31 - 1"));
        return false;
    }
    count = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

void Record<Reference>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Reference>& reference,
                                  ErrorHandler& errors) {
    const Reference& r = *reference;
    stream.write_record_header(out, reference, record_version, errors);
    // NaN rotations and scalings compare unequal to 0 and 1 and are written. The product is taken
    // in 64 bits, so only a true 1 x 1 lattice leaves out its counts (and its spacing).
    uint8_t flags = 0;
    if (r.origin != Vector2i{{0, 0}}) flags |= has_origin;
    if (r.rotation != 0.0) flags |= has_rotation;
    if (r.scaling != 1.0) flags |= has_scaling;
    if (r.x_reflection) flags |= is_reflected;
    if (r.repetition.size() != 1) flags |= has_lattice;
    if (r.update_kwargs) flags |= has_update_kwargs;
    out.put(static_cast<char>(flags));
    // The reader requires the component: a record without one could not be loaded again.
    if (!r.component) errors.error(no_component);
    write_varint(out, stream.write_object(r.component, false, errors));
    if (flags & has_origin) {
        write_signed_varint(out, r.origin[0]);
        write_signed_varint(out, r.origin[1]);
    }
    if (flags & has_rotation) write_double(out, r.rotation);
    if (flags & has_scaling) write_double(out, r.scaling);
    if (flags & has_lattice) {
        write_varint(out, r.repetition.columns);
        write_varint(out, r.repetition.rows);
        write_signed_varint(out, r.repetition.spacing[0]);
        write_signed_varint(out, r.repetition.spacing[1]);
    }
    if (r.update_kwargs && !write_vxf_content(*r.update_kwargs, out, stream, errors)) errors.error(kwargs_not_written);
}

std::shared_ptr<Reference> Record<Reference>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<Reference>();
    if (!stream.read_checked_record_header(kind, record_version, result->properties, errors)) return nullptr;
    Reference& r = *result;
    ByteReader& in = stream.input();
    const auto flags = static_cast<uint8_t>(in.get());
    const uint64_t location = read_varint(in);
    if (!stream.check_input(errors)) return nullptr;
    r.component = stream.read_object<Component>(location, true, "Component", errors);
    if (!r.component) return nullptr;
    if (flags & has_origin) {
        r.origin[0] = read_signed_varint(in);
        r.origin[1] = read_signed_varint(in);
    }
    if (flags & has_rotation) r.rotation = read_double(in);
    if (flags & has_scaling) r.scaling = read_double(in);
    r.x_reflection = (flags & is_reflected) != 0;
    if (!stream.check_input(errors)) return nullptr;
    if (flags & has_lattice) {
        if (!read_lattice_count(stream, r.repetition.columns, errors) ||
            !read_lattice_count(stream, r.repetition.rows, errors))
            return nullptr;
        r.repetition.spacing[0] = read_signed_varint(in);
        r.repetition.spacing[1] = read_signed_varint(in);
        if (!stream.check_input(errors)) return nullptr;
    }
    if (flags & has_update_kwargs) {
        r.update_kwargs = read_vxf_content<UpdateKwargs>(stream, kwargs_not_read, errors);
        if (!r.update_kwargs) return nullptr;
        if (!stream.check_input(errors)) return nullptr;
    }
    return result;
}

namespace {

// The reference's object around the id of its component, apart from the writer that recurses
// into the component: the frame of this initializer list, large under the sanitizers, is then
// not held once per hierarchy level.
[[gnu::noinline]] nlohmann::json reference_object(Store& store, const Reference& r, std::string component,
                                                  nlohmann::json kwargs, ErrorHandler& errors) {
    return {{"columns", r.repetition.columns},
            {"component", std::move(component)},
            {"origin", point_to_json(r.origin)},
            {"properties", r.properties ? Record<Properties>::to_json(store, r.properties, errors) : nlohmann::json(nullptr)},
            {"rotation", double_to_json(r.rotation)},
            {"rows", r.repetition.rows},
            {"scaling", double_to_json(r.scaling)},
            {"spacing", point_to_json(r.repetition.spacing)},
            {"type", kind},
            {"type_version", "0.0"},
            {"update_kwargs", std::move(kwargs)},
            {"x_reflection", r.x_reflection ? 1 : 0}};
}

// The placement members of a reference's object, set on `r`; the id of its component.
[[gnu::noinline]] std::string placement_from_json(const nlohmann::json& value, Reference& r) {
    const Vector2i spacing = read_json_member(value, "spacing", json_to_point);
    const uint32_t rows = read_json_member(value, "rows", json_to_uint32);
    const uint32_t columns = read_json_member(value, "columns", json_to_uint32);
    r.x_reflection = read_json_member(value, "x_reflection", bool_from_json);
    r.scaling = read_json_member(value, "scaling", json_to_double);
    r.rotation = read_json_member(value, "rotation", json_to_double);
    r.origin = read_json_member(value, "origin", json_to_point);
    if (rows > max_lattice_count || columns > max_lattice_count)
        throw JsonDataError(rows > max_lattice_count ? "rows" : "columns", "count above 2147483647");
    r.repetition = Repetition{columns, rows, spacing};
    return read_json_member(value, "component", json_to_string);
}

}  // namespace

nlohmann::json Record<Reference>::to_json(Store& store, const std::shared_ptr<Reference>& reference,
                                          ErrorHandler& errors) {
    const Reference& r = *reference;
    nlohmann::json kwargs = nullptr;
    if (r.update_kwargs && !write_json_content(*r.update_kwargs, kwargs, store, errors)) {
        errors.error(kwargs_not_written);
        return nullptr;
    }
    // The reader requires the component's id: an entry without one could not be loaded again.
    if (!r.component) {
        errors.error(no_component);
        return nullptr;
    }
    std::string component = store.write_object(r.component, false, errors);
    return reference_object(store, r, std::move(component), std::move(kwargs), errors);
}

std::shared_ptr<Reference> Record<Reference>::from_json(const nlohmann::json& value, Store& store,
                                                        ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    // The placement is read apart, so that its frame is not held while the component, and the
    // hierarchy below it, is read.
    auto result = std::make_shared<Reference>();
    std::string id = placement_from_json(value, *result);
    result->component = read_linked_object<Component>(store, id, "Component", errors);
    if (!result->component) return nullptr;
    Reference& r = *result;

    const nlohmann::json& kwargs = json_member(value, "update_kwargs");
    if (!kwargs.is_null()) {
        r.update_kwargs = read_json_content<UpdateKwargs>(kwargs, store, kwargs_not_read, errors);
        if (!r.update_kwargs) return nullptr;
    }
    // A null result has been reported by the properties reader; the reference is not loaded.
    if (!read_json_properties(value, store, r.properties, errors)) return nullptr;
    return result;
}

}  // namespace tessel
