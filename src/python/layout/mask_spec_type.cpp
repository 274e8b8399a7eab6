// `veltrix.MaskSpec`: construction from operands, attributes that keep the tree simplified, the
// layer queries and the shared wrapper members.
#include "python/layout/mask_spec_type.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "core/copy_memo.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/wrapper_type.hpp"
#include "python/layout/layer_args.hpp"
#include "python/layout/media_args.hpp"
#include "python/frame/py_ref.hpp"

namespace veltrix {

namespace {

using tessel::MaskSpec;

// Also raised by the `operation` setter, which shares parse_operation with the constructor.
constexpr const char* operation_message = "Argument 'operation' must be one of '+', '*', '-', or '^'.";

// Callers return their failure value on null without raising anything themselves, so they count on
// core_of to have set the exception.
MaskSpec* core(PyObject* self) { return core_of<MaskSpecObject>(self); }

// The operation of a one-character text among "+*-^".
bool parse_operation(const char* text, tessel::BooleanOperation& out) {
    // The position of a letter is cast straight to the enumeration, so this order must match its
    // numbering: '-' is found at index 2 and becomes BooleanOperation(2).
    static constexpr char letters[] = "+*-^";
    // The first test keeps the second from reading past the end of an empty text; together they
    // admit exactly one character.
    if (text[0] != '\0' && text[1] == '\0') {
        for (int i = 0; i < 4; ++i) {
            if (text[0] == letters[i]) {
                out = tessel::BooleanOperation(i);
                return true;
            }
        }
    }
    PyErr_SetString(PyExc_ValueError, operation_message);
    return false;
}

// The node's own fields (not its identity or properties), so that a setter can build the changed
// node aside, check it, and only then put it in place.
MaskSpec node_fields(const MaskSpec& source) {
    // A field added to the node must be copied here and in take_node_fields too, or a setter that
    // goes through them would reset it or lose it.
    MaskSpec node;
    node.mask_type = source.mask_type;
    node.operation = source.operation;
    node.operand1 = source.operand1;
    node.operand2 = source.operand2;
    node.layer = source.layer;
    node.dilation = source.dilation;
    node.translation = source.translation;
    return node;
}

// Overwrites the fields inside the existing core object instead of replacing the object, so its
// identity and properties survive an attribute assignment.
void take_node_fields(MaskSpec& target, MaskSpec&& source) {
    target.mask_type = source.mask_type;
    target.operation = source.operation;
    target.operand1 = std::move(source.operand1);
    target.operand2 = std::move(source.operand2);
    target.layer = source.layer;
    target.dilation = source.dilation;
    target.translation = source.translation;
}

// Simplifies the changed node and installs it unless it is nested too deeply.
int install_simplified(MaskSpec& target, MaskSpec&& changed) {
    // Simplifying comes before the depth check, so levels that simplification removes do not count
    // against the limit. On failure `target` has not been touched and the attribute keeps its old
    // value.
    changed.simplify();
    if (!check_mask_depth(changed)) return -1;
    take_node_fields(target, std::move(changed));
    return 0;
}

// The new core is built and checked completely before wrapper_install, so a failing call installs
// nothing.
int mask_spec_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"operand1", "operand2", "operation", "dilation", "translation", nullptr};
    PyObject *operand1 = nullptr, *operand2 = nullptr, *translation_object = nullptr;
    const char* operation_text = nullptr;
    double dilation_value = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OOsdO:MaskSpec", const_cast<char**>(keywords), &operand1,
                                     &operand2, &operation_text, &dilation_value, &translation_object))
        return -1;
    tessel::BooleanOperation operation = tessel::boolean_union;
    // Checked before the shortcut below, so a bad operation text is refused even when no operands
    // are given.
    if (operation_text && !parse_operation(operation_text, operation)) return -1;
    // Without operands the mask is the plain full bounds: operation, dilation and translation have
    // no effect, and the last two are not even converted.
    if (is_none(operand1) && is_none(operand2)) {
        wrapper_install<MaskSpecObject>(self, std::make_shared<MaskSpec>());
        return 0;
    }
    std::vector<MaskSpec> first, second;
    if (!is_none(operand1)) {
        // An empty list is a valid result of parse_mask_operands, so only the pending exception
        // tells failure apart.
        first = parse_mask_operands(operand1);
        if (PyErr_Occurred()) return -1;
    }
    if (!is_none(operand2)) {
        second = parse_mask_operands(operand2);
        if (PyErr_Occurred()) return -1;
    }
    int64_t dilation = 0;
    tessel::Vector2i translation{};
    if (!to_integer_length(dilation_value, dilation) ||
        !parse_grid_vector(translation_object, "translation", false, translation))
        return -1;
    auto spec = std::make_shared<MaskSpec>(std::move(first), std::move(second), operation, dilation, translation);
    if (!check_mask_depth(*spec)) return -1;
    wrapper_install<MaskSpecObject>(self, std::move(spec));
    return 0;
}

