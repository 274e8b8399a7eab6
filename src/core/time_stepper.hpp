// The abstract time stepper that models hold and time-domain simulation runs: what the core and
// the records need of it.
#pragma once

#include <memory>

#include "core/base_type.hpp"

namespace tessel {

class Component;
class CopyMemo;
class ParametricData;
struct ErrorHandler;
struct ModelArguments;

// Store type 31. The concrete steppers are Python-backed (the binding layer) or test doubles; their
// stored content belongs to the time-stepper codec of the persistence layer.
class TimeStepper : public BaseType {
public:
    TimeStepper() : BaseType(StoreType::TimeStepper) {}
    ~TimeStepper() override = default;

    // A new stepper configured as this one; null on failure.
    virtual std::shared_ptr<TimeStepper> copy(bool deep, CopyMemo& memo) const = 0;
    // Prepares the stepper for the component (time step in seconds, carrier frequency in Hz); false
    // after the failure was reported.
    virtual bool setup(Component& component, bool show_progress, ModelArguments* kwargs, double time_step,
                       double carrier_frequency) = 0;
    // True when the other stepper is of the same kind and configured identically; may report.
    virtual bool equals(const std::shared_ptr<TimeStepper>& other, ErrorHandler& errors) const = 0;

    // How the stepper was made, so that a stored one can be made again; null when unknown.
    std::shared_ptr<ParametricData> parametric_data;
};

}  // namespace tessel
