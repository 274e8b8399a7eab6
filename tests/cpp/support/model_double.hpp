// A base for the tests' circuit models: every operation a test does not care about refuses, so a
// double overrides only what it stands for.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include <nlohmann/json.hpp>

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
    bool write_vxf_data(std::ostream&, VxfStream&, ErrorHandler& errors) const override {
        errors.error("The test model has no stored form.");
        return false;
    }
    bool write_json_data(nlohmann::json&, Store&, ErrorHandler& errors) const override {
        errors.error("The test model has no stored form.");
        return false;
    }
    std::shared_ptr<Model> read_vxf_data(VxfStream&, ErrorHandler& errors) const override {
        errors.error("The test model has no stored form.");
        return nullptr;
    }
    std::shared_ptr<Model> read_json_data(const nlohmann::json&, Store&, ErrorHandler& errors) const override {
        errors.error("The test model has no stored form.");
        return nullptr;
    }
};

}  // namespace tessel::test_support
