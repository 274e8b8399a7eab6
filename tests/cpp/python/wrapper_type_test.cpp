// Type objects made from descriptions: the slots derived from others and the wrapper defaults.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame_test_support.hpp"
#include "python/frame/wrapper_type.hpp"

namespace veltrix::test_wrapper_type {
namespace {

using testing_support::take_error;

// The least a core object needs to be wrapped.
struct Note {
    PyObject* python_object = nullptr;
    std::string text;
    std::string to_string(bool repr) const { return repr ? "Note(" + text + ")" : text; }
};
using NoteObject = Wrapper<Note>;

bool notes_equal(const Note& a, const Note& b) { return a.text == b.text; }

int no_traverse(PyObject*, visitproc, void*) { return 0; }

std::string text_of(PyObject* object) {
    PyRef text(object);
    const char* utf8 = text ? PyUnicode_AsUTF8(text.borrow()) : nullptr;
    return utf8 ? utf8 : take_error();
}

PyRef note(PyTypeObject* type, const char* text) {
    auto core = std::make_shared<Note>();
    core->text = text;
    // The wrapper keeps the core alive; the core only points back.
    return PyRef(get_or_create_wrapper<NoteObject>(type, core));
}

TEST(FrameWrapperType, WrapperDefaultsAndComparison) {
    static PyTypeObject type = wrapper_type<NoteObject>({
        .name = "frame_test.Note",
        .richcompare = compared_by<NoteObject, &notes_equal>,
    });
    ASSERT_EQ(PyType_Ready(&type), 0);
    EXPECT_EQ(type.tp_basicsize, Py_ssize_t(sizeof(NoteObject)));
    EXPECT_FALSE(type.tp_flags & Py_TPFLAGS_BASETYPE);

    PyRef a = note(&type, "a");
    PyRef same = note(&type, "a");
    PyRef other = note(&type, "b");
    ASSERT_TRUE(a && same && other);
    EXPECT_EQ(text_of(PyObject_Repr(a.borrow())), "Note(a)");
    EXPECT_EQ(text_of(PyObject_Str(a.borrow())), "a");
    EXPECT_EQ(PyObject_RichCompareBool(a.borrow(), same.borrow(), Py_EQ), 1);
    EXPECT_EQ(PyObject_RichCompareBool(a.borrow(), other.borrow(), Py_NE), 1);
    // A compared type that names no hash is unhashable, as a class with __eq__ alone is.
    EXPECT_EQ(PyObject_Hash(a.borrow()), -1);
    EXPECT_EQ(take_error(), "TypeError: unhashable type: 'frame_test.Note'");

    // Made by the type itself, the wrapper holds no core until an initialiser installs one.
    PyRef empty(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&type)));
    ASSERT_TRUE(empty);
    EXPECT_EQ(text_of(PyObject_Repr(empty.borrow())), "RuntimeError: Object is not initialized.");
}

TEST(FrameWrapperType, OptionalSlotsFollowTheirMembers) {
    static PyTypeObject plain = make_type({.name = "frame_test.Plain", .basic_size = sizeof(PyObject)});
    static PyTypeObject collected = wrapper_type<NoteObject>({
        .name = "frame_test.Collected",
        .flags = Py_TPFLAGS_BASETYPE,
        .traverse = no_traverse,
    });
    ASSERT_EQ(PyType_Ready(&plain), 0);
    ASSERT_EQ(PyType_Ready(&collected), 0);

    // No constructor and object as the base: not instantiable, and hashable by identity.
    EXPECT_TRUE(plain.tp_flags & Py_TPFLAGS_DISALLOW_INSTANTIATION);
    EXPECT_FALSE(plain.tp_flags & Py_TPFLAGS_HAVE_GC);
    EXPECT_EQ(plain.tp_hash, PyBaseObject_Type.tp_hash);

    EXPECT_TRUE(collected.tp_flags & Py_TPFLAGS_HAVE_GC);
    EXPECT_TRUE(collected.tp_flags & Py_TPFLAGS_BASETYPE);
    EXPECT_EQ(collected.tp_free, PyObject_GC_Del);
    PyRef instance(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&collected)));
    ASSERT_TRUE(instance);
    EXPECT_TRUE(PyObject_GC_IsTracked(instance.borrow()));
}

}  // namespace
}  // namespace veltrix::test_wrapper_type
