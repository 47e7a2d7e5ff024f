# Cross-building for 32-bit ARM Linux (armhf) with Debian's
# g++-arm-linux-gnueabihf; static, so that qemu-arm runs the programs and
# the tests without a sysroot. long double is double there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
# GCC notes on every std::pair of 64-bit values that its passing changed in
# GCC 7.1; nothing here links code built by an older compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
