// Reading OASIS PROPERTY and LAST_PROPERTY records into the Properties of the record before them.
#include <cfloat>
#include <cmath>

#include "core/byte_order.hpp"
#include "core/byte_reader.hpp"
#include "layout_io/oas_decode.hpp"
#include "layout_io/oas_reader_state.hpp"

namespace tessel::layout {

// Where both sides have a name, the values of `source` follow those already in the list. The
// destination object is changed in place, so other holders of the same pointer see the additions.
// The two pointers must not share one object, as a list would then be inserted into itself.
void append_properties(PropertiesPtr& destination, const PropertiesPtr& source) {
    if (!source) return;
    if (!destination) destination = std::make_shared<Properties>();
    for (const auto& [name, values] : source->entries) {
        PropertyValues& list = destination->entries.get_or_create(name);
        list.insert(list.end(), values.begin(), values.end());
    }
}

namespace oas {

namespace {

// Values are reserved in pieces of this size, so a declared count is only backed by memory once its
// values have arrived.
constexpr uint64_t value_reserve_limit = 4096;

// The double nearest to an exact real, through 80-bit extended precision.
bool real_to_double(const Rational& value, double& out, ErrorHandler& error) {
    // An exact ratio may be too large for a double and convert to infinity; it is refused and
    // `out` stays as it was.
    const double result = rational_to_double(value);
    if (!std::isfinite(result)) {
        error.error("OASIS property real is not finite in the supported representation");
        return false;
    }
    out = result;
    return true;
}

}  // namespace

// Types 0 to 7 are reals: their cases only fill `n` and `d` or `real`, then break to the shared
// conversion at the end. Types 8 to 15 store an integer or a placeholder and return from their own
// case. On failure `value` is not assigned.
bool OasReader::read_property_value(ByteReader& stream, const OasRecordContext& context, LoggedScalar& value) {
    uint64_t type = 0;
    if (!read_oas_uint(stream, type, *errors, "OASIS property value type")) return fail_record(context);
    // This bound leaves exactly 13, 14 and 15 for the default case, which takes them as PROPSTRING
    // references.
    if (type > 15) return fail(context, "property value type exceeds 15");
    uint64_t n = 0;
    uint64_t d = 1;
    Rational real;
    switch (type) {
    case 0:
    case 1:
        // `d` keeps its initial 1, so a whole number goes through the same ratio code as the other
        // forms.
        if (!read_oas_uint(stream, n, *errors, "OASIS property integer real")) return fail_record(context);
        break;
    case 2:
    case 3:
        // A reciprocal stores only its denominator: type 3 with 4 is -1/4, the sign being applied
        // after the switch.
        n = 1;
        if (!read_oas_uint(stream, d, *errors, "OASIS property reciprocal real")) return fail_record(context);
        if (d == 0) {
            errors->error("OASIS property reciprocal has a zero denominator");
            return fail_record(context);
        }
        break;
    case 4:
    case 5:
        if (!read_oas_uint(stream, n, *errors, "OASIS property ratio numerator") ||
            !read_oas_uint(stream, d, *errors, "OASIS property ratio denominator")) {
            return fail_record(context);
        }
        if (d == 0) {
            errors->error("OASIS property ratio has a zero denominator");
            return fail_record(context);
        }
        break;
    case 6:
    case 7: {
        const std::size_t size = type == 6 ? 4 : 8;
        // Taken before the bytes are consumed, so that the position passed to the conversion is
        // where the number starts.
        const uint64_t at = stream.position();
        uint8_t raw[8] = {};
        if (!stream.read_exact(raw, size, *errors, type == 6 ? "OASIS property float" : "OASIS property double")) {
            return fail_record(context);
        }
        const bool single = type == 6;
        const uint64_t bits = single ? load_le<uint32_t>(raw) : load_le<uint64_t>(raw);
        // The arguments are the IEEE exponent and fraction widths: 8 and 23 bits for a float, 11
        // and 52 for a double.
        if (!oas_ieee_to_rational(bits, single ? 8 : 11, single ? 23 : 52, real, *errors, at)) {
            return fail_record(context);
        }
        break;
    }
    case 8: {
        uint64_t unsigned_value = 0;
        if (!read_oas_uint(stream, unsigned_value, *errors, "OASIS unsigned property value")) {
            return fail_record(context);
        }
        // Integers are kept as int64, so 2^63 and above are refused instead of turning negative in
        // the cast.
        if (unsigned_value > uint64_t(INT64_MAX)) return fail(context, "unsigned property value exceeds INT64_MAX");
        value = static_cast<int64_t>(unsigned_value);
        return true;
    }
    case 9: {
        int64_t signed_value = 0;
        if (!read_oas_sint(stream, signed_value, *errors, "OASIS signed property value")) return fail_record(context);
        value = signed_value;
        return true;
    }
    case 10:
    case 11:
    case 12: {
        std::string text;
        const char kind = type == 10 ? 'a' : (type == 11 ? 'b' : 'n');
        if (!read_string(stream, kind, text, "OASIS property string")) return fail_record(context);
        // Inline text is stored as a placeholder index, the same form a reference gets below, so
        // `parse_property` resolves both in one way.
        value = PlaceholderIndex{property_string_placeholder(text).index};
        return true;
    }
    default: {
        uint64_t reference = 0;
        if (!read_oas_uint(stream, reference, *errors, "OASIS PROPSTRING reference")) return fail_record(context);
        // The use is noted before the lookup, so references whose string is not yet in the table
        // are recorded too, along with the type they were read as.
        propstring_uses.emplace_back(reference, static_cast<uint8_t>(type));
        const auto entry = propstrings.entries.find(reference);
        if (entry != propstrings.entries.end()) {
            value = PlaceholderIndex{property_string_placeholder(entry->second).index};
            return true;
        }
        // Without an entry the table always answers with a placeholder.
        LoggedText text;
        if (!propstrings.name_for(reference, placeholders, text, *errors)) return fail_record(context);
        value = PlaceholderIndex{text.index};
        return true;
    }
    }
    // Odd types are the negative ones: type 5 with 3 and 4 gives -3/4. Types 6 and 7 already have
    // `real` set and must skip this, or it would be overwritten with 0/1.
    if (type <= 5) {
        // `n` is unsigned, so negating it directly would wrap; the wide integer can hold the sign
        // and the full 64-bit range.
        cpp_int numerator = n;
        if (type % 2 == 1) numerator = -numerator;
        if (!make_rational(numerator, d, real, *errors, "OASIS property real")) return fail_record(context);
    }
    double result = 0.0;
    if (!real_to_double(real, result, *errors)) return fail_record(context);
    value = result;
    return true;
}

// Gets a name and a value list, from the record or from the last-property modals, then adds them
// to the current target twice: as plain values in its `Properties`, and in the object's log with
// placeholder indices kept. Both bounds are running totals over the reader's property records, not
// limits for one record.
bool OasReader::parse_property(ByteReader& stream, const OasRecordContext& context) {
    if (!property_target.active) return fail(context, "PROPERTY has no associable preceding record");
    if (++property_records > max_property_records) return fail(context, "property count exceeds the configured bound");
    LoggedText name;
    std::vector<LoggedScalar> values;
    // Record 29 has no info byte or body; it repeats both the name and the values of the last
    // property, so both modals must be set.
    if (context.record_id == 29) {
        if (!last_property_name) {
            report_undefined_modal(*errors, "last-property-name");
            return fail_record(context);
        }
        if (!last_value_list) {
            report_undefined_modal(*errors, "last-value-list");
            return fail_record(context);
        }
        name = *last_property_name;
        values = *last_value_list;
    } else {
        uint8_t info = 0;
        if (!stream.read_exact(&info, 1, *errors, "OASIS info byte")) return fail_record(context);
        // The low bits are flags and the top four a value count: 0x16 means a name given by
        // reference and one value. The reference flag has no effect unless the name flag is set as
        // well.
        const bool by_reference = (info & 0x02) != 0;
        const bool name_present = (info & 0x04) != 0;
        const bool reuse_values = (info & 0x08) != 0;
        const uint64_t declared = info >> 4;
        if (name_present && by_reference) {
            uint64_t reference = 0;
            if (!read_oas_uint(stream, reference, *errors, "OASIS PROPNAME reference") ||
                !propnames.name_for(reference, placeholders, name, *errors)) {
                return fail_record(context);
            }
        } else if (name_present) {
            if (!read_string(stream, 'n', name.literal, "OASIS property name")) return fail_record(context);
        } else if (last_property_name) {
            name = *last_property_name;
        } else {
            report_undefined_modal(*errors, "last-property-name");
            return fail_record(context);
        }
        if (reuse_values) {
            if (declared != 0) return fail(context, "PROPERTY value reuse has a nonzero UUUU field");
            if (!last_value_list) {
                report_undefined_modal(*errors, "last-value-list");
                return fail_record(context);
            }
            values = *last_value_list;
        } else {
            uint64_t count = declared;
            // 15 in the four-bit field means that the real count follows, so a list of exactly 15
            // values also carries a separate count.
            if (declared == 15 && !read_oas_uint(stream, count, *errors, "OASIS property value count")) {
                return fail_record(context);
            }
            // Written as a subtraction because adding a huge declared count could wrap.
            // `property_values` never passes its maximum, so the difference cannot wrap either:
            // with 98 of 100 used, a count of 3 fails as 2 < 3 before any value is read.
            if (max_property_values - property_values < count) {
                return fail(context, "property values exceed the configured bound");
            }
            values.reserve(static_cast<std::size_t>(std::min(count, value_reserve_limit)));
            for (uint64_t i = 0; i < count; ++i) {
                LoggedScalar value;
                if (!read_property_value(stream, context, value)) return false;
                values.push_back(std::move(value));
            }
        }
        // The modals change only once the whole record has been read, so a failure part way leaves
        // the previous name and values in place.
        last_property_name = name;
        last_value_list = values;
    }

    const uint64_t n = values.size();
    // Reused lists have not met the bound yet, and they count in full each time they are repeated.
    // For a list just read this repeats the earlier test, since the total only grows below.
    if (max_property_values - property_values < n) return fail(context, "property values exceed the configured bound");
    property_values += n;
    // The first property of a target creates its `Properties` and its log entry together; later
    // ones find that entry through `object_index`.
    if (!property_target.properties) {
        property_target.properties = std::make_shared<Properties>();
        property_target.object_index = property_objects.size();
        property_objects.push_back(PropertyObject{property_target.properties, {}});
    }
    PropertyArray scalars;
    scalars.reserve(values.size());
    for (const LoggedScalar& value : values) {
        if (const auto* text = std::get_if<PlaceholderIndex>(&value)) {
            // The object receives the placeholder's text as it stands at this moment, while the
            // log below keeps the index.
            scalars.emplace_back(placeholders[text->index].text);
        } else if (const auto* integer = std::get_if<int64_t>(&value)) {
            scalars.emplace_back(*integer);
        } else {
            scalars.emplace_back(std::get<double>(value));
        }
    }
    PropertyValue value;
    // A single value is stored bare; none or several become an array. The `n != 1` flag in the log
    // records which form was used.
    if (n == 1) {
        std::visit([&](auto&& scalar) { value = std::move(scalar); }, std::move(scalars.front()));
    } else {
        value = std::move(scalars);
    }
    const std::string& key = current_text(name);
    // This must come before `name` is moved into the log, because `key` may refer to text inside
    // `name`.
    property_target.properties->entries.get_or_create(key).push_back(std::move(value));
    property_objects[property_target.object_index].log.push_back(LoggedProperty{std::move(name), std::move(values), n != 1});
    return true;
}

}  // namespace oas

}  // namespace tessel::layout
