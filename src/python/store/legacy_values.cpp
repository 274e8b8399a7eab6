// Reader of the tagged Python values of vxf versions 1 to 6: scalars, containers, core objects by
// legacy kind and location, solver objects, random variables, expressions and compiled patterns.
#include "python/store/legacy_values.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/error_handler.hpp"
#include "core/expression.hpp"
#include "core/global_config.hpp"
#include "core/medium.hpp"
#include "core/model.hpp"
#include "layout/component.hpp"
#include "layout/extrusion_spec.hpp"
#include "layout/label.hpp"
#include "layout/layer_spec.hpp"
#include "layout/mask_spec.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_spec.hpp"
#include "layout/reference.hpp"
#include "layout/structure.hpp"
#include "layout/structure3d.hpp"
#include "layout/technology.hpp"
#include "layout/terminal.hpp"
#include "network/pole_residue_matrix.hpp"
#include "network/s_matrix.hpp"
#include "persistence/legacy/vxf6_primitives.hpp"
#include "persistence/legacy/vxf6_stream.hpp"
#include "persistence/vxf_primitives.hpp"
#include "python/frame/py_fields.hpp"
#include "python/store/native_codec.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/errors.hpp"
#include "python/structures/expression_type.hpp"
#include "python/layout/extrusion_spec_type.hpp"
#include "python/structures/label_type.hpp"
#include "python/layout/layer_spec_type.hpp"
#include "python/layout/mask_spec_type.hpp"
#include "python/frame/module_state.hpp"
#include "python/store/native_codec.hpp"
#include "python/circuit/network/pole_residue_matrix_type.hpp"
#include "python/layout/port3d_binding.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/layout/port_type.hpp"
#include "python/circuit/connection/random_variable_type.hpp"
#include "python/circuit/network/s_matrix_type.hpp"
#include "python/circuit/time_domain/time_domain_model_type.hpp"
#include "python/layout/reference_type.hpp"
#include "python/solver/solvane_model.hpp"
#include "python/structures/structure3d_binding.hpp"
#include "python/structures/structure_binding.hpp"
#include "python/layout/technology_type.hpp"
#include "python/layout/terminal_type.hpp"

