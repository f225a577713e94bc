// SPDX-License-Identifier: Apache-2.0
// Entry point of a DLL: its static objects are made when it is loaded and destroyed when it is
// unloaded.
#include "msvc_runtime.h"

namespace {
const unsigned long kProcessDetach = 0;
const unsigned long kProcessAttach = 1;
} // namespace

extern "C" int __stdcall _DllMainCRTStartup(void *, unsigned long reason, void *) {
  if (reason == kProcessAttach)
    radialwarp_rt::runInitialisers();
  else if (reason == kProcessDetach)
    radialwarp_rt::runExitFunctions();
  return 1;
}
