// A stored object whose whole content is one value of the scripting layer; the core never looks
// inside it. The native codec of the persistence layer stores that value and makes new natives
// when reading.
#pragma once

#include <memory>
#include <string>

#include "core/base_type.hpp"

namespace tessel {

class Native : public BaseType {
public:
    Native() : BaseType(StoreType::Native) {}
    ~Native() override = default;

    // Factory: a new Native holding a text; null when the text cannot be taken.
    virtual std::shared_ptr<Native> from_string(const std::string& text) const = 0;
};

}  // namespace tessel
