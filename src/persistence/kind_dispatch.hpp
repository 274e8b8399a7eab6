// The stored forms of a family of kinds held through their common base (planar structures,
// solids): one row per kind, found by what writers switch on or by what readers meet in stored
// data. Include only in records files; it brings in the JSON library.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/store_type.hpp"
#include "persistence/json_values.hpp"
#include "persistence/records.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_stream.hpp"

namespace tessel {

template <typename Base, typename Kind>
struct KindRow {
    Kind kind;             // what writers switch on
    StoreType store_type;  // what readers meet in stored data
    void (*write_vxf)(VxfStream&, std::ostream&, const std::shared_ptr<Base>&, ErrorHandler&);
    std::shared_ptr<Base> (*read_vxf)(VxfStream&, ErrorHandler&);
    nlohmann::json (*to_json)(Store&, const std::shared_ptr<Base>&, ErrorHandler&);
    std::shared_ptr<Base> (*from_json)(const nlohmann::json&, Store&, ErrorHandler&);
};

// The row of kind K, reaching its `Record<K>` functions.
template <typename K, typename Base, typename Kind>
constexpr KindRow<Base, Kind> kind_row(Kind kind, StoreType store_type) {
    return {
        kind,
        store_type,
        [](VxfStream& stream, std::ostream& out, const std::shared_ptr<Base>& object, ErrorHandler& errors) {
            Record<K>::write_vxf(stream, out, std::static_pointer_cast<K>(object), errors);
        },
        [](VxfStream& stream, ErrorHandler& errors) -> std::shared_ptr<Base> {
            return Record<K>::read_vxf(stream, errors);
        },
        [](Store& store, const std::shared_ptr<Base>& object, ErrorHandler& errors) -> nlohmann::json {
            return Record<K>::to_json(store, std::static_pointer_cast<K>(object), errors);
        },
        [](const nlohmann::json& value, Store& store, ErrorHandler& errors) -> std::shared_ptr<Base> {
            return Record<K>::from_json(value, store, errors);
        },
    };
}

// Writers pick the row of the object's kind (a kind without a row writes nothing, JSON null);
// readers pick it by the store type of the record's first byte or of the object's "type" member and
// report "Expected <family> type, found '<name>'." for any other.
template <typename Base, typename Kind>
class KindDispatch {
public:
    using Row = KindRow<Base, Kind>;

    constexpr KindDispatch(std::span<const Row> rows, Kind (*kind_of)(const Base&), const char* family)
        : rows_(rows), kind_of_(kind_of), family_(family) {}

    void write_vxf(VxfStream& stream, std::ostream& out, const std::shared_ptr<Base>& object,
                   ErrorHandler& errors) const {
        if (!object) return;
        if (const Row* row = by_kind(kind_of_(*object))) row->write_vxf(stream, out, object, errors);
    }

    std::shared_ptr<Base> read_vxf(VxfStream& stream, ErrorHandler& errors) const {
        const uint8_t type = stream.peek_kind();
        if (const Row* row = by_store_type(type)) return row->read_vxf(stream, errors);
        report_unexpected(type, errors);
        return nullptr;
    }

    nlohmann::json to_json(Store& store, const std::shared_ptr<Base>& object, ErrorHandler& errors) const {
        if (!object) return nullptr;
        if (const Row* row = by_kind(kind_of_(*object))) return row->to_json(store, object, errors);
        return nullptr;
    }

    // A value that is no object, or has no "type" or one that is no number, raises JsonDataError.
    std::shared_ptr<Base> from_json(const nlohmann::json& value, Store& store, ErrorHandler& errors) const {
        const uint8_t type = read_json_member(value, "type", json_store_type);
        if (const Row* row = by_store_type(type)) return row->from_json(value, store, errors);
        report_unexpected(type, errors);
        return nullptr;
    }

private:
    const Row* by_kind(Kind kind) const {
        for (const Row& row : rows_)
            if (row.kind == kind) return &row;
        return nullptr;
    }

    const Row* by_store_type(uint8_t type) const {
        for (const Row& row : rows_)
            if (uint8_t(row.store_type) == type) return &row;
        return nullptr;
    }

    void report_unexpected(uint8_t type, ErrorHandler& errors) const {
        errors.error("Expected " + std::string(family_) + " type, found '" + std::string(store_type_name(type)) +
                     "'.");
    }

    std::span<const Row> rows_;
    Kind (*kind_of_)(const Base&);
    const char* family_;
};

}  // namespace tessel
