// Members shared by wrapper types: `properties`, `_id` and `add_gds_property`.
#include "python/frame/wrapper.hpp"

#include "core/properties.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/properties_type.hpp"

namespace veltrix {

// CPython calls a setter with a null `value` for `del obj.attr`, so the setters here ask this
// before they look at the value, and return failure at once when it answers true.
bool refuse_deletion(PyObject* value, const char* name) {
    if (value) return false;
    PyErr_Format(PyExc_TypeError, "The '%s' attribute cannot be deleted.", name);
    return true;
}

bool text_value(PyObject* value, const char* name, std::string& out) {
    if (refuse_deletion(value, name)) return false;
    std::string_view text;
    if (!utf8_view(value, text)) return false;
    // Without a NUL, `find` gives npos and `substr` keeps the whole text; "ab\0cd" is stored as
    // "ab". `out` is written only here, so a failed call leaves it as it was.
    out.assign(text.substr(0, text.find('\0')));
    return true;
}

PyObject* base_get_properties(tessel::BaseType& core) {
    // Made on first access and kept in the core, so that the object handed to Python is the one
    // the core holds from then on.
    if (!core.properties) core.properties = std::make_shared<tessel::Properties>();
    return get_properties_object(core.properties);
}

int base_set_properties(tessel::BaseType& core, PyObject* value) {
    if (refuse_deletion(value, "properties")) return -1;
    if (!PyObject_TypeCheck(value, properties_type())) {
        PyErr_SetString(PyExc_TypeError, "Value must be an instance of 'Properties'.");
        return -1;
    }
    auto* given = core_of<PropertiesObject>(value);
    if (!given) return -1;
    if (!core.properties) core.properties = std::make_shared<tessel::Properties>();
    // The core keeps its own Properties object and takes only the entries, so an object handed out
    // earlier by the getter stays attached to this core. Assigning an object's own properties back
    // to it changes nothing.
    if (given != core.properties.get()) core.properties->entries = given->entries;
    return 0;
}

PyObject* base_get_id(tessel::BaseType& core) {
    // Not the virtual `id()`: components and technologies answer that with their `trq_id` (the key
    // they are stored under), while `_id` always shows the object's own identity.
    core.ensure_id();
    std::string text = tessel::identity_text(core.identity());
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

int base_set_id(tessel::BaseType& core, PyObject* value) {
    if (refuse_deletion(value, "_id")) return -1;
    std::string_view text;
    if (!utf8_view(value, text)) return -1;
    std::array<uint8_t, 16> bytes;
    // The core is touched only after the whole text has parsed, so an invalid string leaves the
    // old identity in place.
    if (!tessel::parse_identity_text(text, bytes)) {
        PyErr_SetString(PyExc_RuntimeError, "invalid uuid string");
        return -1;
    }
    core.set_identity(bytes);
    return 0;
}

PyObject* base_add_gds_property(tessel::BaseType& core, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"attribute", "value", nullptr};
    long long attribute = 0;
    const char* value = nullptr;
    // `value` points into the str held by the arguments, which outlives this call, so it needs no
    // release here.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Ls:set_property", const_cast<char**>(keywords), &attribute, &value))
        return nullptr;
    tessel::BaseType::add_gds_property(core.properties, attribute, value);
    Py_RETURN_NONE;
}

}  // namespace veltrix
