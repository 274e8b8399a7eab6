// The arithmetic of mask specifications (union, difference, intersection, symmetric difference,
// dilation, inversion) and their expression texts (`parse`, `format`).
#include <string>
#include <utility>
#include <vector>

#include "core/error_handler.hpp"
#include "core/saturating.hpp"
#include "layout/layer_spec.hpp"
#include "layout/technology.hpp"
#include "python/frame/config_type.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/mask_spec_type.hpp"
#include "python/frame/py_ref.hpp"
#include "python/layout/technology_type.hpp"

namespace veltrix {

namespace {

using tessel::MaskSpec;

// Stands in for whatever error the operand conversion raised, so all four binary operators fail
// with one RuntimeError.
constexpr const char* operand_message = "Operation can only be performed between MaskSpec instances and layers.";
// Shared by both failures of `**`: a left side that is no mask or layer, and an exponent that is
// no number.
constexpr const char* dilation_message = "Dilation operation can only be performed between MaskSpec instances and a number.";

// The new Python object of a result, unless it is nested too deeply.
PyObject* result_object(MaskSpec&& result) {
    // The depth is tested before the wrapper is made, so an operator either returns a mask within
    // the nesting limit or null with the exception set by check_mask_depth.
    if (!check_mask_depth(result)) return nullptr;
    return get_mask_spec_object(std::make_shared<MaskSpec>(std::move(result)));
}

// Copies the terms and leaves the mask intact. The terms joined together must equal the mask,
// since callers put them into an operand list, whose members are joined before the operation is
// applied.
std::vector<MaskSpec> terms_of(const MaskSpec& mask) {
    std::vector<MaskSpec> terms;
    MaskSpec::append_union_terms(mask, terms);
    return terms;
}

// Both operands as masks; RuntimeError (replacing a conversion error) when either is neither a mask
// nor a single layer.
bool binary_operands(PyObject* a, PyObject* b, MaskSpec& left, MaskSpec& right) {
    // mask_spec_from_object reports failure only through the pending exception, so it is tested
    // after each conversion; the right operand is not converted once the left one has failed.
    left = mask_spec_from_object(a);
    if (!PyErr_Occurred()) right = mask_spec_from_object(b);
    if (!PyErr_Occurred()) return true;
    PyErr_Clear();
    PyErr_SetString(PyExc_RuntimeError, operand_message);
    return false;
}

// Python passes the operands in written order even when only the right one is a MaskSpec, so `(1,
// 0) - mask` arrives with the tuple as `a` and needs no reflected version. A bad operand raises
// instead of returning NotImplemented, so no slot of the other operand is tried afterwards.
PyObject* combine(PyObject* a, PyObject* b, tessel::BooleanOperation operation) {
    MaskSpec left, right;
    if (!binary_operands(a, b, left, right)) return nullptr;
    // A union needs one list only: the terms of both sides go into `operand1` and `operand2` stays
    // empty, so adding to a sum extends its list instead of wrapping the sum in another node.
    if (operation == tessel::boolean_union) {
        std::vector<MaskSpec> terms;
        MaskSpec::append_union_terms(std::move(left), terms);
        MaskSpec::append_union_terms(std::move(right), terms);
        return result_object(MaskSpec(std::move(terms), {}, operation, 0, tessel::Vector2i{}));
    }
    // Subtracting from a plain difference extends what it subtracts: (x - y) - z is x - (y + z).
    if (operation == tessel::boolean_difference && !left.is_layer() && left.operation == tessel::boolean_difference &&
        !left.is_moved_or_dilated()) {
        // With `left` holding [x] and [y], subtracting z makes the second list [y, z], and a long
        // chain of subtractions gets no deeper. A moved or dilated difference is kept out of this
        // path because its dilation and translation apply to the finished difference and would
        // then act on z as well.
        MaskSpec::append_union_terms(std::move(right), left.operand2);
        return result_object(std::move(left));
    }
    // Each side becomes a list of joined terms: (a + b) * c is stored as [a, b] and [c], which
    // reads back as the union of a and b, intersected with c.
    return result_object(MaskSpec(terms_of(left), terms_of(right), operation, 0, tessel::Vector2i{}));
}

PyObject* mask_spec_add(PyObject* a, PyObject* b) { return combine(a, b, tessel::boolean_union); }
PyObject* mask_spec_subtract(PyObject* a, PyObject* b) { return combine(a, b, tessel::boolean_difference); }
PyObject* mask_spec_multiply(PyObject* a, PyObject* b) { return combine(a, b, tessel::boolean_intersection); }
PyObject* mask_spec_xor(PyObject* a, PyObject* b) { return combine(a, b, tessel::boolean_symmetric_difference); }

// a ** x: a dilated by x (eroded when x is negative). Two steps of opposite signs stay apart, since
// growing a shrunk mask is not shrinking it less.
PyObject* mask_spec_power(PyObject* a, PyObject* x, PyObject*) {
    // This is a copy of the operand, so changing its dilation below leaves the Python object on
    // the left of `**` as it was.
    MaskSpec mask = mask_spec_from_object(a);
    // The exponent is converted only when the mask was, because PyFloat_AsDouble must not run with
    // an exception pending; the 0.0 is a filler that the next check discards.
    const double value = PyErr_Occurred() ? 0.0 : PyFloat_AsDouble(x);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, dilation_message);
        return nullptr;
    }
    int64_t dilation = 0;
    // A number that cannot become an integer length ends here with the exception of the
    // conversion, not with the dilation message.
    if (!to_integer_length(value, dilation)) return nullptr;
    // The full bounds take no dilation, as the constructor and the setter make them.
    if (!mask.is_layer() && !mask.has_operands()) return result_object(std::move(mask));
    // Example in integer units: a strip 3 wide eroded by 2 vanishes, and growing by 2 must not
    // bring it back, as the sum -2 + 2 = 0 would. The eroded mask therefore becomes the sole
    // operand of a new union node that carries the second dilation, at the cost of one more level.
    if ((dilation < 0 && mask.dilation > 0) || (dilation > 0 && mask.dilation < 0)) {
        std::vector<MaskSpec> operands;
        operands.push_back(std::move(mask));
        return result_object(MaskSpec(std::move(operands), {}, tessel::boolean_union, dilation, tessel::Vector2i{}));
    }
    // Steps of the same sign, or with a zero among them, add up in place: 2 and then 3 gives 5.
    // The sum is formed in 128 bits, so two large lengths cannot overflow before narrow_length
    // checks the range.
    int64_t total = 0;
    if (!narrow_length(__int128(mask.dilation) + dilation, total)) return nullptr;
    mask.dilation = total;
    return result_object(std::move(mask));
}

