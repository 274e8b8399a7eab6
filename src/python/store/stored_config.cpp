// Reading the stored configuration record: decode every field, then apply all of them or none.
#include "python/store/stored_config.hpp"
#include "python/store/stored_objects.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/native.hpp"
#include "layout/technology.hpp"
#include "persistence/json_values.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/object_codecs.hpp"
#include "persistence/records.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/store.hpp"
#include "persistence/vxf_messages.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/py_native.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

using tessel::ErrorHandler;
using tessel::global_config;
using Json = nlohmann::json;

// The fields of the record that were read; absent ones are neither returned nor applied.
struct DecodedConfig {
    // Grid and tolerance are kept in integer length units, already corrected. They become user
    // units only in result_dict, while apply hands the integers to the global configuration
    // unchanged.
    std::optional<int64_t> grid;
    std::optional<int64_t> tolerance;
    // Empty means the record had no such field. A stored value out of range is not empty: it holds
    // the default that replaced it.
    std::optional<double> mesh_refinement;
    // The vxf block always has the field and returns None for no technology; the JSON reader
    // returns the key only for a technology it read.
    bool has_technology_key = false;
    // Null together with has_technology_key gives None in the result, yet apply skips it, so a
    // record without a technology leaves the current global one in place.
    std::shared_ptr<tessel::Technology> technology;
    // Once decoding has succeeded, this and kwargs are either null or a PyNative whose value is a
    // dict. check_dictionary establishes that and held_dict relies on it without a further test.
    std::shared_ptr<tessel::Native> time_steppers;
    std::shared_ptr<tessel::Native> kwargs;
};

// Stored values below the ranges of the setters are replaced: a small grid by the smallest one, the
// others by their defaults (a NaN refinement too, which the setter refuses as well). Lengths the
// setters cannot hold at all (beyond the largest double below 2^63 units) are refused.
int64_t corrected_grid(int64_t grid) { return grid < tessel::min_grid ? tessel::min_grid : grid; }
// The default is taken from a freshly built GlobalConfig, not from global_config, so a tolerance
// the user has changed in this session does not leak into the result. A stored 0 comes back as
// 500.
int64_t corrected_tolerance(int64_t tolerance) {
    return tessel::tolerance_in_range(tolerance) ? tolerance : tessel::GlobalConfig{}.tolerance;
}
// Same rule as for the tolerance: a stored -1.0 or NaN comes back as 20.0, whatever the session's
// current refinement is.
double corrected_refinement(double refinement) {
    return tessel::mesh_refinement_in_range(refinement) ? refinement : tessel::GlobalConfig{}.default_mesh_refinement;
}

// What differs between the two dictionary fields: the key, used both in the JSON record and in the
// result, and the two error texts. Both formats share these entries, so their messages agree.
struct Dictionary {
    const char* key;
    const char* unreadable;
    const char* not_a_dict;
};
constexpr Dictionary time_steppers_entry = {"default_time_steppers", "Error de-serializing time steppers",
                                            "'default_time_steppers' must be a dictionary."};
constexpr Dictionary kwargs_entry = {"default_kwargs", "Error de-serializing default kwargs",
                                     "'default_kwargs' must be a dictionary."};

// A decoded dictionary must be a native value of this layer holding a dict.
bool check_dictionary(const std::shared_ptr<tessel::Native>& native, const Dictionary& entry, ErrorHandler& errors) {
    // Decoding a native value can run Python code. An exception it left pending is the real
    // reason, so no text is added to the collector over it.
    if (PyErr_Occurred()) return false;
    // A dynamic_cast of a null pointer gives null, so a missing value and one of another
    // implementation both end in the "unreadable" message.
    auto* holder = dynamic_cast<const PyNative*>(native.get());
    if (!holder || !holder->value()) {
        errors.error(entry.unreadable);
        return false;
    }
    // PyDict_Check also accepts instances of dict subclasses. A stored list, for example, was
    // decoded correctly but stops here with the second message.
    if (!PyDict_Check(holder->value())) {
        errors.error(entry.not_a_dict);
        return false;
    }
    return true;
}

// The cast is unchecked, so call this only after check_dictionary accepted the value. The pointer
// is not a new reference: it is valid while the native object lives, and callers must not release
// it.
PyObject* held_dict(const std::shared_ptr<tessel::Native>& native) {
    return static_cast<const PyNative&>(*native).value();
}

