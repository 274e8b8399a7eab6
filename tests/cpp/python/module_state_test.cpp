// The package attribute cache: loaded all or nothing.
#include <gtest/gtest.h>

#include "frame_test_support.hpp"
#include "python/frame/module_state.hpp"

namespace veltrix::test_module_state {
namespace {

using testing_support::run;
using testing_support::take_error;

// These checks show that the package attributes are loaded together or not at all. all_set and
// none_set are not opposites: a half-filled cache fails both. The test first plants a fake package
// with seven of the eight attributes, so that loading fails, then removes it and loads the real
// one.
bool all_set(const PackageAttributes& a) {
    return a.tree && a.layer_table && a.extrusion_table && a.port_spec_table && a.technology_html &&
           a.solvane_from_bytes && a.solvane_to_bytes && a.solvane_to_str;
}

bool none_set(const PackageAttributes& a) {
    return !a.tree && !a.layer_table && !a.extrusion_table && !a.port_spec_table && !a.technology_html &&
           !a.solvane_from_bytes && !a.solvane_to_bytes && !a.solvane_to_str;
}

TEST(FrameModuleState, PackageAttributesAllOrNothing) {
    // A package that lacks one of the attributes loads nothing and leaves the attribute error.
    run("import sys, types\n"
        "saved = sys.modules.get('veltrix')\n"
        "fake = types.ModuleType('veltrix')\n"
        "for name in ('_Tree', 'LayerTable', 'ExtrusionTable', 'PortSpecTable', '_technology_html',\n"
        "             '_solvane_from_bytes', '_solvane_to_bytes'):\n"
        "    setattr(fake, name, print)\n"
        "sys.modules['veltrix'] = fake\n");
    EXPECT_FALSE(load_package_attributes());
    EXPECT_EQ(take_error().rfind("AttributeError", 0), 0u);
    EXPECT_TRUE(none_set(module_state().package));
    // Without the fake entry, the next import finds the real package.
    run("import sys\ndel sys.modules['veltrix']\n");

    ASSERT_TRUE(load_package_attributes()) << take_error();
    EXPECT_TRUE(all_set(module_state().package));
    PyObject* first = module_state().package.solvane_to_str;
    ASSERT_TRUE(load_package_attributes());
    // The same pointer after a second call shows that loading again leaves the cached attribute in
    // place.
    EXPECT_EQ(module_state().package.solvane_to_str, first);
}

}  // namespace
}  // namespace veltrix::test_module_state
