// Error translation: collected errors and warnings, and C++ exceptions at the interpreter's edge.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <stdexcept>
#include <system_error>

#include "core/error_handler.hpp"
#include "frame_test_support.hpp"
#include "python/frame/errors.hpp"

namespace veltrix::test_errors {
namespace {

using testing_support::run;
using testing_support::take_error;

// Runs propagate_errors while warnings are recorded under the given filter action and returns
// the recorded texts joined by "|"; `raised` receives the result. With `issued`, the overload that
// issues each warning once is run.
std::string recorded_warnings(const tessel::ErrorHandler& errors, bool& raised, const std::string& action = "always",
                              std::size_t* issued = nullptr) {
    // The recorder is entered by hand and kept under `catcher`, so that it stays active while C++
    // code runs between enter and exit. The filter is set after entering, because leaving the
    // context restores the filters that were in force when it was entered.
    std::string setup = "import warnings\ncatcher = warnings.catch_warnings(record=True)\nlog = catcher.__enter__()\n"
                        "warnings.simplefilter('" + action + "')\n";
    PyRef names = run(setup.c_str());
    raised = issued ? propagate_errors(errors, *issued) : propagate_errors(errors);
    // The exception left by propagate_errors is taken out before `__exit__` is called, because
    // Python code must not be called with an exception set. It is put back afterwards, so the
    // caller can still read it with take_error.
    PyRef pending(PyErr_GetRaisedException());
    PyRef closed(PyObject_CallMethod(PyDict_GetItemString(names.borrow(), "catcher"), "__exit__", "OOO", Py_None,
                                     Py_None, Py_None));
    PyErr_SetRaisedException(pending.release());
    PyObject* log = PyDict_GetItemString(names.borrow(), "log");
    std::string texts;
    for (Py_ssize_t i = 0; i < PyList_Size(log); ++i) {
        // The recorder logs wrapper objects whose `message` is the warning instance; its str() is
        // the text passed to the collector.
        PyRef message(PyObject_GetAttrString(PyList_GetItem(log, i), "message"));
        PyRef text(PyObject_Str(message.borrow()));
        if (!texts.empty()) texts += "|";
        texts += PyUnicode_AsUTF8(text.borrow());
    }
    return texts;
}

TEST(FrameErrors, ErrorWinsOverWarnings) {
    tessel::ErrorHandler errors;
    errors.warning("first warning");
    errors.warning("second warning");
    errors.error("the error");
    bool raised = false;
    // The empty text shows that the two collected warnings are dropped, not issued ahead of the
    // error.
    EXPECT_EQ(recorded_warnings(errors, raised), "");
    EXPECT_TRUE(raised);
    EXPECT_EQ(take_error(), "RuntimeError: the error");
}

TEST(FrameErrors, WarningsInOrder) {
    tessel::ErrorHandler errors;
    errors.warning("one");
    errors.warning("two");
    // The flag starts with the opposite of the expected result, so a call that left it unwritten
    // would fail the test.
    bool raised = true;
    EXPECT_EQ(recorded_warnings(errors, raised), "one|two");
    EXPECT_FALSE(raised);
    EXPECT_EQ(take_error(), "");
}

TEST(FrameErrors, WarningTurnedIntoErrorStopsTheRest) {
    tessel::ErrorHandler errors;
    errors.warning("one");
    errors.warning("two");
    bool raised = false;
    // Under the "error" filter, issuing "one" raises it as an exception instead of recording it.
    // The log stays empty, and the pending exception is still "one", so "two" was not issued over
    // it.
    EXPECT_EQ(recorded_warnings(errors, raised, "error"), "");
    EXPECT_TRUE(raised);
    EXPECT_EQ(take_error(), "RuntimeWarning: one");
}

TEST(FrameErrors, CollectorReportedAgainIssuesOnlyNewWarnings) {
    tessel::ErrorHandler errors;
    std::size_t issued = 0;
    bool raised = true;
    errors.warning("one");
    EXPECT_EQ(recorded_warnings(errors, raised, "always", &issued), "one");
    EXPECT_EQ(issued, 1u);
    EXPECT_EQ(recorded_warnings(errors, raised, "always", &issued), "");
    errors.warning("one");  // kept once by the collector
    errors.warning("two");
    // The collector now holds "one" and "two", as the repeated "one" added no entry. With `issued`
    // at 1 the call starts from the second entry, so only "two" is recorded.
    EXPECT_EQ(recorded_warnings(errors, raised, "always", &issued), "two");
    EXPECT_FALSE(raised);
    // An error is raised however many warnings were issued before it.
    errors.error("stop");
    EXPECT_EQ(recorded_warnings(errors, raised, "always", &issued), "");
    EXPECT_TRUE(raised);
    EXPECT_EQ(take_error(), "RuntimeError: stop");
}

TEST(FrameErrors, PendingErrorIsKept) {
    tessel::ErrorHandler fresh;
    PyErr_SetString(PyExc_KeyError, "earlier");
    // The collector is empty here, so the true result comes from the pending exception alone.
    EXPECT_TRUE(propagate_errors(fresh));
    // str() of a KeyError is the repr of its single argument, hence the quotes around the text.
    EXPECT_EQ(take_error(), "KeyError: 'earlier'");

    tessel::ErrorHandler failed;
    failed.error("later");
    PyErr_SetString(PyExc_ValueError, "first");
    EXPECT_TRUE(propagate_errors(failed));
    EXPECT_EQ(take_error(), "ValueError: first");

    // take_error cleared the ValueError, so neither source of failure is left and the result is
    // false.
    EXPECT_FALSE(propagate_errors(tessel::ErrorHandler{}));
}

PyObject* throws_runtime(PyObject*) { throw std::runtime_error("core failure"); }
PyObject* throws_memory(PyObject*) { throw std::bad_alloc(); }
PyObject* throws_system(PyObject*) { throw std::system_error(EIO, std::generic_category(), "getrandom"); }
// Leaves a Python error pending and then throws, to show that the translation keeps the Python
// error and drops the C++ message.
PyObject* throws_after_error(PyObject*) {
    PyErr_SetString(PyExc_TypeError, "already set");
    throw std::runtime_error("ignored");
}
// Has the shape of an attribute setter, which reports failure as -1 where the functions above
// return null; `guarded` has to pick the value from the return type.
int setter_throws(PyObject*, PyObject*, void*) { throw std::logic_error("setter"); }

TEST(FrameErrors, ExceptionsBecomePythonErrors) {
    EXPECT_EQ(guarded<&throws_runtime>(nullptr), nullptr);
    EXPECT_EQ(take_error(), "RuntimeError: core failure");
    EXPECT_EQ(guarded<&throws_memory>(nullptr), nullptr);
    EXPECT_EQ(take_error(), "MemoryError: ");
    EXPECT_EQ(guarded<&throws_system>(nullptr), nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the message is the platform's own text for the error code.
    EXPECT_EQ(take_error().rfind("RuntimeError: getrandom", 0), 0u);
    EXPECT_EQ(guarded<&throws_after_error>(nullptr), nullptr);
    EXPECT_EQ(take_error(), "TypeError: already set");
    EXPECT_EQ(guarded<&setter_throws>(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(take_error(), "RuntimeError: setter");
}

// Work that throws while the interpreter lock is released reaches the translation with the lock
// held again, so the Python error can be set.
PyObject* throws_without_lock(PyObject*) {
    without_interpreter_lock([] {
        // If the lock were still held, this logic_error would surface as a RuntimeError, and the
        // test that expects a MemoryError would fail.
        if (PyGILState_Check()) throw std::logic_error("the lock was still held");
        throw std::bad_alloc();
    });
    return nullptr;
}

PyObject* runs_without_lock(PyObject*) {
    bool released = false;
    // The lambda only stores a flag, since Python objects must not be touched without the lock;
    // the bool object is made after the call returns with the lock held.
    without_interpreter_lock([&] { released = PyGILState_Check() == 0; });
    return PyBool_FromLong(released);
}

TEST(FrameErrors, WorkWithoutTheLockRethrowsWithTheLock) {
    EXPECT_EQ(guarded<&throws_without_lock>(nullptr), nullptr);
    EXPECT_TRUE(PyGILState_Check());
    EXPECT_EQ(take_error(), "MemoryError: ");
    PyRef released(guarded<&runs_without_lock>(nullptr));
    ASSERT_TRUE(released);
    EXPECT_EQ(released.borrow(), Py_True);
}

}  // namespace
}  // namespace veltrix::test_errors
