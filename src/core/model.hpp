// A circuit model of a component: the operations components, netlists, records and the S-matrix
// sweep call on the models they hold.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base_type.hpp"

namespace tessel {

class Component;
class CopyMemo;
class ParametricData;
class SMatrix;
class TimeStepper;
struct ErrorHandler;

// The caller's keyword arguments of a model computation: owned by the binding layer (a Python
// dictionary there), handed through the core untouched; may be null.
struct ModelArguments;

// Abstract; the concrete models are Python-backed (the binding layer) or test doubles. Their stored
// content belongs to the model codec of the persistence layer.
class Model : public BaseType {
public:
    using BaseType::BaseType;
    ~Model() override;

    // The base of default model names: "Model"; "LumpedModel" for lumped models.
    virtual std::string name() const { return "Model"; }
    // A shallow or deep copy of the same dynamic kind, deep copies through the memo of the running
    // copy; null on failure.
    virtual std::shared_ptr<Model> copy(bool deep, CopyMemo& memo) const = 0;
    // The S matrix of `component` at `frequencies` (Hz); null after reporting an error.
    virtual std::shared_ptr<SMatrix> s_matrix(Component* component, const std::vector<double>& frequencies,
                                              bool show_progress, ModelArguments* kwargs, ErrorHandler& errors) = 0;
    // The time stepper to use when `time_stepper` is null; null when there is none.
    virtual std::shared_ptr<TimeStepper> default_time_stepper() const = 0;
    // True when the model maps MNA terminals to ports (lumped models), so that connectivity
    // extraction treats a component below the top as a black box.
    virtual bool has_port_map() const { return false; }
    // True when the other model is of the same kind and configured identically; may report.
    virtual bool equals(const std::shared_ptr<Model>& other, ErrorHandler& errors) const = 0;

    // Null when none is configured.
    std::shared_ptr<TimeStepper> time_stepper;
    // How a parametric model was made; null when it was not.
    std::shared_ptr<ParametricData> parametric_data;
};

// A time stepper ready for `component`: a shallow copy of the model's own stepper, or of its
// default one when it has none, set up with the arguments (time step in seconds, carrier frequency
// in Hz). The model's stepper and the default one are never set up themselves. Null when there is
// no stepper ("No default time stepper provided."), when the copy fails, or when the setup fails
// (the setup reports its own failure).
std::shared_ptr<TimeStepper> setup_time_stepper(const Model& model, Component& component, double time_step,
                                                double carrier_frequency, bool show_progress, ModelArguments* kwargs,
                                                ErrorHandler& errors);

}  // namespace tessel
