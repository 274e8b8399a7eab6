// Stored forms of MaskSpec: the vxf record with its recursive body, and the JSON object with its
// nested field objects.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/properties.hpp"
#include "layout/mask_spec.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Stores a tree of mask specifications in two forms and loads it again. In vxf, write_vxf tests
// the nesting depth once and write_vxf_body then emits the tree recursively; read_body takes the
// bytes in the same order, so the two must change together. In JSON, fields_to_json recurses over
// the operands, while fields_from_json_at and operands_from_json_at call each other, one level
// deeper per operand list. Both readers refuse trees deeper than mask_nesting_limit. Damaged vxf
// data is reported through the ErrorHandler, whereas unusable JSON fields raise exceptions.
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::MaskSpec);
// A text's position is the code that fields_from_json_at casts to BooleanOperation, so "-" at
// index 2 is read as code 2. The order must follow the enum, and the texts must match what
// boolean_operation_letter gives, or a written operation would be read back as a union.
constexpr const char* operation_texts[] = {"+", "*", "-", "^"};

// Bits of the first byte of a body. They combine: 3 announces a dilation followed by the two
// translation coordinates. Files hold these values, so they cannot be renumbered.
enum Flag : uint8_t { has_dilation = 1, has_translation = 2 };

// The smallest body: flags, mask type and two one-byte layer numbers.
constexpr uint64_t min_body_bytes = 4;

std::string too_deep_to_store() {
    return "Mask specifications nested more than " + std::to_string(mask_nesting_limit) +
           " levels deep cannot be stored.";
}

std::string too_deep_to_read() {
    return "Mask specifications nested more than " + std::to_string(mask_nesting_limit) +
           " levels deep cannot be read.";
}

// Reads one body `depth` levels down (the top level is 1); false after a reported error.
bool read_body(VxfStream& stream, MaskSpec& spec, int depth, ErrorHandler& errors) {
    // Tested before any byte is consumed, so the data cannot drive the recursion, and with it the
    // call stack, past the limit.
    if (depth > mask_nesting_limit) {
        errors.error(vxf_messages::nesting_too_deep);
        return false;
    }
    ByteReader& in = stream.input();
    const auto flags = static_cast<uint8_t>(in.get());
    const auto mask_type = static_cast<uint8_t>(in.get());
    // A clear bit leaves the field as the fresh spec was constructed; the writer omits only zero
    // values.
    if (flags & has_dilation) spec.dilation = read_signed_varint(in);
    if (flags & has_translation) {
        spec.translation[0] = read_signed_varint(in);
        spec.translation[1] = read_signed_varint(in);
    }
    // One test covers all the reads above. It comes before the mask type is examined, so that a
    // body cut short is reported as such and not as an unexpected type.
    if (!stream.check_input(errors)) return false;
    if (mask_type == mask_type_layer) {
        spec.mask_type = mask_type_layer;
        spec.layer.layer = static_cast<uint32_t>(read_varint(in));
        spec.layer.datatype = static_cast<uint32_t>(read_varint(in));
        return stream.check_input(errors);
    }
    if (mask_type != mask_type_boolean) {
        errors.error("Unexpected MaskSpec type: invalid or corrupted file.");
        return false;
    }
    const auto operation = static_cast<uint8_t>(in.get());
    if (!stream.check_input(errors)) return false;
    // The codes 0 to 3 are the ones the writer emits; the byte is checked before the cast so that
    // no other value reaches the enum.
    if (operation > 3) {
        errors.error("Unexpected MaskSpec operation: invalid or corrupted file.");
        return false;
    }
    spec.operation = BooleanOperation(operation);
    for (auto* list : {&spec.operand1, &spec.operand2}) {
        uint64_t count = 0;
        // Every body takes at least min_body_bytes, so with 20 bytes left a count above 5 cannot
        // be genuine and is refused before the loop starts.
        if (!stream.read_count(count, min_body_bytes, errors)) return false;
        // Grown as bodies arrive rather than reserved, so a count is only as costly as the data.
        for (uint64_t i = 0; i < count; ++i) {
            list->emplace_back();
            // The reference from back() stays valid during the call, because the recursion grows
            // only the new element's own lists and not this one.
            if (!read_body(stream, list->back(), depth + 1, errors)) return false;
        }
    }
    // Each operand was simplified at the end of its own read_body call, so the tree is simplified
    // from the leaves upward.
    spec.simplify();
    return true;
}

