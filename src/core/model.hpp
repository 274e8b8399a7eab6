// A circuit model of a component: the operations components call on the models they hold.
#pragma once

#include <memory>
#include <string>

#include "core/base_type.hpp"

namespace tessel {

class CopyMemo;
class ParametricData;
class Vxf6Stream;
struct ErrorHandler;

class Model : public BaseType {
public:
    using BaseType::BaseType;
    ~Model() override = default;

    // The base of default model names: "Model" for models that do not name themselves.
    virtual std::string name() const { return "Model"; }
    // True when the other model is of the same class with the same stored form; may report.
    virtual bool equals(const std::shared_ptr<Model>& other, ErrorHandler& errors) const = 0;
    // A shallow or deep copy, deep copies through the memo of the running copy; null on failure.
    virtual std::shared_ptr<Model> copy(bool deep, CopyMemo& memo) const = 0;
    // True when the model maps the component's ports to its own terminals, so that connectivity
    // extraction treats a component below the top as a black box.
    virtual bool has_port_map() const { return false; }
    // Factory for the older vxf versions (1 to 6), called on the model prototype: a new model from
    // the record at the legacy stream's position. Null with an error reported on failure.
    virtual std::shared_ptr<Model> read_vxf6_data(Vxf6Stream& stream, ErrorHandler& errors) const;

    // How a parametric model was made; null when it was not.
    std::shared_ptr<ParametricData> parametric_data;
};

}  // namespace tessel