// --- attributes ----------------------------------------------------------------------------------

// `operand1` and `operand2`: the closure selects the list.
std::vector<MaskSpec>& operand_list(MaskSpec& s, void* closure) { return closure ? s.operand2 : s.operand1; }

// The list and its masks are fresh copies. Appending to `mask.operand1` or changing one of its
// items leaves the mask as it was; a change takes effect only by assigning the whole list back.
PyObject* mask_spec_get_operands(PyObject* self, void* closure) {
    auto* s = core(self);
    if (!s) return nullptr;
    const std::vector<MaskSpec>& list = operand_list(*s, closure);
    PyRef result(PyList_New(Py_ssize_t(list.size())));
    if (!result) return nullptr;
    for (std::size_t i = 0; i < list.size(); ++i) {
        PyObject* item = get_mask_spec_object(std::make_shared<MaskSpec>(list[i]));
        // Returning early is fine with the list half filled: its remaining slots are null, which
        // the list's destructor accepts.
        if (!item) return nullptr;
        // PyList_SET_ITEM takes over the reference to `item`, so it is not released here.
        PyList_SET_ITEM(result.borrow(), Py_ssize_t(i), item);
    }
    return result.release();
}

// Operands are stored by value, so assigning a mask to its own operand list stores a copy and
// cannot create a cycle. The other list, operation, dilation and translation carry over from the
// current node.
int mask_spec_set_operands(PyObject* self, PyObject* value, void* closure) {
    auto* s = core(self);
    if (!s || refuse_deletion(value, closure ? "operand2" : "operand1")) return -1;
    // Accepts the same forms as the constructor: a single mask or layer becomes a list of one.
    std::vector<MaskSpec> operands = parse_mask_operands(value);
    if (PyErr_Occurred()) return -1;
    MaskSpec changed = node_fields(*s);
    operand_list(changed, closure) = std::move(operands);
    return install_simplified(*s, std::move(changed));
}

PyObject* mask_spec_get_operation(PyObject* self, void*) {
    auto* s = core(self);
    if (!s) return nullptr;
    // The letter lookup is made only for the four known operations; any other value reads as an
    // empty text.
    if (s->operation < 0 || s->operation > 3) return PyUnicode_FromString("");
    const char letter = tessel::boolean_operation_letter(s->operation);
    return PyUnicode_FromStringAndSize(&letter, 1);
}

// The node is simplified again because the shape that suits one operation need not suit another.
int mask_spec_set_operation(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s || refuse_deletion(value, "operation")) return -1;
    const char* text = nullptr;
    if (!PyArg_Parse(value, "s", &text)) return -1;
    tessel::BooleanOperation operation = tessel::boolean_union;
    if (!parse_operation(text, operation)) return -1;
    MaskSpec changed = node_fields(*s);
    changed.operation = operation;
    return install_simplified(*s, std::move(changed));
}

PyObject* mask_spec_get_dilation(PyObject* self, void*) {
    auto* s = core(self);
    return s ? length_object(s->dilation) : nullptr;
}

int mask_spec_set_dilation(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s || refuse_deletion(value, "dilation")) return -1;
    int64_t dilation = 0;
    // Parsed into a local first, so a value that is no length leaves the mask unchanged.
    if (!parse_length(value, dilation)) return -1;
    MaskSpec changed = node_fields(*s);
    changed.dilation = dilation;
    return install_simplified(*s, std::move(changed));
}

PyObject* mask_spec_get_translation(PyObject* self, void*) {
    auto* s = core(self);
    if (!s) return nullptr;
    return make_real_array({to_user_length(double(s->translation[0])), to_user_length(double(s->translation[1]))});
}

