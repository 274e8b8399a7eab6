// Stored forms of PathLengthMatching: the vxf record (kind 36) and the JSON object.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/interpolator.hpp"
#include "core/properties.hpp"
#include "layout/path_length_matching.hpp"
#include "persistence/json_values.hpp"
#include "persistence/records.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

namespace {

// Writes and reads path-length matching settings as a vxf record and as a JSON object, and refuses
// stored data that could not have come from the type's own setters and constructor. The vxf body
// has no field names, so its writer and reader must go through the same fields in the same order.
// The vxf reader takes in the whole body and then has unsound_field judge it, while the JSON
// reader checks each member as it arrives and throws JsonDataError. The index and properties are
// objects of their own, handed to their own record code.
constexpr uint8_t record_version = 0;
constexpr auto kind = uint8_t(StoreType::PathLengthMatching);

// The layout read_doubles expects: a varint count, then the values without separators. An empty
// list is just the count 0.
void write_doubles(std::ostream& out, const std::vector<double>& values) {
    write_varint(out, values.size());
    for (double value : values) write_double(out, value);
}

// A count bounded by the bytes left (8 per double), then the doubles.
bool read_doubles(VxfStream& stream, std::vector<double>& values, ErrorHandler& errors) {
    uint64_t count = 0;
    // Must come before the resize, which allocates whatever the count says. With 40 bytes left, a
    // count above 5 is refused here.
    if (!stream.read_count(count, 8, errors)) return false;
    values.resize(count);
    // The single reads are not checked. Input that ends early is caught by the one check_input
    // after the loop, so the values must not be used before it.
    for (double& value : values) value = read_double(stream.input());
    return stream.check_input(errors);
}

nlohmann::json doubles_to_json(const std::vector<double>& values) {
    // Made an array explicitly so that an empty list is stored as [] and not as null, which
    // doubles_from_json would refuse.
    nlohmann::json out = nlohmann::json::array();
    for (double value : values) out.push_back(double_to_json(value));
    return out;
}

// Values each of which `usable` takes; `refused` describes one that it does not.
std::vector<double> doubles_from_json(const nlohmann::json& items, bool (*usable)(double), const char* refused) {
    // Needed because the JSON library also iterates over an object's values and over a single
    // scalar, so the loop below would accept those as lists.
    if (!items.is_array()) throw JsonDataError("not an array");
    std::vector<double> out;
    out.reserve(items.size());
    for (const nlohmann::json& item : items) {
        out.push_back(json_to_double(item));
        if (!usable(out.back())) throw JsonDataError(refused);
    }
    return out;
}

// One of the enumeration's texts; no constructor makes anything else, so anything else is damage.
template <typename Enum>
Enum enum_from_json(bool (*parse)(std::string_view, Enum&), const nlohmann::json& value) {
    Enum result{};
    // The string test comes first because get_ref throws the library's own type error for any
    // other JSON type.
    if (!value.is_string() || !parse(value.get_ref<const std::string&>(), result))
        throw JsonDataError("not one of the texts of its table");
    return result;
}

// A code outside the table is written as the table's first value, in both forms, so that what is
// written can be read back.
template <typename Enum>
Enum enum_in_table(std::string_view (*name_of)(Enum), Enum value) {
    // An empty name is the sign of a code outside the table. Enum{} is the value 0, so a code
    // without a name is stored as 0 and a named one unchanged.
    return name_of(value).empty() ? Enum{} : value;
}

// Goes through enum_in_table first, so an unnamed code is stored as the first value's text and not
// as an empty string. The vxf writer makes the same replacement, so both forms agree.
template <typename Enum>
std::string enum_to_json(std::string_view (*name_of)(Enum), Enum value) {
    return std::string(name_of(enum_in_table(name_of, value)));
}

// True for an empty list. Whether a list may be empty is left to the count checks in
// unsound_field.
bool all_usable(const std::vector<double>& values, bool (*usable)(double)) {
    return std::all_of(values.begin(), values.end(), usable);
}

// What no constructor makes: the setters refuse a negative or non-finite frequency, tolerance or
// min_gap, target or offset, a negative or repeated net index and every unknown text, and the
// constructor counts of targets and offsets that do not fit the nets. The first such field,
// described; null for a sound record.
const char* unsound_field(const PathLengthMatching& m) {
    // Written as a negated "finite and at least 0" so that NaN, for which every comparison is
    // false, counts as unsound. Infinity is caught by isfinite; 0 is accepted.
    auto unsound = [](double value) { return !(std::isfinite(value) && value >= 0); };
    if (!net_index_fault(m.nets).empty()) return "a path-length matching net index that is negative or repeated";
    if (!all_usable(m.target, &usable_match_target))
        return "a path-length matching target that is negative or not finite";
    if (!all_usable(m.offsets, &usable_match_offset)) return "a path-length matching offset that is not finite";
    if (!m.target_count_fits()) return "a path-length matching target count that does not fit the nets";
    if (!m.offsets_count_fits()) return "a path-length matching offset count that does not fit the nets";
    // The vxf reader casts whatever byte it finds to the enumeration, so this and the bends test
    // below are where a code without a name is stopped.
    if (match_objective_name(m.objective).empty()) return "a path-length matching objective outside its table";
    if (unsound(m.frequency)) return "a path-length matching frequency that is negative or not finite";
    if (unsound(m.tolerance)) return "a path-length matching tolerance that is negative or not finite";
    if (bend_contract_name(m.bends).empty()) return "a path-length matching bend contract outside its table";
    if (unsound(m.min_gap)) return "a path-length matching min_gap that is negative or not finite";
    return nullptr;
}

// A number that is finite and not negative, as the setters keep them.
double sound_double_from_json(const nlohmann::json& value) {
    const double number = json_to_double(value);
    if (!(std::isfinite(number) && number >= 0)) throw JsonDataError("not a finite, non-negative number");
    return number;
}

}  // namespace

