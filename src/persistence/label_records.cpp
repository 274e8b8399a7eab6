// Stored forms of Label: the vxf record (kind 19) and the JSON object.
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "layout/label.hpp"
#include "core/properties.hpp"
#include "core/text_utils.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// The writer stores this version and the reader passes it to the header check, so a change of
// layout concerns both.
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::Label);
constexpr std::size_t max_text_length = 0xFFFFFFFFu;

// Bits 4 to 7 are written as 0 and ignored on reading.
enum Flag : uint8_t { has_origin = 1, has_rotation = 2, has_scaling = 4, is_reflected = 8 };

}  // namespace

// Fields follow the header in a fixed order: flags, text, origin, rotation, scaling, anchor.
// Nothing but the flags tells which of the middle three are there, so `read_vxf` must take them in
// the same order. A label at the origin with rotation 90 and scaling 1, not reflected, has flags 2
// and a single double.
void Record<Label>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Label>& label, ErrorHandler& errors) {
    const Label& l = *label;
    stream.write_record_header(out, label, record_version, errors);
    // NaN rotations and scalings compare unequal to 0 and 1 and are written.
    uint8_t flags = 0;
    // `read_vxf` leaves a field without its flag as a new `Label` has it, so the values skipped
    // here must equal the defaults of `Label`.
    if (l.origin != Vector2i{}) flags |= has_origin;
    if (l.rotation != 0.0) flags |= has_rotation;
    if (l.scaling != 1.0) flags |= has_scaling;
    // The reflection has no bytes of its own; the bit is the value.
    if (l.x_reflection) flags |= is_reflected;
    out.put(static_cast<char>(flags));
    // `substr` takes at most this many bytes, so shorter texts are written whole.
    write_vxf_string(out, std::string_view(l.text).substr(0, max_text_length));
    if (flags & has_origin) {
        write_signed_varint(out, l.origin[0]);
        write_signed_varint(out, l.origin[1]);
    }
    if (flags & has_rotation) write_double(out, l.rotation);
    if (flags & has_scaling) write_double(out, l.scaling);
    out.put(static_cast<char>(static_cast<uint8_t>(l.anchor)));
}

// The properties arrive with the header, before the label exists, and are held aside until the
// rest of the record has been read.
std::shared_ptr<Label> Record<Label>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    std::shared_ptr<Properties> properties;
    if (!stream.read_checked_record_header(kind, record_version, properties, errors)) return nullptr;
    ByteReader& in = stream.input();
    auto label = std::make_shared<Label>();
    const auto flags = static_cast<uint8_t>(in.get());
    label->x_reflection = (flags & is_reflected) != 0;
    if (!stream.read_text(label->text, errors)) return nullptr;
    // The same rule as `json_to_text` applies to the JSON form, so both forms refuse such a text.
    if (holds_nul(label->text)) {
        errors.error(vxf_messages::corrupted(embedded_nul_message));
        return nullptr;
    }
    if (flags & has_origin) {
        label->origin[0] = read_signed_varint(in);
        label->origin[1] = read_signed_varint(in);
    }
    if (flags & has_rotation) label->rotation = read_double(in);
    if (flags & has_scaling) label->scaling = read_double(in);
    label->anchor = LabelAnchor(static_cast<uint8_t>(in.get()));
    // A byte that is no anchor is NW, as the JSON form reads (and writes) any unknown anchor.
    if (label_anchor_name(label->anchor).empty()) label->anchor = LabelAnchor::NW;
    // The reads since the text are not checked one by one; this check covers them together before
    // the label is handed out.
    if (!stream.check_input(errors)) return nullptr;
    label->properties = std::move(properties);
    return label;
}

// Unlike the vxf record, this writes default values too, because `from_json` raises when one of
// the members it reads by name is missing.
nlohmann::json Record<Label>::to_json(Store& store, const std::shared_ptr<Label>& label, ErrorHandler& errors) {
    const Label& l = *label;
    const std::string_view anchor_name = label_anchor_name(l.anchor);
    return {{"anchor", anchor_name.empty() ? "NW" : std::string(anchor_name)},
            {"origin", point_to_json(l.origin)},
            {"properties", l.properties ? Record<Properties>::to_json(store, l.properties, errors) : nlohmann::json(nullptr)},
            {"rotation", double_to_json(l.rotation)},
            {"scaling", double_to_json(l.scaling)},
            {"text", l.text},
            {"type", kind},
            {"type_version", "0.0"},
            {"x_reflection", l.x_reflection ? 1 : 0}};
}

// Failures leave in two ways: a wrong type or unreadable properties return null, while a missing
// or unreadable member raises JsonDataError naming it.
std::shared_ptr<Label> Record<Label>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto label = std::make_shared<Label>();
    label->text = read_json_member(value, "text", json_to_text);
    label->origin = read_json_member(value, "origin", json_to_point);
    label->rotation = read_json_member(value, "rotation", json_to_double);
    label->scaling = read_json_member(value, "scaling", json_to_double);
    // The anchor must be present, but its value may be anything, so only the lookup can raise.
    const nlohmann::json& anchor = json_member(value, "anchor");
    // The type test runs first because `get_ref` raises for a value that is not a text.
    if (!anchor.is_string() || !label_anchor_from_name(anchor.get_ref<const std::string&>(), label->anchor))
        label->anchor = LabelAnchor::NW;
    label->x_reflection = read_json_member(value, "x_reflection", bool_from_json);
    if (!read_json_properties(value, store, label->properties, errors)) return nullptr;
    return label;
}

}  // namespace tessel
