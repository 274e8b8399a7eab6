// PyNative: ownership of the held reference, text factory and the rule after finalization.
#include <gtest/gtest.h>

#include <unistd.h>

#include "frame_test_support.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_native.hpp"

namespace veltrix::test_native {
namespace {

using testing_support::take_error;

TEST(FrameNative, ReferenceOwnership) {
    PyRef value(PyList_New(0));
    // Only differences from this starting count are checked.
    Py_ssize_t base = Py_REFCNT(value.borrow());
    {
        auto borrowed = make_native(value.borrow(), PyNative::Ownership::borrow);
        EXPECT_EQ(Py_REFCNT(value.borrow()), base + 1);
        // new_reference adds one reference and `take` adopts it without adding another, so the
        // total is base + 2, not base + 3.
        auto taken = make_native(value.new_reference(), PyNative::Ownership::take);
        EXPECT_EQ(Py_REFCNT(value.borrow()), base + 2);
        EXPECT_EQ(borrowed->value(), value.borrow());
        EXPECT_EQ(borrowed->to_string(true), "Native");
        EXPECT_EQ(borrowed->to_string(false), "Native");
    }
    // Both holders are gone, and each has released exactly one reference, whichever way it got it.
    EXPECT_EQ(Py_REFCNT(value.borrow()), base);
}

TEST(FrameNative, FromString) {
    // The factory holds no value; from_string does not need one and returns a new object.
    auto factory = make_native(nullptr, PyNative::Ownership::take);
    auto empty = factory->from_string("");
    ASSERT_NE(empty, nullptr);
    // Belongs to `empty` and is valid only as long as that lives.
    PyObject* text = static_cast<PyNative&>(*empty).value();
    ASSERT_TRUE(PyUnicode_Check(text));
    EXPECT_EQ(PyUnicode_GetLength(text), 0);
    // The byte 0xff never occurs in UTF-8. The failure is a null result with the Python error left
    // pending.
    EXPECT_EQ(factory->from_string("\xff\xfe"), nullptr);
    EXPECT_EQ(take_error().rfind("UnicodeDecodeError", 0), 0u);
}

TEST(FrameNative, MissingBaseObject) {
    auto prototype = make_native(nullptr, PyNative::Ownership::take);
    EXPECT_EQ(get_base_object(*prototype, true), nullptr);
    EXPECT_EQ(take_error(), "RuntimeError: Missing base object.");
}

TEST(FrameNative, ReleaseFromAThreadWithoutTheLock) {
    PyRef value(PyList_New(0));
    Py_ssize_t base = Py_REFCNT(value.borrow());
    auto native = make_native(value.borrow(), PyNative::Ownership::borrow);
    // The macro gives up the interpreter lock, so the destructor run by reset has to acquire it
    // itself before touching the count. The count is read again only once the lock is back.
    Py_BEGIN_ALLOW_THREADS
    native.reset();
    Py_END_ALLOW_THREADS
    EXPECT_EQ(Py_REFCNT(value.borrow()), base);
}

TEST(FrameNativeDeathTest, FinalizingLeavesReferencesAlone) {
    // The finalizing flag never goes back, so the check runs in a child process.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The "fast" style forks, so the child inherits the running interpreter and the parent's flag
    // stays unset. After reset the count must still be base + 1, since a finalizing interpreter's
    // objects are no longer touched. _exit ends the child without exit handlers or static
    // destructors.
    EXPECT_EXIT(
        {
            PyObject* value = PyList_New(0);
            Py_ssize_t base = Py_REFCNT(value);
            auto native = make_native(value, PyNative::Ownership::borrow);
            mark_interpreter_finalizing();
            native.reset();
            _exit(Py_REFCNT(value) == base + 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veltrix::test_native
