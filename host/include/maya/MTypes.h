// SPDX-License-Identifier: Apache-2.0
#ifndef MAYA_MTYPES_H
#define MAYA_MTYPES_H

// The host API's common definitions: export macros and small value types.

/// Export and import of the host libraries' interface, and the host's small value types.

#if defined(_WIN32)
#define MAYA_DLL_EXPORT __declspec(dllexport)
#define MAYA_DLL_IMPORT __declspec(dllimport)
#else
#define MAYA_DLL_EXPORT __attribute__((visibility("default")))
#define MAYA_DLL_IMPORT __attribute__((visibility("default")))
#endif

#ifdef FOUNDATION_BUILD
#define FND_EXPORT MAYA_DLL_EXPORT
#else
#define FND_EXPORT MAYA_DLL_IMPORT
#endif

#ifdef OPENMAYA_BUILD
#define OPENMAYA_EXPORT MAYA_DLL_EXPORT
#else
#define OPENMAYA_EXPORT MAYA_DLL_IMPORT
#endif

/// On an inline member of an OpenMaya class that the library also exports, for the modules built
/// when it was out of line (they import it by name). Neither hidden inline visibility nor
/// mingw-w64, which leaves an exported class's inline members out of the export table, drops it;
/// the native (MSVC) ABI exports them with the class.
#if !defined(OPENMAYA_BUILD) || (defined(_WIN32) && !defined(__MINGW32__))
#define OPENMAYA_INLINE_EXPORT
#elif defined(_WIN32)
#define OPENMAYA_INLINE_EXPORT __declspec(dllexport)
#else
#define OPENMAYA_INLINE_EXPORT __attribute__((visibility("default")))
#endif

typedef float float2[2];
typedef float float3[3];

#endif