void fields_from_json_at(const nlohmann::json& value, MaskSpec& spec, int depth);

// `depth` is the level of the items themselves, not of the node that owns the list. A value that
// is not an array makes get_ref throw.
void operands_from_json_at(const nlohmann::json& value, std::vector<MaskSpec>& operands, int depth) {
    for (const nlohmann::json& item : value.get_ref<const nlohmann::json::array_t&>()) {
        operands.emplace_back();
        fields_from_json_at(item, operands.back(), depth);
    }
}

void fields_from_json_at(const nlohmann::json& value, MaskSpec& spec, int depth) {
    if (depth > mask_nesting_limit) throw std::runtime_error(too_deep_to_read());
    const nlohmann::json& mask_type = value.at("mask_type");
    // Anything but the string "layer", even a number or null, is taken as a boolean node; only a
    // missing member throws.
    spec.mask_type = mask_type.is_string() && mask_type.get_ref<const std::string&>() == "layer" ? mask_type_layer
                                                                                                  : mask_type_boolean;
    const nlohmann::json& layer = value.at("layer");
    spec.layer.layer = json_to_uint32(layer.at(0));
    spec.layer.datatype = json_to_uint32(layer.at(1));
    const nlohmann::json& operation = value.at("operation");
    // The fallback for an operation that is not a string or matches none of the four texts.
    spec.operation = boolean_union;
    for (int32_t code = 0; code < 4; ++code)
        if (operation.is_string() && operation.get_ref<const std::string&>() == operation_texts[code])
            spec.operation = BooleanOperation(code);
    // Read for layer nodes too, so a malformed or too deeply nested operand raises an exception
    // even where the list is dropped below.
    operands_from_json_at(value.at("operands0"), spec.operand1, depth + 1);
    operands_from_json_at(value.at("operands1"), spec.operand2, depth + 1);
    spec.dilation = json_to_int64(value.at("dilation"));
    spec.translation = json_to_point(value.at("translation"));
    // What the constructors would make of these fields, as the vxf reader does: a layer node has no
    // operands or operation, and an operation node is simplified (a dilated full-bounds node, which
    // the constructor makes undilated, would otherwise differ from its own vxf copy).
    if (spec.is_layer()) {
        spec.operation = boolean_union;
        // Swapping with an empty temporary also releases the storage, which clear() would keep.
        std::vector<MaskSpec>().swap(spec.operand1);
        std::vector<MaskSpec>().swap(spec.operand2);
    } else {
        spec.simplify();
    }
}

}  // namespace

// The depth is measured here for the whole tree because write_vxf_body recurses without a test of
// its own.
void Record<MaskSpec>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<MaskSpec>& spec,
                                 ErrorHandler& errors) {
    stream.write_record_header(out, spec, record_version, errors);
    if (spec->nesting_depth() > mask_nesting_limit) {
        // The record stays complete, and the error keeps the stream from being committed.
        errors.error(too_deep_to_store());
        write_vxf_body(out, MaskSpec());
        return;
    }
    write_vxf_body(out, *spec);
}

// Writes a body without a record header. A layer node with small numbers and no dilation or
// translation, say layer 3 and datatype 0, takes four bytes: flags 0, the mask type, 3 and 0.
void Record<MaskSpec>::write_vxf_body(std::ostream& out, const MaskSpec& spec) {
    uint8_t flags = 0;
    if (spec.dilation != 0) flags |= has_dilation;
    // One nonzero coordinate is enough to store both: a translation of (0, 7) writes the 0 as
    // well, since the reader takes two values whenever the bit is set.
    if (spec.translation[0] != 0 || spec.translation[1] != 0) flags |= has_translation;
    out.put(static_cast<char>(flags));
    out.put(static_cast<char>(spec.is_layer() ? mask_type_layer : mask_type_boolean));
    if (flags & has_dilation) write_signed_varint(out, spec.dilation);
    if (flags & has_translation) {
        write_signed_varint(out, spec.translation[0]);
        write_signed_varint(out, spec.translation[1]);
    }
    if (spec.is_layer()) {
        write_varint32(out, spec.layer.layer);
        write_varint32(out, spec.layer.datatype);
        return;
    }
    // A code outside 0 to 3 is stored as a union, because read_body would refuse the whole body
    // over it.
    out.put(static_cast<char>(spec.operation >= 0 && spec.operation <= 3 ? spec.operation : boolean_union));
    for (const auto* list : {&spec.operand1, &spec.operand2}) {
        write_varint(out, list->size());
        for (const MaskSpec& operand : *list) write_vxf_body(out, operand);
    }
}