// PyDict_SetItemString takes a reference of its own, so the PyRef still releases the one made
// here. False means that a Python error is pending, from the conversion or from the insertion.
bool set_length(PyObject* dict, const char* key, int64_t units) {
    PyRef value(length_object(units));
    return value && PyDict_SetItemString(dict, key, value.borrow()) == 0;
}

// Builds the caller's dict from the fields that are present. Any failure returns an empty PyRef
// with the Python error pending, and the half-filled dict is released on the way out.
PyRef result_dict(const DecodedConfig& config) {
    PyRef dict(PyDict_New());
    if (!dict) return {};
    PyObject* d = dict.borrow();
    if (config.grid && !set_length(d, "grid", *config.grid)) return {};
    if (config.tolerance && !set_length(d, "tolerance", *config.tolerance)) return {};
    if (config.mesh_refinement) {
        PyRef value(PyFloat_FromDouble(*config.mesh_refinement));
        if (!value || PyDict_SetItemString(d, "mesh_refinement", value.borrow()) < 0) return {};
    }
    if (config.has_technology_key) {
        // Both branches must give an owned reference because PyRef releases it, which is why None
        // goes through Py_NewRef.
        PyRef technology(config.technology ? get_technology_object(config.technology) : Py_NewRef(Py_None));
        if (!technology || PyDict_SetItemString(d, "default_technology", technology.borrow()) < 0) return {};
    }
    // The dict goes in as it is, not as a copy. When the configuration is applied as well, the
    // result and the global default hold the same object, so a change made through one shows in
    // the other.
    if (config.time_steppers && PyDict_SetItemString(d, time_steppers_entry.key, held_dict(config.time_steppers)) < 0)
        return {};
    if (config.kwargs && PyDict_SetItemString(d, kwargs_entry.key, held_dict(config.kwargs)) < 0) return {};
    return dict;
}

// Assigns only the fields that were read and reports no failure, so everything that can fail has
// to be done before this call. A legacy record, for instance, changes the grid and the tolerance
// and leaves the other four settings alone.
void apply(const DecodedConfig& config) {
    if (config.grid) global_config.grid = *config.grid;
    if (config.tolerance) global_config.tolerance = *config.tolerance;
    if (config.mesh_refinement) global_config.default_mesh_refinement = *config.mesh_refinement;
    if (config.technology) global_config.default_technology = config.technology;
    if (config.time_steppers) global_config.default_time_steppers = config.time_steppers;
    if (config.kwargs) global_config.default_kwargs = config.kwargs;
}

// A technology the record names but the reader could not give; the reader's own error comes first.
bool check_technology(const std::shared_ptr<tessel::Technology>& technology, ErrorHandler& errors) {
    if (technology) return true;
    if (!errors.has_error() && !PyErr_Occurred())
        errors.error("Unable to load the default technology of the stored configuration.");
    return false;
}

// The result, applied when asked for, once everything was decoded; the collector is the caller's
// from here on.
PyRef finish(const DecodedConfig& config, bool set_config, const ErrorHandler& local, ErrorHandler& errors) {
    // Warnings are passed on even when the record fails. Errors were gathered in a separate
    // collector so that the test below sees those of this record only, not one that the caller's
    // collector held before.
    for (const auto& text : local.warnings) errors.warning(text);
    if (local.has_error()) {
        errors.error(local.message);
        return {};
    }
    // A pending Python exception is itself the reason for the failure, so nothing is added to the
    // collector.
    if (PyErr_Occurred()) return {};
    // The dict is built before anything is applied: if building it fails, for example for lack of
    // memory, the global configuration is still untouched.
    PyRef dict = result_dict(config);
    if (dict && set_config) apply(config);
    return dict;
}

// --- vxf ------------------------------------------------------------------------------------------


bool read_vxf_dictionary(tessel::VxfStream& stream, uint64_t location, const Dictionary& entry,
                         std::shared_ptr<tessel::Native>& out, ErrorHandler& errors) {
    out = stream.read_object<tessel::Native>(location, true, "Native", errors);
    // The general message is used only when the reader failed without giving a reason, so a more
    // precise error is not replaced.
    if (!out && !errors.has_error() && !PyErr_Occurred()) errors.error(entry.unreadable);
    return out && check_dictionary(out, entry, errors);
}

