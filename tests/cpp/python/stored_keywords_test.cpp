// Keyword data that readers keep as they find it (the legacy forms of parametric data and update
// keyword sets, and the JSON form of update keyword sets, keep any value) is used only when it is a
// dictionary: by the calls that re-run a parametric function and by reference updates.
#include <gtest/gtest.h>

#include <memory>

#include "layout/component.hpp"
#include "layout/reference.hpp"
#include "python/frame/py_fields.hpp"
#include "python/layout/component_methods.hpp"
#include "python/layout/component_type.hpp"
#include "python/frame/module_state.hpp"
#include "python/frame/py_parametric_data.hpp"
#include "python/layout/reference_methods.hpp"
#include "python/layout/reference_type.hpp"
#include "python/frame/py_update_kwargs.hpp"
#include "record_test_support.hpp"

namespace veltrix::test_stored_keywords {
namespace {

using record_testing::Namespace;
using testing_support::take_error;

// Puts the module's component registry back when it goes.
class ComponentRegistryGuard {
public:
    explicit ComponentRegistryGuard(PyObject* registry) : saved_(module_state().component_registry) {
        module_state().component_registry = Py_XNewRef(registry);
    }
    ~ComponentRegistryGuard() {
        Py_XDECREF(module_state().component_registry);
        module_state().component_registry = saved_;
    }
    ComponentRegistryGuard(const ComponentRegistryGuard&) = delete;
    ComponentRegistryGuard& operator=(const ComponentRegistryGuard&) = delete;

private:
    PyObject* saved_;
};

TEST(FrameParametricCall, KeywordsThatAreNotADictAreNoCall) {
    ASSERT_GE(PyType_Ready(component_type()), 0);
    Namespace names;
    names.run("calls = []\ndef make(*args, **kwargs):\n    calls.append(kwargs)\nregistry = {'make': make}\n");
    ComponentRegistryGuard guard(names["registry"]);
    for (const char* kwargs : {"[('a', 1), ('b', 2)]", "'ab'", "{'a': 1}"}) {
        auto component = std::make_shared<tessel::Component>("c", nullptr);
        auto data = std::make_shared<PyParametricData>();
        replace_field(data->function, names.eval("'make'").release());
        replace_field(data->kwargs, names.eval(kwargs).release());
        component->parametric_data = data;
        // The function makes no component, so the test is false either way; it is called only
        // with a dictionary.
        EXPECT_FALSE(is_unmodified_parametric_component(component, nullptr)) << kwargs;
        EXPECT_EQ(take_error(), "") << kwargs;
    }
    EXPECT_TRUE(record_testing::python_equal(names["calls"], names.eval("[{'a': 1}]").borrow()));

    // Updating such a component says that it has no parametric data.
    auto component = std::make_shared<tessel::Component>("c", nullptr);
    auto data = std::make_shared<PyParametricData>();
    replace_field(data->function, names.eval("'make'").release());
    replace_field(data->kwargs, names.eval("['a']").release());
    component->parametric_data = data;
    PyRef object(get_component_object(component));
    ASSERT_TRUE(object);
    PyRef no_args(PyTuple_New(0));
    EXPECT_FALSE(PyRef(component_update(object.borrow(), no_args.borrow(), nullptr)));
    EXPECT_EQ(take_error(), "RuntimeError: Missing parametric data in component.");
}

// Stored update fields that are not dicts hold no updates: a reference whose every field is such a
// value updates nothing.
TEST(FrameStoredUpdates, FieldsThatAreNotDictsHoldNoUpdates) {
    ASSERT_GE(PyType_Ready(component_type()), 0);
    ASSERT_GE(PyType_Ready(reference_type()), 0);
    Namespace names;
    auto reference = std::make_shared<tessel::Reference>(std::make_shared<tessel::Component>("c", nullptr));
    auto updates = std::make_shared<PyUpdateKwargs>();
    const char* values[] = {"'text'", "5", "[('a', 1)]", "('b',)", "b'xy'"};
    for (std::size_t i = 0; i < PyUpdateKwargs::field_count; ++i)
        updates->assign(PyUpdateKwargs::Field(i), names.eval(values[i]).release());
    reference->update_kwargs = updates;
    PyRef object(get_reference_object(reference));
    ASSERT_TRUE(object);
    PyRef no_args(PyTuple_New(0));
    PyRef result(reference_update(object.borrow(), no_args.borrow(), nullptr));
    ASSERT_TRUE(result) << take_error();
    EXPECT_TRUE(record_testing::python_equal(result.borrow(), names.eval("[]").borrow()));
}

}  // namespace
}  // namespace veltrix::test_stored_keywords
