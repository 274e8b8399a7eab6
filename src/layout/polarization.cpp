// Polarization codes and their texts.
#include "layout/polarization.hpp"

namespace tessel {

std::string_view polarization_text(Polarization polarization) {
    switch (polarization) {
        case Polarization::te: return "TE";
        case Polarization::tm: return "TM";
        default: return "";
    }
}

Polarization polarization_from_text(std::string_view text) {
    if (text == "TE") return Polarization::te;
    if (text == "TM") return Polarization::tm;
    return Polarization::none;
}

// The test runs on the raw byte before the cast, so 1 gives `te`, 2 gives `tm`, and 0 or 3 to 255
// give `none`; no value without a named enumerator can come out of here.
Polarization polarization_from_code(uint8_t code) {
    return code == uint8_t(Polarization::te) || code == uint8_t(Polarization::tm) ? Polarization(code)
                                                                                    : Polarization::none;
}

}  // namespace tessel