// Reads a body without a header. On failure the partly filled spec is dropped for a default one,
// so the caller has to consult the reported errors to tell a failure from a stored default.
MaskSpec Record<MaskSpec>::read_vxf_body(VxfStream& stream, ErrorHandler& errors) {
    MaskSpec spec;
    if (!read_body(stream, spec, 1, errors)) return MaskSpec();
    return spec;
}

std::shared_ptr<MaskSpec> Record<MaskSpec>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<MaskSpec>();
    if (!stream.read_checked_record_header(kind, record_version, result->properties, errors)) return nullptr;
    // The body is read into a separate object and moved over field by field, which leaves the
    // properties taken from the header in place. A field added to the body must be added to this
    // list too.
    MaskSpec body;
    if (!read_body(stream, body, 1, errors)) return nullptr;
    result->mask_type = body.mask_type;
    result->operation = body.operation;
    result->operand1 = std::move(body.operand1);
    result->operand2 = std::move(body.operand2);
    result->layer = body.layer;
    result->dilation = body.dilation;
    result->translation = body.translation;
    return result;
}

// Recurses without a depth test; to_json makes that test first. Layer nodes get all members as
// well, because the reader requires each one.
nlohmann::json Record<MaskSpec>::fields_to_json(const MaskSpec& spec) {
    auto list_to_json = [](const std::vector<MaskSpec>& list) {
        nlohmann::json items = nlohmann::json::array();
        for (const MaskSpec& operand : list) items.push_back(fields_to_json(operand));
        return items;
    };
    return {{"dilation", spec.dilation},
            {"layer", nlohmann::json::array({spec.layer.layer, spec.layer.datatype})},
            {"mask_type", spec.is_layer() ? "layer" : "boolean"},
            {"operands0", list_to_json(spec.operand1)},
            {"operands1", list_to_json(spec.operand2)},
            {"operation", std::string(1, boolean_operation_letter(spec.operation))},
            {"translation", point_to_json(spec.translation)}};
}

nlohmann::json Record<MaskSpec>::to_json(Store& store, const std::shared_ptr<MaskSpec>& spec, ErrorHandler& errors) {
    if (spec->nesting_depth() > mask_nesting_limit) {
        errors.error(too_deep_to_store());
        // Becomes a JSON null in place of the object.
        return nullptr;
    }
    nlohmann::json value = fields_to_json(*spec);
    value["properties"] =
        spec->properties ? Record<Properties>::to_json(store, spec->properties, errors) : nlohmann::json(nullptr);
    value["type"] = uint8_t(spec->store_type);
    value["type_version"] = "0.0";
    return value;
}

void Record<MaskSpec>::fields_from_json(const nlohmann::json& value, MaskSpec& spec) {
    fields_from_json_at(value, spec, 1);
}

// Starts at level 2, since the lists belong to a node that itself counts as level 1.
void Record<MaskSpec>::operands_from_json(const nlohmann::json& value, std::vector<MaskSpec>& operands) {
    operands_from_json_at(value, operands, 2);
}

std::shared_ptr<MaskSpec> Record<MaskSpec>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto result = std::make_shared<MaskSpec>();
    // Exceptions from malformed fields are not caught here and reach the caller.
    fields_from_json(value, *result);
    if (!read_json_properties(value, store, result->properties, errors)) return nullptr;
    return result;
}

}  // namespace tessel
