// Choosing the active optical or electrical model of a component for a request.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "component_member_fixtures.hpp"
#include "core/error_handler.hpp"
#include "layout/component.hpp"

namespace tessel::test_component_active_model {
namespace {

using component_fixtures::NamedModel;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ComponentActiveModel, FrequencyClassification) {
    struct Case {
        std::vector<double> frequencies;
        bool electrical;
    };
    const Case cases[] = {
        {{1e9, 2e14}, true},
        {{6e12}, false},                                      // the limit itself is optical
        {{std::nextafter(6e12, 0.0)}, true},
        {{}, false},
        {{nan}, false},
        {{nan, 1e9}, true},
        {{-1.0}, true},
        {{std::numeric_limits<double>::infinity()}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Component::is_electrical_request(c.frequencies), c.electrical)
            << (c.frequencies.empty() ? -1.0 : c.frequencies[0]);
    }
}

TEST(ComponentActiveModel, TimeStepClassification) {
    struct Case {
        double time_step;
        double carrier;
        bool electrical;
    };
    const Case cases[] = {
        {1e-12, 0.0, true},    // rate 1e12
        {1e-13, 0.0, false},   // rate 1e13
        {0.0, 0.0, false},     // infinite rate
        {1e-12, -5.0, true},   // a negative carrier leaves the decision to the step
        {1e-13, -5.0, false},
        {1e-13, 1e9, true},    // a positive carrier decides
        {1e-12, 2e14, false},
        {1e-12, 6e12, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Component::is_electrical_request(c.time_step, c.carrier), c.electrical)
            << c.time_step << " " << c.carrier;
    }
}

TEST(ComponentActiveModel, LookupByActiveNames) {
    Component component("ring", nullptr);
    auto optical = std::make_shared<NamedModel>("Optical");
    auto electrical = std::make_shared<NamedModel>("Electrical");
    component.set_model(optical, "opt", true, false);
    component.set_model(electrical, "ele", false, true);
    EXPECT_EQ(component.active_model(false), optical);
    EXPECT_EQ(component.active_model(true), electrical);

    // One model active for both classifications serves both.
    component.set_model(optical, "opt", true, true);
    EXPECT_EQ(component.active_model(true), optical);
    EXPECT_EQ(component.active_model(false), optical);
}

TEST(ComponentActiveModel, MissingModelReportsItsClassification) {
    Component component("ring", nullptr);
    component.set_model(std::make_shared<NamedModel>(), "stored", false, false);
    component.active_optical_model_name = "gone";  // names no stored model

    ErrorHandler optical_errors;
    EXPECT_EQ(component.require_active_model(false, optical_errors), nullptr);
    EXPECT_EQ(optical_errors.message, "No active model found in component 'ring'.");

    ErrorHandler electrical_errors;
    EXPECT_EQ(component.require_active_model(true, electrical_errors), nullptr);
    EXPECT_EQ(electrical_errors.message, "No active electrical model found in component 'ring'.");

    // The first error is kept.
    ErrorHandler held;
    held.error("earlier");
    EXPECT_EQ(component.require_active_model(true, held), nullptr);
    EXPECT_EQ(held.message, "earlier");

    ErrorHandler quiet;
    component.active_optical_model_name = "stored";
    EXPECT_NE(component.require_active_model(false, quiet), nullptr);
    EXPECT_EQ(quiet.level, ErrorHandler::none);
}

}  // namespace
}  // namespace tessel::test_component_active_model