// -a: the full bounds minus a; inverting an inversion gives back what it subtracted.
PyObject* mask_spec_negative(PyObject* a) {
    MaskSpec mask = mask_spec_from_object(a);
    if (PyErr_Occurred()) return nullptr;
    // One default-constructed MaskSpec, which stands for the full bounds, is the left side of the
    // difference.
    std::vector<MaskSpec> bounds(1);
    if (mask.is_layer()) {
        std::vector<MaskSpec> layer;
        // The layer moves into the subtracted list together with its own dilation and translation;
        // the new difference node has neither.
        layer.push_back(MaskSpec::layer_mask(mask.layer, mask.dilation, mask.translation));
        return result_object(
            MaskSpec(std::move(bounds), std::move(layer), tessel::boolean_difference, 0, tessel::Vector2i{}));
    }
    // Recognises the form this function itself builds: exactly one first operand, equal to the
    // untouched full bounds, and something subtracted from it. Any other difference, such as x -
    // y, is inverted as a whole below.
    if (mask.operation == tessel::boolean_difference && !mask.operand2.empty() && mask.operand1.size() == 1 &&
        mask.operand1.front() == MaskSpec()) {
        // Growing the bounds minus y by d is the same as shrinking y by d, so the dilation changes
        // sign while the translation stays. The negation saturates because the lowest int64_t has
        // no positive counterpart.
        return result_object(MaskSpec(std::move(mask.operand2), {}, tessel::boolean_union,
                                      tessel::saturating_negate(mask.dilation), mask.translation));
    }
    return result_object(
        MaskSpec(std::move(bounds), terms_of(mask), tessel::boolean_difference, 0, tessel::Vector2i{}));
}

// Slots not assigned stay null. With no in-place slots, `a += b` falls back to `nb_add` and binds
// the name to a new mask, leaving the old object unchanged.
PyNumberMethods number_methods = [] {
    PyNumberMethods n{};
    n.nb_add = guarded<&mask_spec_add>;
    n.nb_subtract = guarded<&mask_spec_subtract>;
    n.nb_multiply = guarded<&mask_spec_multiply>;
    n.nb_xor = guarded<&mask_spec_xor>;
    n.nb_power = guarded<&mask_spec_power>;
    n.nb_negative = guarded<&mask_spec_negative>;
    return n;
}();

// The core technology of an optional `technology` argument: the default technology for None.
// `holder` keeps the Python object alive while the core one is used.
const tessel::Technology* technology_argument(PyObject* technology, PyRef& holder) {
    if (is_none(technology)) {
        holder = PyRef(default_technology_object());
    } else if (PyObject_TypeCheck(technology, technology_type())) {
        holder = PyRef::borrowed(technology);
    } else {
        PyErr_SetString(PyExc_TypeError, "Argument 'technology' must be a Technology instance.");
        return nullptr;
    }
    // The holder is empty when the default technology could not be obtained. The returned pointer
    // is valid only as long as the caller keeps `holder`.
    return holder ? core_of<TechnologyObject>(holder.borrow()) : nullptr;
}

