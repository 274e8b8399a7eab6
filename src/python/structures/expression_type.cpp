// `veltrix.Expression`: construction from names and formulas, calls, attributes and copies.
#include "python/structures/expression_type.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "core/error_handler.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/errors.hpp"
#include "python/frame/method_table.hpp"
#include "python/frame/numpy_api.hpp"
#include "python/frame/py_ref.hpp"
#include "python/frame/wrapper.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix {

namespace {

std::string unnamed_name(const tessel::Expression& expression) {
    return "unnamed_" + std::to_string(expression.entries.size() - expression.parameter_count);
}

PyObject* expression_call(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames);

PyObject* expression_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    auto* object = reinterpret_cast<ExpressionObject*>(self);
    new (&object->core) std::shared_ptr<tessel::Expression>();
    object->vectorcall = guarded<&expression_call>;
    return self;
}

bool parameter_names(PyObject* parameter, std::vector<std::string>& names) {
    if (PyUnicode_Check(parameter)) {
        names.emplace_back();
        return utf8_text_without_nul(parameter, names.back());
    }
    if (!PySequence_Check(parameter)) {
        PyErr_SetString(PyExc_TypeError, "Argument 'parameter' must be a string or sequence of strings.");
        return false;
    }
    Py_ssize_t size = PySequence_Size(parameter);
    if (size < 0) return false;
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyRef item(PySequence_GetItem(parameter, i));
        if (!item) return false;
        if (!PyUnicode_Check(item.borrow())) {
            PyErr_Format(PyExc_TypeError, "Item 'parameter[%zd]' is not a string.", i);
            return false;
        }
        names.emplace_back();
        if (!utf8_text_without_nul(item.borrow(), names.back())) return false;
    }
    return true;
}

bool add_item(tessel::Expression& expression, PyObject* item) {
    if (PyUnicode_Check(item)) {
        std::string text;
        if (!utf8_text_without_nul(item, text)) return false;
        expression.add_expression(unnamed_name(expression), std::move(text));
        return true;
    }
    if (PyTuple_Check(item) && PyTuple_GET_SIZE(item) == 2) {
        PyObject* name = PyTuple_GET_ITEM(item, 0);
        PyObject* value = PyTuple_GET_ITEM(item, 1);
        if (!PyUnicode_Check(name)) {
            PyErr_SetString(PyExc_TypeError, "Expression tuples must contain a name string as first item.");
            return false;
        }
        std::string entry_name;
        if (!utf8_text_without_nul(name, entry_name)) return false;
        if (PyUnicode_Check(value)) {
            std::string text;
            if (!utf8_text_without_nul(value, text)) return false;
            expression.add_expression(std::move(entry_name), std::move(text));
            return true;
        }
        double number = PyFloat_AsDouble(value);
        if (number == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError,
                            "Expression tuples must contain an expression string or float value as second item.");
            return false;
        }
        expression.add_expression(std::move(entry_name), number);
        return true;
    }
    PyErr_SetString(PyExc_TypeError, "Argument 'expression' must be a string, a 2-tuple or a list of those.");
    return false;
}

int expression_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"parameter", "expression", nullptr};
    PyObject* parameter = nullptr;
    PyObject* expression = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO:Expression", const_cast<char**>(keywords), &parameter,
                                     &expression))
        return -1;
    std::vector<std::string> names;
    if (!parameter_names(parameter, names)) return -1;
    auto core = std::make_shared<tessel::Expression>(names);
    if (PyList_Check(expression)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(expression); ++i) {
            PyRef item = PyRef::borrowed(PyList_GET_ITEM(expression, i));
            if (!add_item(*core, item.borrow())) return -1;
        }
    } else if (!add_item(*core, expression)) {
        return -1;
    }
    tessel::ErrorHandler errors;
    core->compile(errors);
    if (propagate_errors(errors)) return -1;
    wrapper_install<ExpressionObject>(self, std::move(core));
    return 0;
}

