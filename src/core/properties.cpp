// Properties: insertion-ordered entries, text forms, deep copy and equality.
#include "core/properties.hpp"

#include <sstream>

#include "core/text_utils.hpp"

namespace tessel {

namespace {

bool scalar_equal(const PropertyScalar& a, const PropertyScalar& b) {
    if (a.index() != b.index()) return false;
    switch (a.index()) {
        case 0: return std::get<0>(a) == std::get<0>(b);
        case 1: return std::get<1>(a) == std::get<1>(b);
        default: return std::get<2>(a) == std::get<2>(b);
    }
}

bool value_equal(const PropertyValue& a, const PropertyValue& b) {
    if (a.index() != b.index()) return false;
    switch (a.index()) {
        case 0: return std::get<0>(a) == std::get<0>(b);
        case 1: return std::get<1>(a) == std::get<1>(b);
        case 2: return std::get<2>(a) == std::get<2>(b);
        default: {
            const auto& x = std::get<3>(a);
            const auto& y = std::get<3>(b);
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!scalar_equal(x[i], y[i])) return false;
            return true;
        }
    }
}

void write_scalar(std::ostream& out, const PropertyScalar& value) {
    switch (value.index()) {
        case 0: out << std::get<0>(value); break;
        case 1: out << format_number(std::get<1>(value)); break;
        default:
            out << "b\"";
            write_quoted_escaped(std::get<2>(value), out);
            out << '"';
    }
}

}  // namespace

const PropertyValues* PropertyEntries::find(std::string_view key) const {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

PropertyValues* PropertyEntries::find(std::string_view key) {
    auto it = index_.find(std::string(key));
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

PropertyValues& PropertyEntries::get_or_create(std::string_view key) {
    auto [it, inserted] = index_.try_emplace(std::string(key), entries_.size());
    if (inserted) entries_.emplace_back(std::string(key), PropertyValues{});
    return entries_[it->second].second;
}

bool PropertyEntries::insert(std::string key, PropertyValues values) {
    auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) entries_.emplace_back(std::move(key), std::move(values));
    return inserted;
}

void PropertyEntries::assign(std::string_view key, PropertyValues values) {
    get_or_create(key) = std::move(values);
}

bool PropertyEntries::erase(std::string_view key) {
    auto it = index_.find(std::string(key));
    if (it == index_.end()) return false;
    std::size_t pos = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
    for (std::size_t i = pos; i < entries_.size(); ++i) index_[entries_[i].first] = i;
    return true;
}

void PropertyEntries::clear() {
    entries_.clear();
    index_.clear();
}

bool operator==(const PropertyEntries& a, const PropertyEntries& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, values] : a.entries_) {
        const PropertyValues* other = b.find(key);
        if (!other || other->size() != values.size()) return false;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!value_equal(values[i], (*other)[i])) return false;
    }
    return true;
}

void write_property_value(std::ostream& out, const PropertyValue& value) {
    switch (value.index()) {
        case 0: write_scalar(out, PropertyScalar(std::get<0>(value))); break;
        case 1: write_scalar(out, PropertyScalar(std::get<1>(value))); break;
        case 2: write_scalar(out, PropertyScalar(std::get<2>(value))); break;
        default: {
            out << '[';
            bool first = true;
            for (const auto& element : std::get<3>(value)) {
                if (!first) out << ", ";
                first = false;
                write_scalar(out, element);
            }
            out << ']';
        }
    }
}

void write_quoted_escaped(std::string_view text, std::ostream& out) {
    static constexpr char digits[] = "0123456789abcdef";
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte == '\\') {
            out << "\\\\";
        } else if (byte == '"') {
            out << "\\\"";
        } else if (byte < 0x20 || byte > 0x7E) {
            out << "\\x" << digits[byte >> 4] << digits[byte & 0xF];
        } else {
            out << ch;
        }
    }
}

std::string Properties::to_string(bool repr) const {
    std::ostringstream out;
    if (!repr) {
        out << "Properties with " << entries.size() << (entries.size() == 1 ? " value" : " values");
        return out.str();
    }
    out << "Properties(";
    if (!entries.empty()) {
        out << "**{";
        bool first = true;
        for (const auto& [key, values] : entries) {
            if (!first) out << ", ";
            first = false;
            out << '"';
            write_quoted_escaped(key, out);
            out << "\": ";
            if (values.size() == 1) {
                write_property_value(out, values.front());
            } else {
                out << '[';
                for (std::size_t i = 0; i < values.size(); ++i) {
                    if (i) out << ", ";
                    write_property_value(out, values[i]);
                }
                out << ']';
            }
        }
        out << '}';
    }
    out << ')';
    return out.str();
}

std::shared_ptr<Properties> Properties::copy(const Properties& source) {
    auto result = std::make_shared<Properties>();
    result->entries = source.entries;
    return result;
}

}  // namespace tessel