// Layer names from a dict {(layer, datatype): name}, each written as the repr of its name; the
// first name of a layer wins.
bool names_from_dict(PyObject* dict, tessel::LayerNames& names) {
    if (!PyDict_Check(dict)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'layer_names' must be a dictionary.");
        return false;
    }
    // The loop walks a separate list of the items, so Python code run by a key's length or a
    // name's repr cannot disturb it by changing the dictionary.
    PyRef items(PyDict_Items(dict));
    if (!items) return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.borrow()); ++i) {
        PyObject* item = PyList_GET_ITEM(items.borrow(), i);
        PyObject* key = PyTuple_GET_ITEM(item, 0);
        PyObject* value = PyTuple_GET_ITEM(item, 1);
        // A key that is no sequence and one whose length fails both give -1 and are refused by the
        // same test; the latter leaves an exception, hence the PyErr_Clear.
        const Py_ssize_t size = PySequence_Check(key) ? PySequence_Size(key) : -1;
        if (size != 2 || !PyUnicode_Check(value)) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError,
                            "Argument 'layer_names' must be a dictionary mapping layer tuples to strings.");
            return false;
        }
        tessel::Layer layer;
        std::size_t failed = 0;
        if (!layer_from_pair(key, layer, failed)) {
            PyErr_Clear();
            PyErr_Format(PyExc_RuntimeError, "Error converting item %zu from layer sequence to positive integer.",
                         failed);
            return false;
        }
        // The repr supplies the quotes and escapes that the expression text needs: the name A is
        // stored as 'A', quotes included.
        PyRef text(PyObject_Repr(value));
        std::string name;
        if (!text || !utf8_text(text.borrow(), name)) return false;
        names.try_emplace(layer, std::move(name));
    }
    return true;
}

// Inverts the technology's map from name to layer. When several names share a layer, the first one
// met in the map's order is kept; entries without a specification are skipped.
bool names_from_technology(const tessel::Technology& technology, tessel::LayerNames& names) {
    for (const auto& [name, spec] : technology.layers) {
        if (!spec) continue;
        PyRef text(PyUnicode_FromStringAndSize(name.data(), Py_ssize_t(name.size())));
        // A failed string creation passes null on, so the single test below covers both steps.
        PyRef quoted(text ? PyObject_Repr(text.borrow()) : nullptr);
        std::string written;
        if (!quoted || !utf8_text(quoted.borrow(), written)) return false;
        names.try_emplace(spec->layer, std::move(written));
    }
    return true;
}

}  // namespace

// The type object keeps this pointer, so the table has static storage and is never copied.
PyNumberMethods* mask_spec_number_methods() { return &number_methods; }

// Registered as a static method, so the first parameter carries no instance and is ignored.
PyObject* mask_spec_parse(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"expression", "technology", nullptr};
    const char* expression = nullptr;
    PyObject* technology_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s|O:parse", const_cast<char**>(keywords), &expression,
                                     &technology_object))
        return nullptr;
    PyRef holder;
    const tessel::Technology* technology = technology_argument(technology_object, holder);
    if (!technology) return nullptr;
    tessel::ErrorHandler errors;
    std::shared_ptr<MaskSpec> spec = MaskSpec::parse(expression, technology, errors);
    // Errors collected by the parser come first, since they say more than the general message;
    // that one is left for a null result without a reported error.
    if (propagate_errors(errors)) return nullptr;
    if (!spec) {
        PyErr_SetString(PyExc_RuntimeError, "Unable to parse mask expression.");
        return nullptr;
    }
    return get_mask_spec_object(spec);
}

// A given `layer_names` wins outright: `technology` is then not looked at, not even for its type.
// An empty dictionary thus yields no names, and the layers are written as tuples.
PyObject* mask_spec_format(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"layer_names", "technology", nullptr};
    PyObject *layer_names = nullptr, *technology_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:format", const_cast<char**>(keywords), &layer_names,
                                     &technology_object))
        return nullptr;
    auto* spec = core_of<MaskSpecObject>(self);
    if (!spec) return nullptr;
    tessel::LayerNames names;
    if (!is_none(layer_names)) {
        if (!names_from_dict(layer_names, names)) return nullptr;
    } else {
        // The holder may end with this block because `names` owns its strings and keeps nothing of
        // the technology.
        PyRef holder;
        const tessel::Technology* technology = technology_argument(technology_object, holder);
        if (!technology || !names_from_technology(*technology, names)) return nullptr;
    }
    const std::string text = MaskSpec::print(*spec, names, false, false);
    return PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size()));
}

}  // namespace veltrix
