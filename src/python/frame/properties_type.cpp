// `veltrix.Properties`: mapping and attribute access, conversions, copies and GDSII properties.
#include "python/frame/properties_type.hpp"

#include <string_view>

#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/iterator_type.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

// Converts between Python values and the core's property lists, and presents one core Properties
// object as a Python type with item, attribute and iterator access. Writes run through assign,
// which checks the key, converts the value with python_to_property_values and only then touches
// the entries. Reads run through lookup, which returns null without an exception for an absent
// key, so that each caller picks its own answer: KeyError, AttributeError or a default. Conversion
// keeps two levels: a key holds a list of values, and a value is a scalar or a flat array of
// scalars.
constexpr const char* unconvertible_message =
    "Only objects of type int, float, str, bytes, or sequences of those can be set as properties.";

// The result is a view, not a copy, so it may be used only while the key object is alive; callers
// use it before they return.
bool text_of(PyObject* key, std::string_view& out) {
    if (!PyUnicode_Check(key)) {
        PyErr_SetString(PyExc_TypeError, "Property keys must be of type 'str'.");
        return false;
    }
    return utf8_view(key, out);
}

bool bytes_of(PyObject* value, std::string& out) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    // Asking for the size as well lets the data hold zero bytes; with a null size pointer this
    // call would reject them.
    if (PyBytes_AsStringAndSize(value, &data, &size) < 0) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "Error converting bytes object.");
        return false;
    }
    out.assign(data, static_cast<std::size_t>(size));
    return true;
}

// int, str, bytes or a double from float conversion; the shared part of the value and item rules.
bool scalar_from_python(PyObject* item, tessel::PropertyScalar& out) {
    // The order of the tests decides the stored type. bool is a subclass of int, so True is stored
    // as the integer 1. An object that is not an int but can be converted to a float, or has only
    // __index__, reaches the last step and is stored as a double.
    if (PyLong_Check(item)) {
        long long v = PyLong_AsLongLong(item);
        // -1 is both a legal value and the error mark, so the pending exception decides. An int
        // outside the signed 64-bit range, such as 2**63, fails here with OverflowError rather
        // than falling through to a lossy double.
        if (v == -1 && PyErr_Occurred()) return false;
        out = int64_t(v);
        return true;
    }
    if (PyUnicode_Check(item)) {
        std::string text;
        if (!utf8_text(item, text)) return false;
        out = std::move(text);
        return true;
    }
    if (PyBytes_Check(item)) {
        std::string bytes;
        if (!bytes_of(item, bytes)) return false;
        out = std::move(bytes);
        return true;
    }
    double v = PyFloat_AsDouble(item);
    if (v == -1.0 && PyErr_Occurred()) {
        // For an object that is not a float, whatever the conversion raised is replaced by the
        // general message, including an exception from the object's own __float__.
        if (!PyFloat_Check(item)) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, unconvertible_message);
        }
        return false;
    }
    out = v;
    return true;
}

// Moves the scalar's active alternative into the wider variant, which has the same three scalar
// alternatives plus the array.
tessel::PropertyValue to_value(tessel::PropertyScalar scalar) {
    return std::visit([](auto&& v) { return tessel::PropertyValue(std::move(v)); }, std::move(scalar));
}

// Converts one element of the outer sequence. A nested sequence becomes an array whose elements
// must be scalars, so nesting ends here: [1, [2, 3]] gives the integer 1 and the array 2, 3, while
// [[1, [2]]] fails because the inner [2] goes to scalar_from_python.
bool item_from_python(PyObject* item, tessel::PropertyValue& out) {
    // str and bytes also pass PySequence_Check, so they are excluded first; otherwise text would
    // be split into its characters.
    if (!PyLong_Check(item) && !PyUnicode_Check(item) && !PyBytes_Check(item) && PySequence_Check(item)) {
        Py_ssize_t size = PySequence_Size(item);
        if (size < 0) return false;
        tessel::PropertyArray array;
        array.reserve(static_cast<std::size_t>(size));
        // The length is read once. If converting an element runs Python code that shortens the
        // sequence, PySequence_GetItem fails and the conversion stops with that error.
        for (Py_ssize_t i = 0; i < size; ++i) {
            PyRef element(PySequence_GetItem(item, i));
            if (!element) return false;
            tessel::PropertyScalar scalar;
            if (!scalar_from_python(element.borrow(), scalar)) return false;
            array.push_back(std::move(scalar));
        }
        out = std::move(array);
        return true;
    }
    tessel::PropertyScalar scalar;
    if (!scalar_from_python(item, scalar)) return false;
    out = to_value(std::move(scalar));
    return true;
}

