// Stored forms of Expression: the vxf record and the JSON object, and their embeddable fields.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "core/properties.hpp"
#include "core/text_utils.hpp"
#include "persistence/json_values.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Converts an `Expression` to and from a vxf record and a JSON object. Both forms split the entry
// list at `parameter_count`: the leading entries are stored by name alone, the rest with a formula
// or a number. The field functions handle just these two lists, and the record functions add type,
// version and properties around them. Both field readers fill a temporary `Expression` and swap it
// into the target at the end, so a failed read leaves the target's entries as they were. The vxf
// field reader also compiles the target, while the JSON one leaves that to its caller.
constexpr uint8_t record_version = 0;

// Smallest stored entry: an empty name, an empty text and the 8 value bytes.
constexpr uint64_t min_entry_bytes = 1 + 1 + 8;

// Names and formulas are compiled up to their first NUL, so none may hold one.
bool report_nul(ErrorHandler& errors) {
    errors.error(vxf_messages::corrupted(embedded_nul_message));
    return false;
}

}  // namespace

// Layout: parameter count, parameter names, count of the other entries, then name, formula and
// value for each of those. With `parameter_count` 2 and 5 entries it writes 2, two names, 3 and
// three triples. Parameter values are not stored.
void Record<Expression>::write_vxf_fields(std::ostream& out, const Expression& expression) {
    const std::vector<ExpressionEntry>& entries = expression.entries;
    // The clamp keeps the loops inside the list and the unsigned subtraction below from wrapping:
    // a `parameter_count` of 7 with 3 entries stores three parameters and a count of 0.
    const std::size_t parameters = std::min<std::size_t>(expression.parameter_count, entries.size());
    write_varint(out, parameters);
    for (std::size_t i = 0; i < parameters; ++i) write_vxf_string(out, entries[i].name);
    write_varint(out, entries.size() - parameters);
    for (std::size_t i = parameters; i < entries.size(); ++i) {
        write_vxf_string(out, entries[i].name);
        write_vxf_string(out, entries[i].expression);
        write_double(out, entries[i].value);
    }
}

// True means that the fields were read, not that the formulas compile: compile errors reach the
// caller through `errors` alone.
bool Record<Expression>::read_vxf_fields(VxfStream& stream, Expression& target, ErrorHandler& errors) {
    ByteReader& in = stream.input();
    uint64_t parameters = 0;
    // Each name takes at least its length byte.
    if (!stream.read_count(parameters, 1, errors)) return false;
    // Lists grow as their items arrive, so memory follows the data actually read.
    std::vector<std::string> names;
    for (uint64_t i = 0; i < parameters; ++i) {
        if (!stream.read_text(names.emplace_back(), errors)) return false;
        if (holds_nul(names.back())) return report_nul(errors);
    }

    // The parameters must go in first, since an entry's position decides whether it is a
    // parameter; the entries pushed below land behind them.
    Expression read(names);
    uint64_t count = 0;
    if (!stream.read_count(count, min_entry_bytes, errors)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        ExpressionEntry entry;
        if (!stream.read_text(entry.name, errors) || !stream.read_text(entry.expression, errors)) return false;
        if (holds_nul(entry.name) || holds_nul(entry.expression)) return report_nul(errors);
        entry.value = read_double(in);
        // Checked before the entry is appended, so a value cut off by the end of the input never
        // joins the list.
        if (!stream.check_input(errors)) return false;
        read.entries.push_back(std::move(entry));
    }

    // Whole lists are exchanged, so no value address moves; the old entries go with `read`.
    std::swap(target.entries, read.entries);
    std::swap(target.parameter_count, read.parameter_count);
    // The flag described the entries just swapped out, so it is cleared before the new ones are
    // compiled.
    target.compiled = false;
    target.compile(errors);
    return true;
}

void Record<Expression>::write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Expression>& expression,
                           ErrorHandler& errors) {
    stream.write_record_header(out, expression, record_version, errors);
    write_vxf_fields(out, *expression);
}

