// `_route_auto`'s section factories: the keywords the Python functions receive, one call per
// distinct request, identity of the specification in the key, and failures that leave the first
// Python error standing.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "core/error_handler.hpp"
#include "frame_test_support.hpp"
#include "layout/component.hpp"
#include "layout/port_spec.hpp"
#include "python/layout/component_type.hpp"
#include "python/layout/port_spec_type.hpp"
#include "python/routing/route_section_factories.hpp"
#include "record_test_support.hpp"

namespace veltrix::test_route_section_factories {
namespace {

using record_testing::Namespace;
using record_testing::python_equal;
using testing_support::take_error;

// Each call makes a new object with the same contents. The cache test relies on this to get a
// specification that is equal to another but not the same object.
std::shared_ptr<tessel::PortSpec> strip_spec() {
    return std::make_shared<tessel::PortSpec>("Strip", 50000, std::array<int64_t, 2>{-100000, 100000});
}

// The Python functions in `names` record their keywords in `calls`, so a test can tell a cache hit
// from a new call by the length of that list. `make` returns the wrapper of `section`, which is
// why a successful factory call must yield exactly that pointer.
class RouteSectionFactories : public ::testing::Test {
protected:
    void SetUp() override {
        // Both types must be ready before objects of them are created, here for `section` and
        // later for the port specifications.
        ASSERT_GE(PyType_Ready(component_type()), 0);
        ASSERT_GE(PyType_Ready(port_spec_type()), 0);
        PyRef object(get_component_object(section));
        ASSERT_TRUE(object);
        ASSERT_EQ(PyDict_SetItemString(names.globals(), "made", object.borrow()), 0);
        names.run(
            "calls = []\n"
            "kwargs = {'width': 0.5}\n"
            "def make(**kw):\n"
            "    calls.append(dict(kw))\n"
            "    return made\n"
            "def give_none(**kw):\n"
            "    calls.append(dict(kw))\n"
            "def fail(**kw):\n"
            "    raise ValueError('no section here')\n");
    }
    // A test that provokes a Python error has to collect it with take_error() itself; one left
    // pending at the end fails the test here.
    void TearDown() override { EXPECT_EQ(take_error(), ""); }

    Py_ssize_t call_count() { return PyList_GET_SIZE(names["calls"]); }
    // The result is borrowed from the list, and PyList_GET_ITEM does not check the index. With no
    // calls recorded the index would be -1, so tests assert the call count before they first use
    // this.
    PyObject* last_call() { return PyList_GET_ITEM(names["calls"], call_count() - 1); }
    void expect_item(PyObject* dictionary, const char* key, PyObject* value) {
        PyObject* item = PyDict_GetItemString(dictionary, key);
        // ASSERT_TRUE leaves this helper only, not the calling test. It keeps a missing key from
        // reaching the comparison as a null pointer.
        ASSERT_TRUE(item) << key;
        EXPECT_TRUE(python_equal(item, value)) << key << ": " << record_testing::repr(item);
    }

