// The pair of media an object assigns for optical and for electrical simulation.
#pragma once

#include <memory>

#include "core/medium.hpp"

namespace tessel {

enum class MediumClassification : int { optical = 0, electrical = 1 };

struct Media {
    std::shared_ptr<Medium> optical;
    std::shared_ptr<Medium> electrical;

    // The medium for a classification: the electrical one falls back to the optical one.
    const std::shared_ptr<Medium>& get(MediumClassification classification) const {
        if (classification == MediumClassification::electrical && electrical) return electrical;
        return optical;
    }
};

}  // namespace tessel
