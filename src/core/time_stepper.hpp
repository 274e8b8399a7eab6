// The abstract time stepper a model hands to time-domain simulation: only what models need of it.
#pragma once

#include <memory>

#include "core/base_type.hpp"

namespace tessel {

class Component;
class CopyMemo;
struct ModelArguments;

// Store type 31. Implementations live with time-domain simulation.
class TimeStepper : public BaseType {
public:
    TimeStepper() : BaseType(StoreType::TimeStepper) {}
    ~TimeStepper() override = default;

    // A new stepper configured as this one; null on failure.
    virtual std::shared_ptr<TimeStepper> copy(bool deep, CopyMemo& memo) const = 0;
    // Prepares the stepper for the component; false after the failure was reported.
    virtual bool setup(Component& component, bool show_progress, ModelArguments* kwargs, double time_step,
                       double carrier_frequency) = 0;
};

}  // namespace tessel
