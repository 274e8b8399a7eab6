// Stored forms of PortSpec: the vxf record and the JSON object.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "layout/polarization.hpp"
#include "layout/port_spec.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_points.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Turns a port specification into a vxf record or a JSON object and restores it from either. In
// vxf a flags byte tells which optional fields follow, and an impedance is stored as the location
// of another object; in JSON it is nested. Both readers fill a new PortSpec field by field, so
// they call unsound_fields and order_limits afterwards to hold it to the constructor's rules. Path
// profiles are kept under their names; when they are unnamed, JSON leaves the generated keys out
// and makes new ones from the array position.
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::PortSpec);

// A clear bit means that the field takes no bytes at all. has_impedance is set only together with
// has_electrical: a specification with a radius and an electrical part with impedance, and no
// other optional field, gives 1 + 8 + 16 = 25.
enum Flag : uint8_t {
    has_radius = 1,
    has_added_modes = 2,
    has_polarization = 4,
    has_electrical = 8,
    has_impedance = 16,
};

// Every profile takes at least one byte for each of its name length, width, offset, layer and
// datatype.
constexpr uint64_t min_profile_bytes = 5;

// The index of an unnamed key (0xFF and decimal digits); false for any other key.
bool unnamed_index(const std::string& key, uint64_t& index) {
    // Accepts the marker byte and 1 to 19 digits; the largest such number, 9999999999999999999,
    // still fits in 64 bits. The cast is needed because char may be signed, and the byte 0xFF
    // would then compare as -1.
    if (key.size() < 2 || key.size() > 20 || static_cast<unsigned char>(key[0]) != 0xFF) return false;
    uint64_t value = 0;
    for (std::size_t i = 1; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return false;
        const uint64_t digit = uint64_t(key[i] - '0');
        // Tests before multiplying that value * 10 + digit stays within UINT64_MAX, since unsigned
        // arithmetic would wrap to a wrong index without notice.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // Set on success only, so a refused key leaves the caller's variable alone. The digits "12"
    // give 0 * 10 + 1 = 1 and then 1 * 10 + 2 = 12.
    index = value;
    return true;
}

nlohmann::json profile_to_json(const PathProfile& profile) {
    // The layer comes first and the datatype second, so layer 3 with datatype 1 becomes [3, 1].
    // The profile's name is not included here; to_json adds it when the profiles are named.
    return {{"layer", nlohmann::json::array({profile.layer.layer, profile.layer.datatype})},
            {"offset", profile.offset},
            {"width", profile.width}};
}

nlohmann::json point_pairs_to_json(const std::vector<Vector2i>& points) {
    nlohmann::json result = nlohmann::json::array();
    for (const Vector2i& point : points) result.push_back(point_to_json(point));
    return result;
}

std::vector<Vector2i> point_pairs_from_json(const nlohmann::json& value) {
    std::vector<Vector2i> points;
    // get_ref throws when the value is not an array. A plain loop would also accept an object or a
    // single number and walk over its values.
    for (const nlohmann::json& point : value.get_ref<const nlohmann::json::array_t&>())
        points.push_back(json_to_point(point));
    return points;
}

}  // namespace

void Record<PortSpec>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<PortSpec>& spec,
                         ErrorHandler& errors) {
    const PortSpec& s = *spec;
    stream.write_record_header(out, spec, record_version, errors);
    // All bits are settled before the first field is written, because the reader needs the byte up
    // front to know which fields to expect.
    uint8_t flags = 0;
    // Only a positive radius is stored. Without the bit the reader leaves default_radius as a new
    // PortSpec has it, and the same holds for the added modes and the polarization.
    if (s.default_radius > 0) flags |= has_radius;
    if (s.added_solver_modes != 0) flags |= has_added_modes;
    if (s.polarization != Polarization::none) flags |= has_polarization;
    if (s.electrical_spec) {
        flags |= has_electrical;
        if (s.electrical_spec->impedance) flags |= has_impedance;
    }
    out.put(static_cast<char>(flags));
    // A text holds at most 2^32 - 1 bytes; a longer description is cut there.
    write_vxf_string(out, std::string_view(s.description).substr(0, 0xFFFFFFFFull));
    write_signed_varint(out, s.width);
    write_signed_varint(out, s.limits[0]);
    write_signed_varint(out, s.limits[1]);
    if (flags & has_radius) write_signed_varint(out, s.default_radius);
    write_varint32(out, s.num_modes);
    if (flags & has_added_modes) write_varint32(out, s.added_solver_modes);
    if (flags & has_polarization) out.put(static_cast<char>(static_cast<uint8_t>(s.polarization)));
    write_double(out, s.target_neff);
    write_varint(out, s.path_profiles.size());
    // Generated keys of unnamed profiles are written like any other name; the numbering by
    // position is used in JSON only.
    for (const auto& [name, profile] : s.path_profiles) {
        write_vxf_string(out, std::string_view(name).substr(0, 0xFFFFFFFFull));
        write_signed_varint(out, profile.width);
        write_signed_varint(out, profile.offset);
        write_varint32(out, profile.layer.layer);
        write_varint32(out, profile.layer.datatype);
    }
    if (s.electrical_spec) {
        const ElectricalSpec& electrical = *s.electrical_spec;
        write_vxf_points(out, electrical.voltage_path);
        write_vxf_points(out, electrical.current_path);
        // Tests the same pointer that set has_impedance above, so that the bit and the location
        // are either both there or both absent.
        if (electrical.impedance) write_varint(out, stream.write_object(electrical.impedance, false, errors));
    }
}

