// OASIS PROPERTY records of the writer: which names of an object are written, and how each record is encoded.
#include <algorithm>
#include <array>
#include <variant>

#include "layout_io/oas_encode.hpp"
#include "layout_io/oas_writer.hpp"

namespace tessel::layout {

namespace {

// Standard names that describe the file or cell layout itself; user copies are never written.
constexpr std::array<std::string_view, 7> file_scope_skipped = {
    "S_TOP_CELL",          "S_BOUNDING_BOXES_AVAILABLE", "S_MAX_SIGNED_INTEGER_WIDTH",
    "S_MAX_UNSIGNED_INTEGER_WIDTH", "S_MAX_STRING_LENGTH", "S_POLYGON_MAX_VERTICES",
    "S_PATH_MAX_VERTICES"};
// Tested for cell scope only, so a file property with one of these names is still written.
constexpr std::array<std::string_view, 2> cell_scope_skipped = {"S_CELL_OFFSET", "S_BOUNDING_BOX"};

// Names must match exactly, and scopes other than file and cell skip nothing. `write_properties`
// and `collect_property_names` both filter through here; if they differed, a name could be written
// without having been collected.
bool skipped_in_scope(std::string_view name, OasPropertyScope scope) {
    if (scope == OasPropertyScope::file)
        return std::find(file_scope_skipped.begin(), file_scope_skipped.end(), name) != file_scope_skipped.end();
    if (scope == OasPropertyScope::cell)
        return std::find(cell_scope_skipped.begin(), cell_scope_skipped.end(), name) != cell_scope_skipped.end();
    return false;
}

}  // namespace

// The name and every string value must already be in `property_names` and `property_strings`, as
// only their reference numbers are written. With reference 3, the single integer 7 goes out as 28,
// 0x16, 3, 8, 7. A false return can leave part of a record in `out`.
bool OasWriter::write_property_record(OutputStream& out, const std::string& name, const PropertyArray& values) {
    const auto found = property_names.find(name);
    if (found == property_names.end()) {
        if (!error.has_error()) error.error("OASIS property name is missing from its table");
        return false;
    }
    const uint64_t count = values.size();
    // The count has four bits, with 15 meaning that it follows separately: two values start the
    // byte as 0x20, twenty as 0xF0.
    uint8_t info = static_cast<uint8_t>((count <= 15 ? count : 15) << 4);
    info |= 0x04 | 0x02;  // C and N: the name is always given by reference
    // The lowest bit marks a standard property; no other name gets it here.
    if (name == "S_GDS_PROPERTY") info |= 0x01;
    if (!write_oas_uint(out, 28, error, "OASIS PROPERTY record")) return false;
    if (!out.write_item(&info, 1, error, "OASIS PROPERTY info")) return false;
    if (!write_oas_uint(out, found->second, error, "OASIS PROPNAME reference")) return false;
    // Exactly 15 values need the explicit count too, since a reader that finds 15 in the info byte
    // expects one.
    if (count >= 15 && !write_oas_uint(out, count, error, "OASIS property value count")) return false;
    for (const PropertyScalar& value : values) {
        bool ok = true;
        if (const int64_t* integer = std::get_if<int64_t>(&value)) {
            // Zero and up use the unsigned type, so the cast loses nothing; only negative numbers
            // take the signed one.
            if (*integer >= 0) {
                ok = write_oas_uint(out, 8, error, "OASIS unsigned property type") &&
                     write_oas_uint(out, static_cast<uint64_t>(*integer), error, "OASIS unsigned property value");
            } else {
                ok = write_oas_uint(out, 9, error, "OASIS signed property type") &&
                     write_oas_sint(out, *integer, error, "OASIS signed property value");
            }
        } else if (const double* real = std::get_if<double>(&value)) {
            ok = write_double_real(out, "OASIS property real", *real);
        } else {
            // Strings are looked up as they are reached, so a missing one is noticed after the
            // record's head and earlier values are already out.
            const auto text = property_strings.find(std::get<std::string>(value));
            if (text == property_strings.end()) {
                if (!error.has_error()) error.error("OASIS property string is missing from its table");
                return false;
            }
            ok = write_oas_uint(out, 14, error, "OASIS binary property-string type") &&
                 write_oas_uint(out, text->second, error, "OASIS PROPSTRING reference");
        }
        if (!ok) return false;
    }
    return true;
}

// Names go out in sorted order, so the output does not depend on the order in which they were
// added; the values under one name keep their order. Each value makes its own record, so a name
// holding 5 and the array {1, 2} gives two records, with one and two values. A null pointer counts
// as nothing to write.
bool OasWriter::write_properties(OutputStream& out, const std::shared_ptr<Properties>& properties,
                                 OasPropertyScope scope) {
    if (!properties) return true;
    // These pointers lead into `properties->entries`, which must not change until the loop below
    // is done.
    std::vector<const PropertyEntries::Entry*> entries;
    for (const auto& entry : properties->entries)
        if (!skipped_in_scope(entry.first, scope)) entries.push_back(&entry);
    // std::string orders by unsigned bytes, a proper prefix first.
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* entry : entries) {
        const std::string& name = entry->first;
        // A name without values still gets one record with a count of zero; the loop below would
        // write nothing and lose the name.
        if (entry->second.empty()) {
            if (!write_property_record(out, name, {})) return false;
            continue;
        }
        for (const PropertyValue& value : entry->second) {
            PropertyArray record;
            if (const PropertyArray* array = std::get_if<PropertyArray>(&value)) {
                record = *array;
            } else {
                std::visit(
                    [&](const auto& scalar) {
                        // `std::visit` compiles this lambda for the array alternative as well,
                        // which cannot become a single scalar. That case is taken by the branch
                        // above, so the empty body never runs.
                        if constexpr (!std::is_same_v<std::decay_t<decltype(scalar)>, PropertyArray>)
                            record.emplace_back(scalar);
                    },
                    value);
            }
            if (!write_property_record(out, name, record)) return false;
        }
    }
    return true;
}

// Gathers what `write_property_record` later looks up, so it has to be called with the same scope
// as `write_properties`. The sets merge repeats across objects when the caller passes the same
// ones again. On a bad name they keep what was added before it.
bool OasWriter::collect_property_names(const std::shared_ptr<Properties>& properties, std::set<std::string>& names,
                                       std::set<std::string>& strings, OasPropertyScope scope) {
    if (!properties) return true;
    for (const auto& [name, values] : properties->entries) {
        // Skipping comes before the check, so a name that will not be written cannot fail the
        // export.
        if (skipped_in_scope(name, scope)) continue;
        if (!check_oas_nstring(error, name, "OASIS property name")) return false;
        // Inserted ahead of the value loop, so a name with an empty value list is collected too;
        // it still gets a record.
        names.insert(name);
        for (const PropertyValue& value : values) {
            // Only strings need a table entry, whether bare or inside an array; numbers are
            // written in place.
            if (const std::string* text = std::get_if<std::string>(&value)) {
                strings.insert(*text);
            } else if (const PropertyArray* array = std::get_if<PropertyArray>(&value)) {
                for (const PropertyScalar& element : *array)
                    if (const std::string* item = std::get_if<std::string>(&element)) strings.insert(*item);
            }
        }
    }
    return true;
}

}  // namespace tessel::layout
