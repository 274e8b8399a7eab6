// A named quantity of a Monte Carlo sweep. The core stores it without knowing its content, which
// belongs to its one implementation in the scripting layer and is stored by the random variable
// codec of the persistence layer.
#pragma once

#include "core/base_type.hpp"

namespace tessel {

class RandomVariable : public BaseType {
public:
    RandomVariable() : BaseType(StoreType::RandomVariable) {}
    ~RandomVariable() override = default;
};

}  // namespace tessel