// Written directly to the node, without the detour through node_fields: a translation adds no
// nesting, so there is no depth to check. The value is parsed into a local, and a failed
// assignment leaves the old translation.
int mask_spec_set_translation(PyObject* self, PyObject* value, void*) {
    auto* s = core(self);
    if (!s) return -1;
    tessel::Vector2i translation{};
    if (!parse_grid_vector(value, "translation", true, translation)) return -1;
    s->translation = translation;
    return 0;
}

// A mask combined from operands, like the full bounds, has no layer of its own and gives None.
PyObject* mask_spec_get_layer(PyObject* self, void*) {
    auto* s = core(self);
    if (!s) return nullptr;
    return s->is_layer() ? layer_to_tuple(s->layer) : Py_NewRef(Py_None);
}

// --- methods -------------------------------------------------------------------------------------

PyObject* mask_spec_copy(PyObject* self) {
    auto* s = core(self);
    if (!s) return nullptr;
    tessel::CopyMemo memo;
    return get_mask_spec_object(MaskSpec::copy(*s, memo));
}

// The memo argument can be ignored, since copy.deepcopy records the result of `__deepcopy__` in
// its memo itself.
PyObject* mask_spec_deepcopy(PyObject* self, PyObject*) { return mask_spec_copy(self); }

PyObject* mask_spec_get_layers(PyObject* self) {
    auto* s = core(self);
    if (!s) return nullptr;
    LayerHashSet layers;
    collect_mask_layers(*s, layers);
    return layer_set_object(layers);
}

// Walks the tree with an explicit stack instead of recursion and stops at the first node that is
// moved, layers included. The pointers refer into the tree of `self`, which must not change during
// the walk; no Python code runs inside the loop.
PyObject* mask_spec_uses_translation(PyObject* self) {
    auto* s = core(self);
    if (!s) return nullptr;
    std::vector<const MaskSpec*> pending{s};
    while (!pending.empty()) {
        const MaskSpec* mask = pending.back();
        pending.pop_back();
        if (mask->translation[0] != 0 || mask->translation[1] != 0) Py_RETURN_TRUE;
        for (const auto* list : {&mask->operand1, &mask->operand2})
            for (const MaskSpec& operand : *list) pending.push_back(&operand);
    }
    Py_RETURN_FALSE;
}

// Gives the comparison a plain function whose address can be a template argument of compared_by.
bool mask_specs_equal(const MaskSpec& a, const MaskSpec& b) { return a == b; }

// Only its non-null address matters: as the closure of the `operand2` row it makes operand_list
// choose the second list. It is a mutable array because the closure field is a plain `void*`.
char second_operand[] = "operand2";

