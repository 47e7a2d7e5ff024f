// Extended precision. The projector's formulas and the plot window's fit are
// evaluated with the intermediate results in the x87 80-bit format (a 64-bit
// significand) and rounded to double where a result is stored; the digits of
// every drawing and the truncated window sizes depend on it.
#pragma once

#ifdef __FAST_MATH__
#error \
    "zwmtools must not be built with -ffast-math (or any flag that defines __FAST_MATH__): it removes the finiteness checks and changes the digits of every drawing and plot window"
#endif

namespace zwm {

using ext = long double;

// A result rounded to double precision, as it is when stored.
inline double stored(ext value) { return static_cast<double>(value); }

}  // namespace zwm