// The order of the writes is the format: read_vxf takes the fields back in exactly this sequence.
// Properties are not in the body; the reader gets them from the record header.
void Record<PathLengthMatching>::write_vxf(VxfStream& stream, std::ostream& out,
                                           const std::shared_ptr<PathLengthMatching>& matching, ErrorHandler& errors) {
    const PathLengthMatching& m = *matching;
    stream.write_record_header(out, matching, record_version, errors);
    write_varint(out, m.nets.size());
    for (int64_t net : m.nets) write_signed_varint(out, net);
    write_doubles(out, m.target);
    write_doubles(out, m.offsets);
    out.put(static_cast<char>(enum_in_table(&match_objective_name, m.objective)));
    // Tells the reader whether a location follows. Without an index no location is written and the
    // frequency comes next.
    out.put(m.index ? 1 : 0);
    // The interpolator's record is written before this one's body goes on; its location refers to it.
    if (m.index) write_varint(out, stream.write_object(m.index, false, errors));
    write_double(out, m.frequency);
    write_double(out, m.tolerance);
    out.put(static_cast<char>(enum_in_table(&bend_contract_name, m.bends)));
    write_double(out, m.min_gap);
    out.put(m.strict ? 1 : 0);
}

// The object is filled in place but returned only after the last check, so a failure at any step
// drops the partly read object and gives null.
std::shared_ptr<PathLengthMatching> Record<PathLengthMatching>::read_vxf(VxfStream& stream, ErrorHandler& errors) {
    auto result = std::make_shared<PathLengthMatching>();
    PathLengthMatching& m = *result;
    if (!stream.read_checked_record_header(kind, record_version, m.properties, errors)) return nullptr;
    ByteReader& in = stream.input();

    // A signed varint takes at least one byte.
    uint64_t nets = 0;
    if (!stream.read_count(nets, 1, errors)) return nullptr;
    m.nets.resize(nets);
    for (int64_t& net : m.nets) net = read_signed_varint(in);
    // Stops at input that ended within the nets, before the next bytes are taken as the count of
    // targets.
    if (!stream.check_input(errors)) return nullptr;
    if (!read_doubles(stream, m.target, errors) || !read_doubles(stream, m.offsets, errors)) return nullptr;

    // The cast through uint8_t keeps the code in 0 to 255, as the writer's single byte holds it.
    // It may still be outside the table until unsound_field has looked at it.
    m.objective = static_cast<MatchObjective>(static_cast<uint8_t>(in.get()));
    const bool has_index = in.get() != 0;
    if (!stream.check_input(errors)) return nullptr;
    if (has_index) {
        const uint64_t location = read_varint(in);
        if (!stream.check_input(errors)) return nullptr;
        m.index = stream.read_object<Interpolator>(location, true, "Interpolator", errors);
        // The flag promised an index, so a failed load refuses the record; going on would pass it
        // off as a matching without one.
        if (!m.index) return nullptr;
    }
    m.frequency = read_double(in);
    m.tolerance = read_double(in);
    m.bends = static_cast<BendContract>(static_cast<uint8_t>(in.get()));
    m.min_gap = read_double(in);
    m.strict = in.get() != 0;
    // Comes before unsound_field so that a record cut short is reported as bad input and not as a
    // bad value in some field.
    if (!stream.check_input(errors)) return nullptr;
    if (const char* unsound = unsound_field(m)) {
        errors.error(vxf_messages::corrupted(unsound));
        return nullptr;
    }
    return result;
}

