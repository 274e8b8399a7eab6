// The held objects of a circuit model and its time-stepper set-up; the rest is the implementations'.
#include "core/model.hpp"

#include "core/copy_memo.hpp"
#include "core/error_handler.hpp"
#include "core/parametric_data.hpp"
#include "core/time_stepper.hpp"

namespace tessel {

// Prepares a time stepper for one simulation by copying the model's stepper and setting up that
// copy.
Model::~Model() = default;

std::shared_ptr<TimeStepper> setup_time_stepper(const Model& model, Component& component, double time_step,
                                                double carrier_frequency, bool show_progress, ModelArguments* kwargs,
                                                ErrorHandler& errors) {
    // The model is asked for a default only when it holds no stepper of its own.
    std::shared_ptr<TimeStepper> source = model.time_stepper ? model.time_stepper : model.default_time_stepper();
    if (!source) {
        errors.error("No default time stepper provided.");
        return nullptr;
    }
    CopyMemo memo;
    std::shared_ptr<TimeStepper> stepper = source->copy(false, memo);
    if (!stepper) return nullptr;
    // The setup works on the copy, so a failure here just drops it and leaves the source as it
    // was.
    if (!stepper->setup(component, show_progress, kwargs, time_step, carrier_frequency)) return nullptr;
    return stepper;
}

}  // namespace tessel
