// Canonical byte keys of compaction groups.
#include "layout_io/grouping_keys.hpp"

#include <algorithm>
#include <bit>
#include <string_view>

#include "core/byte_order.hpp"
#include "core/properties.hpp"

namespace tessel::layout {

namespace {

// The length goes ahead of the bytes, so neighbouring texts cannot run together: "ab" then "c"
// gives a different key from "a" then "bc", even though no separator is written.
void append_key_text(std::string& key, std::string_view text) {
    append_key_u64(key, text.size());
    key.append(text);
}

void append_key_scalar(std::string& key, const PropertyScalar& value) {
    // The index of the held alternative leads, so an integer and a double with the same 64 bits
    // still get different keys.
    key.push_back(static_cast<char>(value.index()));
    if (const int64_t* integer = std::get_if<int64_t>(&value)) {
        append_key_u64(key, static_cast<uint64_t>(*integer));
    } else if (const double* real = std::get_if<double>(&value)) {
        append_key_u64(key, std::bit_cast<uint64_t>(*real));
    } else {
        append_key_text(key, std::get<std::string>(value));
    }
}

void append_key_value(std::string& key, const PropertyValue& value) {
    if (const PropertyArray* array = std::get_if<PropertyArray>(&value)) {
        key.push_back(static_cast<char>(value.index()));
        // The element count marks where the array ends, so an array of two differs from an array
        // of one followed by a separate value.
        append_key_u64(key, array->size());
        for (const PropertyScalar& element : *array) append_key_scalar(key, element);
        return;
    }
    std::visit(
        [&key](const auto& scalar) {
            using T = std::decay_t<decltype(scalar)>;
            // The visitor is compiled for the array alternative too, so that case has to be
            // discarded here; at run time arrays have already returned above.
            if constexpr (!std::is_same_v<T, PropertyArray>) append_key_scalar(key, PropertyScalar(scalar));
        },
        value);
}

}  // namespace

bool has_key_properties(const std::shared_ptr<Properties>& properties) {
    return properties && !properties->entries.empty();
}

void append_key_u64(std::string& key, uint64_t value) {
    char bytes[8];
    store_be(bytes, value);
    key.append(bytes, 8);
}

std::string property_set_key(const std::shared_ptr<Properties>& properties) {
    std::string key;
    if (!has_key_properties(properties)) {
        append_key_u64(key, 0);
        return key;
    }
    const PropertyEntries& entries = properties->entries;
    // std::string compares bytes as unsigned char, a proper prefix first.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const auto& entry : entries) names.emplace_back(entry.first);
    // Sorting makes the key independent of the order in which the map yields its entries: a, b and
    // b, a give the same bytes.
    std::sort(names.begin(), names.end());
    append_key_u64(key, names.size());
    for (std::string_view name : names) {
        const PropertyValues* values = entries.find(name);
        append_key_text(key, name);
        append_key_u64(key, values->size());
        for (const PropertyValue& value : *values) append_key_value(key, value);
    }
    return key;
}

std::string element_group_key(uint8_t code_a, uint8_t code_b, Layer layer, const std::vector<Vector2i>& items,
                              const std::shared_ptr<Properties>& properties) {
    std::string key;
    // 26 is the two code bytes plus three 8-byte numbers, so four items need 26 + 64 = 90 bytes. A
    // property-set key grows the string beyond this.
    key.reserve(26 + 16 * items.size());
    key.push_back(static_cast<char>(code_a));
    key.push_back(static_cast<char>(code_b));
    append_key_u64(key, layer.layer);
    append_key_u64(key, layer.datatype);
    append_key_u64(key, items.size());
    for (const Vector2i& item : items) {
        append_key_u64(key, static_cast<uint64_t>(item[0]));
        append_key_u64(key, static_cast<uint64_t>(item[1]));
    }
    // Leaving the properties out stays unambiguous because the item count already fixes where the
    // items end.
    if (has_key_properties(properties)) key += property_set_key(properties);
    return key;
}

std::string reference_group_key(const std::string& cell_name, double rotation, double magnification,
                                bool x_reflection, const std::shared_ptr<Properties>& properties) {
    std::string key;
    key.push_back(2);
    append_key_text(key, cell_name);
    // Angles are compared by bits, without tolerance or reduction: 0.0 and 360.0 form separate
    // groups.
    append_key_u64(key, std::bit_cast<uint64_t>(rotation));
    append_key_u64(key, std::bit_cast<uint64_t>(magnification));
    key.push_back(x_reflection ? 1 : 0);
    // Unlike in the element key, this part is present even without properties, as 8 zero bytes.
    key += property_set_key(properties);
    return key;
}

}  // namespace tessel::layout