// The cases follow the order of the variant's alternatives: integer, double, byte string. Text was
// stored as its UTF-8 bytes, so a value set as "ab" is read back as b"ab".
PyObject* scalar_to_python(const tessel::PropertyScalar& value) {
    switch (value.index()) {
        case 0: return PyLong_FromLongLong(std::get<0>(value));
        case 1: return PyFloat_FromDouble(std::get<1>(value));
        default: {
            const auto& bytes = std::get<2>(value);
            return PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
        }
    }
}

PyObject* value_to_python(const tessel::PropertyValue& value) {
    switch (value.index()) {
        case 0: return scalar_to_python(std::get<0>(value));
        case 1: return scalar_to_python(std::get<1>(value));
        case 2: return scalar_to_python(std::get<2>(value));
        default: {
            const auto& array = std::get<3>(value);
            PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(array.size())));
            if (!tuple) return nullptr;
            for (std::size_t i = 0; i < array.size(); ++i) {
                PyObject* element = scalar_to_python(array[i]);
                // Dropping a partly filled tuple is allowed: its unfilled slots are null, and
                // tuple deallocation skips them.
                if (!element) return nullptr;
                // The macro steals the reference to the element, so it is not released here.
                PyTuple_SET_ITEM(tuple.borrow(), static_cast<Py_ssize_t>(i), element);
            }
            return tuple.release();
        }
    }
}

tessel::Properties* core(PyObject* self) { return core_of<PropertiesObject>(self); }

// Value of a key, or null without an exception when the key is absent.
PyObject* lookup(tessel::Properties& properties, std::string_view key) {
    const tessel::PropertyValues* values = properties.entries.find(key);
    if (!values) return nullptr;
    return property_values_to_python(*values);
}

int properties_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    if (args && PyTuple_GET_SIZE(args) > 0) {
        PyErr_SetString(PyExc_RuntimeError, "Only keyword arguments are allowed in initializer.");
        return -1;
    }
    // The new map is filled on the side and installed only after every keyword has converted, so a
    // failing initializer installs nothing.
    auto fresh = std::make_shared<tessel::Properties>();
    if (kwargs) {
        PyObject* key;
        PyObject* value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            std::string_view name;
            if (!text_of(key, name)) return -1;
            tessel::PropertyValues values;
            if (!python_to_property_values(value, values)) return -1;
            fresh->entries.assign(name, std::move(values));
        }
    }
    wrapper_install<PropertiesObject>(self, std::move(fresh));
    return 0;
}

PyObject* properties_subscript(PyObject* self, PyObject* key) {
    auto* p = core(self);
    if (!p) return nullptr;
    std::string_view name;
    if (!text_of(key, name)) return nullptr;
    PyObject* result = lookup(*p, name);
    // A null result can also mean that building the Python value failed; that error is kept and
    // not turned into KeyError.
    if (!result && !PyErr_Occurred()) PyErr_SetString(PyExc_KeyError, "Key not found in properties.");
    return result;
}

int assign(tessel::Properties& p, PyObject* key, PyObject* value) {
    std::string_view name;
    if (!text_of(key, name)) return -1;
    // The mapping and attribute slots ask for deletion by passing a null value.
    if (!value) {
        p.entries.erase(name);
        return 0;
    }
    // Converted into a local list first, so a rejected value leaves the key's old value in place.
    tessel::PropertyValues values;
    if (!python_to_property_values(value, values)) return -1;
    p.entries.assign(name, std::move(values));
    return 0;
}

int properties_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    auto* p = core(self);
    return p ? assign(*p, key, value) : -1;
}

Py_ssize_t properties_length(PyObject* self) {
    auto* p = core(self);
    return p ? static_cast<Py_ssize_t>(p->entries.size()) : -1;
}

// Whether the type itself defines `name` (a method or a special attribute), looked up along its MRO
// as instance attribute lookup does. -1 with a Python error pending.
int type_defines(PyObject* self, PyObject* name) {
    PyObject* mro = Py_TYPE(self)->tp_mro;
    // The MRO ends with object and starts with the instance's actual type, so names such as
    // __class__ and names added by a Python subclass count as defined too.
    for (Py_ssize_t i = 0; mro && i < PyTuple_GET_SIZE(mro); ++i) {
        PyRef dict(PyType_GetDict(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))));
        if (!dict) {
            if (PyErr_Occurred()) return -1;
            continue;
        }
        int found = PyDict_Contains(dict.borrow(), name);
        // Passes on both 1 for found and -1 for an error; only 0 moves on to the next base.
        if (found != 0) return found;
    }
    return 0;
}

