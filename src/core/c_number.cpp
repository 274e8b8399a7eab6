// Locale-independent number reading.
#include "core/c_number.hpp"

#include <locale.h>

#include <cstdlib>

namespace tessel {

double c_strtod(const char* text, char** end) {
    // Made once, on the first call, and never freed; if newlocale fails, strtod follows the
    // process locale.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c_locale ? strtod_l(text, end, c_locale) : std::strtod(text, end);
}

}  // namespace tessel
