// The solid-combining operators +, -, * and ^ of the solid types: each builds a constructive solid
// over the operands' member sets, sharing (never copying) the operand structures.
#include <memory>
#include <utility>

#include "geometry/constructive_solid.hpp"
#include "geometry/structure3d_equality.hpp"
#include "python/constructive_solid_type.hpp"
#include "python/errors.hpp"
#include "python/structure3d_binding.hpp"

namespace veltrix {

namespace {

using tessel::BooleanOperation;
using tessel::OperandSet;

// The integer 0 (or False): the start value of the built-in `sum`.
bool is_zero_integer(PyObject* object) {
    if (!PyLong_Check(object)) return false;
    long value = PyLong_AsLong(object);
    if (value == -1 && PyErr_Occurred()) {
        PyErr_Clear();  // a huge integer is not 0; the operand error below speaks for it
        return false;
    }
    return value == 0;
}

struct Operands {
    Structure3DPointer left;
    Structure3DPointer right;
};

bool find_operands(PyObject* a, PyObject* b, Operands& out) {
    out.left = structure3d_from_object(a);
    out.right = structure3d_from_object(b);
    if (out.left && out.right) return true;
    PyErr_SetString(PyExc_RuntimeError, "Operation can only be performed between 3D structures.");
    return false;
}

// 1 when equal, 0 when not, -1 with the Python error of a medium comparison.
int compare(const Operands& operands) {
    bool equal = operands.left == operands.right || tessel::structures3d_equal(*operands.left, *operands.right);
    if (PyErr_Occurred()) return -1;
    return equal ? 1 : 0;
}

// The members a solid stands for when it can be opened up: a constructive solid whose value is the
// union of all its members gives them; anything else is a member of its own. An intersection is
// never opened.
OperandSet operand_set(const Structure3DPointer& solid) {
    if (solid->kind() == tessel::Structure3DKind::ConstructiveSolid) {
        const auto& c = static_cast<const tessel::ConstructiveSolid&>(*solid);
        BooleanOperation op = c.operation();
        bool plain_union = op == tessel::boolean_union ||
                           ((op == tessel::boolean_difference || op == tessel::boolean_symmetric_difference) &&
                            c.operand2().empty()) ||
                           (op == tessel::boolean_symmetric_difference && c.operand1().empty());
        if (plain_union) {
            OperandSet members = c.operand1();
            members.insert(c.operand2().begin(), c.operand2().end());
            return members;
        }
    }
    return OperandSet{solid};
}

bool same_members(const OperandSet& a, const OperandSet& b) {
    if (a.size() != b.size()) return false;
    for (const auto& member : a)
        if (!b.contains(member)) return false;
    return true;
}

// A new solid over the sets, with the left operand's medium (shared).
PyObject* new_solid(OperandSet first, OperandSet second, BooleanOperation operation, const Operands& operands) {
    auto solid = std::make_shared<tessel::ConstructiveSolid>(std::move(first), std::move(second), operation,
                                                             operands.left->medium);
    return get_constructive_solid_object(solid);
}

PyObject* structure3d_add(PyObject* a, PyObject* b) {
    if (is_zero_integer(b)) return Py_NewRef(a);
    if (is_zero_integer(a)) return Py_NewRef(b);
    Operands operands;
    if (!find_operands(a, b, operands)) return nullptr;
    int equal = compare(operands);
    if (equal < 0) return nullptr;
    if (equal) return Py_NewRef(a);
    OperandSet members = operand_set(operands.left);
    OperandSet more = operand_set(operands.right);
    members.insert(more.begin(), more.end());
    return new_solid(std::move(members), {}, tessel::boolean_union, operands);
}

PyObject* structure3d_subtract(PyObject* a, PyObject* b) {
    Operands operands;
    if (!find_operands(a, b, operands)) return nullptr;
    int equal = compare(operands);
    if (equal < 0) return nullptr;
    if (equal) Py_RETURN_NONE;
    OperandSet first = operand_set(operands.left);
    OperandSet second = operand_set(operands.right);
    for (const auto& member : second) first.erase(member);
    if (first.empty()) Py_RETURN_NONE;
    return new_solid(std::move(first), std::move(second), tessel::boolean_difference, operands);
}

PyObject* structure3d_multiply(PyObject* a, PyObject* b) {
    Operands operands;
    if (!find_operands(a, b, operands)) return nullptr;
    int equal = compare(operands);
    if (equal < 0) return nullptr;
    if (equal) return Py_NewRef(a);
    OperandSet first = operand_set(operands.left);
    OperandSet second = operand_set(operands.right);
    if (same_members(first, second)) return new_solid(std::move(first), {}, tessel::boolean_union, operands);
    return new_solid(std::move(first), std::move(second), tessel::boolean_intersection, operands);
}

PyObject* structure3d_xor(PyObject* a, PyObject* b) {
    Operands operands;
    if (!find_operands(a, b, operands)) return nullptr;
    int equal = compare(operands);
    if (equal < 0) return nullptr;
    if (equal) Py_RETURN_NONE;
    OperandSet first = operand_set(operands.left);
    OperandSet second = operand_set(operands.right);
    if (same_members(first, second)) Py_RETURN_NONE;
    return new_solid(std::move(first), std::move(second), tessel::boolean_symmetric_difference, operands);
}

}  // namespace

PyNumberMethods* structure3d_number_methods() {
    static PyNumberMethods methods = [] {
        PyNumberMethods m = {};
        m.nb_add = guarded<&structure3d_add>;
        m.nb_subtract = guarded<&structure3d_subtract>;
        m.nb_multiply = guarded<&structure3d_multiply>;
        m.nb_xor = guarded<&structure3d_xor>;
        return m;
    }();
    return &methods;
}

}  // namespace veltrix