// The attribute namespace is the type's own attributes first, then the keys. Names the type
// defines always reach the type, so a key can never hide or replace a method; such keys stay
// reachable as items. A name that is neither raises AttributeError, as attribute protocols expect.
PyObject* properties_getattro(PyObject* self, PyObject* name) {
    int defined = type_defines(self, name);
    if (defined < 0) return nullptr;
    if (defined) return PyObject_GenericGetAttr(self, name);
    PyObject* result = properties_subscript(self, name);
    // hasattr and getattr with a default swallow only AttributeError, so a KeyError would escape
    // from them. Other errors pass through unchanged.
    if (!result && PyErr_ExceptionMatches(PyExc_KeyError)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_AttributeError, "Key not found in properties.");
    }
    return result;
}

// Assignment and deletion by attribute name act on the key of that name; the type's own
// attribute names are refused, and deleting a missing key raises AttributeError.
int properties_setattro(PyObject* self, PyObject* name, PyObject* value) {
    int defined = type_defines(self, name);
    if (defined < 0) return -1;
    // For example, p.keys = 1 is refused, while p["keys"] = 1 stores a key of that name.
    if (defined) {
        PyErr_Format(PyExc_AttributeError,
                     "'%U' is an attribute of Properties and cannot be set or deleted; use item access for a key "
                     "of that name.",
                     name);
        return -1;
    }
    auto* p = core(self);
    if (!p) return -1;
    // assign does not report a missing key on deletion, so presence is checked before it is
    // called.
    if (!value) {
        std::string_view key;
        if (!text_of(name, key)) return -1;
        if (!p->entries.find(key)) {
            PyErr_SetString(PyExc_AttributeError, "Key not found in properties.");
            return -1;
        }
    }
    return assign(*p, name, value);
}

PyObject* keys_iterator(PyObject* self) {
    auto* p = core(self);
    if (!p) return nullptr;
    IteratorObject* it = make_iterator();
    if (!it) return nullptr;
    // Takes over the new reference before the list is filled, so an exception from reserve or
    // push_back still releases the iterator.
    PyRef owner(reinterpret_cast<PyObject*>(it));
    it->items->reserve(p->entries.size());
    // The keys are gathered up front, so keys added later do not appear in an iterator already
    // handed out.
    for (const auto& entry : p->entries) it->items->push_back(entry.first);
    return owner.release();
}

// Gives the same one-pass iterator as iter(), not a list.
PyObject* properties_keys(PyObject* self) { return keys_iterator(self); }

PyObject* properties_copy(PyObject* self) {
    auto* p = core(self);
    if (!p) return nullptr;
    return get_properties_object(tessel::Properties::copy(*p));
}

// The arguments, including the memo, are ignored: the values are numbers, bytes and arrays of
// them, with no Python objects inside to be shared.
PyObject* properties_deepcopy(PyObject* self, PyObject*, PyObject*) { return properties_copy(self); }

PyObject* properties_get(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"key", "default", nullptr};
    const char* key = nullptr;
    PyObject* fallback = Py_None;
    // The "s" format takes only a str without null characters, and key then points into memory
    // owned by that str.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|O:get", const_cast<char**>(keywords), &key, &fallback))
        return nullptr;
    auto* p = core(self);
    if (!p) return nullptr;
    PyObject* result = lookup(*p, key);
    // Null with no error pending means the key is absent; a failed conversion must not be hidden
    // behind the default.
    if (result || PyErr_Occurred()) return result;
    // The default is a borrowed reference from argument parsing, or None, and the caller must
    // receive one of its own.
    return Py_NewRef(fallback);
}

PyObject* properties_add_gds_property(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"attribute", "value", nullptr};
    long long attribute = 0;
    PyObject* value = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "LO:add_gds_property", const_cast<char**>(keywords),
                                     &attribute, &value))
        return nullptr;
    // The "L" format accepts negative numbers, so the sign needs a check of its own; a number too
    // large for long long has already failed in parsing.
    if (attribute < 0) {
        PyErr_SetString(PyExc_ValueError, "Argument 'attribute' cannot be negative.");
        return nullptr;
    }
    std::string text;
    if (PyBytes_Check(value)) {
        if (!bytes_of(value, text)) return nullptr;
    } else if (PyUnicode_Check(value)) {
        if (!utf8_text(value, text)) return nullptr;
    } else {
        PyErr_SetString(PyExc_TypeError, "Argument 'value' must be a str or bytes instance.");
        return nullptr;
    }
    // Serves only as the check for an initialized object, with the error left pending; the call
    // below is given the shared pointer itself.
    if (!core(self)) return nullptr;
    tessel::BaseType::add_gds_property(as<PropertiesObject>(self)->core, attribute, std::move(text));
    // Returns the object itself, so calls can be chained.
    return Py_NewRef(self);
}

