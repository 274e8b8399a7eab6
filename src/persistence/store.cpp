// The JSON store document: parsing, entries by store id, and the document written on closing.
#include "persistence/store.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/properties.hpp"
#include "persistence/config_record.hpp"
#include "persistence/json_values.hpp"

namespace tessel {

struct Store::State {
    std::shared_ptr<std::iostream> stream;
    std::unique_ptr<AtomicFile> file;
    std::string path;  // the file read, for messages; empty over bytes
    std::unordered_map<std::string, nlohmann::json> data;
    std::unordered_map<std::string, std::string> data_texts;
    std::unordered_map<std::string, std::shared_ptr<BaseType>> objects;
    std::vector<std::string> object_order;  // ids in the order their objects were kept
    std::unordered_set<std::string> building;  // ids whose JSON is being made
    // The object each written id was taken by, from the start of its writing.
    std::unordered_map<std::string, std::shared_ptr<BaseType>> holders;
    nlohmann::json config;
};

namespace {

// How deep arrays and objects may nest in a store document. The deepest values the store writes
// (masks and solids at their nesting limits, nested native values) stay well below it; deeper
// documents are refused, because the JSON library compares and copies values recursively.
constexpr int document_nesting_limit = 4096;

// Whether `document` nests arrays or objects deeper than `limit`, found without recursion.
bool nested_deeper_than(const nlohmann::json& document, int limit) {
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&document, 0}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        if (depth >= limit) return true;
        for (const nlohmann::json& item : *value) pending.emplace_back(&item, depth + 1);
    }
    return false;
}

// Member `name` of a parsed document, moved out of it; JsonDataError when it is missing.
nlohmann::json take_member(nlohmann::json& document, const char* name) {
    static_cast<void>(json_member(document, name));
    return std::move(document[name]);
}

}  // namespace

uint8_t json_store_type(const nlohmann::json& value) {
    if (!value.is_number()) return value.get<uint8_t>();  // raises the library's type error
    // Only the whole numbers the writers put there: the low bits of 286 or -226, or 30.7 cut to 30,
    // would name another kind.
    double number = -1;
    if (value.is_number_unsigned()) number = value.get<uint64_t>() <= 255 ? double(value.get<uint64_t>()) : -1;
    else if (value.is_number_integer()) number = double(std::clamp<int64_t>(value.get<int64_t>(), -1, 256));
    else number = value.get<double>();
    if (!(number >= 0 && number <= 255 && number == std::trunc(number)))
        throw JsonDataError("store type " + value.dump() + " is not a whole number from 0 to 255");
    return static_cast<uint8_t>(number);
}

bool check_json_type(const nlohmann::json& value, uint8_t kind, ErrorHandler& errors) {
    const uint8_t type = read_json_member(value, "type", json_store_type);
    if (type == kind) return true;
    errors.error("Expected type '" + std::string(store_type_name(kind)) + "', found '" +
                 std::string(store_type_name(type)) + "'.");
    return false;
}

bool read_json_properties(const nlohmann::json& value, Store& store, std::shared_ptr<Properties>& properties,
                          ErrorHandler& errors) {
    if (json_member(value, "properties").is_null()) return true;
    properties = read_json_member(value, "properties", [&](const nlohmann::json& own) {
        return Record<Properties>::from_json(own, store, errors);
    });
    return properties != nullptr;
}

int64_t json_to_int64(const nlohmann::json& value) {
    if (value.is_number_float()) {
        double number = std::trunc(value.get<double>());
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
            throw std::runtime_error("Number out of the 64-bit integer range.");
        return static_cast<int64_t>(number);
    }
    if (value.is_number_unsigned()) {
        uint64_t number = value.get<uint64_t>();
        if (number > uint64_t(INT64_MAX)) throw std::runtime_error("Number out of the 64-bit integer range.");
        return static_cast<int64_t>(number);
    }
    return value.get<int64_t>();  // integers, or the library's type error
}

std::string json_compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore);
}

bool bool_from_json(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        if (value.get<int64_t>() == 0) return false;
        if (value.get<int64_t>() == 1) return true;
    }
    throw std::runtime_error("Expected integer 0 or 1.");
}

Store::Store(std::shared_ptr<std::iostream> stream, int32_t mode, ErrorHandler& errors)
    : BaseType(StoreType::Store), state_(std::make_unique<State>()), mode_(mode) {
    state_->stream = std::move(stream);
    parse(errors);
}

