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

// WebAssembly has no extended format: there long double is a 128-bit
// format computed in software, which makes a whole drawing two to three
// times slower. The page's build (ZWM_EXTENDED_IS_DOUBLE) computes in
// double, as the package does where long double is double (armhf); its
// digits can then differ in the last place, as the page says.
#ifdef ZWM_EXTENDED_IS_DOUBLE
using ext = double;
#else
using ext = long double;
#endif

// A result rounded to double precision, as it is when stored.
inline double stored(ext value) { return static_cast<double>(value); }

}  // namespace zwm