PyObject* expression_call(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    tessel::Expression* core = core_of<ExpressionObject>(self);
    if (!core) return nullptr;
    auto count = static_cast<std::size_t>(core->parameter_count);
    Py_ssize_t positional = PyVectorcall_NARGS(nargsf);
    if (static_cast<std::size_t>(positional) > count) {
        PyErr_Format(PyExc_RuntimeError, "Expression has only %zu parameters, but %zd arguments were provided.", count,
                     positional);
        return nullptr;
    }
    std::vector<double> values(count, 0.0);
    std::vector<bool> given(count, false);
    for (Py_ssize_t i = 0; i < positional; ++i) {
        double value = PyFloat_AsDouble(args[i]);
        if (value == -1.0 && PyErr_Occurred()) return nullptr;
        values[static_cast<std::size_t>(i)] = value;
        given[static_cast<std::size_t>(i)] = true;
    }
    Py_ssize_t keyword_count = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t j = 0; j < keyword_count; ++j) {
        std::string_view key;
        if (!utf8_view(PyTuple_GET_ITEM(kwnames, j), key)) return nullptr;
        const char* keyword = key.data();
        std::size_t slot = count;
        for (std::size_t k = 0; k < count; ++k) {
            if (core->entries[k].name == key) {
                slot = k;
                break;
            }
        }
        if (slot == count) {
            PyErr_Format(PyExc_KeyError, "'%s' is not a valid parameter name.", keyword);
            return nullptr;
        }
        if (given[slot]) {
            PyErr_Format(PyExc_KeyError, "Parameter '%s' is already set.", keyword);
            return nullptr;
        }
        double value = PyFloat_AsDouble(args[positional + j]);
        if (value == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, "Keyword argument values must be floats.");
            return nullptr;
        }
        values[slot] = value;
        given[slot] = true;
    }
    core->evaluate(values);
    std::vector<double> results = core->values();
    if (results.size() == 1) return PyFloat_FromDouble(results.front());
    return make_real_array(results);
}

