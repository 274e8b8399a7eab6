// The solid-combining operators +, -, * and ^ of the solid types: each builds a constructive solid
// over the operands' member sets, sharing (never copying) the operand structures.
#include <memory>
#include <utility>

#include "layout/constructive_solid.hpp"
#include "layout/structure3d_equality.hpp"
#include "python/structures/constructive_solid_type.hpp"
#include "python/frame/errors.hpp"
#include "python/structures/structure3d_binding.hpp"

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

// The steps every operator takes first: both operands found and compared and, when they differ,
// opened up into their member sets.
struct Prepared {
    Operands operands;
    bool equal = false;
    OperandSet first;
    OperandSet second;
};

// False with the Python error set (an operand that is not a solid, or a medium comparison that
// raised).
bool prepare(PyObject* a, PyObject* b, Prepared& out) {
    if (!find_operands(a, b, out.operands)) return false;
    const Operands& o = out.operands;
    out.equal = o.left == o.right || tessel::structures3d_equal(*o.left, *o.right);
    if (PyErr_Occurred()) return false;
    if (!out.equal) {
        out.first = operand_set(o.left);
        out.second = operand_set(o.right);
    }
    return true;
}

PyObject* structure3d_add(PyObject* a, PyObject* b) {
    if (is_zero_integer(b)) return Py_NewRef(a);
    if (is_zero_integer(a)) return Py_NewRef(b);
    Prepared p;
    if (!prepare(a, b, p)) return nullptr;
    if (p.equal) return Py_NewRef(a);
    p.first.insert(p.second.begin(), p.second.end());
    return new_solid(std::move(p.first), {}, tessel::boolean_union, p.operands);
}

PyObject* structure3d_subtract(PyObject* a, PyObject* b) {
    Prepared p;
    if (!prepare(a, b, p)) return nullptr;
    if (p.equal) Py_RETURN_NONE;
    for (const auto& member : p.second) p.first.erase(member);
    if (p.first.empty()) Py_RETURN_NONE;
    return new_solid(std::move(p.first), std::move(p.second), tessel::boolean_difference, p.operands);
}

PyObject* structure3d_multiply(PyObject* a, PyObject* b) {
    Prepared p;
    if (!prepare(a, b, p)) return nullptr;
    if (p.equal) return Py_NewRef(a);
    if (same_members(p.first, p.second)) return new_solid(std::move(p.first), {}, tessel::boolean_union, p.operands);
    return new_solid(std::move(p.first), std::move(p.second), tessel::boolean_intersection, p.operands);
}

PyObject* structure3d_xor(PyObject* a, PyObject* b) {
    Prepared p;
    if (!prepare(a, b, p)) return nullptr;
    if (p.equal || same_members(p.first, p.second)) Py_RETURN_NONE;
    return new_solid(std::move(p.first), std::move(p.second), tessel::boolean_symmetric_difference, p.operands);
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