    std::shared_ptr<tessel::Component> section = std::make_shared<tessel::Component>("section", nullptr);
    Namespace names;
    // Handed over because the factories take a handler. The tests look for failures in Python's
    // error indicator instead.
    tessel::ErrorHandler unused;
};

TEST_F(RouteSectionFactories, StraightIsCalledOncePerEndPointAndSpecObject) {
    auto cache = std::make_shared<RouteFactoryCache>();
    auto straight = make_straight_factory(names["make"], names["kwargs"], cache);
    auto spec = strip_spec();
    // Coordinates reach Python divided by 100000: 150000 becomes 1.5 and -200000 becomes -2.0.
    auto made = straight(tessel::Vector2i{{150000, -200000}}, spec, unused);
    EXPECT_EQ(made, section);
    ASSERT_EQ(call_count(), 1);
    PyRef spec_object(get_port_spec_object(spec));
    expect_item(last_call(), "width", names.eval("0.5").borrow());
    expect_item(last_call(), "endpoint", names.eval("(1.5, -2.0)").borrow());
    // Compares pointers, not values: the function must receive the very Python object that wraps
    // `spec`.
    EXPECT_EQ(PyDict_GetItemString(last_call(), "port_spec"), spec_object.borrow());
    // Width, endpoint and port_spec make three, so nothing else was passed along.
    EXPECT_EQ(PyDict_Size(last_call()), 3);
    // The caller's dictionary is copied, never written.
    EXPECT_TRUE(python_equal(names["kwargs"], names.eval("{'width': 0.5}").borrow()));

    EXPECT_EQ(straight(tessel::Vector2i{{150000, -200000}}, spec, unused), section);
    EXPECT_EQ(call_count(), 1);
    // An equal specification in another object is another request.
    EXPECT_EQ(straight(tessel::Vector2i{{150000, -200000}}, strip_spec(), unused), section);
    EXPECT_EQ(call_count(), 2);
    // Only the y coordinate differs from the first request, which is enough to make another key.
    EXPECT_EQ(straight(tessel::Vector2i{{150000, 0}}, spec, unused), section);
    EXPECT_EQ(call_count(), 3);
}

TEST_F(RouteSectionFactories, SBendFactoryAndProviderShareOneCache) {
    auto cache = std::make_shared<RouteFactoryCache>();
    auto spec = strip_spec();
    auto s_bend = make_s_bend_factory(names["make"], names["kwargs"], cache);
    // With r = 500000 and offset d = 250000, sqrt(d * (4r - d)) is about 661437.8. The next
    // multiple of 100 is 661500, which Python sees as 6.615. Rounding to the nearest multiple
    // would give 661400 instead.
    auto provider = make_s_bend_provider(names["make"], names["kwargs"], cache, spec, 500000, 100);
    EXPECT_EQ(provider(250000), section);
    ASSERT_EQ(call_count(), 1);
    expect_item(last_call(), "length", names.eval("6.615").borrow());
    expect_item(last_call(), "offset", names.eval("2.5").borrow());
    expect_item(last_call(), "width", names.eval("0.5").borrow());
    EXPECT_EQ(PyDict_Size(last_call()), 4);
    // The builder's S bend of the same length, offset and specification is the router's one.
    EXPECT_EQ(s_bend(661500, 250000, spec, unused), section);
    EXPECT_EQ(call_count(), 1);
    // Offsets of 2r and beyond ask for the length 2r.
    EXPECT_EQ(provider(-1500000), section);
    // The length comes from the size of the offset, while the offset itself keeps its sign:
    // -1500000 arrives as -15.0.
    expect_item(last_call(), "length", names.eval("10.0").borrow());
    expect_item(last_call(), "offset", names.eval("-15.0").borrow());
    EXPECT_EQ(call_count(), 2);
    EXPECT_TRUE(python_equal(names["kwargs"], names.eval("{'width': 0.5}").borrow()));
}

TEST_F(RouteSectionFactories, ResultThatIsNoComponentIsATypeErrorAndNotCached) {
    auto cache = std::make_shared<RouteFactoryCache>();
    auto straight = make_straight_factory(names["give_none"], names["kwargs"], cache);
    auto spec = strip_spec();
    // `give_none` has no return statement, so the factory receives None. The error is taken
    // between the two requests so that the second starts with none pending, and the count of two
    // shows that the rejected result was not stored.
    EXPECT_EQ(straight(tessel::Vector2i{{100, 0}}, spec, unused), nullptr);
    EXPECT_EQ(take_error(), "TypeError: Route section factory must return a Component instance.");
    EXPECT_EQ(straight(tessel::Vector2i{{100, 0}}, spec, unused), nullptr);
    EXPECT_EQ(take_error(), "TypeError: Route section factory must return a Component instance.");
    EXPECT_EQ(call_count(), 2);
}

TEST_F(RouteSectionFactories, RaisedErrorPassesThroughAndStaysTheFirst) {
    auto cache = std::make_shared<RouteFactoryCache>();
    auto spec = strip_spec();
    auto failing = make_s_bend_factory(names["fail"], names["kwargs"], cache);
    // `fail` records nothing in `calls`, so the zero count below speaks for `make` alone.
    EXPECT_EQ(failing(1000, 100, spec, unused), nullptr);
    // A router that carries on after a failed S bend asks again: no Python runs while the first
    // error is pending, and that error is what the caller sees.
    auto provider = make_s_bend_provider(names["make"], names["kwargs"], cache, spec, 500000, 100);
    EXPECT_EQ(provider(250000), nullptr);
    EXPECT_EQ(call_count(), 0);
    EXPECT_EQ(take_error(), "ValueError: no section here");
    // Cached sections are still served while an error is pending.
    EXPECT_EQ(provider(250000), section);
    PyErr_SetString(PyExc_RuntimeError, "earlier");
    EXPECT_EQ(provider(250000), section);
    EXPECT_EQ(take_error(), "RuntimeError: earlier");
    EXPECT_EQ(call_count(), 1);
}

}  // namespace
}  // namespace veltrix::test_route_section_factories
