// The held objects of a circuit model; the operations are the implementations'.
#include "core/model.hpp"

#include "core/parametric_data.hpp"
#include "core/time_stepper.hpp"

namespace tessel {

Model::~Model() = default;

}  // namespace tessel