// Properties are read with the header, straight into the new object; if the header or the fields
// fail, the partly filled object is dropped and null returned.
std::shared_ptr<Expression> read_expression_object(VxfStream& stream, ErrorHandler& errors) {
    auto expression = std::make_shared<Expression>();
    if (!stream.read_checked_record_header(uint8_t(StoreType::Expression), record_version, expression->properties,
                                           errors))
        return nullptr;
    if (!Record<Expression>::read_vxf_fields(stream, *expression, errors)) return nullptr;
    return expression;
}

std::shared_ptr<Expression> Record<Expression>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    return read_expression_object(stream, errors);
}

// An empty formula marks a plain number. An entry with value 1.5 and no formula gets the variant
// "float64"; one with the formula "2*w" gets "str", and its numeric value is left out, unlike in
// the vxf record, which holds both.
void entry_to_json(nlohmann::json& out, const ExpressionEntry& entry) {
    if (entry.expression.empty())
        out = {{"name", entry.name}, {"value", double_to_json(entry.value)}, {"variant", "float64"}};
    else
        out = {{"name", entry.name}, {"value", entry.expression}, {"variant", "str"}};
}

// Replaces the whole of `out`, so a caller that adds members of its own must do so afterwards, as
// `to_json` does.
void Record<Expression>::fields_to_json(nlohmann::json& out, const Expression& expression) {
    const std::vector<ExpressionEntry>& entries = expression.entries;
    const std::size_t parameters = std::min<std::size_t>(expression.parameter_count, entries.size());
    nlohmann::json names = nlohmann::json::array();
    for (std::size_t i = 0; i < parameters; ++i) names.push_back(entries[i].name);
    nlohmann::json formulas = nlohmann::json::array();
    for (std::size_t i = parameters; i < entries.size(); ++i) {
        nlohmann::json item;
        entry_to_json(item, entries[i]);
        formulas.push_back(std::move(item));
    }
    out = {{"expressions", std::move(formulas)}, {"parameters", std::move(names)}};
}

// Has no error return: a list that is not an array or an unknown variant raises an exception. The
// target is left uncompiled, so the caller has to compile it before use.
void Record<Expression>::fields_from_json(const nlohmann::json& value, Expression& target) {
    Expression read(read_json_member(value, "parameters", [](const nlohmann::json& names) {
        std::vector<std::string> texts;
        for (const nlohmann::json& name : names.get_ref<const nlohmann::json::array_t&>())
            texts.push_back(json_to_text(name));
        return texts;
    }));
    read_json_member(value, "expressions", [&](const nlohmann::json& items) {
        for (const nlohmann::json& item : items) {
            std::string name = read_json_member(item, "name", json_to_text);
            // The variant selects how "value" is read and which `add_expression` overload receives
            // it, text for a formula or a double for a number.
            const std::string variant = read_json_member(item, "variant", json_to_string);
            if (variant == "str")
                read.add_expression(std::move(name), read_json_member(item, "value", json_to_text));
            else if (variant == "float64")
                read.add_expression(std::move(name), read_json_member(item, "value", json_to_double));
            else
                throw std::runtime_error("Invalid expression variant: " + variant);
        }
        return true;
    });
    // First change to the target; an exception raised above leaves it untouched.
    std::swap(target.entries, read.entries);
    std::swap(target.parameter_count, read.parameter_count);
    target.compiled = false;
}

nlohmann::json Record<Expression>::to_json(Store& store, const std::shared_ptr<Expression>& expression, ErrorHandler& errors) {
    nlohmann::json out;
    fields_to_json(out, *expression);
    out["properties"] = expression->properties ? Record<Properties>::to_json(store, expression->properties, errors) : nullptr;
    out["type"] = uint8_t(expression->store_type);
    out["type_version"] = "0.0";
    return out;
}

// Unreadable properties make the load fail. Formulas that do not compile are reported in `errors`,
// but the object is still returned.
std::shared_ptr<Expression> Record<Expression>::from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) {
    if (!check_json_type(value, uint8_t(StoreType::Expression), errors)) return nullptr;
    auto expression = std::make_shared<Expression>();
    fields_from_json(value, *expression);
    if (!read_json_properties(value, store, expression->properties, errors)) return nullptr;
    expression->compile(errors);
    return expression;
}

}  // namespace tessel
