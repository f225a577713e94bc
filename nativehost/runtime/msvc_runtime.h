// SPDX-License-Identifier: Apache-2.0
#ifndef RADIALWARP_MSVC_RUNTIME_H
#define RADIALWARP_MSVC_RUNTIME_H

// The minimal C++ runtime of the native-ABI builds: static objects' construction and destruction.

/// The start and end of an image's static objects, for its entry point (dll_entry.cpp,
/// exe_entry.cpp).
namespace radialwarp_rt {
typedef void(__cdecl *Function)();
/// Runs the image's dynamic initialisers, in the order the linker placed them.
void runInitialisers();
/// Runs the functions registered with atexit (static destructors), the last registered first.
void runExitFunctions();
} // namespace radialwarp_rt

#endif