// A failure in the header, the fixed fields, a profile or one of the electrical paths gives null
// for the whole specification. The impedance is the one part that may fail while the rest is still
// returned.
std::shared_ptr<PortSpec> Record<PortSpec>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<PortSpec>();
    if (!stream.read_checked_record_header(kind, record_version, result->properties, errors)) return nullptr;
    PortSpec& s = *result;
    ByteReader& in = stream.input();

    const auto flags = static_cast<uint8_t>(in.get());
    if (!stream.check_input(errors) || !stream.read_text(s.description, errors)) return nullptr;
    s.width = read_signed_varint(in);
    s.limits[0] = read_signed_varint(in);
    s.limits[1] = read_signed_varint(in);
    if (flags & has_radius) s.default_radius = read_signed_varint(in);
    s.num_modes = static_cast<uint32_t>(read_varint(in));
    if (flags & has_added_modes) s.added_solver_modes = static_cast<uint32_t>(read_varint(in));
    if (flags & has_polarization) s.polarization = polarization_from_code(static_cast<uint8_t>(in.get()));
    s.target_neff = read_double(in);
    // One check covers all the numbers read since the description, before the profile count is
    // taken from the same input.
    if (!stream.check_input(errors)) return nullptr;

    uint64_t count = 0;
    // At 5 bytes or more per profile, a count of 3 needs at least 15 bytes of input.
    if (!stream.read_count(count, min_profile_bytes, errors)) return nullptr;
    for (uint64_t i = 0; i < count; ++i) {
        std::string name;
        if (!stream.read_text(name, errors)) return nullptr;
        PathProfile profile;
        profile.width = read_signed_varint(in);
        profile.offset = read_signed_varint(in);
        profile.layer.layer = static_cast<uint32_t>(read_varint(in));
        profile.layer.datatype = static_cast<uint32_t>(read_varint(in));
        if (!stream.check_input(errors)) return nullptr;
        s.path_profiles.emplace(std::move(name), profile);  // a repeated name keeps the first profile
    }
    // What the constructor refuses no stored form may bring back; what it orders is ordered.
    if (const char* unsound = s.unsound_fields()) {
        // unsound_fields gives null when there is nothing to refuse, otherwise the text that goes
        // into the error. from_json throws a JsonDataError with that text instead of reporting it
        // through errors.
        errors.error(vxf_messages::corrupted(unsound));
        return nullptr;
    }
    s.order_limits();

    if (flags & has_electrical) {
        auto electrical = std::make_shared<ElectricalSpec>();
        if (!read_vxf_points(stream, electrical->voltage_path, errors) ||
            !read_vxf_points(stream, electrical->current_path, errors))
            return nullptr;
        // Looked at only inside the electrical branch, just as the writer sets this bit only for
        // an existing electrical part.
        if (flags & has_impedance) {
            const uint64_t location = read_varint(in);
            if (!stream.check_input(errors)) return nullptr;
            // An impedance that cannot be loaded has been reported; the part stays without it.
            electrical->impedance = stream.read_object<Interpolator>(location, true, "Interpolator", errors);
        }
        // Attached once both paths have been read, with or without an impedance.
        s.electrical_spec = std::move(electrical);
    }
    return result;
}

