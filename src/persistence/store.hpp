// The JSON store: a whole graph of stored objects as one JSON document, each object once under its
// store id, with the configuration record and the store's own properties.
#pragma once

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base_type.hpp"
#include "core/error_handler.hpp"
#include "persistence/records.hpp"

namespace tessel {

// Objects reached by a store, by store id, in the order their writing or reading completed.
using StoredObjects = std::vector<std::pair<std::string, std::shared_ptr<BaseType>>>;

// Kinds plug in through their `Record<K>::to_json` and `Record<K>::from_json` (persistence/records.hpp).
// Readers may let the JSON library's exceptions and `JsonDataError` (persistence/json_values.hpp)
// pass; `read_object` reports them as "Invalid or corrupted JSON data in '<kind>': <what>", with
// the kind named by the entry's "type" member (std::bad_alloc by its own text).
class Store : public BaseType {
public:
    enum Mode : int32_t { read_mode = 0, write_mode = 1 };

    // Over a byte stream; read mode parses the document at once.
    Store(std::shared_ptr<std::iostream> stream, int32_t mode, ErrorHandler& errors);
    // Over a file. Write mode writes a new file beside the path, which replaces the path only when
    // the document was written completely and without error.
    Store(const std::string& path, int32_t mode, ErrorHandler& errors);
    // A dependency collector: objects are reached and kept, nothing is written.
    explicit Store(ErrorHandler& errors);
    ~Store() override;

    // Reads the document (read mode only).
    void parse(ErrorHandler& errors);
    // Writes the document (write mode) and empties the store; `objects_out`, when given, receives
    // every object written or reached.
    void close(ErrorHandler& errors, StoredObjects* objects_out = nullptr);

    template <typename K>
    std::string write_object(const std::shared_ptr<K>& object, bool top_level, ErrorHandler& errors) {
        if (!object) return {};
        std::string id = object->id();
        if (begin_entry(id, object, top_level, errors)) {
            try {
                finish_entry(id, Record<K>::to_json(*this, object, errors), object);
            } catch (const std::exception& e) {
                end_entry(id);
                errors.error(e.what());
            }
        }
        return id;
    }

    template <typename K>
    std::shared_ptr<K> read_object(const std::string& id, bool required, const char* name, ErrorHandler& errors) {
        const nlohmann::json* value = nullptr;
        std::shared_ptr<BaseType> existing;
        switch (find_entry(id, required, name, value, existing, errors)) {
            case Lookup::existing: return std::dynamic_pointer_cast<K>(existing);
            case Lookup::failed: return nullptr;
            case Lookup::build: break;
        }
        std::shared_ptr<K> object;
        try {
            object = Record<K>::from_json(*value, *this, errors);
        } catch (const std::exception& e) {
            report_corrupted(*value, name, e, errors);
            return nullptr;
        }
        if (object) keep_object(id, object);
        return object;
    }

    // The store type in the "type" member of an id's entry; Void when there is no such entry.
    StoreType stored_type(const std::string& id, ErrorHandler& errors);
    // The ids and kinds of the top-level objects, in their order.
    const std::vector<std::pair<std::string, uint8_t>>& top_content() const { return top_content_; }

    // The document's "config" value (read mode, after parsing; write mode, after closing).
    const nlohmann::json& config() const;
    bool dependencies_only() const { return dependencies_only_; }
    int32_t mode() const { return mode_; }

private:
    enum class Lookup { existing, failed, build };
    struct State;

    // True when the object must be built now. A reference back to an object still being built (a
    // cycle, which could not be read back) is reported, and so is a different object under an id
    // already taken (two components or technologies given one `trq_id`), which would otherwise
    // be lost in the entry of the first.
    bool begin_entry(const std::string& id, const std::shared_ptr<BaseType>& object, bool top_level,
                     ErrorHandler& errors);
    void end_entry(const std::string& id);
    void finish_entry(const std::string& id, const nlohmann::json& value, const std::shared_ptr<BaseType>& object);
    Lookup find_entry(const std::string& id, bool required, const char* name, const nlohmann::json*& value,
                      std::shared_ptr<BaseType>& existing, ErrorHandler& errors);
    void keep_object(const std::string& id, const std::shared_ptr<BaseType>& object);
    static void report_corrupted(const nlohmann::json& value, const char* name, const std::exception& failure,
                                 ErrorHandler& errors);
    void write_document(ErrorHandler& errors);

    std::unique_ptr<State> state_;
    std::vector<std::pair<std::string, uint8_t>> top_content_;
    int32_t mode_;
    bool closed_ = false;
    bool dependencies_only_ = false;
};

// `read_object` (required) of an object that another refers to by id. An empty result that the
// store does not explain (the id names an entry of another kind, or one whose build is under way: a
// cycle of references) is reported as damaged data, so that the referring object never fails
// silently.
template <typename K>
std::shared_ptr<K> read_linked_object(Store& store, const std::string& id, const char* name, ErrorHandler& errors) {
    const bool had_error = errors.has_error();
    auto object = store.read_object<K>(id, true, name, errors);
    if (!object && !had_error && !errors.has_error())
        errors.error("Invalid or corrupted JSON data: " + std::string(name) + " '" + id +
                     "' is an entry of another kind or refers back to itself.");
    return object;
}

// A JSON number as a store type: a whole number from 0 to 255 (an integer, or a floating-point
// number without a fraction); JsonDataError for any other number, the library's type error for a
// value that is no number.
uint8_t json_store_type(const nlohmann::json& value);
// The "type" member of a stored object's JSON against the kind its reader makes: false, with
// "Expected type '<kind>', found '<type>'.", when they differ. A missing or unreadable member raises
// JsonDataError.
bool check_json_type(const nlohmann::json& value, uint8_t kind, ErrorHandler& errors);
// The "properties" member of a stored object's JSON (null or a properties object) read into
// `properties`. False when a properties object did not load: its reader has reported why and
// `properties` is null; readers that refuse such an object return then, the others keep it.
bool read_json_properties(const nlohmann::json& value, Store& store, std::shared_ptr<Properties>& properties,
                          ErrorHandler& errors);
// A JSON number as a signed 64-bit integer: fractions truncated toward zero; values outside the
// range raise instead of wrapping.
int64_t json_to_int64(const nlohmann::json& value);
// Compact text of a JSON value, with byte sequences that are not valid UTF-8 dropped.
std::string json_compact(const nlohmann::json& value);
// A flag written as the integer 0 or 1; anything else raises "Expected integer 0 or 1.".
bool bool_from_json(const nlohmann::json& value);

}  // namespace tessel
