# SPDX-License-Identifier: Apache-2.0
# Toolchain file: 32-bit Windows (i686) binaries built with Debian's mingw-w64 -posix compilers,
# run and tested under Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
#
# Packages: dpkg --add-architecture i386 && apt-get update &&
#           apt-get install --no-install-recommends g++-mingw-w64-i686 wine wine32:i386 googletest
#
# - The -posix compiler variants: the default (win32 threads) variant has no std::thread/std::mutex.
# - -msse2 -mfpmath=sse: SSE arithmetic instead of x87 registers with excess precision, so float and
#   double results are bit-identical to the x86-64 build; -ffp-contract=off: no fused multiply-add.
# - -mstackrealign: 32-bit Windows code only guarantees a 4-byte aligned stack; a DLL called from a
#   host built by another compiler must not assume the 16 bytes that GCC's SSE spills expect.
# - -static on every link: libgcc, libstdc++ and winpthread are linked into each .exe/.dll, so no
#   compiler runtime DLL (libgcc_s_dw2-1.dll, libstdc++-6.dll, libwinpthread-1.dll) has to ship.
# - --exclude-all-symbols: a DLL exports only what is marked __declspec(dllexport). Without it, ld
#   exports every symbol of a DLL that marks none, so a missing export macro would go unnoticed
#   (the native build, with hidden visibility, fails to link in that case).
# - CMAKE_CROSSCOMPILING_EMULATOR: cmake/wine-run.sh with a private prefix in the build folder, so
#   ctest, try_run and gtest_discover_tests run the .exe files under Wine
#   (see cmake/WineTesting.cmake for the wineserver start/stop fixtures).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(RADIALWARP_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${RADIALWARP_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RADIALWARP_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RADIALWARP_MINGW_TRIPLET}-windres)

# Headers, libraries and packages only from the mingw-w64 sysroot (never the host's x86-64 ones,
# e.g. the native GoogleTest package); programs (the build tools) only from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${RADIALWARP_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_radialwarp_mingw_cflags "-msse2 -mfpmath=sse -ffp-contract=off -mstackrealign")
set(CMAKE_C_FLAGS_INIT "${_radialwarp_mingw_cflags}")
set(CMAKE_CXX_FLAGS_INIT "${_radialwarp_mingw_cflags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-all-symbols")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-all-symbols")
unset(_radialwarp_mingw_cflags)

set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;--prefix;${CMAKE_BINARY_DIR}/wineprefix")
