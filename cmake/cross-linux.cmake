# What a cross build for Linux with one of Debian's cross compilers needs,
# for the toolchain file that names the target (ZWM_CROSS_TRIPLE, its
# compilers' prefix; CMAKE_SYSTEM_PROCESSOR; ZWM_CROSS_EMULATOR, the
# qemu-user program that runs it). Static, so that qemu-user runs the
# programs and the tests without a sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZWM_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZWM_CROSS_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZWM_CROSS_EMULATOR})
# GCC notes on every std::pair whose passing changed in an earlier GCC
# (7.1 for 64-bit values on arm, 10.1 for doubles on aarch64); nothing here
# links code built by an older compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
