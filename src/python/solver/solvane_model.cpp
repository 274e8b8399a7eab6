// SolvaneBaseModel: the solver object's bytes, text, copies and stored forms through the package's
// conversion functions.
#include "python/solver/solvane_model.hpp"

#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/text_utils.hpp"
#include "persistence/store.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/module_state.hpp"
#include "python/store/native_codec.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// The size test comes first so that both index reads stay in range; an empty or one-byte form
// therefore counts as opaque binary. The bytes 00 00 7B 7D are the JSON text {}, while 00 01 7B 7D
// has no JSON shape and write_json_data stores all four bytes as base64.
bool json_shape(const std::vector<uint8_t>& bytes) { return bytes.size() >= 2 && bytes[0] == 0 && bytes[1] == 0; }

std::span<const uint8_t> byte_span(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Whether a JSON value nests no deeper than the bound, walked without recursion, so that the
// recursive text writer of the JSON library never sees deeper data.
bool within_nesting_bound(const nlohmann::json& value) {
    // Each entry pairs a node with its depth, the root at 1. The pointers refer into `value`,
    // which must stay unchanged during the walk.
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        // Scalars are skipped before the depth test, so only containers count: in [[1]] the arrays
        // have depths 1 and 2, and the number at depth 3 can never exceed the bound.
        if (!node->is_structured()) continue;
        if (depth > native_nesting_limit) return false;
        for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return true;
}

constexpr const char* too_deep_message = "Solvane model data is nested too deeply.";

// Builds a JSON value from parser events like the library's own builder, but refuses nesting beyond
// the bound before the recursive binary reader can go deeper.
class BoundedBuilder {
public:
    using Json = nlohmann::json;

    explicit BoundedBuilder(Json& root) : root_(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& name) {
        // Indexing creates the member as null or finds an existing one, so when a name is repeated
        // the last value wins. The address is used by the value event that follows the key.
        member_ = &(*open_.back())[name];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        // Throwing, instead of returning false, carries the library's own message to the catch in
        // from_binary_json. The template parameter keeps the exact exception type.
        throw error;
    }

    bool too_deep() const { return too_deep_; }

private:
    // Places a value where the open container expects it; the address stays valid while the value
    // is the innermost open container, because nothing else is added to its parent meanwhile.
    template <typename Value>
    Json* place(Value&& value) {
        if (open_.empty()) {
            root_ = Json(std::forward<Value>(value));
            return &root_;
        }
        // One `member_` is enough for all levels: a nested object overwrites it, but the outer
        // object gets a new key event before its next value.
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(Json(std::forward<Value>(value)));
            return &parent.back();
        }
        *member_ = Json(std::forward<Value>(value));
        return member_;
    }
    template <typename Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }
    bool open(Json container) {
        // With a limit of N, the container that would be number N + 1 on the open path is refused,
        // the same bound as in within_nesting_bound. Returning false stops the parser, and the
        // flag lets from_binary_json tell this case from other failures.
        if (open_.size() >= static_cast<std::size_t>(native_nesting_limit)) {
            too_deep_ = true;
            return false;
        }
        // The container is placed first, while back() is still its parent, and only then becomes
        // the innermost open one.
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;
    Json* member_ = nullptr;
    bool too_deep_ = false;
};

}  // namespace

SolvaneBaseModel::SolvaneBaseModel(PyObject* model) {
    Py_XINCREF(model);
    python_object = model;
}

SolvaneBaseModel::~SolvaneBaseModel() {
    release_python_reference(python_object);
    // The base class destructor runs after this one and must not find the released pointer.
    python_object = nullptr;
}

// Returns nothing, so callers learn of a failure from the pending Python error or from a cache
// that is still empty.
void SolvaneBaseModel::cache_bytes() const {
    if (!ensure_package_attributes()) return;
    if (!python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid solvane base model: no object.");
        return;
    }
    PyRef result(PyObject_CallOneArg(module_state().package.solvane_to_bytes, python_object));
    if (!result || PyErr_Occurred()) return;
    char* data = nullptr;
    Py_ssize_t size = 0;
    // Anything but a bytes object is refused here with a Python error. `data` points into
    // `result`, so the bytes are copied before that reference goes.
    if (PyBytes_AsStringAndSize(result.borrow(), &data, &size) < 0) return;
    bytes_.assign(data, data + size);
}

std::shared_ptr<SolvaneBaseModel> SolvaneBaseModel::from_serialized(std::span<const uint8_t> bytes, bool keep) {
    // A reader may go on to the next medium after one failed; the first error stays.
    if (PyErr_Occurred() || !ensure_package_attributes()) return nullptr;
    PyRef buffer(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<Py_ssize_t>(bytes.size())));
    if (!buffer) return nullptr;
    PyRef model(PyObject_CallOneArg(module_state().package.solvane_from_bytes, buffer.borrow()));
    buffer.reset();
    if (!model || PyErr_Occurred()) return nullptr;
    auto medium = make_solvane_base_model(model.borrow());
    // Kept bytes are the exact input, so storing the medium again gives the same bytes without
    // asking the package. Otherwise the cache stays empty until cache_bytes fills it.
    if (keep) medium->bytes_.assign(bytes.begin(), bytes.end());
    return medium;
}

std::string SolvaneBaseModel::to_string(bool) const {
    if (!python_object) return "<null>";
    if (!ensure_package_attributes()) return {};
    PyRef text(PyObject_CallOneArg(module_state().package.solvane_to_str, python_object));
    std::string out;
    if (!text || PyErr_Occurred() || !utf8_text(text.borrow(), out)) return {};
    return out;
}

