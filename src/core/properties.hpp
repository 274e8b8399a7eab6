// User metadata of stored objects: text keys mapped to lists of typed values.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/base_type.hpp"

namespace tessel {

struct ErrorHandler;

// Alternatives in index order: int64, double, string (bytes). The index is what files store.
using PropertyScalar = std::variant<int64_t, double, std::string>;
using PropertyArray = std::vector<PropertyScalar>;
// Alternatives in index order: int64, double, string, array of scalars (never nested).
using PropertyValue = std::variant<int64_t, double, std::string, PropertyArray>;
using PropertyValues = std::vector<PropertyValue>;

// Key to value-list map that iterates in insertion order, so every output of one object (text,
// records) is deterministic and a copy iterates like its source.
class PropertyEntries {
public:
    using Entry = std::pair<std::string, PropertyValues>;
    using const_iterator = std::vector<Entry>::const_iterator;

    const PropertyValues* find(std::string_view key) const;
    PropertyValues* find(std::string_view key);
    // The value list of a key, inserted empty when absent.
    PropertyValues& get_or_create(std::string_view key);
    // Inserts unless the key exists (then the existing entry stays); true when inserted.
    bool insert(std::string key, PropertyValues values);
    // Replaces the value list of a key, inserting the key when absent.
    void assign(std::string_view key, PropertyValues values);
    bool erase(std::string_view key);
    void clear();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    // Same keys with pairwise equal value lists, whatever the order; NaN equals nothing.
    friend bool operator==(const PropertyEntries& a, const PropertyEntries& b);

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

class Properties : public BaseType {
public:
    Properties() : BaseType(StoreType::Properties) {}
    ~Properties() override = default;

    std::string to_string(bool repr) const override;
    // Deep copy with a fresh identity and no wrapper.
    static std::shared_ptr<Properties> copy(const Properties& source);

    friend bool operator==(const Properties& a, const Properties& b) { return a.entries == b.entries; }

    PropertyEntries entries;
};

// Text of one value: int64 decimal, double as %g, string as b"..." escaped, array in brackets.
void write_property_value(std::ostream& out, const PropertyValue& value);
// Escapes text for use between double quotes: backslash, double quote, and \xNN for every byte
// outside the printable ASCII range.
void write_quoted_escaped(std::string_view text, std::ostream& out);

}  // namespace tessel
