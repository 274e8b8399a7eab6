// Equality of planar and 3D port maps as matrices compare their ports: directions modulo a turn,
// exact 3D input vectors, null entries and empty maps.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "layout/content_map_equality.hpp"
#include "layout/port.hpp"
#include "layout/port3d.hpp"
#include "layout/port_mode.hpp"
#include "port_fixtures.hpp"

namespace tessel::test_port_map_equality {
namespace {

using PortMap = std::map<std::string, std::shared_ptr<Port>>;
using Port3DMap = std::map<std::string, std::shared_ptr<Port3D>>;

std::shared_ptr<Port> planar(double direction) {
    auto spec = port_fixtures::spec_with(50000, {port_fixtures::profile(50000, 0, 1)});
    return std::make_shared<Port>(Vector2i{{0, 0}}, direction, 0, spec, true, false);
}

std::shared_ptr<Port3D> beam(const Vector3d& input_vector) {
    return std::make_shared<Port3D>(Vector3i{{0, 0, 0}}, input_vector, std::make_shared<GaussianMode>(250000, 0, 0, 0.001));
}

TEST(PortMapEquality, EmptyMapsAreEqual) {
    EXPECT_TRUE(port_maps_equal(PortMap{}, PortMap{}));
    EXPECT_TRUE(port3d_maps_equal(Port3DMap{}, Port3DMap{}));
    EXPECT_FALSE(port3d_maps_equal(Port3DMap{}, Port3DMap{{"A", nullptr}}));
}

TEST(PortMapEquality, DirectionsCompareModuloATurn) {
    struct Case {
        double direction;
        bool equal;
    };
    for (const Case& c : {Case{360.0, true}, Case{-720.0, true}, Case{180.0, false}, Case{90.0, false}}) {
        SCOPED_TRACE(c.direction);
        EXPECT_EQ(port_maps_equal(PortMap{{"P", planar(0.0)}}, PortMap{{"P", planar(c.direction)}}), c.equal);
    }
}

TEST(PortMapEquality, InputVectorsMustAgreeWithinTheTolerance) {
    const Port3DMap reference{{"G", beam({0, 0, 1})}};
    EXPECT_TRUE(port3d_maps_equal(reference, Port3DMap{{"G", beam({0, 0, 1})}}));
    EXPECT_FALSE(port3d_maps_equal(reference, Port3DMap{{"G", beam({1e-12, 0, 1})}}));
    EXPECT_FALSE(port3d_maps_equal(reference, Port3DMap{{"G", nullptr}}));
    // One port object on both sides is equal without looking at its fields.
    auto shared = beam({0, 0, 1});
    EXPECT_TRUE(port3d_maps_equal(Port3DMap{{"G", shared}}, Port3DMap{{"G", shared}}));
}

}  // namespace
}  // namespace tessel::test_port_map_equality