std::shared_ptr<tessel::Medium> SolvaneBaseModel::copy(bool deep) const {
    if (!python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Invalid solvane base model: no object.");
        return nullptr;
    }
    PyRef method(PyObject_GetAttrString(python_object, "copy"));
    if (!method) return nullptr;
    PyRef result(PyObject_CallOneArg(method.borrow(), deep ? Py_True : Py_False));
    if (!result || PyErr_Occurred()) return nullptr;
    // The source's cache is filled before it is handed on, so the copy compares equal and hashes
    // the same without being serialized itself.
    if (bytes_.empty()) {
        cache_bytes();
        if (PyErr_Occurred()) return nullptr;
    }
    auto medium = make_solvane_base_model(result.borrow());
    medium->bytes_ = bytes_;
    return medium;
}

bool SolvaneBaseModel::equals(const std::shared_ptr<tessel::Medium>& other) const {
    auto* model = dynamic_cast<const SolvaneBaseModel*>(other.get());
    // A null `other` and a medium of another class both end here, since the cast gives null for
    // either.
    if (!model) return false;
    if (model == this) return true;
    // Each side is serialized only when its cache is empty, and the error test after each call
    // keeps the package from being called again with an error pending.
    if (model->bytes_.empty()) {
        model->cache_bytes();
        if (PyErr_Occurred()) return false;
    }
    if (bytes_.empty()) {
        cache_bytes();
        if (PyErr_Occurred()) return false;
    }
    return bytes_ == model->bytes_;
}

uint64_t SolvaneBaseModel::hash() const {
    if (bytes_.empty()) cache_bytes();
    uint64_t h = 0;
    // Every step mixes in the previous value, so byte order matters; unsigned overflow wraps.
    // Media that compare equal have equal bytes and so equal hashes. When serialization fails the
    // loop has nothing to read and the result is 0 with the error pending.
    for (uint8_t c : bytes_) h ^= c + 0x517cc1b727220a95ull + (h << 6) + (h >> 2);
    return h;
}

bool SolvaneBaseModel::to_bytes(std::vector<uint8_t>& out) const {
    if (bytes_.empty()) cache_bytes();
    out = bytes_;
    return !out.empty();
}

bool SolvaneBaseModel::write_json_data(nlohmann::json& out) const {
    if (bytes_.empty()) cache_bytes();
    if (PyErr_Occurred()) return false;
    if (json_shape(bytes_)) {
        auto bounded = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            // This leaves the function as a C++ exception with no Python error set, so callers
            // must catch it just like the library's parse errors.
            if (depth > native_nesting_limit) throw std::runtime_error(too_deep_message);
            return true;
        };
        out = nlohmann::json::parse(bytes_.begin() + 2, bytes_.end(), bounded);
    } else {
        out = tessel::base64_encode(bytes_);
    }
    return true;
}

std::shared_ptr<tessel::Medium> SolvaneBaseModel::read_json_data(const nlohmann::json& value) {
    if (PyErr_Occurred()) return nullptr;
    try {
        if (value.is_string()) {
            std::vector<uint8_t> bytes;
            if (!tessel::base64_decode_strict(value.get_ref<const std::string&>(), bytes)) {
                PyErr_SetString(PyExc_RuntimeError, "Invalid or corrupted medium data: the text is not valid base64.");
                return nullptr;
            }
            return from_serialized(bytes, true);
        }
        // This test has to precede json_compact, whose writer recurses once per level.
        if (!within_nesting_bound(value)) {
            PyErr_SetString(PyExc_RuntimeError, too_deep_message);
            return nullptr;
        }
        // The two zero bytes mark the JSON shape that json_shape tests for: {"a":1} becomes 00 00
        // followed by its seven characters, nine bytes in all.
        std::string buffer(2, '\0');
        buffer += tessel::json_compact(value);
        // The bytes are not kept, because this compact text need not match what the package itself
        // would write, and equals compares byte by byte.
        return from_serialized(byte_span(buffer), false);
    } catch (const std::exception& e) {
        // An error already raised by Python is more specific and stays; otherwise the C++ message
        // is turned into a Python error.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, e.what());
        return nullptr;
    }
}

std::shared_ptr<tessel::Medium> SolvaneBaseModel::from_bytes(std::span<const uint8_t> bytes) {
    return from_serialized(bytes, true);
}

std::shared_ptr<tessel::Medium> SolvaneBaseModel::from_binary_json(std::span<const uint8_t> buffer) {
    if (PyErr_Occurred()) return nullptr;
    nlohmann::json value;
    try {
        BoundedBuilder builder(value);
        if (!nlohmann::json::sax_parse(buffer.begin(), buffer.end(), &builder, nlohmann::json::input_format_t::cbor,
                                       true)) {
            PyErr_SetString(PyExc_RuntimeError,
                            builder.too_deep() ? too_deep_message : "Invalid binary JSON of a solvane model.");
            return nullptr;
        }
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        return nullptr;
    }
    // From here the value takes the same path as stored JSON, so a CBOR text is read as base64 and
    // any other value as a JSON document.
    return read_json_data(value);
}

std::shared_ptr<SolvaneBaseModel> make_solvane_base_model(PyObject* model) {
    return std::make_shared<SolvaneBaseModel>(model);
}

PyObject* base_model_object(const tessel::BaseType& medium, bool new_reference) {
    if (!medium.python_object) {
        PyErr_SetString(PyExc_RuntimeError, "Missing base model.");
        return nullptr;
    }
    // Without `new_reference` the result is borrowed and lives only as long as the medium keeps
    // its object.
    if (new_reference) Py_INCREF(medium.python_object);
    return medium.python_object;
}

}  // namespace veltrix