Store::Store(const std::string& path, int32_t mode, ErrorHandler& errors)
    : BaseType(StoreType::Store), state_(std::make_unique<State>()), mode_(mode) {
    if (mode == write_mode) {
        state_->file = std::make_unique<AtomicFile>(path);
        if (state_->file->ok()) state_->stream = state_->file->stream();
    } else {
        auto file = std::make_shared<std::fstream>(path, std::ios::in | std::ios::binary);
        if (*file) state_->stream = std::move(file);
        state_->path = path;
    }
    if (!state_->stream) {
        errors.error("Unable to open '" + path + "'.");
        return;
    }
    parse(errors);
}

Store::Store(ErrorHandler& errors)
    : BaseType(StoreType::Store), state_(std::make_unique<State>()), mode_(write_mode), dependencies_only_(true) {
    parse(errors);
}

Store::~Store() {
    ErrorHandler ignored;
    close(ignored);
}

const nlohmann::json& Store::config() const { return state_->config; }

void Store::parse(ErrorHandler& errors) {
    if (mode_ != read_mode || !state_->stream) return;
    try {
        nlohmann::json document;
        *state_->stream >> document;
        state_->stream.reset();
        if (nested_deeper_than(document, document_nesting_limit))
            throw JsonDataError("values nested more than " + std::to_string(document_nesting_limit) +
                                " levels deep");
        uint8_t type = read_json_member(document, "type", json_store_type);
        if (type != uint8_t(StoreType::Store)) {
            errors.error("Expected type 'VeltrixStore', found '" + std::string(store_type_name(type)) + "'.");
            return;
        }
        nlohmann::json data = take_member(document, "data");
        for (auto& [id, value] : data.items()) state_->data.emplace(id, std::move(value));
        read_json_member(document, "top_content", [&](const nlohmann::json& entries) {
            for (const auto& entry : entries) {
                uint8_t kind = json_store_type(entry.at(1));
                top_content_.emplace_back(entry.at(0).get<std::string>(), kind);
            }
            return true;
        });
        state_->config = take_member(document, "config");
        read_json_properties(document, *this, properties, errors);  // opened without them on failure
    } catch (const JsonDataError& e) {
        state_->stream.reset();
        errors.error("Invalid or corrupted JSON data in 'VeltrixStore': " + std::string(e.what()));
    } catch (const nlohmann::json::parse_error& e) {
        // Text that is not JSON, or not UTF-8: the library's message gives the place.
        state_->stream.reset();
        errors.error("Invalid or corrupted JSON data" + (state_->path.empty() ? "" : " in '" + state_->path + "'") +
                     ": " + e.what());
    } catch (const std::exception& e) {
        state_->stream.reset();
        errors.error(e.what());
    }
}

bool Store::begin_entry(const std::string& id, const std::shared_ptr<BaseType>& object, bool top_level,
                        ErrorHandler& errors) {
    const auto kind = static_cast<uint8_t>(object->store_type);
    if (top_level) top_content_.emplace_back(id, kind);
    auto [holder, first] = state_->holders.try_emplace(id, object);
    if (!first && holder->second != object) {
        errors.error("Unable to store '" + std::string(store_type_name(kind)) +
                     "': a different object is already stored under the identifier '" + id + "'.");
        return false;
    }
    if (state_->building.count(id)) {
        errors.error("Unable to write '" + std::string(store_type_name(kind)) +
                     "': the object refers back to itself through a cycle of references.");
        return false;
    }
    if (!state_->data_texts.try_emplace(id).second) return false;
    state_->building.insert(id);
    return true;
}

void Store::end_entry(const std::string& id) { state_->building.erase(id); }

void Store::finish_entry(const std::string& id, const nlohmann::json& value, const std::shared_ptr<BaseType>& object) {
    end_entry(id);
    if (!dependencies_only_) state_->data_texts[id] = json_compact(value);
    keep_object(id, object);
}

void Store::keep_object(const std::string& id, const std::shared_ptr<BaseType>& object) {
    auto it = state_->objects.find(id);
    if (it == state_->objects.end()) {
        state_->objects.emplace(id, object);
        state_->object_order.push_back(id);
        return;
    }
    // A reservation made while the object was being read is filled now.
    if (!it->second) state_->object_order.push_back(id);
    it->second = object;
}

