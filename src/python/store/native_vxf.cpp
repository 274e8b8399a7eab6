// Native values in vxf: one tag byte naming the kind of a Python value, then its payload;
// containers hold complete tagged values, core objects are stored once and referred to by location.
#include <Python.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_handler.hpp"
#include "core/global_config.hpp"
#include "core/medium.hpp"
#include "persistence/vxf_primitives.hpp"
#include "persistence/vxf_stream.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/module_state.hpp"
#include "python/store/native_codec.hpp"
#include "python/store/native_core_objects.hpp"
#include "python/frame/py_native.hpp"
#include "python/solver/solvane_model.hpp"

namespace veltrix {

namespace {

using tessel::ErrorHandler;
using tessel::VxfStream;

enum Tag : uint8_t {
    tag_none = 0,
    tag_false = 1,
    tag_true = 2,
    tag_int = 3,
    tag_float = 4,
    tag_complex = 5,
    tag_str = 6,
    tag_bytes = 7,
    tag_dict = 8,
    tag_tuple = 9,
    tag_list = 10,
    tag_set = 11,
    tag_pattern = 12,
    tag_solver = 13,
    tag_core_object = 14,
};

// --- writer ---------------------------------------------------------------------------------------

void put_tag(std::ostream& out, Tag tag) { out.put(static_cast<char>(tag)); }

// A tag and a text or byte string; nothing is written when the text does not fit the 32-bit
// length field, since its length could not be read back.
bool put_text(std::ostream& out, Tag tag, std::string_view text) {
    if (text.size() > 0xFFFFFFFFull) {
        PyErr_SetString(PyExc_OverflowError, "Text or byte string too long to be serialized.");
        return false;
    }
    put_tag(out, tag);
    tessel::write_vxf_string(out, text);
    return true;
}

bool write_value(PyObject* object, std::ostream& out, VxfStream& stream, ErrorHandler& errors);

// A count and the items of a list or tuple the writer owns, so that Python code running during
// the write cannot change what is being written.
bool write_items(Tag tag, PyObject* sequence, std::ostream& out, VxfStream& stream, ErrorHandler& errors) {
    Py_ssize_t count = PySequence_Fast_GET_SIZE(sequence);
    put_tag(out, tag);
    tessel::write_varint(out, static_cast<uint64_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i)
        if (!write_value(PySequence_Fast_GET_ITEM(sequence, i), out, stream, errors)) return false;
    return true;
}

bool write_dict(PyObject* dict, std::ostream& out, VxfStream& stream, ErrorHandler& errors) {
    PyRef items(PyDict_Items(dict));
    if (!items) return false;
    Py_ssize_t count = PyList_GET_SIZE(items.borrow());
    put_tag(out, tag_dict);
    tessel::write_varint(out, static_cast<uint64_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* pair = PyList_GET_ITEM(items.borrow(), i);
        if (!write_value(PyTuple_GET_ITEM(pair, 0), out, stream, errors)) return false;
        if (!write_value(PyTuple_GET_ITEM(pair, 1), out, stream, errors)) return false;
    }
    return true;
}

// Any object of the sequence protocol, item by item through its own item access; read back as a
// list.
bool write_sequence(PyObject* object, std::ostream& out, VxfStream& stream, ErrorHandler& errors) {
    Py_ssize_t count = PySequence_Size(object);
    if (count < 0) return false;
    put_tag(out, tag_list);
    tessel::write_varint(out, static_cast<uint64_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyRef item(PySequence_GetItem(object, i));
        if (!item || !write_value(item.borrow(), out, stream, errors)) return false;
    }
    return true;
}

bool write_solver_object(PyObject* object, std::ostream& out) {
    std::vector<uint8_t> bytes;
    make_solvane_base_model(object)->to_bytes(bytes);
    if (PyErr_Occurred()) return false;
    if (bytes.empty()) {
        PyErr_Format(PyExc_RuntimeError, "Unable to serialize solvane object %R: it gave no bytes.", object);
        return false;
    }
    return put_text(out, tag_solver, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool write_pattern(PyObject* object, std::ostream& out) {
    std::string text;
    int64_t flags = 0;
    if (!pattern_parts(object, text, flags) || !put_text(out, tag_pattern, text)) return false;
    tessel::write_signed_varint(out, flags);
    return true;
}

bool write_number(PyObject* object, std::ostream& out) {
    NumberForm form;
    if (!number_form(object, form)) return false;
    switch (form.kind) {
        case NumberForm::Kind::integer:
            put_tag(out, tag_int);
            tessel::write_signed_varint(out, form.integer);
            break;
        case NumberForm::Kind::real:
            put_tag(out, tag_float);
            tessel::write_double(out, form.real);
            break;
        case NumberForm::Kind::complex:
            put_tag(out, tag_complex);
            tessel::write_double(out, form.complex.real());
            tessel::write_double(out, form.complex.imag());
            break;
    }
    return true;
}

// The first step whose test the object passes writes it.
bool write_kind(PyObject* object, std::ostream& out, VxfStream& stream, ErrorHandler& errors) {
    if (!object || object == Py_None) {
        put_tag(out, tag_none);
        return true;
    }
    if (PyBool_Check(object)) {
        put_tag(out, object == Py_True ? tag_true : tag_false);
        return true;
    }
    if (PyLong_Check(object)) {
        long long value = PyLong_AsLongLong(object);
        if (value == -1 && PyErr_Occurred()) return false;
        put_tag(out, tag_int);
        tessel::write_signed_varint(out, value);
        return true;
    }
    if (PyFloat_Check(object)) {
        put_tag(out, tag_float);
        tessel::write_double(out, PyFloat_AS_DOUBLE(object));
        return true;
    }
    if (PyComplex_Check(object)) {
        Py_complex value = PyComplex_AsCComplex(object);
        if (value.real == -1.0 && PyErr_Occurred()) return false;
        put_tag(out, tag_complex);
        tessel::write_double(out, value.real);
        tessel::write_double(out, value.imag);
        return true;
    }
    if (PyUnicode_Check(object)) {
        std::string_view text;
        return utf8_view(object, text) && put_text(out, tag_str, text);
    }
    if (PyBytes_Check(object))
        return put_text(out, tag_bytes,
                        std::string_view(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object))));
    if (PyTuple_Check(object)) return write_items(tag_tuple, object, out, stream, errors);
    if (PyList_Check(object)) {
        PyRef items(PyList_GetSlice(object, 0, PY_SSIZE_T_MAX));
        return items && write_items(tag_list, items.borrow(), out, stream, errors);
    }
    if (PyDict_Check(object)) return write_dict(object, out, stream, errors);
    if (PySet_Check(object)) {
        PyRef elements(PySequence_List(object));
        return elements && write_items(tag_set, elements.borrow(), out, stream, errors);
    }
    if (const CoreObjectType* type = find_core_object_type(object)) {
        uint64_t location = 0;
        if (!write_core_object_vxf(*type, object, stream, errors, location)) return false;
        put_tag(out, tag_core_object);
        tessel::write_varint(out, location);
        return true;
    }
    int solver = is_solver_object(object);
    if (solver != 0) return solver > 0 && write_solver_object(object, out);
    int pattern = is_compiled_pattern(object);
    if (pattern != 0) return pattern > 0 && write_pattern(object, out);
    if (PySequence_Check(object)) return write_sequence(object, out, stream, errors);
    if (PyNumber_Check(object)) return write_number(object, out);
    return raise_unsupported_type(object);
}

bool write_value(PyObject* object, std::ostream& out, VxfStream& stream, ErrorHandler& errors) {
    NestingLevel level;
    if (level.too_deep()) return raise_nested_too_deeply();
    return write_kind(object, out, stream, errors) && !PyErr_Occurred();
}

// --- reader ---------------------------------------------------------------------------------------

PyRef read_value(VxfStream& stream, ErrorHandler& errors);

// Counts and lengths are bounded by the bytes left; their own messages go to a scratch collector
// because the failure reaches the caller as the one Python error of this value.
bool read_count(VxfStream& stream, uint64_t& count, uint64_t min_item_bytes) {
    ErrorHandler scratch;
    return stream.read_count(count, min_item_bytes, scratch);
}

bool read_text(VxfStream& stream, std::string& text) {
    ErrorHandler scratch;
    return stream.read_text(text, scratch);
}

PyRef read_dict(VxfStream& stream, ErrorHandler& errors) {
    uint64_t count = 0;
    if (!read_count(stream, count, 2)) return unrecognized_data();
    PyRef dict(PyDict_New());
    if (!dict) return {};
    for (uint64_t i = 0; i < count; ++i) {
        PyRef key = read_value(stream, errors);
        if (!key) return {};
        PyRef value = read_value(stream, errors);
        if (!value || PyDict_SetItem(dict.borrow(), key.borrow(), value.borrow()) < 0) return {};
    }
    return dict;
}

// Items are gathered as they arrive, so that a damaged count reserves nothing.
PyRef read_list(VxfStream& stream, ErrorHandler& errors) {
    uint64_t count = 0;
    if (!read_count(stream, count, 1)) return unrecognized_data();
    PyRef list(PyList_New(0));
    if (!list) return {};
    for (uint64_t i = 0; i < count; ++i) {
        PyRef item = read_value(stream, errors);
        if (!item || PyList_Append(list.borrow(), item.borrow()) < 0) return {};
    }
    return list;
}

PyRef read_set(VxfStream& stream, ErrorHandler& errors) {
    uint64_t count = 0;
    if (!read_count(stream, count, 1)) return unrecognized_data();
    PyRef set(PySet_New(nullptr));
    if (!set) return {};
    for (uint64_t i = 0; i < count; ++i) {
        PyRef element = read_value(stream, errors);
        if (!element || PySet_Add(set.borrow(), element.borrow()) < 0) return {};
    }
    return set;
}

PyRef read_pattern(VxfStream& stream) {
    std::string text;
    bool text_read = read_text(stream, text);
    int64_t flags = tessel::read_signed_varint(stream.input());
    if (!text_read || !stream.input()) return unrecognized_data();
    PyRef pattern(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
    if (!pattern) return {};
    return compile_pattern(pattern.borrow(), flags);
}

PyRef read_solver_object(VxfStream& stream) {
    std::string bytes;
    if (!read_text(stream, bytes)) return unrecognized_data();
    const auto& prototype = tessel::global_config.solver_model_prototype;
    if (!prototype) return unrecognized_data();
    return solver_object_of(
        SolvaneBaseModel::from_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

PyRef read_kind(VxfStream& stream, ErrorHandler& errors) {
    tessel::ByteReader& in = stream.input();
    int tag = in.get();
    if (!in) return unrecognized_data();
    switch (tag) {
        case tag_none: return PyRef::borrowed(Py_None);
        case tag_false: return PyRef::borrowed(Py_False);
        case tag_true: return PyRef::borrowed(Py_True);
        case tag_int: {
            int64_t value = tessel::read_signed_varint(in);
            return in ? made_value(PyLong_FromLongLong(value)) : unrecognized_data();
        }
        case tag_float: {
            double value = tessel::read_double(in);
            return in ? made_value(PyFloat_FromDouble(value)) : unrecognized_data();
        }
        case tag_complex: {
            double real = tessel::read_double(in);
            double imag = tessel::read_double(in);
            return in ? made_value(PyComplex_FromDoubles(real, imag)) : unrecognized_data();
        }
        case tag_str: {
            std::string text;
            if (!read_text(stream, text)) return unrecognized_data();
            // Undecodable bytes keep the codec's error: the loader names the file and the record.
            PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
            if (!decoded && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return {};
            return made_value(decoded);
        }
        case tag_bytes: {
            std::string bytes;
            if (!read_text(stream, bytes)) return unrecognized_data();
            return made_value(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
        }
        case tag_dict: return read_dict(stream, errors);
        case tag_tuple: {
            PyRef items = read_list(stream, errors);
            return items ? PyRef(PyList_AsTuple(items.borrow())) : PyRef();
        }
        case tag_list: return read_list(stream, errors);
        case tag_set: return read_set(stream, errors);
        case tag_pattern: return read_pattern(stream);
        case tag_solver: return read_solver_object(stream);
        case tag_core_object: {
            uint64_t location = tessel::read_varint(in);
            if (!in) return unrecognized_data();
            return read_core_object_vxf(stream, location, errors);
        }
        default: return unrecognized_data();
    }
}

PyRef read_value(VxfStream& stream, ErrorHandler& errors) {
    NestingLevel level;
    if (level.too_deep()) return unrecognized_data();
    PyRef value = read_kind(stream, errors);
    if (value && PyErr_Occurred()) return {};
    return value;
}

}  // namespace

bool PyNative::write_vxf_data(std::ostream& out, VxfStream& stream, ErrorHandler& errors) const {
    if (!ensure_package_attributes()) return false;
    return write_value(python_object, out, stream, errors);
}

std::shared_ptr<tessel::Native> PyNative::read_vxf_data(VxfStream& stream, ErrorHandler& errors) {
    PyRef value = read_value(stream, errors);
    if (!value) return nullptr;
    return make_native(value.release(), Ownership::take);
}

}  // namespace veltrix
