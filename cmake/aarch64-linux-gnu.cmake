# Cross-building for aarch64 Linux with Debian's g++-aarch64-linux-gnu;
# static, so that qemu-aarch64 runs the programs and the tests without a
# sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# GCC notes on every std::pair of doubles that its passing changed in GCC
# 10.1; nothing here links code built by an older compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
