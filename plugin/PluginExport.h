// SPDX-License-Identifier: Apache-2.0
#ifndef RADIALWARP_PLUGINEXPORT_H
#define RADIALWARP_PLUGINEXPORT_H

/// Marks one of the module's few exports: unmangled, and visible although everything else in the
/// module is hidden.
#if defined(_WIN32)
#define RADIALWARP_EXPORT extern "C" __declspec(dllexport)
#else
#define RADIALWARP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#endif
