// The pair of media an object assigns for optical and for electrical simulation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/medium.hpp"

namespace tessel {

enum class MediumClassification : int { optical = 0, electrical = 1 };

// A plain value: copying it shares the two media; `copy` makes new ones. Either slot may be null.
struct Media {
    std::shared_ptr<Medium> optical;
    std::shared_ptr<Medium> electrical;

    // The medium for a classification: the electrical one falls back to the optical one.
    const std::shared_ptr<Medium>& get(MediumClassification classification) const {
        if (classification == MediumClassification::electrical && electrical) return electrical;
        return optical;
    }
    // The same by classification number (0 optical, 1 electrical); null for any other number.
    std::shared_ptr<Medium> get(uint32_t classification) const {
        if (classification > 1) return nullptr;
        return get(MediumClassification(classification));
    }

    // Number of set media, 0 to 2.
    int count() const { return (optical ? 1 : 0) + (electrical ? 1 : 0); }

    // Slot by slot: both null, or both set and equal by the medium's own comparison.
    friend bool operator==(const Media& a, const Media& b);

    // A new pair holding deep copies of the set media (no copy memo is involved).
    Media copy() const;

    // The optical medium's own text when it is the only one set; otherwise
    // {"optical": <text>, "electrical": <text>} listing the set media ("{}" for none).
    std::string to_string(bool repr) const;
};

}  // namespace tessel
