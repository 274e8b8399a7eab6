// Which of a component's models serves a request: the active electrical or optical one.
#include <cmath>
#include <memory>
#include <span>
#include <string>

#include "core/error_handler.hpp"
#include "core/model.hpp"
#include "layout/component.hpp"

namespace tessel {

bool Component::is_electrical_request(std::span<const double> frequencies) {
    for (double frequency : frequencies) {
        // A NaN compares false, so it never makes a request electrical.
        if (frequency < electrical_frequency_limit) return true;
    }
    return false;
}

bool Component::is_electrical_request(double time_step, double carrier_frequency) {
    if (carrier_frequency > 0.0) return carrier_frequency < electrical_frequency_limit;
    // 1 / 0 is +inf, an optical rate; a negative step gives a negative rate, which is below.
    return 1.0 / time_step < electrical_frequency_limit;
}

std::shared_ptr<Model> Component::active_model(bool electrical) const {
    const std::string& model_name = electrical ? active_electrical_model_name : active_optical_model_name;
    const auto found = models.find(model_name);
    if (found == models.end()) return nullptr;
    return found->second;
}

std::shared_ptr<Model> Component::require_active_model(bool electrical, ErrorHandler& errors) const {
    std::shared_ptr<Model> model = active_model(electrical);
    if (!model) {  // the collector keeps the first error
        errors.error((electrical ? "No active electrical model found in component '" : "No active model found in component '") +
                     name + "'.");
    }
    return model;
}

}  // namespace tessel
