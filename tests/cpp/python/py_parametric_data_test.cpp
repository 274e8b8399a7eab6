// Parametric data: the owner lookup, the assignment rules of the three attributes, the parents of
// random variables, equality, copies, and the vxf and JSON forms with their readers' limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/copy_memo.hpp"
#include "core/random_variable.hpp"
#include "persistence/vxf_primitives.hpp"
#include "frame_test_support.hpp"
#include "persistence/json_values.hpp"
#include "persistence/vxf_messages.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/frame/py_fields.hpp"
#include "record_test_support.hpp"

namespace veltrix::test_py_parametric_data {
namespace {

using record_testing::Namespace;
using record_testing::native_vxf;
using record_testing::python_equal;
using record_testing::written_json;
using record_testing::written_vxf;
using tessel::test_support::varint;
using testing_support::take_error;

using ParametricHolder = record_testing::Holder<tessel::ParametricData, &tessel::ObjectCodecs::parametric_data>;

// A record whose parts are Python expressions evaluated in `names`; null leaves a part absent.
std::shared_ptr<PyParametricData> make_record(Namespace& names, const char* function, const char* kwargs,
                                              const char* variables) {
    // The fields are filled directly and not through the set_ functions, so a test can build
    // records that assignment refuses, such as a function of 7 or a variable list holding 5. Each
    // release() hands the new reference to the field.
    auto data = std::make_shared<PyParametricData>();
    if (function) replace_field(data->function, names.eval(function).release());
    if (kwargs) replace_field(data->kwargs, names.eval(kwargs).release());
    if (variables) replace_field(data->random_variables, names.eval(variables).release());
    return data;
}

// Both absent, or equal by Python.
bool same_part(PyObject* a, PyObject* b) { return (!a && !b) || (a && b && python_equal(a, b)); }

// EXPECT rather than ASSERT, so one run reports every part that differs.
void expect_same_parts(const PyParametricData& a, const PyParametricData& b) {
    EXPECT_TRUE(same_part(a.function, b.function));
    EXPECT_TRUE(same_part(a.kwargs, b.kwargs));
    EXPECT_TRUE(same_part(a.random_variables, b.random_variables));
}

// A borrowed pointer, null when the variable has no parent. The argument must be a RandomVariable,
// as the cast is not checked here.
PyObject* parent_of(PyObject* variable) { return as<RandomVariableObject>(variable)->core->parent; }

// The record read from raw bytes (null on failure, the reasons left in place).
std::shared_ptr<PyParametricData> read_raw(const std::string& bytes, tessel::ErrorHandler& errors) {
    return record_testing::read_raw_vxf<PyParametricData>(tessel::object_codecs.parametric_data, bytes, errors);
}

// The Namespace is made anew for each test, so Python names and classes defined in one are not
// seen in another.
class FrameParametricData : public ::testing::Test {
protected:
    Namespace names;
};

TEST_F(FrameParametricData, OnlyOwningTypesCarryIt) {
    PyRef object = names.eval("object()");
    PyRef value = names.eval("{}");
    const std::string message = "RuntimeError: Object does not support parametric data.";
    EXPECT_EQ(get_parametric_data(object.borrow()), nullptr);
    EXPECT_EQ(take_error(), message);
    // Every attribute function starts with the lookup.
    PyObject* (*getters[])(PyObject*, void*) = {parametric_function_getter, parametric_kwargs_getter,
                                                random_variables_getter};
    int (*setters[])(PyObject*, PyObject*, void*) = {parametric_function_setter, parametric_kwargs_setter,
                                                     random_variables_setter};
    for (auto getter : getters) {
        EXPECT_EQ(getter(object.borrow(), nullptr), nullptr);
        EXPECT_EQ(take_error(), message);
    }
    for (auto setter : setters) {
        // An empty dict would be a TypeError as a function name but is a valid value for the
        // kwargs. The same RuntimeError from each setter shows that the owner is looked up before
        // the value is judged.
        EXPECT_EQ(setter(object.borrow(), value.borrow(), nullptr), -1);
        EXPECT_EQ(take_error(), message);
    }
}

// A record of another implementation, as a member might hold one.
struct ForeignRecord : tessel::ParametricData {
    // Differs from the "" that a new record gives, so MemberGetsARecordOnFirstUse can tell which
    // record the member holds.
    std::string function_name() const override { return "foreign"; }
    std::shared_ptr<tessel::ParametricData> copy(bool, tessel::CopyMemo&) const override { return nullptr; }
    bool equals(const std::shared_ptr<tessel::ParametricData>&, tessel::ErrorHandler&) const override { return false; }
};

TEST_F(FrameParametricData, MemberGetsARecordOnFirstUse) {
    std::shared_ptr<tessel::ParametricData> member;
    // The member is passed by reference and is filled as a side effect: the returned pointer and
    // the member then share one record, and a second call returns that record instead of making
    // another.
    auto made = parametric_data_in(member);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(member, made);
    EXPECT_EQ(parametric_data_in(member), made);
    EXPECT_FALSE(made->function || made->kwargs || made->random_variables);

    // A record that is not a PyParametricData cannot be handed out as one, so it is replaced by an
    // empty record. Whatever the foreign record held is dropped from the member.
    member = std::make_shared<ForeignRecord>();
    auto replaced = parametric_data_in(member);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(member, replaced);
    EXPECT_EQ(member->function_name(), "");
}

TEST_F(FrameParametricData, FunctionAssignment) {
    PyParametricData data;
    PyRef name = names.eval("'make_ring'");
    ASSERT_EQ(set_parametric_function(data, name.borrow()), 0);
    // The field holds the very string object that was assigned, not a copy.
    EXPECT_EQ(data.function, name.borrow());
    EXPECT_EQ(data.function_name(), "make_ring");

    PyRef three = names.eval("3");
    EXPECT_EQ(set_parametric_function(data, three.borrow()), -1);
    EXPECT_EQ(take_error(), "TypeError: 'parametric_function' must be a string or None.");
    // The value is checked before the field is replaced, so a refused assignment leaves the
    // earlier name in place.
    EXPECT_EQ(data.function, name.borrow());

    // None and deletion both remove the name.
    for (PyObject* removal : {Py_None, static_cast<PyObject*>(nullptr)}) {
        // The name is set again in each round; otherwise the second removal would have nothing to
        // remove. The null pointer is what Python passes to a setter for `del`.
        ASSERT_EQ(set_parametric_function(data, name.borrow()), 0);
        EXPECT_EQ(set_parametric_function(data, removal), 0);
        EXPECT_EQ(data.function, nullptr);
        // An absent name is null in the field, but Python code reads it as None.
        PyRef read(get_parametric_function(data));
        EXPECT_EQ(read.borrow(), Py_None);
    }
}

TEST_F(FrameParametricData, FunctionNameIsEmptyUnlessEncodableText) {
    struct Case {
        const char* function;
        std::string name;
    } cases[] = {
        {"'bend_\\u00e9'", "bend_\xc3\xa9"},
        {nullptr, ""},
        {"'\\ud800'", ""},  // a lone surrogate has no UTF-8 form
        {"7", ""},          // what a legacy record may hold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function ? c.function : "absent");
        auto data = make_record(names, c.function, nullptr, nullptr);
        EXPECT_EQ(data->function_name(), c.name);
        // Encoding the lone surrogate raises in Python. function_name() has no way to report that,
        // so it must clear the error itself and return "".
        EXPECT_EQ(take_error(), "");
    }
}

TEST_F(FrameParametricData, KwargsReadWithoutRecordAreNotKept) {
    PyParametricData data;
    PyRef first(get_parametric_kwargs(data));
    ASSERT_TRUE(first && PyDict_CheckExact(first.borrow()));
    // A mark in the first dict: if the getter had kept that dict, the second read would show the
    // key "x" and its size would be 1.
    ASSERT_EQ(PyDict_SetItemString(first.borrow(), "x", Py_None), 0);
    PyRef second(get_parametric_kwargs(data));
    // Both references are still held here, so the second dict cannot have reused the address of
    // the first.
    EXPECT_NE(first.borrow(), second.borrow());
    EXPECT_EQ(PyDict_Size(second.borrow()), 0);
    EXPECT_EQ(data.kwargs, nullptr);
}

TEST_F(FrameParametricData, KwargsAreStoredAsTheSameDict) {
    PyParametricData data;
    names.run("kwargs = {'radius': 5}");
    // The setter keeps a reference to the caller's dict. The key 'width', added through the Python
    // name after the assignment, is therefore seen by the getter.
    ASSERT_EQ(set_parametric_kwargs(data, names["kwargs"]), 0);
    names.run("kwargs['width'] = 0.5");
    PyRef read(get_parametric_kwargs(data));
    EXPECT_EQ(read.borrow(), names["kwargs"]);
    PyRef expected = names.eval("{'radius': 5, 'width': 0.5}");
    EXPECT_TRUE(python_equal(read.borrow(), expected.borrow()));
}

TEST_F(FrameParametricData, RejectedKwargsKeepThePreviousDict) {
    PyParametricData data;
    names.run("kwargs = {'radius': 5}");
    ASSERT_EQ(set_parametric_kwargs(data, names["kwargs"]), 0);
    // The list of pairs is something dict() would accept. Its refusal shows that the setter checks
    // the type and does not convert.
    for (const char* value : {"5", "[('radius', 5)]"}) {
        SCOPED_TRACE(value);
        PyRef rejected = names.eval(value);
        EXPECT_EQ(set_parametric_kwargs(data, rejected.borrow()), -1);
        EXPECT_EQ(take_error(), "TypeError: Value assigned to 'parametric_kwargs' must be a dictionary.");
        EXPECT_EQ(data.kwargs, names["kwargs"]);
    }
    // None removes the dict, so the field goes back to null and not to an empty dict.
    EXPECT_EQ(set_parametric_kwargs(data, Py_None), 0);
    EXPECT_EQ(data.kwargs, nullptr);
}

TEST_F(FrameParametricData, VariableParentsAreClearedOnAssignmentAndSetOnRead) {
    PyParametricData data;
    names.run("v = RandomVariable('width', value=0.5, stdev=0.01)\nowner = object()\nformer = object()");
    PyObject* variable = names["v"];
    PyObject* owner = names["owner"];
    // Plants an earlier parent, so that the null after assignment proves a clearing and not just a
    // parent that was never set. The field owns its reference, hence the Py_NewRef.
    replace_field(as<RandomVariableObject>(variable)->core->parent, Py_NewRef(names["former"]));

    PyRef assigned = names.eval("[v]");
    ASSERT_EQ(set_random_variables(data, assigned.borrow()), 0);
    // Assignment is not told who the owner is, so it can only forget the old parent;
    // get_random_variables() gets the owner as an argument and fills it in.
    EXPECT_EQ(parent_of(variable), nullptr);
    ASSERT_NE(data.random_variables, nullptr);
    EXPECT_TRUE(python_equal(data.random_variables, assigned.borrow()));

    // Taken before the first read. The parent field holds a strong reference, so the read raises
    // the count by exactly one; a second read that set the parent again without releasing the old
    // one would raise it by two.
    Py_ssize_t owner_references = Py_REFCNT(owner);
    PyRef read(get_random_variables(data, owner));
    // The stored list itself is handed out, not a copy. ForeignItemInTheStoredListFailsTheRead
    // depends on this.
    EXPECT_EQ(read.borrow(), data.random_variables);
    EXPECT_EQ(parent_of(variable), owner);
    EXPECT_EQ(Py_REFCNT(owner), owner_references + 1);
    // A parent that is already the owner is left as it is.
    PyRef again(get_random_variables(data, owner));
    EXPECT_EQ(Py_REFCNT(owner), owner_references + 1);
}

TEST_F(FrameParametricData, EmptyVariablesAreNotStored) {
    names.run("v = RandomVariable('width', value=0.5)");
    // The iterator has no length to ask for, so whether it is empty shows only once it has been
    // run through. All four forms leave the field null.
    for (const char* value : {"[]", "()", "iter([])", "None"}) {
        SCOPED_TRACE(value);
        PyParametricData data;
        PyRef assigned = names.eval(value);
        EXPECT_EQ(set_random_variables(data, assigned.borrow()), 0);
        EXPECT_EQ(data.random_variables, nullptr);
        // With no variables to adopt, the owner plays no part, and None serves. Each read makes a
        // new empty list, so a change to one does not reach the record.
        PyRef first(get_random_variables(data, Py_None));
        PyRef second(get_random_variables(data, Py_None));
        ASSERT_TRUE(first && PyList_CheckExact(first.borrow()));
        EXPECT_EQ(PyList_GET_SIZE(first.borrow()), 0);
        EXPECT_NE(first.borrow(), second.borrow());
    }
    // Any iterable of variables becomes a list.
    PyParametricData data;
    // A generator can be run through only once, so its items have to be collected into a list. The
    // list then holds the same variable object, not a copy.
    PyRef generator = names.eval("(x for x in [v])");
    ASSERT_EQ(set_random_variables(data, generator.borrow()), 0);
    ASSERT_TRUE(data.random_variables && PyList_CheckExact(data.random_variables));
    EXPECT_EQ(PyList_GET_ITEM(data.random_variables, 0), names["v"]);
}

TEST_F(FrameParametricData, RejectedVariablesKeepThePreviousList) {
    PyParametricData data;
    names.run("v = RandomVariable('width', value=0.5)");
    PyRef assigned = names.eval("[v]");
    ASSERT_EQ(set_random_variables(data, assigned.borrow()), 0);
    // A borrowed pointer used for identity: after every refusal the field must still hold this
    // list, not an equal one. In '[v, 'x']' the bad item follows a good one, so all items must
    // pass before the field is replaced.
    PyObject* kept = data.random_variables;
    struct Case {
        const char* value;
        const char* error;
    } cases[] = {
        {"[1]", "TypeError: Items in 'random_variables' must be instances of RandomVariable."},
        {"[v, 'x']", "TypeError: Items in 'random_variables' must be instances of RandomVariable."},
        {"1", "TypeError: Value assigned to 'random_variables' must be an iterable of RandomVariable instances."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        PyRef rejected = names.eval(c.value);
        EXPECT_EQ(set_random_variables(data, rejected.borrow()), -1);
        EXPECT_EQ(take_error(), c.error);
        EXPECT_EQ(data.random_variables, kept);
    }
}

TEST_F(FrameParametricData, ForeignItemInTheStoredListFailsTheRead) {
    PyParametricData data;
    names.run("v = RandomVariable('a', value=1)\nw = RandomVariable('b', value=2)\nowner = object()");
    PyRef assigned = names.eval("[v, w]");
    ASSERT_EQ(set_random_variables(data, assigned.borrow()), 0);
    // Python code may change the list that the attribute hands out.
    PyRef five = names.eval("5");
    // The list becomes [v, 5, w], which is why the error names index 1.
    ASSERT_EQ(PyList_Insert(data.random_variables, 1, five.borrow()), 0);
    // The read walks the list from the front and sets parents as it goes. It stops at the 5, so v
    // already has the owner while w has no parent; the parents set before the failure are not
    // undone.
    EXPECT_EQ(get_random_variables(data, names["owner"]), nullptr);
    EXPECT_EQ(take_error(), "TypeError: Item 'random_variables[1]' is not a RandomVariable instance.");
    EXPECT_EQ(parent_of(names["v"]), names["owner"]);
    EXPECT_EQ(parent_of(names["w"]), nullptr);
}

TEST_F(FrameParametricData, Equality) {
    // A string type whose comparison raises, to reach the failure path of the function comparison.
    // A class that defines __eq__ loses its inherited __hash__, so the last line puts it back.
    names.run("class Loud(str):\n"
              "    def __eq__(self, other):\n"
              "        raise ValueError('no comparison')\n"
              "    __hash__ = str.__hash__\n");
    // Members left out of the braces are null, so {"'ring'"} is a record with a function and no
    // other part.
    struct Side {
        const char* function;
        const char* kwargs;
        const char* variables;
    };
    struct Case {
        const char* title;
        Side a, b;
        bool equal;
    } cases[] = {
        {"no parts", {}, {}, true},
        {"equal functions and variables",
         {"'ring'", nullptr, "[RandomVariable('r', value=1)]"},
         {"'ring'", nullptr, "[RandomVariable('r', value=1)]"},
         true},
        {"other function", {"'ring'"}, {"'bend'"}, false},
        {"function on one side", {"'ring'"}, {}, false},
        {"other variables", {nullptr, nullptr, "[RandomVariable('r', value=1)]"},
         {nullptr, nullptr, "[RandomVariable('r', value=2)]"}, false},
        {"equal kwargs", {nullptr, "{'a': 1, 'b': [2, 'x']}"}, {nullptr, "{'a': 1, 'b': [2, 'x']}"}, true},
        // Keyword arguments compare by their stored bytes: order and number types count.
        {"kwargs in another order", {nullptr, "{'a': 1, 'b': 2}"}, {nullptr, "{'b': 2, 'a': 1}"}, false},
        {"int against float", {nullptr, "{'a': 1}"}, {nullptr, "{'a': 1.0}"}, false},
        {"empty kwargs against none", {nullptr, "{}"}, {}, false},
        {"comparison that raises", {"Loud('ring')"}, {"Loud('ring')"}, false},
        {"kwargs without a stored form", {nullptr, "{'a': object}"}, {nullptr, "{'a': object}"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each side evaluates its own expressions, so equal kwargs and variable lists are separate
        // objects and cannot match by identity.
        auto a = make_record(names, c.a.function, c.a.kwargs, c.a.variables);
        auto b = make_record(names, c.b.function, c.b.kwargs, c.b.variables);
        tessel::ErrorHandler errors;
        EXPECT_EQ(a->equals(b, errors), c.equal);
        // Both directions are tried because a part may be absent on one side only, and the result
        // must not depend on which side asks.
        EXPECT_EQ(b->equals(a, errors), c.equal);
        // A comparison that fails counts as unequal: the Python error is cleared and nothing goes
        // to the collector. That is why kwargs holding the class `object`, which has no stored
        // bytes, differ even from kwargs written the same way.
        EXPECT_EQ(take_error(), "");
        EXPECT_EQ(errors.level, 0) << errors.message;
    }
    tessel::ErrorHandler errors;
    // A null record is unequal even to a record with no parts.
    EXPECT_FALSE(make_record(names, nullptr, nullptr, nullptr)->equals(nullptr, errors));
}

TEST_F(FrameParametricData, ShallowCopySharesTheParts) {
    auto data = make_record(names, "'ring'", "{'r': [1]}", "[RandomVariable('r', value=1)]");
    tessel::CopyMemo memo;
    auto copy = std::dynamic_pointer_cast<PyParametricData>(data->copy(false, memo));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, data);
    // The copy is a new record whose fields point to the same objects, so a change to the kwargs
    // dict or the variable list shows in both records.
    EXPECT_EQ(copy->function, data->function);
    EXPECT_EQ(copy->kwargs, data->kwargs);
    EXPECT_EQ(copy->random_variables, data->random_variables);
}

TEST_F(FrameParametricData, DeepCopyCopiesKwargsAndVariables) {
    auto data = make_record(names, "'ring'", "{'r': [1, 2]}", "[RandomVariable('r', value=1)]");
    tessel::CopyMemo memo;
    auto copy = std::dynamic_pointer_cast<PyParametricData>(data->copy(true, memo));
    ASSERT_NE(copy, nullptr) << take_error();
    // The name is shared even by a deep copy, which is harmless as Python strings cannot change.
    EXPECT_EQ(copy->function, data->function);
    expect_same_parts(*copy, *data);
    EXPECT_NE(copy->kwargs, data->kwargs);
    // The dict and the list inside it must both be new; copying the outer dict alone would leave
    // the two records sharing the list under 'r'.
    EXPECT_NE(PyDict_GetItemString(copy->kwargs, "r"), PyDict_GetItemString(data->kwargs, "r"));
    EXPECT_NE(copy->random_variables, data->random_variables);
    EXPECT_NE(PyList_GET_ITEM(copy->random_variables, 0), PyList_GET_ITEM(data->random_variables, 0));
}

TEST_F(FrameParametricData, DeepCopyKeepsWhatTheRunningCopyShares) {
    // The memo of the running copy maps an object to its copy; the kwargs copy must use it.
    names.run("shared = [1]\nreplacement = ['copied']\nmemo = {id(shared): replacement}");
    // 'shared' appears twice, directly and inside a list. The memo already names its replacement,
    // so 'x' becomes the replacement and 'y' a list holding that same object; a copy made without
    // the memo would yield [1] in both places.
    auto data = make_record(names, nullptr, "{'x': shared, 'y': [shared]}", nullptr);
    tessel::CopyMemo memo;
    // The CopyMemo is given a plain pointer, and `names` keeps the dict alive while the copy runs.
    memo.python_memo = names["memo"];
    auto copy = std::dynamic_pointer_cast<PyParametricData>(data->copy(true, memo));
    ASSERT_NE(copy, nullptr) << take_error();
    EXPECT_EQ(PyDict_GetItemString(copy->kwargs, "x"), names["replacement"]);
    EXPECT_EQ(PyList_GET_ITEM(PyDict_GetItemString(copy->kwargs, "y"), 0), names["replacement"]);
}

TEST_F(FrameParametricData, FailedDeepCopy) {
    // __deepcopy__ is the hook Python's copy protocol calls, so this object makes the copy of
    // whichever part holds it fail.
    names.run("class Stubborn:\n"
              "    def __deepcopy__(self, memo):\n"
              "        raise ValueError('stubborn')\n");
    struct Case {
        const char* kwargs;
        const char* variables;
    } cases[] = {{"{'s': Stubborn()}", nullptr}, {"{'a': 1}", "[Stubborn()]"}};
    for (const Case& c : cases) {
        auto data = make_record(names, "'ring'", c.kwargs, c.variables);
        tessel::CopyMemo memo;
        // A failure in either part makes the whole copy null; no record with some parts missing
        // comes back. The Python error is left pending for the caller.
        EXPECT_EQ(data->copy(true, memo), nullptr);
        EXPECT_EQ(take_error(), "ValueError: stubborn");
    }
}

TEST_F(FrameParametricData, VxfBytes) {
    // The form starts with a byte of flags, one bit for each part: 1 for the function, 2 for the
    // kwargs, 4 for the variables. With no parts that byte is the whole form. The zero byte is
    // built by count because a plain "\0" literal would convert to an empty string.
    EXPECT_EQ(written_vxf(*make_record(names, nullptr, nullptr, nullptr)), std::string(1, '\0'));
    // Flag 1, length 1, then the name. The literal is split because 'f' is a hex digit and would
    // be read as part of the escape before it. The 3 is the byte count.
    EXPECT_EQ(written_vxf(*make_record(names, "'f'", nullptr, nullptr)), std::string("\x01\x01" "f", 3));
    auto data = make_record(names, "'f'", "{'k': None}", nullptr);
    // The flags are 3, that is 1 + 2. The parts follow in the order of their bits, and the kwargs
    // take the same bytes as the dict stored alone as a native value.
    EXPECT_EQ(written_vxf(*data), std::string("\x03\x01" "f", 3) + native_vxf(data->kwargs));
}

TEST_F(FrameParametricData, VxfRoundTrip) {
    struct Case {
        const char* function;
        const char* kwargs;
        const char* variables;
    } cases[] = {
        {nullptr, nullptr, nullptr},
        {"'ring'", nullptr, nullptr},
        {"'ring'", "{'radius': 5, 'layers': [(1, 0), (2, 0)], 'name': 'r\\u00e9', 'scale': 1.5+2j}", nullptr},
        {nullptr, nullptr, "[RandomVariable('r', value=1, stdev=0.1), RandomVariable('w', value_range=(1, 2))]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function ? c.function : "-") + " " + (c.kwargs ? c.kwargs : "-") + " " +
                     (c.variables ? c.variables : "-"));
        // The helper stores whole objects, so the record travels as a member of a holder and is
        // taken out of the holder that was read.
        auto holder = std::make_shared<ParametricHolder>();
        auto data = make_record(names, c.function, c.kwargs, c.variables);
        holder->record = data;
        tessel::ErrorHandler errors;
        auto read = record_testing::through_vxf(holder, errors);
        ASSERT_NE(read, nullptr) << take_error() << " / " << errors.message;
        EXPECT_EQ(errors.level, 0) << errors.message;
        auto result = std::dynamic_pointer_cast<PyParametricData>(read->record);
        ASSERT_NE(result, nullptr);
        expect_same_parts(*result, *data);
        // Reading has no owner at hand, so each variable comes back without a parent; the owner is
        // filled in when the attribute is read.
        if (result->random_variables) {
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(result->random_variables); ++i)
                EXPECT_EQ(parent_of(PyList_GET_ITEM(result->random_variables, i)), nullptr);
        }
    }
}

TEST_F(FrameParametricData, VxfReaderAcceptsItsForms) {
    PyRef none(Py_NewRef(Py_None));
    PyRef empty_list = names.eval("[]");
    // Forms the writer need not produce but the reader takes. 0xF8 sets the five bits above the
    // three in use, and they are ignored. In the name case the length 3 covers 'a', a zero byte
    // and 'b', and the name ends at the zero.
    struct Case {
        const char* title;
        std::string bytes;
        const char* function;
    } cases[] = {
        {"no parts", std::string(1, '\0'), nullptr},
        {"unused flag bits", "\xF8", nullptr},
        {"name up to its first zero byte", std::string("\x01\x03" "a\0b", 5), "'a'"},
        {"kwargs None", "\x02" + native_vxf(none.borrow()), nullptr},
        {"no variables", "\x04" + native_vxf(empty_list.borrow()), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        tessel::ErrorHandler errors;
        auto read = read_raw(c.bytes, errors);
        ASSERT_NE(read, nullptr) << take_error() << " / " << errors.message;
        EXPECT_EQ(errors.level, 0);
        // The expected record has no kwargs and no variables in any case, so a stored None and a
        // stored empty list both come back as absent parts.
        expect_same_parts(*read, *make_record(names, c.function, nullptr, nullptr));
    }
}

TEST_F(FrameParametricData, VxfReaderRejectsDamagedData) {
    PyRef five = names.eval("5");
    PyRef one_int = names.eval("[1]");
    // Each damaged form is reported through one channel, and the other must stay empty. In the
    // second case the length says 1000 while two bytes are left, so the count itself is refused.
    // The kwargs and variables cases give the same texts as the setters do.
    struct Case {
        const char* title;
        std::string bytes;
        // Compared as a prefix, so an entry may give just the exception type, as for the name that
        // is not UTF-8.
        std::string python_error;  // "" when the collector has the reason
        std::string collector_error;
    } cases[] = {
        {"no flags byte", "", "", tessel::vxf_messages::truncated},
        {"name longer than the data", "\x01" + varint(1000) + "ab", "", tessel::vxf_messages::count_too_large},
        {"name that is not UTF-8", "\x01\x02\xff\xfe", "UnicodeDecodeError", ""},
        {"kwargs not a dict", "\x02" + native_vxf(five.borrow()),
         "TypeError: Value assigned to 'parametric_kwargs' must be a dictionary.", ""},
        {"variables not RandomVariable", "\x04" + native_vxf(one_int.borrow()),
         "TypeError: Items in 'random_variables' must be instances of RandomVariable.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        tessel::ErrorHandler errors;
        EXPECT_EQ(read_raw(c.bytes, errors), nullptr);
        std::string error = take_error();
        EXPECT_EQ(error.substr(0, c.python_error.size()), c.python_error);
        // An empty prefix matches any text, so the absence of a Python error needs this check of
        // its own.
        if (c.python_error.empty()) {
            EXPECT_EQ(error, "");
        }
        EXPECT_EQ(errors.message, c.collector_error);
    }
    // A native value cut short: the codec gives the reason, whichever channel it uses.
    tessel::ErrorHandler errors;
    // Flag 2 promises kwargs, but the data ends after the flags byte.
    EXPECT_EQ(read_raw("\x02", errors), nullptr);
    EXPECT_TRUE(!take_error().empty() || errors.has_error());
}

// Exceptions from the reader pass through to the caller, which two of the tests rely on. A null
// result stays null through the cast.
std::shared_ptr<PyParametricData> read_json(const nlohmann::json& value, tessel::ErrorHandler& errors) {
    tessel::Store store(errors);
    auto read = tessel::object_codecs.parametric_data->read_json_data(value, store, errors);
    return std::dynamic_pointer_cast<PyParametricData>(read);
}

TEST_F(FrameParametricData, JsonFormOfAnEmptyRecord) {
    // Absent parts are written too, as null or an empty array, so the form has its three members
    // whatever the record holds. The reader turns the empty arrays back into absent parts.
    nlohmann::json written = written_json(*make_record(names, nullptr, nullptr, nullptr));
    EXPECT_EQ(written, nlohmann::json::parse(R"({"function": null, "kwargs": [], "random_variables": []})"));
    tessel::ErrorHandler errors;
    auto read = read_json(written, errors);
    ASSERT_NE(read, nullptr) << take_error();
    EXPECT_FALSE(read->function || read->kwargs || read->random_variables);
}

TEST_F(FrameParametricData, JsonRoundTrip) {
    auto data = make_record(names, "'ring'", "{'radius': 5, 'layers': [[1, 0], [2, 0]], 'name': 'r\\u00e9'}",
                            "[RandomVariable('r', value=1, stdev=0.1), RandomVariable('w', values=[1, 2, 3])]");
    nlohmann::json written = written_json(*data);
    EXPECT_EQ(written.at("function"), "ring");
    EXPECT_EQ(written.at("kwargs").size(), 3u);
    // The kwargs are an array of [key, value] pairs, here starting with ["radius", 5]. A JSON
    // object would not keep the order of the keys, and that order counts when records are
    // compared.
    EXPECT_EQ(written.at("kwargs").at(0).at(0), "radius");
    EXPECT_EQ(written.at("random_variables").size(), 2u);

    auto holder = std::make_shared<ParametricHolder>();
    holder->record = data;
    tessel::ErrorHandler errors;
    auto read = record_testing::through_json(holder, errors);
    ASSERT_NE(read, nullptr) << take_error() << " / " << errors.message;
    EXPECT_EQ(errors.level, 0) << errors.message;
    auto result = std::dynamic_pointer_cast<PyParametricData>(read->record);
    ASSERT_NE(result, nullptr);
    expect_same_parts(*result, *data);
}

TEST_F(FrameParametricData, JsonReaderTakesObjectsAndSingleValues) {
    names.run("v = RandomVariable('r', value=1, stdev=0.1)");
    tessel::ErrorHandler errors;
    tessel::Store store(errors);
    // The stored form of v, made on its own so that it can be placed by hand in the value below.
    nlohmann::json variable =
        tessel::Record<tessel::RandomVariable>::to_json(store, as<RandomVariableObject>(names["v"])->core, errors);
    ASSERT_EQ(errors.level, 0) << errors.message << take_error();

    // Objects stand for their member values; the member names are ignored.
    nlohmann::json value = {{"function", 7},
                            {"kwargs", {{"first", {"a", 1}}, {"second", {"b", "x"}}}},
                            {"random_variables", {{"only", variable}}}};
    // The members of 'kwargs' are the arrays ["a", 1] and ["b", "x"], each read as a key and its
    // value, which gives {'a': 1, 'b': 'x'}. The object in 'random_variables' likewise yields a
    // list of one variable.
    auto read = read_json(value, errors);
    ASSERT_NE(read, nullptr) << take_error() << " / " << errors.message;
    EXPECT_EQ(read->function, nullptr);  // a function that is not a string is not kept
    PyRef kwargs = names.eval("{'a': 1, 'b': 'x'}");
    PyRef variables = names.eval("[v]");
    EXPECT_TRUE(same_part(read->kwargs, kwargs.borrow()));
    EXPECT_TRUE(same_part(read->random_variables, variables.borrow()));

    // A value that is neither array nor object is read as the one variable of the list.
    value["random_variables"] = 5;
    // Stays empty if nothing is thrown, so the comparison at the end fails in that case too.
    std::string what;
    try {
        // The 5 goes to the reader of a single variable, which looks for its member 'type' and
        // finds none; the message is therefore that reader's own.
        read_json(value, errors);
    } catch (const tessel::JsonDataError& e) {
        what = e.what();
    }
    EXPECT_EQ(what, "member 'type' is missing");
}

TEST_F(FrameParametricData, JsonReaderLetsTheLibraryErrorsPass) {
    struct Case {
        const char* json;
        // The exception number of the JSON library. 403 is a member that is not there, 304 a
        // member looked up in a value of the wrong type, such as the outer array or the kwargs of
        // 5, and 302 a conversion from the wrong type, here the key 1 read as a string.
        int id;
    } cases[] = {
        {R"({"function": null, "kwargs": []})", 403},
        {R"(["function", "kwargs", "random_variables"])", 304},
        {R"({"function": null, "kwargs": 5, "random_variables": []})", 304},
        {R"({"function": null, "kwargs": [[1, 2]], "random_variables": []})", 302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        tessel::ErrorHandler errors;
        // No library exception has the number 0, so a read that does not throw fails the check.
        int id = 0;
        try {
            read_json(nlohmann::json::parse(c.json), errors);
        } catch (const nlohmann::json::exception& e) {
            id = e.id;
        }
        EXPECT_EQ(id, c.id);
        // These exceptions are not turned into Python errors on the way; a caller has to catch
        // them itself.
        EXPECT_EQ(take_error(), "");
    }
}

TEST_F(FrameParametricData, JsonWriterFailuresLeaveTheOutputAlone) {
    // Each record holds one part that cannot be written: a name without a UTF-8 form, a key that
    // is not a string, an item that is not a variable, and a class as a value. make_record() puts
    // them in place without the checks of assignment.
    struct Case {
        const char* function;
        const char* kwargs;
        const char* variables;
        const char* error;
    } cases[] = {
        {"'\\ud800'", nullptr, nullptr, "UnicodeEncodeError"},
        {nullptr, "{1: 'one'}", nullptr, "TypeError: 'parametric_kwargs' keys must be str."},
        {nullptr, nullptr, "[5]", "TypeError: 'random_variables' items must be RandomVariable instances."},
        {nullptr, "{'a': object}", nullptr, "TypeError: Parameter type not supported for serialization"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto data = make_record(names, c.function, c.kwargs, c.variables);
        tessel::ErrorHandler errors;
        tessel::Store store(errors);
        nlohmann::json out = "untouched";
        // The writer has to have every part ready before it assigns `out`. Setting members one by
        // one would replace the marker before the bad part was reached.
        EXPECT_FALSE(data->write_json_data(out, store, errors));
        // rfind with position 0 can match only at the start, so this tests for a prefix; the rest
        // of the message is left open.
        EXPECT_EQ(take_error().rfind(c.error, 0), 0u);
        EXPECT_EQ(out, "untouched");
    }
}

}  // namespace
}  // namespace veltrix::test_py_parametric_data
