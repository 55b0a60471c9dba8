# Cross build for the device: 32-bit big-endian PowerPC Linux with Debian's
# powerpc-linux-gnu toolchain. Test binaries run through qemu-user, so ctest
# (and gtest_discover_tests) work without a binfmt_misc registration.
#
#   cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-powerpc.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L gives qemu the target's dynamic loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-ppc;-L;/usr/powerpc-linux-gnu")

# The tests check that they really run with the device's byte order and
# word size.
set(CTEL_TARGET_DEVICE ON CACHE BOOL "Building for the device (32-bit big-endian)")

# pkg-config looks only at the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/powerpc-linux-gnu/lib/pkgconfig:/usr/lib/powerpc-linux-gnu/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
