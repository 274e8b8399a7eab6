// Reading numbers the way C reads them in the "C" locale, whatever locale the host process set.
#pragma once

namespace tessel {

// strtod in the "C" locale: leading whitespace, a sign, decimals with "." as the decimal point, an
// exponent, hexadecimal floats, "inf" and "nan". `text` must be NUL-terminated; `end` receives the
// first character not read (`text` when nothing was converted).
double c_strtod(const char* text, char** end);

}  // namespace tessel
