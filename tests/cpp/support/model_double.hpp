// A base for the tests' circuit models: every operation a test does not care about refuses, so a
// double overrides only what it stands for.
#pragma once

#include <memory>
#include <vector>

#include "core/error_handler.hpp"
#include "core/model.hpp"

namespace tessel::test_support {

class ModelDouble : public Model {
public:
    ModelDouble() : Model(StoreType::Model) {}

    std::shared_ptr<SMatrix> s_matrix(Component*, const std::vector<double>&, bool, ModelArguments*,
                                      ErrorHandler& errors) override {
        errors.error("The test model computes no S matrix.");
        return nullptr;
    }
    std::shared_ptr<TimeStepper> default_time_stepper() const override { return nullptr; }
};

}  // namespace tessel::test_support