namespace veltrix {

namespace {

using tessel::LegacyKind;
using tessel::Vxf6Stream;
using CoreObject = std::shared_ptr<tessel::BaseType>;

// These numbers are the tag bytes found in the files, so an existing one cannot be renumbered.
// read_tagged dispatches on them, and its default branch refuses the rest.
enum Tag : int {
    tag_none = 0,
    tag_bool = 1,
    tag_int = 2,
    tag_float = 3,
    tag_complex = 4,
    tag_str = 5,
    tag_bytes = 6,
    tag_dict = 7,
    tag_tuple = 8,
    tag_list = 9,
    tag_core_object = 10,
    tag_solver = 11,
    tag_random_variable = 12,
    tag_expression = 13,
    tag_pattern = 14,
};

// Solver objects were stored as binary JSON before this version, as the package's bytes from it on.
constexpr uint16_t first_version_with_solver_bytes = 4;

// Sets the error and hands back the empty reference, so that each refusal is a single return
// statement.
PyRef fail(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    return {};
}

// The input ended (or an integer ran past 64 bits) inside a value.
PyRef unreadable() {
    return fail(PyExc_RuntimeError, "Unable to read parametric component data: invalid or corrupted file.");
}

// Raised by read_python_value before it reads the tag of a value that lies beyond the nesting
// bound.
PyRef nested_too_deeply() {
    return fail(PyExc_RuntimeError, "Parametric component data nested too deeply: invalid or corrupted file.");
}

// A value the interpreter made (new reference taken over); null keeps its error.
PyRef made(PyObject* value) { return PyRef(value); }

// --- core objects by legacy kind -------------------------------------------------------------------

PyObject* unexpected_object() {
    PyErr_SetString(PyExc_RuntimeError, "Unexpected object type: invalid or corrupted file.");
    return nullptr;
}

// Instantiated once per core type for the table below, with the wrapping function fixed at compile
// time. The cast checks that the loaded object really has the type its kind byte promised; a
// mismatch raises instead of reaching the wrapping function.
template <typename Core, PyObject* (*wrap)(const std::shared_ptr<Core>&)>
PyObject* wrapped(const CoreObject& object) {
    auto core = std::dynamic_pointer_cast<Core>(object);
    return core ? wrap(core) : unexpected_object();
}

// The Python instance behind a model defined in Python.
PyObject* model_instance(const CoreObject& object) {
    auto model = std::dynamic_pointer_cast<tessel::Model>(object);
    return model ? get_base_object(*model, true) : unexpected_object();
}

// The solver package's object that a medium holds.
PyObject* solver_object(const CoreObject& object) {
    auto medium = std::dynamic_pointer_cast<tessel::Medium>(object);
    return medium ? base_model_object(*medium, true) : unexpected_object();
}

using ToPython = PyObject* (*)(const CoreObject&);

// Indexed by legacy kind; null for the kinds that a value cannot hold.
constexpr ToPython legacy_kinds[] = {
    nullptr,  // 0
    &model_instance,
    &solver_object,
    &wrapped<tessel::Technology, &get_technology_object>,
    &wrapped<tessel::LayerSpec, &get_layer_spec_object>,
    &wrapped<tessel::ExtrusionSpec, &get_extrusion_spec_object>,
    &wrapped<tessel::MaskSpec, &get_mask_spec_object>,
    &wrapped<tessel::PortSpec, &get_port_spec_object>,
    &wrapped<tessel::Structure, &get_structure_object>,
    &wrapped<tessel::Structure3D, &get_structure3d_object>,
    &wrapped<tessel::Port, &get_port_object>,
    &wrapped<tessel::Port3D, &get_port3d_object>,
    &wrapped<tessel::Label, &get_label_object>,
    &wrapped<tessel::Component, &get_component_object>,
    &wrapped<tessel::Reference, &get_reference_object>,
    &wrapped<tessel::SMatrix, &get_smatrix_object>,
    &wrapped<tessel::PoleResidueMatrix, &get_pole_residue_matrix_object>,
    nullptr,               // 17: electrical specifications stand only inside port specifications
    &wrapped<tessel::Terminal, &get_terminal_object>,
    &wrapped<tessel::TimeDomainModel, &get_time_domain_model_object>,
};

// A kind byte selects the table entry, the stream loads the object, and the entry turns it into a
// Python object.
PyRef read_core_object(Vxf6Stream& stream) {
    const int kind = stream.input().get();
    if (!stream.input()) return unreadable();
    // The table has 20 entries, so kind 20 is out of range, and kinds 0 and 17 fall on null
    // entries. All are refused before anything is loaded. The stream test above has to come first,
    // so that the result of a failed read is not used as an index.
    if (kind >= int(std::size(legacy_kinds)) || !legacy_kinds[kind])
        return fail(PyExc_TypeError, "Unrecognized object type: invalid or corrupted file.");
    tessel::ErrorHandler errors;
    CoreObject object = stream.load_object(static_cast<LegacyKind>(kind), 0, errors);
    // The collector is examined before the object. A failed load that gave no object would
    // otherwise be taken for a stored null and become None.
    if (propagate_errors(errors)) return {};
    // Location 0 is the null reference, and some kinds store a null marker of their own: no object,
    // and no error either.
    if (!object) return PyRef::borrowed(Py_None);
    return made(legacy_kinds[kind](object));
}

// --- the other tags --------------------------------------------------------------------------------

PyRef read_text(Vxf6Stream& stream) {
    std::string text;
    if (!read_legacy_bytes(stream, text)) return unreadable();
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    // Only a decoding error is reworded as file damage. Another failure, such as running out of
    // memory, keeps its own exception.
    if (!decoded && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
        // The exception is taken out of the interpreter first, because formatting it with %S calls
        // Python code, which must not run with an error pending. The reference is owned here and
        // is released once the message is built.
        PyObject* raised = PyErr_GetRaisedException();
        PyErr_Format(PyExc_RuntimeError, "Parametric component text that is not UTF-8 (%S): invalid or corrupted file.",
                     raised);
        Py_DECREF(raised);
        return {};
    }
    return made(decoded);
}

// Unlike text, the bytes are not decoded, so arbitrary content is accepted and zero bytes survive.
PyRef read_byte_string(Vxf6Stream& stream) {
    std::string bytes;
    if (!read_legacy_bytes(stream, bytes)) return unreadable();
    return made(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

// A count of items that each take at least `min_item_bytes`; false when the data cannot hold them.
bool read_count(Vxf6Stream& stream, uint64_t& count, uint64_t min_item_bytes) {
    count = tessel::read_vxf6_varint(stream.input());
    // Dividing the bytes left, rather than multiplying the count, cannot overflow on a huge count.
    // With 10 bytes left and pairs of at least 2 bytes, a count of 5 passes and 6 is refused.
    return stream.input() && count <= stream.bytes_left() / min_item_bytes;
}

// Items are gathered as they arrive, so that a damaged count allocates nothing ahead.
PyRef read_items(Vxf6Stream& stream) {
    // The minimum is one byte per item, since every value has at least its tag; a None is exactly
    // that one byte.
    uint64_t count = 0;
    if (!read_count(stream, count, 1)) return unreadable();
    PyRef list(PyList_New(0));
    if (!list) return {};
    // Each item goes back through read_python_value and so opens a nesting level of its own. On a
    // failure the list goes out of scope together with the items gathered so far.
    for (uint64_t i = 0; i < count; ++i) {
        PyRef item = read_python_value(stream);
        if (!item || PyList_Append(list.borrow(), item.borrow()) < 0) return {};
    }
    return list;
}

// Each pair's item is read even when its key failed, so that both are consumed; the key's error is
// the one raised.
PyRef read_dict(Vxf6Stream& stream) {
    uint64_t count = 0;
    // A pair is two values and thus at least two tag bytes.
    if (!read_count(stream, count, 2)) return unreadable();
    PyRef dict(PyDict_New());
    if (!dict) return {};
    for (uint64_t i = 0; i < count; ++i) {
        PyRef key = read_python_value(stream);
        // Taking the key's exception out leaves no error pending while the item is read.
        // read_python_value decides by the pending error whether a null result already has a
        // reason, so a leftover one would mislead it.
        PyRef key_error(key ? nullptr : PyErr_GetRaisedException());
        PyRef value = read_python_value(stream);
        if (key_error) {
            // Drops the error that reading the item may have raised, before the key's own is put
            // back.
            PyErr_Clear();
            PyErr_SetRaisedException(key_error.release());
            return {};
        }
        // A key that cannot be hashed, such as a list, makes the insertion raise TypeError, which
        // ends the read. When a key occurs twice, the later item replaces the earlier one.
        if (!value || PyDict_SetItem(dict.borrow(), key.borrow(), value.borrow()) < 0) return {};
    }
    return dict;
}

// The bytes are consumed before the prototype is looked at, so a missing prototype is reported
// only for a record that could be read.
PyRef read_solver_object(Vxf6Stream& stream) {
    std::string bytes;
    if (!read_legacy_bytes(stream, bytes)) return unreadable();
    const auto& prototype = tessel::global_config.solver_model_prototype;
    if (!prototype) return fail(PyExc_RuntimeError, "Solver object cannot be read: no solver model prototype.");
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // A stream of version 3 takes the binary JSON branch, one of version 4 the bytes branch. Both
    // give a medium, or null with or without an error pending, which the test below sorts out.
    std::shared_ptr<tessel::Medium> medium = stream.version < first_version_with_solver_bytes
                                                 ? SolvaneBaseModel::from_binary_json(data)
                                                 : SolvaneBaseModel::from_bytes(data);
    if (!medium) {
        if (!PyErr_Occurred()) return fail(PyExc_RuntimeError, "Unable to read solver object: invalid or corrupted file.");
        return {};
    }
    return made(base_model_object(*medium, true));
}

// None stands for an empty field.
void take_field(PyObject*& field, PyRef value) {
    // Releasing the value passes its reference to the field. For None nothing is released, so the
    // reference held by the parameter is dropped on return.
    replace_field(field, value.borrow() == Py_None ? nullptr : value.release());
}

// One byte for the variant, then three tagged values in the fixed order name, value specification,
// value. A failure in one of them abandons the whole variable.
PyRef read_random_variable(Vxf6Stream& stream) {
    const int variant = stream.input().get();
    if (!stream.input()) return unreadable();
    auto variable = std::make_shared<PyRandomVariable>();
    variable->variable_type = variant;
    for (PyObject** field : {&variable->name, &variable->value_spec, &variable->value}) {
        PyRef value = read_python_value(stream);
        if (!value) return {};
        take_field(*field, std::move(value));
    }
    return made(get_random_variable_object(variable));
}

// An expression has its own untagged encoding, read straight from the input. Errors in the
// collector are looked at before the input state, so a specific reason takes precedence over the
// general message.
PyRef read_expression(Vxf6Stream& stream) {
    auto expression = std::make_shared<tessel::Expression>();
    tessel::ErrorHandler errors;
    tessel::read_vxf6_expression(*expression, stream.input(), errors);
    if (propagate_errors(errors)) return {};
    if (!stream.input()) return unreadable();
    return made(get_expression_object(expression));
}

// The stored values are the argument tuple for re.compile. They are checked here because the tuple
// is passed on as it stands.
PyRef read_pattern(Vxf6Stream& stream) {
    PyRef arguments = read_python_tuple(stream);
    if (!arguments) return {};
    // Written as (text) or (text, flags): anything else, or flags no compiled text pattern carries,
    // is damage.
    PyObject* items = arguments.borrow();
    // An empty tuple counts 0 and fails the test below before any item is fetched. The test on
    // count has to stand first there, since PyTuple_GET_ITEM does not check its index.
    const Py_ssize_t count = PyTuple_Check(items) ? PyTuple_GET_SIZE(items) : 0;
    if (count < 1 || count > 2 || !PyUnicode_Check(PyTuple_GET_ITEM(items, 0)) ||
        (count == 2 && !PyLong_Check(PyTuple_GET_ITEM(items, 1))))
        return fail(PyExc_RuntimeError, "Unexpected regular expression arguments: invalid or corrupted file.");
    if (count == 2) {
        int overflow = 0;
        const long long flags = PyLong_AsLongLongAndOverflow(PyTuple_GET_ITEM(items, 1), &overflow);
        // An integer beyond 64 bits also yields -1 but raises nothing, so overflow is tested
        // separately below. A stored -1 passes this line and is then refused as negative.
        if (flags == -1 && PyErr_Occurred()) return {};
        if (overflow != 0 || !storable_pattern_flags(flags)) return unusable_pattern_flags();
    }
    PyObject* compile = module_state().re_compile;
    if (!compile) return fail(PyExc_RuntimeError, "Regular expression cannot be read: 're.compile' is not available.");
    // The error for text that is no valid regular expression passes unchanged, unlike in
    // compile_pattern, which replaces it with the general message.
    return made(PyObject_Call(compile, arguments.borrow(), nullptr));
}

// Reads the tag byte and then the body that belongs to it. Scalars are read first and the input is
// tested afterwards, so a value from a failed read is discarded and not converted. Call it through
// read_python_value, which counts the nesting and makes sure a null result has an error.
PyRef read_tagged(Vxf6Stream& stream) {
    tessel::ByteReader& in = stream.input();
    const int tag = in.get();
    if (!in) return unreadable();
    switch (tag) {
        case tag_none: return PyRef::borrowed(Py_None);
        case tag_bool: {
            const int value = in.get();
            // Every nonzero byte counts as true.
            return in ? PyRef::borrowed(value ? Py_True : Py_False) : unreadable();
        }
        case tag_int: {
            const int64_t value = tessel::read_vxf6_signed_varint(in);
            return in ? made(PyLong_FromLongLong(value)) : unreadable();
        }
        case tag_float: {
            const double value = tessel::read_vxf6_double(in);
            return in ? made(PyFloat_FromDouble(value)) : unreadable();
        }
        case tag_complex: {
            // The two reads are separate statements because C++ does not fix the order in which
            // function arguments are evaluated; inside the call the parts could be swapped.
            const double real = tessel::read_vxf6_double(in);
            const double imag = tessel::read_vxf6_double(in);
            return in ? made(PyComplex_FromDoubles(real, imag)) : unreadable();
        }
        case tag_str: return read_text(stream);
        case tag_bytes: return read_byte_string(stream);
        case tag_dict: return read_dict(stream);
        case tag_tuple: {
            // The items are gathered in a list because it can grow as they arrive, and are copied
            // into a tuple once all of them are read.
            PyRef items = read_items(stream);
            return items ? made(PyList_AsTuple(items.borrow())) : PyRef();
        }
        case tag_list: return read_items(stream);
        case tag_core_object: return read_core_object(stream);
        case tag_solver: return read_solver_object(stream);
        case tag_random_variable: return read_random_variable(stream);
        case tag_expression: return read_expression(stream);
        case tag_pattern: return read_pattern(stream);
        // Tag 15 is the first that ends here. The length of an unknown value cannot be told, so it
        // cannot be skipped either.
        default:
            return fail(PyExc_RuntimeError, "Unrecognized parametric component data type: invalid or corrupted file.");
    }
}

}  // namespace

bool read_legacy_bytes(Vxf6Stream& stream, std::string& out) {
    tessel::ByteReader& in = stream.input();
    const uint64_t length = tessel::read_vxf6_varint(in);
    // The length is compared with the data left before any byte is requested: a length of 50 with
    // 20 bytes left is refused here, without a buffer being sized for it.
    if (!in || length > stream.bytes_left()) return false;
    return in.read_bytes(out, length);
}

PyRef read_python_value(Vxf6Stream& stream) {
    // The level lasts until this function returns and so spans everything read inside the value.
    // Lists, tuples, dicts, random variables and pattern arguments all recurse through here, which
    // makes this the one place where depth has to be tested.
    NestingLevel level;
    if (level.too_deep()) return nested_too_deeply();
    PyRef value = read_tagged(stream);
    // Guarantees that null comes with an error, which callers rely on: read_dict takes the pending
    // exception away, and read_python_fields moves it into the collector.
    if (!value && !PyErr_Occurred()) return unreadable();
    return value;
}

// No tag is expected and no nesting level is opened for the tuple itself; only its items count.
// For a tagged tuple, read_tagged does the same after consuming the tag.
PyRef read_python_tuple(Vxf6Stream& stream) {
    PyRef items = read_items(stream);
    return items ? made(PyList_AsTuple(items.borrow())) : PyRef();
}

bool read_python_fields(Vxf6Stream& stream, std::initializer_list<PyObject**> slots, tessel::ErrorHandler& errors) {
    // An error left over from earlier would be mistaken for a failure of the reads below, so it is
    // moved to the collector and nothing is read.
    if (report_python_error(errors)) return false;
    for (PyObject** slot : slots) {
        PyRef value = read_python_value(stream);
        if (!value) {
            report_python_error(errors);
            return false;
        }
        // The macro stores the new pointer before it releases the old one, since the release can
        // run Python code that looks at the slot. Slots filled before a later value fails keep
        // their new contents.
        Py_XSETREF(*slot, value.borrow() == Py_None ? nullptr : value.release());
    }
    return true;
}

}  // namespace veltrix
