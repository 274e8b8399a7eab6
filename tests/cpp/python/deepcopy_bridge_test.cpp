// The deep-copy bridge: memo arguments, copy.deepcopy calls, the Python memo built from a core
// copy (order, reuse of a given dict, failures), the clean-up of failed copies and the memo scope.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base_type.hpp"
#include "core/copy_memo.hpp"
#include "../support/copy_kind_stand_ins.hpp"
#include "frame_test_support.hpp"
#include "python/frame/deepcopy_bridge.hpp"
#include "record_test_support.hpp"

namespace veltrix::test_deepcopy_bridge {
namespace {

// Stand-ins for objects of the bridged kinds; their Python objects are borrowed from the test.
using FakeTechnology = tessel::test_support::TechnologyLike;
using FakeComponent = tessel::test_support::ComponentLike;
using record_testing::Namespace;
using record_testing::python_equal;
using record_testing::repr;
using testing_support::take_error;

const std::string memo_not_dict = "TypeError: Deepcopy memo must be a dictionary.";

// Returns a new reference, or null without an exception when the copy has no Python object. The
// second case means that there is nothing to enter in the memo.
PyObject* own_object(const std::shared_ptr<tessel::BaseType>& copy) { return Py_XNewRef(copy->python_object); }

// Null with an exception set means a real failure, in contrast to the plain null of `own_object`.
PyObject* failing_finder(const std::shared_ptr<tessel::BaseType>&) {
    PyErr_SetString(PyExc_RuntimeError, "no wrapper");
    return nullptr;
}

// The table has one finder for each copy kind and is indexed by `CopyKind`; tests replace single
// entries to switch a kind off or make it fail.
constexpr CopyObjectFinders every_kind = {own_object, own_object, own_object, own_object, own_object};

// The Python object is stored without taking a reference, so the namespace that owns it must
// outlive the returned object.
template <typename T>
std::shared_ptr<T> object_with(PyObject* python_object) {
    auto object = std::make_shared<T>();
    object->python_object = python_object;
    return object;
}

class FrameDeepcopyBridge : public ::testing::Test {
protected:
    Namespace names;
};

TEST_F(FrameDeepcopyBridge, ParseDeepcopyMemo) {
    names.run("given = {1: 2}");
    struct Case {
        const char* args;
        const char* kwargs;
        const char* outcome;  // "given", "new", or the error
    } cases[] = {
        {"()", nullptr, "new"},
        {"(None,)", nullptr, "new"},
        {"(given,)", nullptr, "given"},
        {"()", "{'memo': given}", "given"},
        {"([],)", nullptr, "TypeError: Deepcopy memo must be a dictionary."},
        {"(given, given)", nullptr, "TypeError: __deepcopy__() takes at most 1 argument (2 given)"},
        {"()", "{'other': given}", "TypeError: 'other' is an invalid keyword argument for __deepcopy__()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + (c.kwargs ? c.kwargs : ""));
        PyRef args = names.eval(c.args);
        // Without keywords the reference is empty and `borrow()` passes null, the way Python
        // itself calls a function that got no keyword arguments.
        PyRef kwargs = c.kwargs ? names.eval(c.kwargs) : PyRef();
        PyRef memo(parse_deepcopy_memo(args.borrow(), kwargs.borrow()));
        std::string outcome = c.outcome;
        if (outcome == "given") {
            // Identity is required here, not equality: entries added later have to show up in the
            // caller's dict.
            EXPECT_EQ(memo.borrow(), names["given"]);
        } else if (outcome == "new") {
            ASSERT_TRUE(memo && PyDict_CheckExact(memo.borrow()));
            EXPECT_EQ(PyDict_Size(memo.borrow()), 0);
        } else {
            EXPECT_FALSE(memo);
            EXPECT_EQ(take_error(), outcome);
        }
    }
}

TEST_F(FrameDeepcopyBridge, PythonDeepcopy) {
    // A copy memo maps the id of a source to its copy. The entry prepared here claims that
    // `shared` was already copied, so `copy.deepcopy` must use the text in both places where
    // `shared` occurs.
    names.run("shared = [1]\nvalue = [shared, {'k': shared}]\nmemo = {id(shared): 'replaced'}");
    PyRef plain(python_deepcopy(names["value"], nullptr));
    ASSERT_TRUE(plain) << take_error();
    EXPECT_NE(plain.borrow(), names["value"]);
    EXPECT_TRUE(python_equal(plain.borrow(), names["value"]));

    PyRef through(python_deepcopy(names["value"], names["memo"]));
    ASSERT_TRUE(through) << take_error();
    PyRef expected = names.eval("['replaced', {'k': 'replaced'}]");
    EXPECT_TRUE(python_equal(through.borrow(), expected.borrow())) << repr(through.borrow());

    PyRef list_memo = names.eval("[]");
    EXPECT_EQ(python_deepcopy(names["value"], list_memo.borrow()), nullptr);
    EXPECT_EQ(take_error(), memo_not_dict);
}

TEST_F(FrameDeepcopyBridge, BuiltMemoMapsSourcesToCopiesInKindOrder) {
    names.run("a, b, c = object(), object(), object()\n"
              "copy_a_technology, copy_a_component, copy_b, copy_c = ['t'], ['c'], ['b1'], ['b2']\n");
    tessel::CopyMemo memo;
    // Sources sharing one Python object: the later kind wins, and within a kind the later copy.
    auto component_a = object_with<FakeComponent>(names["a"]);
    auto technology_a = object_with<FakeTechnology>(names["a"]);
    auto technology_b1 = object_with<FakeTechnology>(names["b"]);
    auto technology_b2 = object_with<FakeTechnology>(names["b"]);
    // Neither of these pairs can give an entry: the first source has no Python object whose id
    // could be the key, and the second has a copy without a Python object to store.
    auto without_object = object_with<FakeTechnology>(nullptr);
    auto copy_without_object = object_with<FakeComponent>(names["c"]);
    // Sources are passed as raw pointers, so the local variables above have to keep them alive
    // while the memo is in use.
    memo.insert(component_a.get(), object_with<FakeComponent>(names["copy_a_component"]));
    memo.insert(technology_a.get(), object_with<FakeTechnology>(names["copy_a_technology"]));
    memo.insert(technology_b1.get(), object_with<FakeTechnology>(names["copy_b"]));
    memo.insert(technology_b2.get(), object_with<FakeTechnology>(names["copy_c"]));
    memo.insert(without_object.get(), object_with<FakeTechnology>(names["copy_c"]));
    memo.insert(copy_without_object.get(), object_with<FakeComponent>(nullptr));

    PyRef built(build_python_memo(memo, every_kind));
    ASSERT_TRUE(built) << take_error();
    PyRef expected = names.eval("{id(a): copy_a_component, id(b): copy_c}");
    EXPECT_TRUE(python_equal(built.borrow(), expected.borrow())) << repr(built.borrow());

    // A kind without a finder is left out.
    CopyObjectFinders no_components = every_kind;
    // With components left out, `a` maps to the copy of its technology, the entry that the
    // component's copy replaced in the full run.
    no_components[std::size_t(tessel::CopyKind::component)] = nullptr;
    PyRef partial(build_python_memo(memo, no_components));
    PyRef technologies_only = names.eval("{id(a): copy_a_technology, id(b): copy_c}");
    EXPECT_TRUE(python_equal(partial.borrow(), technologies_only.borrow())) << repr(partial.borrow());
}

TEST_F(FrameDeepcopyBridge, BuiltMemoReusesTheGivenDict) {
    names.run("a = object()\ncopy_a = ['copy']\ngiven = {'kept': 1}");
    auto source = object_with<FakeTechnology>(names["a"]);
    tessel::CopyMemo memo;
    memo.insert(source.get(), object_with<FakeTechnology>(names["copy_a"]));
    memo.python_memo = names["given"];
    // The count is taken before the call to check ownership: the result must be exactly one new
    // reference to the given dict, which `built` releases at the end of the block.
    Py_ssize_t references = Py_REFCNT(names["given"]);
    {
        PyRef built(build_python_memo(memo, every_kind));
        EXPECT_EQ(built.borrow(), names["given"]);
        EXPECT_EQ(Py_REFCNT(names["given"]), references + 1);
    }
    // Entries already in the dict stay, and the new ones are added beside them.
    PyRef expected = names.eval("{'kept': 1, id(a): copy_a}");
    EXPECT_TRUE(python_equal(names["given"], expected.borrow())) << repr(names["given"]);

    // The module's own table with nothing copied yet: the same dict, or a new one.
    tessel::CopyMemo fresh;
    PyRef new_memo(build_python_memo(fresh));
    ASSERT_TRUE(new_memo && PyDict_CheckExact(new_memo.borrow()));
    EXPECT_EQ(PyDict_Size(new_memo.borrow()), 0);
    fresh.python_memo = names["given"];
    PyRef same(build_python_memo(fresh));
    EXPECT_EQ(same.borrow(), names["given"]);
}

TEST_F(FrameDeepcopyBridge, BuiltMemoFailures) {
    names.run("a = object()\ncopy_a = ['copy']\nnot_a_dict = []");
    auto source = object_with<FakeTechnology>(names["a"]);
    tessel::CopyMemo memo;
    memo.insert(source.get(), object_with<FakeTechnology>(names["copy_a"]));
    CopyObjectFinders failing = every_kind;
    // A single failing kind is enough to give up the whole memo; the finder's own exception
    // reaches the caller unchanged.
    failing[std::size_t(tessel::CopyKind::technology)] = failing_finder;
    EXPECT_EQ(build_python_memo(memo, failing), nullptr);
    EXPECT_EQ(take_error(), "RuntimeError: no wrapper");

    // The type of the given memo is checked both when a memo is built and when Python's deep copy
    // is called through it, with the same message.
    memo.python_memo = names["not_a_dict"];
    EXPECT_EQ(build_python_memo(memo, every_kind), nullptr);
    EXPECT_EQ(take_error(), memo_not_dict);
    EXPECT_EQ(deepcopy_through_memo(names["a"], memo), nullptr);
    EXPECT_EQ(take_error(), memo_not_dict);
}

TEST_F(FrameDeepcopyBridge, DeepcopyThroughMemo) {
    names.run("shared = [1]\nvalue = [shared, (shared,)]\nmemo = {id(shared): 'replaced'}");
    tessel::CopyMemo memo;
    PyRef fresh(deepcopy_through_memo(names["value"], memo));
    ASSERT_TRUE(fresh) << take_error();
    EXPECT_TRUE(python_equal(fresh.borrow(), names["value"]));
    // The outer list being new would not prove a deep copy, so the nested list is compared by
    // identity as well.
    EXPECT_NE(PyList_GET_ITEM(fresh.borrow(), 0), names["shared"]);

    // With the running copy's memo: its entries are used, and Python's copy adds its own to it.
    memo.python_memo = names["memo"];
    PyRef through(deepcopy_through_memo(names["value"], memo));
    ASSERT_TRUE(through) << take_error();
    PyRef expected = names.eval("['replaced', ('replaced',)]");
    EXPECT_TRUE(python_equal(through.borrow(), expected.borrow())) << repr(through.borrow());
    // `copy.deepcopy` records what it copies under the id of the source. Finding that key in
    // `memo` shows that the dict itself was handed over and not a duplicate of it.
    PyRef added = names.eval("id(value) in memo");
    EXPECT_EQ(added.borrow(), Py_True);
}

TEST_F(FrameDeepcopyBridge, DropPythonEntryKeepsThePendingException) {
    names.run("a, b = object(), object()\nmemo = {id(a): 1, id(b): 2}\nnot_a_dict = [1]");
    tessel::CopyMemo memo;
    memo.python_memo = names["memo"];
    // Clean-up runs while the exception of the failed copy is still pending. Removing the entry
    // must neither lose that exception nor replace it with one of its own.
    PyErr_SetString(PyExc_ValueError, "copy failed");
    drop_python_entry(memo, names["a"]);
    EXPECT_EQ(take_error(), "ValueError: copy failed");
    PyRef left = names.eval("memo == {id(b): 2}");
    EXPECT_EQ(left.borrow(), Py_True);

    // Absent entries, null objects and memos that are not dicts change nothing and raise nothing.
    drop_python_entry(memo, names["a"]);
    drop_python_entry(memo, nullptr);
    EXPECT_EQ(take_error(), "");
    memo.python_memo = names["not_a_dict"];
    drop_python_entry(memo, names["a"]);
    // No memo at all is accepted too, since a copy may have been started without a Python dict.
    memo.python_memo = nullptr;
    drop_python_entry(memo, names["a"]);
    EXPECT_EQ(take_error(), "");
    PyRef unchanged = names.eval("memo == {id(b): 2} and not_a_dict == [1]");
    EXPECT_EQ(unchanged.borrow(), Py_True);
}

TEST_F(FrameDeepcopyBridge, MemoScope) {
    names.run("given = {}\nnot_a_dict = []");
    struct Case {
        const char* previous;  // null: no memo
        bool install;
        bool installs;
        std::string error;
    } cases[] = {
        {nullptr, true, true, ""},
        {"given", true, true, ""},
        {nullptr, false, false, ""},
        {"given", false, false, ""},
        {"not_a_dict", true, false, memo_not_dict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.previous ? c.previous : "none") + (c.install ? " install" : ""));
        tessel::CopyMemo memo;
        // A borrowed pointer: the namespace keeps the object alive, so the scope can be checked
        // against it after it has ended.
        PyObject* previous = c.previous ? names[c.previous] : nullptr;
        memo.python_memo = previous;
        {
            PythonMemoScope scope(memo, c.install);
            // `installed()` is null in two cases: when no installation was asked for, which sets
            // no exception, and when the present memo is not a dict, which sets the TypeError.
            EXPECT_EQ(scope.installed() != nullptr, c.installs);
            EXPECT_EQ(take_error(), c.error);
            if (c.installs) {
                EXPECT_EQ(memo.python_memo, scope.installed());
                EXPECT_TRUE(PyDict_Check(scope.installed()));
                // A given dict is installed itself, so entries made inside stay in it.
                if (previous) {
                    EXPECT_EQ(scope.installed(), previous);
                }
            } else {
                // A scope that installs nothing leaves the present pointer as it was, even if that
                // is the unusable list.
                EXPECT_EQ(memo.python_memo, previous);
            }
        }
        // Leaving the block restores the former pointer, null included, so a dict made just for
        // the scope does not stay in the memo.
        EXPECT_EQ(memo.python_memo, previous);
    }
}

}  // namespace
}  // namespace veltrix::test_deepcopy_bridge
