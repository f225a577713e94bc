// SPDX-License-Identifier: Apache-2.0
// The few pieces of the C++ runtime that the MSVC toolchain links statically into every image,
// for code built with clang --target=i686-pc-windows-msvc and no Microsoft libraries: the marker
// of floating-point use, the nothrow allocation functions, the type_info vtable that RTTI records
// point to, a module-local atexit, the run of a module's static initialisers, and the load
// configuration that lists the image's exception handlers. Everything else comes from msvcrt.dll.

#include "msvc_runtime.h"

#include <new>

extern "C" {
void *__cdecl malloc(size_t size);
void __cdecl free(void *block);

/// Referenced by every object that uses floating point; its value is never read.
int _fltused = 0x9875;
}

namespace std {
const nothrow_t nothrow = nothrow_t();
}

void *operator new(size_t size, const std::nothrow_t &) throw() { return malloc(size ? size : 1); }
void *operator new[](size_t size, const std::nothrow_t &) throw() {
  return malloc(size ? size : 1);
}
void operator delete(void *block) throw() { free(block); }
void operator delete[](void *block) throw() { free(block); }
void operator delete(void *block, const std::nothrow_t &) throw() { free(block); }
void operator delete[](void *block, const std::nothrow_t &) throw() { free(block); }

/// Only for its vtable (??_7type_info@@6B@), which every RTTI type descriptor points to; msvcrt.dll
/// reads the descriptors' other fields itself. Descriptors are static data, never destroyed, so the
/// destructor only fills the slot. (Built without RTTI: the class needs no descriptor of its own.)
class type_info {
public:
  type_info();
  virtual ~type_info();
};

type_info::type_info() {}
type_info::~type_info() {}

// The linker sorts .CRT$XC* sections by name: the compiler puts each dynamic initialiser's address
// in .CRT$XCU, between these two markers.
#pragma section(".CRT$XCA", read)
#pragma section(".CRT$XCZ", read)
__declspec(allocate(".CRT$XCA")) radialwarp_rt::Function initialisersBegin[] = {0};
__declspec(allocate(".CRT$XCZ")) radialwarp_rt::Function initialisersEnd[] = {0};

namespace {
/// Destructors of this image's static objects, in registration order. A module must not register
/// them with msvcrt.dll's atexit: those run at process exit, after the module is unloaded.
const int kMaxExitFunctions = 64;
radialwarp_rt::Function exitFunctions[kMaxExitFunctions];
int exitCount = 0;
} // namespace

extern "C" int __cdecl atexit(radialwarp_rt::Function function) {
  if (exitCount == kMaxExitFunctions)
    return -1;
  exitFunctions[exitCount++] = function;
  return 0;
}

namespace radialwarp_rt {

void runInitialisers() {
  for (Function *f = initialisersBegin + 1; f < initialisersEnd; ++f)
    if (*f)
      (*f)();
}

void runExitFunctions() {
  while (exitCount > 0)
    exitFunctions[--exitCount]();
}

} // namespace radialwarp_rt

// The image's load configuration. Its one use here: the table of the image's safe exception
// handlers (SafeSEH), which the linker fills in when this symbol exists. Without it lld-link marks
// the image NO_SEH, and Windows would end the process at the first C++ exception unwinding through
// one of the image's frames (each frame with a destructor to run registers a handler).
extern "C" {
extern void *__safe_se_handler_table[];       // made by the linker
extern unsigned char __safe_se_handler_count; // an absolute symbol: its address is the count

/// IMAGE_LOAD_CONFIG_DIRECTORY32 up to SEHandlerCount (Windows XP's layout, 72 bytes).
struct LoadConfiguration {
  unsigned long size;
  unsigned long timeDateStamp;
  unsigned short majorVersion, minorVersion;
  unsigned long globalFlagsClear, globalFlagsSet, criticalSectionDefaultTimeout;
  unsigned long deCommitFreeBlockThreshold, deCommitTotalFreeThreshold, lockPrefixTable;
  unsigned long maximumAllocationSize, virtualMemoryThreshold, processHeapFlags;
  unsigned long processAffinityMask;
  unsigned short csdVersion, dependentLoadFlags;
  unsigned long editList, securityCookie;
  void **seHandlerTable;
  const void *seHandlerCount;
};

extern const LoadConfiguration _load_config_used = {sizeof(LoadConfiguration),
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    __safe_se_handler_table,
                                                    &__safe_se_handler_count};
}