// Both operand rows share one getter and one setter and differ only in the closure. A null setter,
// as for `layer`, makes Python refuse assignment, and the row of nulls ends the table.
PyGetSetDef getset[] = {
    {"operand1", guarded<&mask_spec_get_operands>, guarded<&mask_spec_set_operands>,
     "list[MaskSpec]: First operand for this mask.", nullptr},
    {"operand2", guarded<&mask_spec_get_operands>, guarded<&mask_spec_set_operands>,
     "list[MaskSpec]: Second operand for this mask.", second_operand},
    {"operation", guarded<&mask_spec_get_operation>, guarded<&mask_spec_set_operation>,
     "Literal['+', '*', '-', '^']: Mask generation operation.", nullptr},
    {"dilation", guarded<&mask_spec_get_dilation>, guarded<&mask_spec_set_dilation>, "float: Mask dilation.",
     nullptr},
    {"translation", guarded<&mask_spec_get_translation>, guarded<&mask_spec_set_translation>,
     "ndarray: Mask translation.", nullptr},
    {"layer", guarded<&mask_spec_get_layer>, nullptr, "tuple[int, int] | None: Mask layer (read only).", nullptr},
    {"properties", guarded<&wrapper_get_properties<MaskSpecObject>>, guarded<&wrapper_set_properties<MaskSpecObject>>,
     "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<MaskSpecObject>>, guarded<&wrapper_set_id<MaskSpecObject>>,
     "Internal object ID.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// `copy` and `__copy__` run the same function. The rows for `parse` and `format` refer to
// functions that sit with the operators, as both deal with expressions.
PyMethodDef methods[] = {
    method_row<&mask_spec_copy>("copy",
        "copy(self)\n--\n\nCreate a copy of this mask specification.\n\nReturns:\n    MaskSpec: New copy."),
    method_row<&mask_spec_copy>("__copy__", nullptr),
    method_row<&mask_spec_deepcopy>("__deepcopy__", nullptr),
    method_row<&mask_spec_get_layers>("get_layers",
        "get_layers(self)\n--\n\nGet the set of all layers referenced by this mask specification.\n\nReturns:\n"
        "    set[tuple[int, int]]: Layer set."),
    method_row<&mask_spec_uses_translation>("uses_translation",
        "uses_translation(self) \n--\n\nCheck whether this mask or sub-masks use any translation.\n\nReturns:\n"
        "    bool: Mask translation indication."),
    method_row<&mask_spec_parse, METH_STATIC>("parse",
        "parse(expression, technology=None)\n--\n\n"
        "Create a mask specification from a mask expression.\n\n"
        "Layers are written as (layer, datatype) tuples or as layer names of the technology in quotes;\n"
        "'+' joins masks, '*' intersects them, '-' subtracts the right mask from the left one, '^' is\n"
        "the symmetric difference, '-' before a mask inverts it within the component bounds and\n"
        "'** d' dilates a mask by d (erodes it when d is negative). The empty text is the full bounds.\n\n"
        "Args:\n"
        "   expression (str): Mask expression.\n"
        "   technology (Technology | None): Technology whose layer names the expression uses; the\n"
        "     default technology when None.\n\n"
        "Returns:\n"
        "   MaskSpec: Mask specification of the expression.\n\n"
        "Examples:\n"
        "   >>> inverted = MaskSpec.parse(\"-(0, 0) * (10, 0)\")\n"
        "   >>> slab_only = MaskSpec.parse(\"('SLAB' - 'WG_CORE') * (9, 10)\")\n"
        "   >>> eroded = MaskSpec.parse(\"('WG_CORE' + 'WG_CLAD') ** -0.1\")\n"),
    method_row<&mask_spec_format>("format",
        "format(self, layer_names=None, technology=None)\n--\n\n"
        "Write this mask specification as a mask expression with layer names.\n\n"
        "Args:\n"
        "   layer_names (dict[tuple[int, int], str] | None): Names of layers; when None, the layer\n"
        "     names of the technology are used.\n"
        "   technology (Technology | None): Technology whose layer names are used when no\n"
        "     'layer_names' are given; the default technology when None.\n\n"
        "Returns:\n"
        "   str: Mask expression; layers without a name are written as tuples.\n\n"
        "Examples:\n"
        "   >>> MaskSpec.parse(\"(0, 0) * (1, 0)\").format({(0, 0): \"A\", (1, 0): \"B\"})\n"
        "   \"'A' * 'B'\"\n"),
    {nullptr, nullptr, 0, nullptr},
};

// The first line up to the `--` mark is the signature that Python's introspection reads, so its
// names and defaults have to follow the keyword list of mask_spec_init.
constexpr const char* documentation =
    "MaskSpec(operand1=None, operand2=None, operation='+', dilation=0, translation=(0, 0))\n--\n\n"
    "Mask specification: how a mask is computed from the layers of a component.\n\n"
    "The masks of each operand list are joined; the union of 'operand1' is then combined with the\n"
    "union of 'operand2' by 'operation', and the result dilated and translated. Without operands\n"
    "the mask is the full bounds of the component.\n\n"
    "Args:\n"
    "   operand1 (MaskSpec | tuple[int, int] | str | Iterable): First operand: a mask, a layer, or\n"
    "     an iterable of those.\n"
    "   operand2 (MaskSpec | tuple[int, int] | str | Iterable): Second operand.\n"
    "   operation (str): One of '+' (union), '*' (intersection), '-' (difference) and '^'\n"
    "     (symmetric difference).\n"
    "   dilation (float): Dilation of the mask; negative values erode it.\n"
    "   translation (Sequence[float] | complex): Translation of the mask.\n\n"
    "Mask specifications combine with '+', '-', '*' and '^'; 'mask ** d' dilates a mask and '-mask'\n"
    "inverts it.\n";

}  // namespace

// Returns a copy, so callers may move from it or change it freely. A default MaskSpec is both the
// failure value and the valid full bounds, so callers must test PyErr_Occurred and must not enter
// with an exception already pending.
MaskSpec mask_spec_from_object(PyObject* object) {
    if (PyObject_TypeCheck(object, mask_spec_type())) {
        auto* spec = core(object);
        return spec ? MaskSpec(*spec) : MaskSpec();
    }
    // Whatever is not a MaskSpec is tried as a layer, with names looked up in the default
    // technology.
    const tessel::Layer layer = parse_layer_default_technology(object, nullptr, "", true);
    return PyErr_Occurred() ? MaskSpec() : MaskSpec::layer_mask(layer);
}

std::vector<MaskSpec> parse_mask_operands(PyObject* object) {
    std::vector<MaskSpec> operands;
    // The whole object is tried before its items: (1, 0) is one layer and not two operands, while
    // [(1, 0), (2, 0)] is no layer and falls through to the loop, giving two.
    MaskSpec single = mask_spec_from_object(object);
    if (!PyErr_Occurred()) {
        operands.push_back(std::move(single));
        return operands;
    }
    // The failed first attempt must be cleared before iterating; otherwise the checks in the loop
    // would take its exception for a failure of an item.
    PyErr_Clear();
    PyRef iterator(PyObject_GetIter(object));
    if (!iterator) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "Operands must be either a layer, a MaskSpec, or an iterable of those.");
        return operands;
    }
    // Items may be masks or layers but not further lists, since each goes to mask_spec_from_object
    // and not back to this function.
    while (PyRef item{PyIter_Next(iterator.borrow())}) {
        MaskSpec operand = mask_spec_from_object(item.borrow());
        if (PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, "All items in 'operands' must be MaskSpec instances or layers.");
            // An error returns an empty list, never the operands read so far. An empty iterable
            // also returns an empty list but sets no exception.
            operands.clear();
            return operands;
        }
        operands.push_back(std::move(operand));
    }
    // PyIter_Next returns null both at the end and when the iterator raises; the pending exception
    // tells the two apart, and the iterator's own error is passed on unchanged.
    if (PyErr_Occurred()) operands.clear();
    return operands;
}