PyObject* expression_get_parameters(PyObject* self, void*) {
    tessel::Expression* core = core_of<ExpressionObject>(self);
    if (!core) return nullptr;
    PyRef list(PyList_New(static_cast<Py_ssize_t>(core->parameter_count)));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < core->parameter_count; ++i) {
        const std::string& name = core->entries[i].name;
        PyObject* item = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

PyObject* expression_get_expressions(PyObject* self, void*) {
    tessel::Expression* core = core_of<ExpressionObject>(self);
    if (!core) return nullptr;
    std::size_t first = core->parameter_count;
    PyRef list(PyList_New(static_cast<Py_ssize_t>(core->entries.size() - first)));
    if (!list) return nullptr;
    for (std::size_t i = first; i < core->entries.size(); ++i) {
        const tessel::ExpressionEntry& entry = core->entries[i];
        PyObject* item =
            entry.expression.empty()
                ? Py_BuildValue("(s#d)", entry.name.data(), Py_ssize_t(entry.name.size()), entry.value)
                : Py_BuildValue("(s#s#)", entry.name.data(), Py_ssize_t(entry.name.size()), entry.expression.data(),
                                Py_ssize_t(entry.expression.size()));
        if (!item) return nullptr;
        PyList_SET_ITEM(list.borrow(), static_cast<Py_ssize_t>(i - first), item);
    }
    return list.release();
}

PyObject* expression_copy(PyObject* self) {
    tessel::Expression* core = core_of<ExpressionObject>(self);
    if (!core) return nullptr;
    return get_expression_object(tessel::Expression::copy(*core));
}

PyObject* expression_deepcopy(PyObject* self, PyObject*, PyObject*) { return expression_copy(self); }

bool expressions_equal(const tessel::Expression& a, const tessel::Expression& b) { return a == b; }

void expression_dealloc(PyObject* self) { wrapper_dealloc<ExpressionObject>(self); }

PyMethodDef methods[] = {
    method_row<&expression_copy>("copy",
        "copy(self)\n--\n\nCreate a copy of this expression.\n\nReturns:\n   New copy of the expression."),
    method_row<&expression_copy>("__copy__", nullptr),
    method_row<&expression_deepcopy>("__deepcopy__", nullptr),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"properties", guarded<&wrapper_get_properties<ExpressionObject>>,
     guarded<&wrapper_set_properties<ExpressionObject>>, "Properties: Object properties.", nullptr},
    {"_id", guarded<&wrapper_get_id<ExpressionObject>>, guarded<&wrapper_set_id<ExpressionObject>>,
     "Internal object ID.", nullptr},
    {"parameters", guarded<&expression_get_parameters>, nullptr,
     "list[str]: Object parameters as a list (read only).", nullptr},
    {"expressions", guarded<&expression_get_expressions>, nullptr,
     "list[tuple[str, str | float]]: Object expressions as a list (read only).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* documentation =
    "Expression(parameter, expression)\n--\n\n"
    "Numerical parametric expression.\n\n"
    "Args:\n"
    "   parameter (str | Sequence[str]): Names of the independent parameters.\n"
    "   expression (str | tuple[str, str | float] | list): Expressions evaluated in sequence. Each\n"
    "     item is a text, or a '(name, expression)' tuple whose second member is a text or a number.\n"
    "     Every expression can use the parameters and all expressions before it by name; unnamed\n"
    "     ones are named 'unnamed_<index>'.\n\n"
    "Calling the object with parameter values (by position or by name) evaluates the expressions\n"
    "and returns the value of the only expression, or an array with the values of all of them.\n\n"
    "Examples:\n"
    "   >>> Expression('u', '2 * u')(1.5)\n"
    "   3.0\n"
    "   >>> Expression('u', [('a', 2), ('b', 'u^(a - 1)'), 'a * b'])(3)\n"
    "   array([2., 3., 6.])\n"
    "   >>> Expression(['x', 'y'], 'sqrt(x^2 + y^2)')(3, y=4)\n"
    "   5.0\n\n"
    "Note:\n"
    "   Expressions accept the constants 'e' and 'pi'; the operators '+', '-', '*', '/', '%' and '^'\n"
    "   (power); and the functions 'abs', 'acos', 'and', 'asin', 'atan2', 'atan', 'ceil', 'cos',\n"
    "   'cosh', 'exp', 'floor', 'if', 'ln', 'log' (same as 'ln'), 'log10', 'max', 'min', 'or', 'pow',\n"
    "   'sin', 'sinh', 'sqrt', 'tan' and 'tanh'. 'max' and 'min' take exactly two arguments.\n"
    "   'if(a, b, c)' is b when a > 0 and c otherwise; 'and(a, b)' is b when a > 0 and a otherwise;\n"
    "   'or(a, b)' is a when a > 0 and b otherwise.\n";

}  // namespace

PyTypeObject* expression_type() {
    static PyTypeObject type = wrapper_type<ExpressionObject>({
        .name = "veltrix.Expression",
        .doc = documentation,
        .new_object = guarded<&expression_new>,
        .init = guarded<&expression_init>,
        .dealloc = guarded<&expression_dealloc>,
        .richcompare = compared_by<ExpressionObject, &expressions_equal>,
        .vectorcall_offset = offsetof(ExpressionObject, vectorcall),
        .methods = methods,
        .getset = getset,
    });
    return &type;
}

PyObject* get_expression_object(const std::shared_ptr<tessel::Expression>& expression) {
    PyObject* self = get_or_create_wrapper<ExpressionObject>(expression_type(), expression);
    if (self) reinterpret_cast<ExpressionObject*>(self)->vectorcall = guarded<&expression_call>;
    return self;
}

bool parse_expression_or_number(tessel::Expression& target, PyObject* object, const char* name, bool required) {
    if (reject_none(object, name, required)) return !PyErr_Occurred();
    if (PyObject_TypeCheck(object, expression_type())) {
        tessel::Expression* source = core_of<ExpressionObject>(object);
        if (!source) return false;
        if (source == &target) return true;
        std::vector<tessel::ExpressionEntry> entries;
        entries.reserve(source->entries.size());
        for (const auto& entry : source->entries)
            entries.push_back(tessel::ExpressionEntry{entry.name, entry.expression, entry.value, nullptr});
        target.entries = std::move(entries);
        target.parameter_count = source->parameter_count;
        target.compiled = false;
        tessel::ErrorHandler ignored;
        target.compile(ignored);
        return true;
    }
    if (PyUnicode_Check(object)) {
        std::string text;
        if (!utf8_text_without_nul(object, text)) return false;
        target.add_expression(unnamed_name(target), std::move(text));
        return true;
    }
    double number = PyFloat_AsDouble(object);
    if (number == -1.0 && PyErr_Occurred()) return false;
    target.add_expression(unnamed_name(target), number);
    return true;
}

}  // namespace veltrix
