// Update keyword sets: the dict check of assigned values, per-element selection, copy and
// equality, and the vxf and JSON forms inside a reference's record.
#include "python/frame/update_kwargs.hpp"

#include <nlohmann/json.hpp>

#include "core/error_handler.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "python/store/embedded_value.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_native.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

// Per field: the name that the vxf reader gives `parse_update_dict`, and the JSON member.
struct FieldNames {
    const char* attribute;
    const char* json_key;
};

constexpr FieldNames field_names[PyUpdateKwargs::field_count] = {
    {"technology_updates", "technology"},
    {"component_updates", "component"},
    {"model_updates", "model"},
    {"s_matrix_kwargs", "s_matrix"},
    {"time_stepper_kwargs", "time_stepper"},
};

// Python equality of two optional fields; a comparison that raises counts as unequal.
bool same_object(PyObject* a, PyObject* b) {
    if (!a || !b) return !a && !b;
    int result = PyObject_RichCompareBool(a, b, Py_EQ);
    if (result < 0) {
        PyErr_Clear();
        return false;
    }
    return result == 1;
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

void PyUpdateKwargs::assign(Field field, PyObject* object) {
    PyObject* old = fields[field];
    fields[field] = object;
    Py_XDECREF(old);
}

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
    uint8_t flags = 0;
    for (std::size_t f = 0; f < field_count; ++f)
        if (fields[f]) flags |= static_cast<uint8_t>(1u << f);
    out.put(static_cast<char>(flags));
    for (PyObject* field : fields) {
        if (!field) continue;
        PyNative held(field, PyNative::Ownership::borrow);
        if (!held.write_vxf_data(out, stream, errors)) return false;
    }
    return true;
}

std::shared_ptr<tessel::UpdateKwargs> PyUpdateKwargs::read_vxf_data(tessel::VxfStream& stream,
                                                                    tessel::ErrorHandler& errors) {
    auto result = std::make_shared<PyUpdateKwargs>();
    int flags = stream.input().get();
    if (!stream.check_input(errors)) return nullptr;
    for (std::size_t f = 0; f < field_count; ++f) {
        if (!(flags & (1 << f))) continue;
        PyRef value = read_embedded_value(stream, errors);
        if (!value) return nullptr;
        // An empty dict reads back as an absent field.
        result->fields[f] = parse_update_dict(value.borrow(), field_names[f].attribute);
        if (PyErr_Occurred()) return nullptr;
    }
    return result;
}

bool PyUpdateKwargs::write_json_data(nlohmann::json& out, tessel::Store& store, tessel::ErrorHandler& errors) const {
    nlohmann::json object = nlohmann::json::object();
    for (std::size_t f = 0; f < field_count; ++f) {
        nlohmann::json value;
        if (fields[f]) {
            PyNative held(fields[f], PyNative::Ownership::borrow);
            if (!held.write_json_data(value, store, errors)) return false;
        }
        object[field_names[f].json_key] = std::move(value);
    }
    out = std::move(object);
    return true;
}

std::shared_ptr<tessel::UpdateKwargs> PyUpdateKwargs::read_json_data(const nlohmann::json& value, tessel::Store& store,
                                                                     tessel::ErrorHandler& errors) {
    // Every member is looked up before anything is read, so that a missing one fails first.
    std::array<const nlohmann::json*, field_count> members{};
    for (std::size_t f = 0; f < field_count; ++f) members[f] = &value.at(field_names[f].json_key);
    auto result = std::make_shared<PyUpdateKwargs>();
    for (std::size_t f = 0; f < field_count; ++f) {
        if (members[f]->is_null()) continue;
        PyRef field = read_embedded_value(*members[f], store, errors);
        if (!field) return nullptr;
        result->fields[f] = field.release();
    }
    return result;
}

std::shared_ptr<tessel::UpdateKwargs> make_update_kwargs_prototype() { return std::make_shared<PyUpdateKwargs>(); }

}  // namespace veltrix
