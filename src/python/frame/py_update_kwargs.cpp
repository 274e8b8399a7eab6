// Update keyword sets: the dict check of assigned values, per-element selection, copy and
// equality, and the vxf and JSON forms inside a reference's record.
#include "python/frame/py_update_kwargs.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/frame/field_codec.hpp"
#include "python/frame/py_fields.hpp"
#include "python/store/embedded_value.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// Per field, the name that the vxf reader gives `parse_update_dict`.
constexpr const char* attribute_names[PyUpdateKwargs::field_count] = {
    "technology_updates", "component_updates", "model_updates", "s_matrix_kwargs", "time_stepper_kwargs",
};

// A field read from vxf: a native value that must be a dict; an empty dict reads back as absent.
template <PyUpdateKwargs::Field F>
bool read_update_dict(tessel::VxfStream& stream, tessel::ErrorHandler& errors, PyRef& out) {
    PyRef value = read_embedded_value(stream, errors);
    if (!value) return false;
    out.reset(parse_update_dict(value.borrow(), attribute_names[F]));
    return true;
}

template <PyUpdateKwargs::Field F>
constexpr StoredField update_field(const char* json_key) {
    return {json_key, &write_native_vxf, &read_update_dict<F>, &write_native_json, &read_embedded_json};
}

// Native values in vxf and JSON, under these JSON members.
constexpr StoredField stored_fields[PyUpdateKwargs::field_count] = {
    update_field<PyUpdateKwargs::technology_updates>("technology"),
    update_field<PyUpdateKwargs::component_updates>("component"),
    update_field<PyUpdateKwargs::model_updates>("model"),
    update_field<PyUpdateKwargs::s_matrix_kwargs>("s_matrix"),
    update_field<PyUpdateKwargs::time_stepper_kwargs>("time_stepper"),
};

// A record that takes over the values read.
std::shared_ptr<PyUpdateKwargs> made_of(std::array<PyRef, PyUpdateKwargs::field_count>& values) {
    auto result = std::make_shared<PyUpdateKwargs>();
    for (std::size_t f = 0; f < PyUpdateKwargs::field_count; ++f) result->fields[f] = values[f].release();
    return result;
}

// Selection problems are warnings only; a filter that turns them into errors does not make the
// selection fail.
void warn_invalid_key(PyObject* key) {
    if (PyErr_WarnFormat(PyExc_UserWarning, 1,
                         "Invalid key for reference updates or kwargs dictionary: %R. Keys must be a string or a "
                         "2-tuple with string and integer.",
                         key) < 0)
        PyErr_Clear();
}

PyObject* give_up_selection() {
    PyErr_Clear();
    if (PyErr_WarnEx(PyExc_UserWarning, "Fatal error creating instance updates and kwargs dictionaries.", 1) < 0)
        PyErr_Clear();
    return nullptr;
}

}  // namespace

PyObject* parse_update_dict(PyObject* value, const char* name) {
    if (!value || !PyDict_Check(value)) {
        PyErr_Format(PyExc_TypeError, "Value assigned to '%s' must be a dictionary.", name);
        return nullptr;
    }
    if (PyDict_GET_SIZE(value) == 0) return nullptr;
    return Py_NewRef(value);
}

