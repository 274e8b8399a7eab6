// The polarization filter of port specifications and fiber modes, and its text.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessel {

// A 32-bit code: 0 none, 1 TE, 2 TM. Stored data may hold any other code, which reads as no
// polarization wherever a text is made from it.
enum class Polarization : int32_t { none = 0, te = 1, tm = 2 };

// "TE", "TM", or the empty text for every other code.
std::string_view polarization_text(Polarization polarization);
// The code of "TE" or "TM" (case-sensitive); none for any other text.
Polarization polarization_from_text(std::string_view text);
// The code a stored byte holds; none for a byte that is no code, as the text forms read it, so
// that readers make no object the constructors could not.
Polarization polarization_from_code(uint8_t code);

}  // namespace tessel