// --- JSON -----------------------------------------------------------------------------------------

const Json* member(const Json& object, const char* key) {
    // Looks the key up without throwing or inserting. The pointer refers into the document itself,
    // so it is good only while the document is not modified.
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A stored grid or tolerance; one the setters cannot hold raises.
int64_t settable_length(const Json& value) {
    // The range test comes before any correction, because the correction functions deal only with
    // values that are too low. The exception ends up in the handlers of config_from_json.
    const int64_t units = tessel::json_to_int64(value);
    if (!length_setting_in_range(units)) throw std::runtime_error(setting_out_of_range);
    return units;
}

bool read_json_dictionary(const Json& value, tessel::Store& store, const Dictionary& entry,
                          std::shared_ptr<tessel::Native>& out, ErrorHandler& errors) {
    // The codec is registered at run time. Without one, `out` stays null and the value is reported
    // as unreadable instead of a null pointer being called.
    const tessel::NativeCodec* codec = tessel::object_codecs.native.get();
    if (codec) out = codec->read_json_data(value, store, errors);
    if (!out && !errors.has_error() && !PyErr_Occurred()) errors.error(entry.unreadable);
    return out && check_dictionary(out, entry, errors);
}

// Fails either by an exception or by returning false with the reason in `errors` or a Python error
// pending. Fields decoded before the failure stay in `out`, so the caller must go through finish,
// which discards them.
bool decode_json(const Json& config, tessel::Store& store, DecodedConfig& out, ErrorHandler& errors) {
    // Each field is tested for presence first, so an absent one stays empty and is not an error. A
    // stored grid of 2 passes the range test and is then raised to 4.
    if (member(config, "grid")) out.grid = corrected_grid(tessel::read_json_member(config, "grid", settable_length));
    if (member(config, "tolerance"))
        out.tolerance = corrected_tolerance(tessel::read_json_member(config, "tolerance", settable_length));
    if (member(config, "mesh_refinement"))
        out.mesh_refinement =
            corrected_refinement(tessel::read_json_member(config, "mesh_refinement", tessel::json_to_double));
    // A null technology counts as absent: has_technology_key stays false and the result lacks the
    // key, where the vxf reader would give None.
    if (const Json* technology = member(config, "default_technology"); technology && !technology->is_null()) {
        // Anything but a text is the JSON library's type error.
        const std::string id = tessel::read_json_member(config, "default_technology", tessel::json_to_string);
        out.technology = store.read_object<tessel::Technology>(id, true, "Technology", errors);
        if (!check_technology(out.technology, errors)) return false;
        out.has_technology_key = true;
    }
    // The remaining dictionary is not read after a failure, so the first reason is the one
    // reported.
    if (const Json* value = member(config, time_steppers_entry.key))
        if (!read_json_dictionary(*value, store, time_steppers_entry, out.time_steppers, errors)) return false;
    if (const Json* value = member(config, kwargs_entry.key))
        if (!read_json_dictionary(*value, store, kwargs_entry, out.kwargs, errors)) return false;
    return true;
}

}  // namespace