nlohmann::json Record<PortSpec>::to_json(Store& store, const std::shared_ptr<PortSpec>& spec, ErrorHandler& errors) {
    const PortSpec& s = *spec;
    nlohmann::json profiles = nlohmann::json::array();
    // Without names the array position is all that from_json has to make the keys from, so the
    // order written here decides which key each profile gets. In text order the key for 10 comes
    // before the key for 9, and plain map order would exchange the two. Gaps are not kept:
    // profiles with the indices 2, 5 and 9 come back numbered 0, 1 and 2.
    if (!s.path_profiles.empty() && profiles_unnamed(s.path_profiles)) {
        // Index order (10 after 9), whatever the text order of the keys; keys that are not an
        // index follow in map order.
        std::vector<std::pair<uint64_t, const PathProfile*>> ordered;
        // These pointers, like those in ordered, refer to profiles inside s.path_profiles, which
        // must not change until both lists have been written out.
        std::vector<const PathProfile*> others;
        for (const auto& [name, profile] : s.path_profiles) {
            uint64_t index = 0;
            if (unnamed_index(name, index))
                ordered.emplace_back(index, &profile);
            else
                others.push_back(&profile);
        }
        // Two keys can have the same index, such as the digits "7" and "07"; the stable sort
        // leaves them in map order, so the output does not vary.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [index, profile] : ordered) profiles.push_back(profile_to_json(*profile));
        for (const PathProfile* profile : others) profiles.push_back(profile_to_json(*profile));
    } else {
        for (const auto& [name, profile] : s.path_profiles) {
            nlohmann::json item = profile_to_json(profile);
            item["name"] = name;
            profiles.push_back(std::move(item));
        }
    }

    // Stays null when there is no electrical part, which from_json treats the same as a missing
    // member.
    nlohmann::json electrical = nullptr;
    if (s.electrical_spec) {
        const ElectricalSpec& part = *s.electrical_spec;
        electrical = {{"current_path", point_pairs_to_json(part.current_path)},
                      {"impedance", part.impedance ? Record<Interpolator>::to_json(store, part.impedance, errors)
                                                   : nlohmann::json(nullptr)},
                      {"voltage_path", point_pairs_to_json(part.voltage_path)}};
    }
    return {{"added_solver_modes", s.added_solver_modes},
            {"default_radius", s.default_radius},
            {"description", s.description},
            {"electrical_spec", std::move(electrical)},
            {"limits", nlohmann::json::array({s.limits[0], s.limits[1]})},
            {"num_modes", s.num_modes},
            {"path_profiles", std::move(profiles)},
            {"polarization", polarization_to_json(s.polarization)},
            {"properties", s.properties ? Record<Properties>::to_json(store, s.properties, errors) : nlohmann::json(nullptr)},
            {"target_neff", double_to_json(s.target_neff)},
            {"type", uint8_t(s.store_type)},
            {"type_version", "0.0"},
            {"width", s.width}};
}

// Returns null only for a wrong type; unsound values end in an exception, so callers have to
// expect both. Properties or an impedance that cannot be loaded do not stop the specification from
// being returned.
std::shared_ptr<PortSpec> Record<PortSpec>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto result = std::make_shared<PortSpec>();
    PortSpec& s = *result;
    s.description = read_json_member(value, "description", json_to_string);
    s.width = read_json_member(value, "width", json_to_int64);
    // at() throws when an element is missing, so a list with fewer than two limits is refused,
    // while elements after the second are ignored.
    s.limits = read_json_member(value, "limits", [](const nlohmann::json& limits) {
        return std::array<int64_t, 2>{json_to_int64(limits.at(0)), json_to_int64(limits.at(1))};
    });
    s.default_radius = read_json_member(value, "default_radius", json_to_int64);
    s.num_modes = read_json_member(value, "num_modes", json_to_uint32);
    s.added_solver_modes = read_json_member(value, "added_solver_modes", json_to_uint32);
    s.polarization = polarization_from_json(json_member(value, "polarization"));
    s.target_neff = read_json_member(value, "target_neff", json_to_double);

    read_json_member(value, "path_profiles", [&](const nlohmann::json& profiles) {
        bool named = false;
        std::size_t index = 0;
        for (const nlohmann::json& item : profiles) {
            // The first item decides for the whole array. If it has no "name", each later item
            // gets a key made from its position, even if it does carry a name.
            if (index == 0) named = item.is_object() && item.contains("name");
            PathProfile profile;
            profile.width = read_json_member(item, "width", json_to_int64);
            profile.offset = read_json_member(item, "offset", json_to_int64);
            profile.layer = read_json_member(item, "layer", [](const nlohmann::json& layer) {
                return Layer{json_to_uint32(layer.at(0)), json_to_uint32(layer.at(1))};
            });
            // A repeated name keeps the first profile.
            s.path_profiles.emplace(named ? read_json_member(item, "name", json_to_string) : unnamed_profile_key(index),
                                    profile);
            ++index;
        }
        return true;
    });

    // As in vxf: what the constructor refuses is refused, what it orders is ordered.
    if (const char* unsound = s.unsound_fields()) throw JsonDataError(unsound);
    s.order_limits();

    // Looked up with find because the member may be absent; null and absent both leave the
    // specification without an electrical part.
    auto electrical = value.find("electrical_spec");
    if (electrical != value.end() && !electrical->is_null()) {
        auto part = read_json_member(value, "electrical_spec", [&](const nlohmann::json& stored) {
            auto read = std::make_shared<ElectricalSpec>();
            read->voltage_path = read_json_member(stored, "voltage_path", point_pairs_from_json);
            read->current_path = read_json_member(stored, "current_path", point_pairs_from_json);
            const nlohmann::json& impedance = json_member(stored, "impedance");
            // A null result of the interpolator reader has been reported; the part stays without it.
            if (!impedance.is_null())
                read->impedance = read_json_member(stored, "impedance", [&](const nlohmann::json& item) {
                    return Record<Interpolator>::from_json(item, store, errors);
                });
            return read;
        });
        s.electrical_spec = std::move(part);
    }

    read_json_properties(value, store, s.properties, errors);  // loaded without them on failure
    return result;
}

}  // namespace tessel