bool check_mask_depth(const MaskSpec& mask) {
    // A mask exactly at the limit is still accepted. On false an exception is pending, so callers
    // only have to return their failure value.
    if (mask.nesting_depth() <= tessel::mask_nesting_limit) return true;
    const std::string message = "Mask specifications can be nested at most " +
                                std::to_string(tessel::mask_nesting_limit) + " levels deep.";
    PyErr_SetString(PyExc_RuntimeError, message.c_str());
    return false;
}

// Adds to `layers` without clearing it, so one set can gather several masks. The set drops
// repeated layers: (a + b) * a yields a and b. Full bounds contribute nothing, having neither
// layer nor operands.
void collect_mask_layers(const MaskSpec& mask, LayerHashSet& layers) {
    std::vector<const MaskSpec*> pending{&mask};
    while (!pending.empty()) {
        const MaskSpec* node = pending.back();
        pending.pop_back();
        if (node->is_layer()) {
            layers.insert(node->layer);
            // A layer node is a leaf here; its operand lists are not visited.
            continue;
        }
        for (const auto* list : {&node->operand1, &node->operand2})
            for (const MaskSpec& operand : *list) pending.push_back(&operand);
    }
}

PyObject* layer_set_object(const LayerHashSet& layers) {
    PyRef set(PySet_New(nullptr));
    if (!set) return nullptr;
    for (const tessel::Layer& layer : layers) {
        PyRef tuple(layer_to_tuple(layer));
        // PySet_Add takes its own reference, unlike PyList_SET_ITEM, so the tuple is released by
        // its PyRef at the end of each turn.
        if (!tuple || PySet_Add(set.borrow(), tuple.borrow()) < 0) return nullptr;
    }
    return set.release();
}

PyTypeObject* mask_spec_type() {
    // Built on the first call and kept for the life of the process, so every caller sees the same
    // address, which the type check in mask_spec_from_object relies on. The tables it points to
    // are static for the same reason.
    static PyTypeObject type = wrapper_type<MaskSpecObject>({
        .name = "veltrix.MaskSpec",
        .doc = documentation,
        .init = guarded<&mask_spec_init>,
        .richcompare = compared_by<MaskSpecObject, &mask_specs_equal>,
        .number = mask_spec_number_methods(),
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

// The wrapper shares ownership of the core mask instead of copying it; callers that need an
// independent object, like the operand getter, pass a newly made one.
PyObject* get_mask_spec_object(const std::shared_ptr<MaskSpec>& spec) {
    return get_or_create_wrapper<MaskSpecObject>(mask_spec_type(), spec);
}

}  // namespace veltrix