// Reads in two stages: first the six plain fields of the block, then the objects that three of
// them point to by location. Errors of the first stage go straight to `errors`; those of the
// second pass through `local` and finish.
PyRef read_vxf_config(tessel::VxfStream& stream, bool set_config, ErrorHandler& errors) {
    ErrorHandler local;
    DecodedConfig config;
    config.has_technology_key = true;
    int64_t grid = 0;
    int64_t tolerance = 0;
    uint64_t technology = 0;
    uint64_t time_steppers = 0;
    uint64_t kwargs = 0;
    bool complete = false;
    {
        // The block stays in the stream, unchanged, while the swapped input reads it in place.
        const std::string& block = stream.configuration;
        // The reader works on the bytes of the block without owning them. The inner scope ends the
        // swap before the objects are read, since their locations belong to the stream's own input
        // and not to this block.
        tessel::VxfStream::InputSwap swap(
            stream, std::make_unique<tessel::ByteReader>(
                        std::span(reinterpret_cast<const uint8_t*>(block.data()), block.size())));
        tessel::ByteReader& in = stream.input();
        // The fields carry no names or tags, so these six reads must stay in exactly this order:
        // grid, tolerance, refinement, technology, time steppers, keyword arguments.
        grid = tessel::read_signed_varint(in);
        tolerance = tessel::read_signed_varint(in);
        config.mesh_refinement = corrected_refinement(tessel::read_double(in));
        technology = tessel::read_varint(in);
        time_steppers = tessel::read_varint(in);
        kwargs = tessel::read_varint(in);
        // One test after the last read covers all six. Until it has passed the values may be
        // meaningless, which does no harm because nothing has used them beyond this local record.
        complete = static_cast<bool>(in);
    }
    if (!complete) {
        errors.error(tessel::vxf_messages::truncated);
        return {};
    }
    // Tested on the raw values, before correction: a number that is too large is treated as damage
    // and refused, while one that is merely too small is replaced below.
    if (!length_setting_in_range(grid) || !length_setting_in_range(tolerance)) {
        errors.error(tessel::vxf_messages::corrupted("the configuration's grid or tolerance is out of range"));
        return {};
    }
    config.grid = corrected_grid(grid);
    config.tolerance = corrected_tolerance(tolerance);
    // Location 0: no default technology.
    if (technology != 0) config.technology = stream.read_object<tessel::Technology>(technology, true, "Technology", local);
    // The && chain stops at the first failure. The result of the last call can be dropped, because
    // each failing path leaves an error in `local` or a Python error pending, and finish tests for
    // both.
    if ((technology == 0 || check_technology(config.technology, local)) &&
        read_vxf_dictionary(stream, time_steppers, time_steppers_entry, config.time_steppers, local))
        read_vxf_dictionary(stream, kwargs, kwargs_entry, config.kwargs, local);
    return finish(config, set_config, local, errors);
}

// has_technology_key stays false and the other fields stay empty, so the result has just two keys.
// Nothing is decoded here that could fail, hence the empty collector handed to finish.
PyRef legacy_vxf_config(int64_t grid, int64_t tolerance, bool set_config, ErrorHandler& errors) {
    if (!length_setting_in_range(grid) || !length_setting_in_range(tolerance)) {
        errors.error(tessel::vxf_messages::corrupted("the configuration's grid or tolerance is out of range"));
        return {};
    }
    DecodedConfig config;
    config.grid = corrected_grid(grid);
    config.tolerance = corrected_tolerance(tolerance);
    return finish(config, set_config, ErrorHandler(), errors);
}

PyRef opened_vxf_config(tessel::AbstractVxfStream& stream, bool set_config, ErrorHandler& errors) {
    // The dynamic type of the stream chooses the reader. The current format is tried first, then
    // the legacy one, and any other stream is an error rather than an empty result.
    if (auto* current = dynamic_cast<tessel::VxfStream*>(&stream)) {
        PyRef config = read_vxf_config(*current, set_config, errors);
        // Runs only when no dict was produced, and only for the current format; the legacy path
        // reads two integers and has no text to decode.
        if (!config) refuse_undecodable_text(*current);
        return config;
    }
    if (auto* legacy = dynamic_cast<tessel::Vxf6Stream*>(&stream))
        return legacy_vxf_config(legacy->grid, legacy->tolerance, set_config, errors);
    errors.error("Unsupported vxf stream.");
    return {};
}

// The returned bool of decode_json is not needed, since finish finds every failure in `local` or
// in the Python error state. A "config" that is, say, a list skips decoding and yields an empty
// dict.
PyRef config_from_json(tessel::Store& store, bool set_config, ErrorHandler& errors) {
    ErrorHandler local;
    DecodedConfig config;
    const Json& stored = store.config();
    if (stored.is_object()) {
        // No C++ exception may travel on into the Python interpreter, so both handlers turn it
        // into an error text. The more specific handler must stay first, because handlers are
        // tried in the order they are written.
        try {
            decode_json(stored, store, config, local);
        } catch (const tessel::JsonDataError& e) {
            local.error("Invalid or corrupted JSON data in 'config': " + std::string(e.what()));
        } catch (const std::exception& e) {
            local.error(e.what());
        }
    }
    return finish(config, set_config, local, errors);
}

}  // namespace veltrix
