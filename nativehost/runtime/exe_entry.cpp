// SPDX-License-Identifier: Apache-2.0
// Entry point of a console program: static objects, main() without arguments, then exit() with
// its result.
#include "msvc_runtime.h"

// The program's own main(), called as the C runtime's start-up code calls it.
#pragma clang diagnostic ignored "-Wmain"
int main();

extern "C" void __cdecl exit(int status);

extern "C" void __cdecl mainCRTStartup() {
  radialwarp_rt::runInitialisers();
  const int status = main();
  radialwarp_rt::runExitFunctions();
  exit(status);
}