nlohmann::json Record<PathLengthMatching>::to_json(Store& store, const std::shared_ptr<PathLengthMatching>& matching,
                                                   ErrorHandler& errors) {
    const PathLengthMatching& m = *matching;
    // The index and properties are written as JSON values inside this object. An absent one is
    // stored as null, so the member itself is there in either case.
    nlohmann::json index = m.index ? Record<Interpolator>::to_json(store, m.index, errors) : nlohmann::json(nullptr);
    nlohmann::json properties =
        m.properties ? Record<Properties>::to_json(store, m.properties, errors) : nlohmann::json(nullptr);
    return {{"bends", enum_to_json(&bend_contract_name, m.bends)},
            {"frequency", double_to_json(m.frequency)},
            {"index", std::move(index)},
            {"min_gap", double_to_json(m.min_gap)},
            {"nets", m.nets},
            {"objective", enum_to_json(&match_objective_name, m.objective)},
            {"offsets", doubles_to_json(m.offsets)},
            {"properties", std::move(properties)},
            {"strict", m.strict},
            {"target", doubles_to_json(m.target)},
            {"tolerance", double_to_json(m.tolerance)},
            {"type", kind},
            {"type_version", "0.0"}};
}

// Fails in two ways: a member with unusable content throws JsonDataError, while a wrong type, or
// an index or properties that do not load, returns null.
std::shared_ptr<PathLengthMatching> Record<PathLengthMatching>::from_json(const nlohmann::json& value, Store& store,
                                                                          ErrorHandler& errors) {
    if (!check_json_type(value, kind, errors)) return nullptr;
    auto result = std::make_shared<PathLengthMatching>();
    PathLengthMatching& m = *result;
    m.nets = read_json_member(value, "nets", [](const nlohmann::json& items) {
        if (!items.is_array()) throw JsonDataError("not an array");
        std::vector<int64_t> out;
        out.reserve(items.size());
        for (const nlohmann::json& item : items) {
            // Refuses any number stored as floating point, even a whole one: 2 passes, 2.0 does
            // not.
            if (!item.is_number_integer()) throw JsonDataError("net indices must be integers");
            out.push_back(json_to_int64(item));
        }
        // Tested inside the reading function, so a bad list is refused before it reaches m.nets
        // and the count checks that rely on it.
        if (!net_index_fault(out).empty()) throw JsonDataError("a net index that is negative or repeated");
        return out;
    });
    m.target = read_json_member(value, "target", [](const nlohmann::json& items) {
        return doubles_from_json(items, &usable_match_target, "a target that is negative or not finite");
    });
    m.offsets = read_json_member(value, "offsets", [](const nlohmann::json& items) {
        return doubles_from_json(items, &usable_match_offset, "an offset that is not finite");
    });
    // These checks wait until nets, target and offsets are all read, since they compare the
    // counts. They stand outside read_json_member and so name the member themselves.
    if (!m.target_count_fits()) throw JsonDataError("target", "a count that does not fit the nets");
    if (!m.offsets_count_fits()) throw JsonDataError("offsets", "a count that does not fit the nets");
    m.objective = read_json_member(value, "objective", [](const nlohmann::json& item) {
        return enum_from_json(&parse_match_objective, item);
    });
    m.frequency = read_json_member(value, "frequency", sound_double_from_json);
    m.tolerance = read_json_member(value, "tolerance", sound_double_from_json);
    m.bends = read_json_member(value, "bends", [](const nlohmann::json& item) {
        return enum_from_json(&parse_bend_contract, item);
    });
    m.min_gap = read_json_member(value, "min_gap", sound_double_from_json);
    // The library's get<bool> takes only true or false. A number such as 1 throws, though the vxf
    // reader takes any non-zero byte as true.
    m.strict = read_json_member(value, "strict", [](const nlohmann::json& item) { return item.get<bool>(); });
    // Separates two kinds of null: a stored null means there is no index, while a null from the
    // interpolator's reader means it failed to load and refuses the whole object.
    if (!json_member(value, "index").is_null()) {
        m.index = read_json_member(value, "index", [&](const nlohmann::json& item) {
            return Record<Interpolator>::from_json(item, store, errors);
        });
        if (!m.index) return nullptr;
    }
    // Properties that fail to load refuse the matching as a whole, unlike in the JSON reader of
    // models, which goes on without them.
    if (!read_json_properties(value, store, m.properties, errors)) return nullptr;
    return result;
}

}  // namespace tessel
