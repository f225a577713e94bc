// SPDX-License-Identifier: Apache-2.0
#ifndef RADIALWARP_NATIVEHOST_CRT_H
#define RADIALWARP_NATIVEHOST_CRT_H

// The C runtime functions of msvcrt.dll that the minimal native-ABI host uses.

/// The C runtime functions the minimal host uses, as msvcrt.dll exports them (there is no C
/// library's header set for this target).
#include <stddef.h>

extern "C" {
void *__cdecl malloc(size_t size);
void __cdecl free(void *block);
void *__cdecl memcpy(void *to, const void *from, size_t size);
int __cdecl memcmp(const void *a, const void *b, size_t size);
size_t __cdecl strlen(const char *text);
int __cdecl strcmp(const char *a, const char *b);
int __cdecl printf(const char *format, ...);
}

#endif
