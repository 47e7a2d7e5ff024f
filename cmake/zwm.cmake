# Build settings of the package's own targets, and the one way a converter
# is declared. Nothing here is set globally, so the package can be embedded
# with add_subdirectory.

include(CheckCXXSourceCompiles)
include(GNUInstallDirs)

# The projector and the plot window are exact only where long double has the
# 64-bit significand of the x87 extended format (x86-64 and i386 with g++ or
# clang++). Elsewhere they still build and run, with the caveat below.
check_cxx_source_compiles([[
#include <limits>
static_assert(std::numeric_limits<long double>::digits >= 64, "");
int main() { return 0; }
]] ZWM_LONG_DOUBLE_EXTENDED)
if(NOT ZWM_LONG_DOUBLE_EXTENDED)
  message(WARNING
    "long double on this platform has fewer than 64 significand bits. "
    "zwmtools builds and runs, but its drawings can differ in the last digits, "
    "and penplot's window fits by one plotter unit, from the exact results on x86-64.")
endif()

# The number reader converts the common decimals by Eisel and Lemire's
# method from the header-only fast_float library (Debian's
# libfast-float-dev) where it is installed, and by an exact division
# where it is not; both give the same bits.
check_cxx_source_compiles([[
#include <fast_float/fast_float.h>
int main()
{
    fast_float::adjusted_mantissa am =
        fast_float::compute_float<fast_float::binary_format<double>>(-3, 1234);
    double x = 0;
    fast_float::to_float(false, am, x);
    return am.power2 < 0 ? 1 : 0;
}
]] ZWM_HAVE_FAST_FLOAT)

# Link-time optimisation, so that the reading and writing layer inlines
# into each program's loop over its records: on by default in a Release
# build where the compiler and linker support it, off in the sanitizer and
# fuzzer builds. Only the package's own targets are built with it.
include(CheckIPOSupported)
check_ipo_supported(RESULT ZWM_LTO_SUPPORTED OUTPUT lto_message LANGUAGES CXX)
if(ZWM_LTO_SUPPORTED AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT ZWM_SANITIZE AND NOT ZWM_FUZZ)
  set(lto_by_default ON)
else()
  set(lto_by_default OFF)
endif()
option(ZWM_LTO "Optimise across files at link time (on by default in Release builds)" ${lto_by_default})
if(ZWM_LTO AND NOT ZWM_LTO_SUPPORTED)
  message(WARNING "ZWM_LTO is on, but the compiler cannot optimise at link time: ${lto_message}")
elseif(ZWM_LTO)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
endif()

# Settings every target of the package links: the language level, the
# warnings, and the floating-point rules the exact results depend on.
add_library(zwm_settings INTERFACE)
target_compile_features(zwm_settings INTERFACE cxx_std_20)
if(ZWM_HAVE_FAST_FLOAT)
  target_compile_definitions(zwm_settings INTERFACE ZWM_HAVE_FAST_FLOAT)
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # No contraction into fused multiply-adds: every formula rounds where the
  # drawings expect it to.
  target_compile_options(zwm_settings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -ffp-contract=off)
  if(ZWM_WERROR)
    target_compile_options(zwm_settings INTERFACE -Werror)
  endif()
  if(ZWM_SANITIZE OR ZWM_FUZZ)
    target_compile_options(zwm_settings INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(zwm_settings INTERFACE -fsanitize=address,undefined)
  endif()
  if(ZWM_FUZZ)
    # Coverage for the fuzzers in the package's code; the harnesses link
    # libFuzzer itself.
    target_compile_options(zwm_settings INTERFACE -fsanitize=fuzzer-no-link)
  endif()
  # On 32-bit x86, double arithmetic in the x87 registers is rounded
  # twice, to the 64-bit significand and then to double, so that the product
  # of two exact doubles can be one unit in the last place from the single
  # rounding that the number reader and every double formula rely on. SSE2
  # computes doubles as x86-64 does; long double keeps the x87 format.
  check_cxx_source_compiles([[
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error double arithmetic in x87 registers
#endif
int main() { return 0; }
]] ZWM_DOUBLE_ROUNDED_ONCE)
  if(NOT ZWM_DOUBLE_ROUNDED_ONCE)
    target_compile_options(zwm_settings INTERFACE -msse2 -mfpmath=sse)
  endif()
elseif(MSVC)
  target_compile_options(zwm_settings INTERFACE /W4 /fp:precise)
  if(ZWM_WERROR)
    target_compile_options(zwm_settings INTERFACE /WX)
  endif()
endif()

# Where the programs are built, beside each other, for the tests to find.
set(ZWM_BIN_DIR ${PROJECT_BINARY_DIR}/bin)

# zwm_program(NAME [PART...]): the converter in the folder NAME. Its
# description and conversion, NAME.cpp, and the further parts named (files
# of the same folder) become the library NAME_lib (for the tests and the
# fuzzers), and main.cpp the executable NAME, installed in bin with its
# manual page NAME.1; its end-to-end cases are NAME.cases in the same
# folder.
function(zwm_program name)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  list(TRANSFORM ARGN PREPEND ${dir}/ OUTPUT_VARIABLE parts)
  add_library(${name}_lib STATIC ${dir}/${name}.cpp ${parts})
  target_link_libraries(${name}_lib PUBLIC zwm_common)
  target_include_directories(${name}_lib PUBLIC ${dir})
  set_target_properties(${name}_lib PROPERTIES CXX_EXTENSIONS OFF)

  # The usage text, byte for byte as usage.txt holds it, as the string
  # NAME_usage in the header NAME_usage.h.
  file(READ ${dir}/usage.txt bytes HEX)
  string(REGEX REPLACE "(..)" "0x\\1, " bytes "${bytes}")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/usage/${name}_usage.h @ONLY CONTENT
"// The usage text of ${name}: the bytes of ${name}/usage.txt.
#pragma once
namespace zwm {
inline constexpr char ${name}_usage[] = {${bytes}0};
}
")
  target_include_directories(${name}_lib PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/usage)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/usage.txt)

  add_executable(${name} ${dir}/main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_lib)
  set_target_properties(${name} PROPERTIES CXX_EXTENSIONS OFF RUNTIME_OUTPUT_DIRECTORY ${ZWM_BIN_DIR})

  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${dir}/${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set_property(GLOBAL APPEND PROPERTY ZWM_PROGRAMS ${name})
  set_property(GLOBAL APPEND PROPERTY ZWM_MAN_PAGES ${dir}/${name}.1)
  set_property(GLOBAL APPEND PROPERTY ZWM_CASE_DIRS ${dir})
endfunction()
