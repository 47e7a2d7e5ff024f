# Cross-building for 32-bit ARM Linux (armhf) with Debian's
# g++-arm-linux-gnueabihf. long double is double there.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZWM_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZWM_CROSS_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