PyObject* filter_update_dict(PyObject* source, std::size_t index) {
    if (!source || !PyDict_Check(source)) return nullptr;
    PyRef result(PyDict_New());
    if (!result) {
        PyErr_Clear();
        return nullptr;
    }
    // A snapshot, so that hashing run by the insertions cannot change the source under the loop.
    PyRef items(PyDict_Items(source));
    if (!items) return give_up_selection();
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
        PyObject* pair = PyList_GET_ITEM(items.borrow(), i);
        PyObject* key = PyTuple_GET_ITEM(pair, 0);
        PyObject* name = nullptr;
        if (PyUnicode_Check(key)) {
            name = key;
        } else if (PyTuple_Check(key) && PyTuple_GET_SIZE(key) == 2 && PyUnicode_Check(PyTuple_GET_ITEM(key, 0)) &&
                   PyLong_Check(PyTuple_GET_ITEM(key, 1))) {
            // Negative indices and indices beyond the size range match no element.
            std::size_t element = PyLong_AsSize_t(PyTuple_GET_ITEM(key, 1));
            if (element == static_cast<std::size_t>(-1) && PyErr_Occurred()) {
                PyErr_Clear();
                continue;
            }
            if (element != index) continue;
            name = PyTuple_GET_ITEM(key, 0);
        } else {
            warn_invalid_key(key);
            continue;
        }
        if (PyDict_SetItem(result.borrow(), name, PyTuple_GET_ITEM(pair, 1)) < 0) return give_up_selection();
    }
    return result.release();
}

PyUpdateKwargs::~PyUpdateKwargs() {
    for (PyObject* field : fields) release_python_reference(field);
}

void PyUpdateKwargs::assign(Field field, PyObject* object) { replace_field(fields[field], object); }

std::shared_ptr<tessel::UpdateKwargs> PyUpdateKwargs::copy(bool deep, tessel::CopyMemo& memo) const {
    auto result = std::make_shared<PyUpdateKwargs>();
    for (std::size_t f = 0; f < field_count; ++f) {
        if (!fields[f]) continue;
        PyObject* copied = deep ? deepcopy_through_memo(fields[f], memo) : Py_NewRef(fields[f]);
        if (!copied) return nullptr;
        result->fields[f] = copied;
        if (PyErr_Occurred()) return nullptr;
    }
    return result;
}

bool PyUpdateKwargs::equals(const std::shared_ptr<tessel::UpdateKwargs>& other) const {
    const auto* that = dynamic_cast<const PyUpdateKwargs*>(other.get());
    if (!that) return false;
    for (std::size_t f = 0; f < field_count; ++f)
        if (!same_object(fields[f], that->fields[f])) return false;
    return true;
}

std::shared_ptr<tessel::UpdateKwargs> PyUpdateKwargs::for_instance(std::size_t index) const {
    auto result = std::make_shared<PyUpdateKwargs>();
    // Core code may ask while the caller's error is pending (a routing section factory that raised):
    // it is set aside, so that the filtering runs with no error pending and the caller's error
    // survives it.
    PyObject* pending = PyErr_GetRaisedException();
    // Last field first, so that the warnings of the time-stepper arguments come first.
    for (std::size_t f = field_count; f-- > 0;) result->fields[f] = filter_update_dict(fields[f], index);
    PyErr_Clear();
    PyErr_SetRaisedException(pending);  // steals; null leaves none pending
    return result;
}

bool PyUpdateKwargs::write_vxf_data(std::ostream& out, tessel::VxfStream& stream, tessel::ErrorHandler& errors) const {
    return write_fields_vxf(fields, stored_fields, out, stream, errors);
}

std::shared_ptr<tessel::UpdateKwargs> PyUpdateKwargs::read_vxf_data(tessel::VxfStream& stream,
                                                                    tessel::ErrorHandler& errors) {
    std::array<PyRef, field_count> values;
    if (!read_fields_vxf(stored_fields, values, stream, errors)) return nullptr;
    return made_of(values);
}

bool PyUpdateKwargs::write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const {
    return write_fields_json(fields, stored_fields, out, store, errors);
}

std::shared_ptr<tessel::UpdateKwargs> PyUpdateKwargs::read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                                     tessel::ErrorHandler& errors) {
    std::array<PyRef, field_count> values;
    if (!read_fields_json(stored_fields, values, value, store, errors)) return nullptr;
    return made_of(values);
}

std::shared_ptr<tessel::UpdateKwargs> make_update_kwargs_prototype() { return std::make_shared<PyUpdateKwargs>(); }

}  // namespace veltrix