Store::Lookup Store::find_entry(const std::string& id, bool required, const char* name, const nlohmann::json*& value,
                                std::shared_ptr<BaseType>& existing, ErrorHandler& errors) {
    std::string label = name ? name : "Object";
    if (id.empty()) {
        if (required) errors.error(label + " required, but missing in stored data.");
        return Lookup::failed;
    }
    auto entry = state_->data.find(id);
    if (entry == state_->data.end()) {
        errors.error(label + " not found in data: " + id);
        return Lookup::failed;
    }
    auto slot = state_->objects.find(id);
    if (slot != state_->objects.end()) {
        existing = slot->second;
        return Lookup::existing;
    }
    // Reserved before building, so that a reference back to this id during the build ends here.
    state_->objects.emplace(id, nullptr);
    value = &entry->second;
    return Lookup::build;
}

void Store::report_corrupted(const nlohmann::json& value, const char* name, const std::exception& failure,
                             ErrorHandler& errors) {
    if (dynamic_cast<const std::bad_alloc*>(&failure)) {
        errors.error(failure.what());
        return;
    }
    std::string kind = name ? name : "Object";
    if (value.is_object()) {
        auto type = value.find("type");
        if (type != value.end() && type->is_number()) {
            // A type that names no kind, or is no finite number, leaves the name the caller gave.
            try {
                const std::string_view type_name = store_type_name(json_store_type(*type));
                if (!type_name.empty()) kind = type_name;
            } catch (const std::exception&) {
                // the caller's name stays
            }
        }
    }
    errors.error("Invalid or corrupted JSON data in '" + kind + "': " + failure.what());
}

StoreType Store::stored_type(const std::string& id, ErrorHandler& errors) {
    auto entry = state_->data.find(id);
    if (entry == state_->data.end()) return StoreType::Void;
    try {
        return StoreType(json_store_type(entry->second.at("type")));
    } catch (const std::exception& e) {
        errors.error("Invalid or corrupted JSON data: " + std::string(e.what()));
        return StoreType::Void;
    }
}

void Store::write_document(ErrorHandler& errors) {
    nlohmann::json configuration;
    if (!config_to_json(configuration, *this, errors)) throw std::runtime_error("");
    state_->config = configuration;
    nlohmann::json own_properties = properties ? Record<Properties>::to_json(*this, properties, errors) : nlohmann::json();
    if (dependencies_only_) return;
    nlohmann::json top = nlohmann::json::array();
    for (const auto& [id, kind] : top_content_) top.push_back(nlohmann::json::array({id, kind}));
    std::vector<const std::string*> ids;
    ids.reserve(state_->data_texts.size());
    for (const auto& entry : state_->data_texts) ids.push_back(&entry.first);
    std::sort(ids.begin(), ids.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

    std::ostream& out = *state_->stream;
    out << "{\"config\":" << json_compact(configuration) << ",\"data\":{";
    bool first = true;
    for (const std::string* id : ids) {
        if (!first) out << ',';
        first = false;
        out << json_compact(nlohmann::json(*id)) << ':' << state_->data_texts[*id];
    }
    out << "},\"properties\":" << json_compact(own_properties) << ",\"top_content\":" << json_compact(top)
        << ",\"type\":" << int(StoreType::Store) << ",\"type_version\":\"0.0\"}";
    out.flush();
}

void Store::close(ErrorHandler& errors, StoredObjects* objects_out) {
    if (closed_) return;
    closed_ = true;
    bool writing = dependencies_only_ || (mode_ == write_mode && state_->stream && *state_->stream);
    if (writing) {
        try {
            write_document(errors);
        } catch (const std::exception& e) {
            // The configuration writer reports its own message; other failures carry theirs.
            if (*e.what()) errors.error(e.what());
            if (state_->file) state_->file->abort();
            return;
        }
        if (!dependencies_only_) {
            if (!*state_->stream) {
                errors.error("File I/O error.");
                if (state_->file) state_->file->abort();
            } else if (state_->file) {
                if (errors.has_error())
                    state_->file->abort();
                else if (!state_->file->commit())
                    errors.error("File I/O error.");
            }
            state_->stream.reset();
        }
        if (objects_out) {
            objects_out->clear();
            for (const std::string& id : state_->object_order) {
                const auto& object = state_->objects[id];
                if (object) objects_out->emplace_back(id, object);
            }
        }
    } else if (mode_ == write_mode && state_->stream && state_->file) {
        errors.error("File I/O error.");
        state_->file->abort();
    }
    state_->file.reset();
    state_->stream.reset();
    state_->data.clear();
    state_->data_texts.clear();
    state_->holders.clear();
    state_->objects.clear();
    state_->object_order.clear();
    top_content_.clear();
}

}  // namespace tessel
