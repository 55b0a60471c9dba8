# Cross build for the device: 32-bit big-endian PowerPC Linux with Debian's
# powerpc-linux-gnu toolchain. Test binaries run through qemu-user, so ctest
# (and gtest_discover_tests) work without a binfmt_misc registration.
#
#   cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-powerpc.cmake
#
# The build is sealed: the compiler sees its own target headers and
# libraries (/usr/powerpc-linux-gnu) and the sysroot, nothing of the host's
# /usr/include or /usr/lib. The sysroot holds the cross-built Mini-XML and
# SQLite (scripts/ppc-deps.sh makes it); CTEL_PPC_SYSROOT, given with -D or
# in the environment, names it, by default the one ppc-deps.sh made last.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)

if(NOT CTEL_PPC_SYSROOT)
  if(DEFINED ENV{CTEL_PPC_SYSROOT})
    set(CTEL_PPC_SYSROOT "$ENV{CTEL_PPC_SYSROOT}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(CTEL_PPC_SYSROOT "$ENV{XDG_CACHE_HOME}/ctel/ppc-sysroot")
  else()
    set(CTEL_PPC_SYSROOT "$ENV{HOME}/.cache/ctel/ppc-sysroot")
  endif()
endif()
if(NOT IS_DIRECTORY "${CTEL_PPC_SYSROOT}/usr/include")
  message(FATAL_ERROR "no target sysroot at ${CTEL_PPC_SYSROOT}: run scripts/ppc-deps.sh "
                      "(or give its output as -DCTEL_PPC_SYSROOT=...)")
endif()
get_filename_component(CTEL_PPC_SYSROOT "${CTEL_PPC_SYSROOT}" REALPATH)
set(CTEL_PPC_SYSROOT "${CTEL_PPC_SYSROOT}" CACHE PATH "Target sysroot (scripts/ppc-deps.sh)")
# try_compile projects read this file again; they get the same root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CTEL_PPC_SYSROOT)

# --sysroot drops the host's /usr/include from the compiler's search path
# (without it Debian's cross compiler searches there after its own
# directories) and makes the linker look in the sysroot instead of /usr/lib.
set(CMAKE_SYSROOT "${CTEL_PPC_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L gives qemu the target's root: the dynamic loader, the C and C++
# runtime (its lib/ is the toolchain's) and the cross-built libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-ppc;-L;${CTEL_PPC_SYSROOT}")

# The tests check that they really run with the device's byte order and
# word size.
set(CTEL_TARGET_DEVICE ON CACHE BOOL "Building for the device (32-bit big-endian)")

# pkg-config looks only at the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${CTEL_PPC_SYSROOT}/usr/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CTEL_PPC_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")
