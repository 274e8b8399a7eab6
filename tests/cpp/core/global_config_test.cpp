// Defaults of the configuration record before any start-up.
#include <gtest/gtest.h>

#include "core/global_config.hpp"

namespace tessel::test_global_config {
namespace {

// The test reads the shared `global_config` object itself, so the expected values hold only while
// nothing in the same process has written to it earlier. The two groups of flags are each folded
// into one check, so a failure names the group rather than the flag.
TEST(GlobalConfig, DefaultsAtLoad) {
    const GlobalConfig& c = global_config;
    EXPECT_EQ(c.grid, 100);
    EXPECT_EQ(c.tolerance, 500);
    EXPECT_EQ(c.default_mesh_refinement, 20.0);
    EXPECT_EQ(c.svg_reference_depth, -1);
    EXPECT_EQ(c.svg_label_scaling, -1.0);
    EXPECT_TRUE(c.svg_ports && c.svg_port_names && c.svg_labels && c.svg_virtual_connections);
    EXPECT_FALSE(c.svg_reference_names || c.svg_reference_ports || c.svg_reference_port_names ||
                 c.svg_reference_labels);
    EXPECT_EQ(c.default_technology, nullptr);
    EXPECT_EQ(c.default_kwargs, nullptr);
    EXPECT_EQ(c.default_time_steppers, nullptr);
    EXPECT_EQ(c.native_prototype, nullptr);
    EXPECT_EQ(c.update_kwargs_prototype, nullptr);
}

}  // namespace
}  // namespace tessel::test_global_config
