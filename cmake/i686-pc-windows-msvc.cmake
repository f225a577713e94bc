# SPDX-License-Identifier: Apache-2.0
# Toolchain file: 32-bit Windows (i686) in the platform's native C++ ABI, the one the host
# application and its own modules are built with (MSVC name decoration, vtables, RTTI and
# exception records), using Debian's clang-14 and lld-link and no Microsoft libraries.
#
#   cmake --preset windows-native-abi      (build folder build-windows-native/)
#
# Packages: clang-14 lld-14 llvm-14 g++-mingw-w64-i686 (libstdc++'s <new>); wine wine32:i386 to run.
#
# What builds here is the module (remap/, node/, plugin/, unchanged) and nativehost/: import
# libraries generated from host/include/maya, a minimal host of the same ABI, its tests. Setting
# RADIALWARP_NATIVE_ABI makes the top-level CMakeLists.txt build only those.
#
# - The C++ standard library: Debian has none for this target. The module needs <new> (nothrow
#   allocation), taken from the mingw-w64 libstdc++ headers (header-only use), and <cmath>, taken
#   from nativehost/runtime/include: libstdc++'s <cmath> includes mingw-w64's <stdlib.h>, which
#   does not parse under the MSVC target. nativehost/runtime provides what the MSVC toolchain links
#   statically into every image (nothrow new, _fltused, the type_info vtable, entry points);
#   msvcrt.dll the rest.
# - C++ exceptions and RTTI stay on, as in a module built by the platform's compiler (/EHsc /GR):
#   the vtables carry RTTI records, and the frames register msvcrt.dll's __CxxFrameHandler3.
# - -msse2 -mfpmath=sse -ffp-contract=off: the mingw build's floating point, so the bits match.
# - -mstackrealign: as in the mingw build, a DLL called by another compiler's code cannot assume
#   more than 4-byte stack alignment.
# - The module's warning flags gain -Wno-return-type-c-linkage (top-level CMakeLists.txt): the
#   entry points are extern "C" and return MStatus, a class, as the host API declares them. clang
#   warns because C could not call them; the host calls them from C++ of this same ABI.
# - Links: lld-link through the clang driver, -nostdlib (no MSVC library is there to find); the
#   checks CMake compiles while configuring are not linked.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(RADIALWARP_NATIVE_ABI ON)

set(RADIALWARP_MSVC_TRIPLET i686-pc-windows-msvc)
find_program(RADIALWARP_CLANG NAMES clang-14 clang REQUIRED)
find_program(RADIALWARP_CLANGXX NAMES clang++-14 clang++ REQUIRED)
set(CMAKE_C_COMPILER ${RADIALWARP_CLANG})
set(CMAKE_CXX_COMPILER ${RADIALWARP_CLANGXX})
set(CMAKE_C_COMPILER_TARGET ${RADIALWARP_MSVC_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${RADIALWARP_MSVC_TRIPLET})
find_program(CMAKE_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
find_program(RADIALWARP_LLVM_NM NAMES llvm-nm-14 llvm-nm REQUIRED)
find_program(RADIALWARP_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
# objdump reads the PE images for the static checks (cmake/CheckPeImage.cmake).
find_program(RADIALWARP_PE_OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# libstdc++'s headers of the mingw-w64 g++ package (the newest, posix threads variant preferred).
file(GLOB _gxx_new /usr/lib/gcc/i686-w64-mingw32/*-posix/include/c++/new)
if(NOT _gxx_new)
  file(GLOB _gxx_new /usr/lib/gcc/i686-w64-mingw32/*/include/c++/new)
endif()
if(NOT _gxx_new)
  message(FATAL_ERROR "i686-pc-windows-msvc: no libstdc++ <new> under /usr/lib/gcc/i686-w64-mingw32 "
                      "(apt-get install g++-mingw-w64-i686)")
endif()
list(SORT _gxx_new COMPARE NATURAL)
list(GET _gxx_new -1 _gxx)
get_filename_component(_gxx "${_gxx}" DIRECTORY)
unset(_gxx_new)
set(_native_flags "-msse2 -mfpmath=sse -ffp-contract=off -mstackrealign -fms-extensions")
set(CMAKE_C_FLAGS_INIT "${_native_flags}")
get_filename_component(_shim "${CMAKE_CURRENT_LIST_DIR}/../nativehost/runtime/include" ABSOLUTE)
set(CMAKE_CXX_FLAGS_INIT
    "${_native_flags} -isystem ${_shim} -isystem ${_gxx} -isystem ${_gxx}/i686-w64-mingw32")
foreach(_kind EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib")
endforeach()
unset(_gxx)
unset(_shim)
unset(_native_flags)
# No kernel32.lib user32.lib ... : the images name their libraries themselves.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
# The runtime DLL (msvcrt.dll) without _DEBUG: the default flags only, no -D_DLL/-D_MT choice.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;--prefix;${CMAKE_BINARY_DIR}/wineprefix")
