// Stored forms of ExtrusionSpec: the vxf record and the JSON object.
#include <cmath>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/extrusion_spec.hpp"
#include "persistence/media_records.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Stores an extrusion specification and rebuilds it. The vxf record opens with a flags byte
// telling whether a sidewall angle and an explicit reference coordinate follow, so a zero angle or
// a reference that can be derived from the limits takes no further space. The JSON object has no
// flags and spells out both values. Either reader refuses reversed limits and a mask that cannot
// be loaded.
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::ExtrusionSpec);
// Mask for the low two bits of the flags byte, which hold the `ExtrusionReference`; the next bit
// is `has_angle`. A byte of 6 means reference kind 2 (6 & 3) with an angle present (6 & 4). Kinds
// must stay within 0 to 3, or they would run into the angle bit.
constexpr uint8_t reference_bits = 3;
constexpr uint8_t has_angle = 4;

// Stored limits come from writers that keep them in order; reversed ones are damage, and an
// extrusion between them would run downwards.
constexpr const char* reversed_limits = "ExtrusionSpec limits are reversed: invalid or corrupted data.";
// Every specification that is built or read has a mask; one without could not be read back.
constexpr const char* missing_mask = "ExtrusionSpec without a mask specification cannot be stored.";

}  // namespace

// The optional fields sit between the limits and the mask location, angle first. `read_vxf`
// depends on this order and on the flags to know what comes next.
void Record<ExtrusionSpec>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<ExtrusionSpec>& spec,
                                      ErrorHandler& errors) {
    const ExtrusionSpec& s = *spec;
    stream.write_record_header(out, spec, record_version, errors);
    const auto reference = s.reference_kind();
    uint8_t flags = static_cast<uint8_t>(reference);
    // An angle equal to zero is left out. The reader then keeps the value of a newly constructed
    // `ExtrusionSpec`, so that default has to remain 0.
    if (s.sidewall_angle != 0.0 || std::isnan(s.sidewall_angle)) flags |= has_angle;
    out.put(static_cast<char>(flags));
    write_media_vxf(stream, out, s.media, errors);
    write_signed_varint(out, s.limits[0]);
    write_signed_varint(out, s.limits[1]);
    if (flags & has_angle) write_double(out, s.sidewall_angle);
    // Other kinds need no number, because the reader derives the position from the limits.
    if (reference == ExtrusionReference::coordinate) write_signed_varint(out, s.reference);
    // The error is reported but the location is still written, so the record keeps its full
    // layout.
    if (!s.mask_spec) errors.error(missing_mask);
    write_varint(out, stream.write_object(s.mask_spec, false, errors));
}

std::shared_ptr<ExtrusionSpec> Record<ExtrusionSpec>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<ExtrusionSpec>();
    if (!stream.read_checked_record_header(kind, record_version, result->properties, errors)) return nullptr;
    ExtrusionSpec& s = *result;
    ByteReader& in = stream.input();
    const auto flags = static_cast<uint8_t>(in.get());
    // The flags steer the reads that follow, so the input is checked before they are acted on.
    if (!stream.check_input(errors) || !read_media_vxf(stream, s.media, errors)) return nullptr;
    s.limits[0] = read_signed_varint(in);
    s.limits[1] = read_signed_varint(in);
    if (flags & has_angle) s.sidewall_angle = read_double(in);
    // Needs the limits read above. With limits 100 and 500, bottom gives 100 and top gives 500,
    // while a coordinate comes from the stream. The mask leaves values 0 to 3, which is why there
    // is no default case.
    switch (ExtrusionReference(flags & reference_bits)) {
        case ExtrusionReference::bottom: s.reference = s.limits[0]; break;
        case ExtrusionReference::top: s.reference = s.limits[1]; break;
        case ExtrusionReference::middle: s.reference = ExtrusionSpec::middle(s.limits); break;
        case ExtrusionReference::coordinate: s.reference = read_signed_varint(in); break;
    }
    const uint64_t location = read_varint(in);
    // Covers everything read since the media: limits, angle, reference and mask location. The
    // limits are compared and the mask looked up after it.
    if (!stream.check_input(errors)) return nullptr;
    if (s.limits[0] > s.limits[1]) {
        errors.error(reversed_limits);
        return nullptr;
    }
    s.mask_spec = stream.read_object<MaskSpec>(location, true, "MaskSpec", errors);
    if (!s.mask_spec) return nullptr;
    return result;
}

// The reference is written as a plain coordinate even when it equals a limit, so its kind is not
// recorded. A missing mask is reported and stored as null.
nlohmann::json Record<ExtrusionSpec>::to_json(Store& store, const std::shared_ptr<ExtrusionSpec>& spec,
                                              ErrorHandler& errors) {
    const ExtrusionSpec& s = *spec;
    if (!s.mask_spec) errors.error(missing_mask);
    return {{"limits", nlohmann::json::array({s.limits[0], s.limits[1]})},
            {"mask_spec", s.mask_spec ? Record<MaskSpec>::to_json(store, s.mask_spec, errors) : nlohmann::json(nullptr)},
            {"media", media_to_json(store, s.media, errors)},
            {"properties", s.properties ? Record<Properties>::to_json(store, s.properties, errors) : nlohmann::json(nullptr)},
            {"reference", s.reference},
            {"sidewall_angle", double_to_json(s.sidewall_angle)},
            {"type", uint8_t(s.store_type)},
            {"type_version", "0.0"}};
}

// Members fetched with `at` are mandatory: a missing one raises the JSON library's exception
// instead of returning null.
std::shared_ptr<ExtrusionSpec> Record<ExtrusionSpec>::from_json(const nlohmann::json& value, Store& store,
                                                                ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto result = std::make_shared<ExtrusionSpec>();
    ExtrusionSpec& s = *result;
    const nlohmann::json& limits = value.at("limits");
    s.limits[0] = json_to_int64(limits.at(0));
    s.limits[1] = json_to_int64(limits.at(1));
    s.sidewall_angle = json_to_double(value.at("sidewall_angle"));
    s.reference = json_to_int64(value.at("reference"));
    if (s.limits[0] > s.limits[1]) {
        errors.error(reversed_limits);
        return nullptr;
    }
    media_from_json(value.at("media"), store, s.media, errors);
    // The result of reading the media is judged by `errors` alone, so this test has to come before
    // anything else is loaded.
    if (errors.has_error()) return nullptr;
    s.mask_spec = Record<MaskSpec>::from_json(value.at("mask_spec"), store, errors);
    if (!s.mask_spec) return nullptr;
    // Unreadable properties make the whole load fail here.
    if (!read_json_properties(value, store, s.properties, errors)) return nullptr;
    return result;
}

}  // namespace tessel
