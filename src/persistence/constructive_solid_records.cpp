// Stored forms of ConstructiveSolid: the vxf record (kind 18) and the JSON object, with the bound on
// how deeply the readers let solids nest.
#include <string>

#include <nlohmann/json.hpp>

#include "core/medium.hpp"
#include "core/nesting_level.hpp"
#include "core/properties.hpp"
#include "persistence/vxf_primitives.hpp"
#include "layout/constructive_solid.hpp"
#include "persistence/json_values.hpp"
#include "persistence/store.hpp"
#include "persistence/structure3d_records.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

constexpr uint8_t record_version = 0;
constexpr auto record_kind = uint8_t(StoreType::ConstructiveSolid);
constexpr const char* operation_texts[] = {"+", "*", "-", "^"};

// Nested solids are written and read by recursion (a member's record inside its owner's), so the
// depth is bounded on the calling thread: damaged or hostile data cannot exhaust the stack, and
// what the writers accept the readers accept too.
struct SolidRecordLevels;
using RecordNesting = NestingLevel<SolidRecordLevels, constructive_nesting_limit>;

std::string too_deep_message() {
    return "Constructive solids nested more than " + std::to_string(constructive_nesting_limit) +
           " levels deep cannot be stored.";
}

// One operand set of a vxf record: a count, then one location per member. False after a reported
// error.
bool read_operand_set(VxfStream& stream, OperandSet& operands, ErrorHandler& errors) {
    uint64_t count = 0;
    if (!stream.read_count(count, 1, errors)) return false;
    operands.reserve(count);
    for (uint64_t n = 0; n < count; ++n) {
        const uint64_t location = read_varint(stream.input());
        if (!stream.check_input(errors)) return false;
        auto member = stream.read_object<Structure3D>(location, true, "Structure3D", errors);
        if (!member) return false;
        operands.insert(std::move(member));
    }
    return true;
}

void write_operand_set(VxfStream& stream, std::ostream& out, const OperandSet& operands, ErrorHandler& errors) {
    write_varint(out, operands.size());
    for (const auto& member : operands) write_varint(out, stream.write_object(member, false, errors));
}

nlohmann::json operand_set_to_json(Store& store, const OperandSet& operands, ErrorHandler& errors) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& member : operands) array.push_back(Record<Structure3D>::to_json(store, member, errors));
    return array;
}

// An array of solids, or null for none; other values raise the library's type error.
bool operand_set_from_json(const nlohmann::json& value, Store& store, OperandSet& operands, ErrorHandler& errors) {
    if (value.is_null()) return true;
    const auto& items = value.get_ref<const nlohmann::json::array_t&>();
    operands.reserve(items.size());
    for (const nlohmann::json& item : items) {
        auto member = Record<Structure3D>::from_json(item, store, errors);
        if (!member) return false;
        operands.insert(std::move(member));
    }
    return true;
}

// The four texts; any other value is a union.
BooleanOperation operation_from_json(const nlohmann::json& value) {
    for (int32_t code = 0; code < 4; ++code)
        if (value == operation_texts[code]) return BooleanOperation(code);
    return boolean_union;
}

}  // namespace

void Record<ConstructiveSolid>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<ConstructiveSolid>& solid,
                                  ErrorHandler& errors) {
    const ConstructiveSolid& s = *solid;
    const RecordNesting level;
    stream.write_record_header(out, solid, record_version, errors);
    write_varint(out, write_solid_medium(stream, s, errors));
    if (level.too_deep()) {
        // What no reader would load is not written: the record stays complete, the file unsaved.
        errors.error(too_deep_message());
        write_operand_set(stream, out, {}, errors);
        write_operand_set(stream, out, {}, errors);
    } else {
        write_operand_set(stream, out, s.operand1_, errors);
        write_operand_set(stream, out, s.operand2_, errors);
    }
    out.put(static_cast<char>(s.operation_));
}

std::shared_ptr<ConstructiveSolid> Record<ConstructiveSolid>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    const RecordNesting level;
    if (level.too_deep()) {
        errors.error(too_deep_message());
        return nullptr;
    }
    std::shared_ptr<Properties> properties;
    if (!stream.read_checked_record_header(record_kind, record_version, properties, errors)) return nullptr;
    auto medium = read_solid_medium(stream, errors);
    if (!medium) return nullptr;
    OperandSet first;
    OperandSet second;
    if (!read_operand_set(stream, first, errors) || !read_operand_set(stream, second, errors)) return nullptr;
    const int operation = stream.input().get();
    if (!stream.check_input(errors)) return nullptr;
    if (operation > 3) {
        errors.error(std::string(vxf_messages::corrupted_suffix) + " Boolean operation code " +
                     std::to_string(operation) + " is out of range.");
        return nullptr;
    }
    // A member cannot hold this solid: the stream refuses a record that refers back to itself
    // while it is being read.
    auto result = std::make_shared<ConstructiveSolid>(std::move(first), std::move(second), BooleanOperation(operation),
                                                      std::move(medium));
    result->properties = std::move(properties);
    return result;
}

nlohmann::json Record<ConstructiveSolid>::to_json(Store& store, const std::shared_ptr<ConstructiveSolid>& solid,
                                          ErrorHandler& errors) {
    const ConstructiveSolid& s = *solid;
    const RecordNesting level;
    nlohmann::json operands = nlohmann::json::array({nlohmann::json::array(), nlohmann::json::array()});
    if (level.too_deep()) {
        errors.error(too_deep_message());
    } else {
        operands[0] = operand_set_to_json(store, s.operand1_, errors);
        operands[1] = operand_set_to_json(store, s.operand2_, errors);
    }
    return {{"medium", solid_medium_to_json(store, s, errors)},
            {"operands", std::move(operands)},
            {"operation", operation_texts[s.operation_]},
            {"properties", s.properties ? Record<Properties>::to_json(store, s.properties, errors) : nlohmann::json(nullptr)},
            {"type", record_kind},
            {"type_version", "0.0"}};
}

std::shared_ptr<ConstructiveSolid> Record<ConstructiveSolid>::from_json(const nlohmann::json& value, Store& store,
                                                                ErrorHandler& errors) {
    const RecordNesting level;
    if (level.too_deep()) {
        errors.error(too_deep_message());
        return nullptr;
    }
    if (!check_json_type(value, record_kind, errors)) return nullptr;
    OperandSet first;
    OperandSet second;
    const bool operands_read = read_json_member(value, "operands", [&](const nlohmann::json& operands) {
        return operand_set_from_json(operands.at(0), store, first, errors) &&
               operand_set_from_json(operands.at(1), store, second, errors);
    });
    if (!operands_read) return nullptr;
    auto medium = read_json_member(value, "medium", [&](const nlohmann::json& item) {
        return Record<Medium>::from_json(item, store, errors);
    });
    if (!medium) return nullptr;
    const BooleanOperation operation = operation_from_json(json_member(value, "operation"));
    auto result =
        std::make_shared<ConstructiveSolid>(std::move(first), std::move(second), operation, std::move(medium));
    read_json_properties(value, store, result->properties, errors);  // loaded without them on failure
    return result;
}

}  // namespace tessel