bool properties_equal(const tessel::Properties& a, const tessel::Properties& b) { return a == b; }

// The type refers to this table for as long as it exists, so the table has static storage. The row
// of nulls marks its end.
PyMethodDef methods[] = {
    method_row<&properties_copy>("copy", "copy(self)\n--\n\nCreate a copy of these properties."),
    method_row<&properties_copy>("__copy__", nullptr),
    method_row<&properties_deepcopy>("__deepcopy__", nullptr),
    method_row<&properties_keys>("keys", "keys(self)\n--\n\nReturn the keys for these properties."),
    method_row<&properties_add_gds_property>("add_gds_property",
        "add_gds_property(self, attribute, value)\n--\n\nSet a property compatible with GDSII layouts."),
    method_row<&properties_get>("get",
        "get(self, key, default=None)\n--\n\nReturn the value for key if key is in properties, else default."),
    {nullptr, nullptr, 0, nullptr},
};

// Filled by position: length, then item read, then item assignment, which also handles deletion.
PyMappingMethods mapping = {
    guarded<&properties_length>,
    guarded<&properties_subscript>,
    guarded<&properties_ass_subscript>,
};

// The signature line followed by "--" and a blank line is the form from which CPython derives
// __text_signature__; the rest becomes __doc__.
constexpr const char* documentation =
    "Properties(**kwargs)\n--\n\n"
    "Properties container.\n\n"
    "Keys are strings; values are int, float, str, bytes, or sequences of those. Strings are stored "
    "as bytes. Sequences of length 1 are replaced by their contents.\n\n"
    "Keys are also attributes, except the names of the type's own methods and attributes, which are "
    "reachable as items only.\n";

}  // namespace

// On failure the output may hold the items converted so far, so callers pass a local list and
// discard it. An object that is not a sequence, such as a dict or None, is tried as a scalar and
// ends in TypeError.
bool python_to_property_values(PyObject* value, tessel::PropertyValues& out) {
    out.clear();
    if (PyLong_Check(value) || PyUnicode_Check(value) || PyBytes_Check(value) || !PySequence_Check(value)) {
        tessel::PropertyScalar scalar;
        if (!scalar_from_python(value, scalar)) return false;
        out.push_back(to_value(std::move(scalar)));
        return true;
    }
    Py_ssize_t size = PySequence_Size(value);
    if (size < 0) return false;
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(value, i));
        if (!item) return false;
        tessel::PropertyValue converted;
        if (!item_from_python(item.borrow(), converted)) return false;
        out.push_back(std::move(converted));
    }
    return true;
}

PyObject* property_values_to_python(const tessel::PropertyValues& values) {
    // A list of one loses its outer level: 5 and [5] both read back as 5, and [[1, 2]] reads back
    // as (1, 2), just as [1, 2] does. An empty list gives an empty tuple.
    if (values.size() == 1) return value_to_python(values.front());
    PyRef tuple(PyTuple_New(static_cast<Py_ssize_t>(values.size())));
    if (!tuple) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* element = value_to_python(values[i]);
        if (!element) return nullptr;
        PyTuple_SET_ITEM(tuple.borrow(), static_cast<Py_ssize_t>(i), element);
    }
    return tuple.release();
}

PyTypeObject* properties_type() {
    // Built on the first call and kept for the life of the process, so every caller gets the same
    // type address, on which type checks depend.
    static PyTypeObject type = wrapper_type<PropertiesObject>({
        .name = "veltrix.Properties",
        .doc = documentation,
        .init = guarded<&properties_init>,
        .richcompare = compared_by<PropertiesObject, &properties_equal>,
        .getattro = guarded<&properties_getattro>,
        .setattro = guarded<&properties_setattro>,
        .iter = guarded<&keys_iterator>,
        .mapping = &mapping,
        .methods = methods,
    });
    return &type;
}

PyObject* get_properties_object(const std::shared_ptr<tessel::Properties>& properties) {
    return get_or_create_wrapper<PropertiesObject>(properties_type(), properties);
}

}  // namespace veltrix
