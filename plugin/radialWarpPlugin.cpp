// SPDX-License-Identifier: Apache-2.0
// The module's entry points: the host's loader reads MApiVersion, then calls initializePlugin on
// load and uninitializePlugin on unload.

#include "PluginExport.h"
#include "RadialWarpNode.h"

#include <maya/MFnPlugin.h>
#include <maya/MObject.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

/// The host API version the module was built for: the characters themselves, NUL-terminated.
RADIALWARP_EXPORT const char MApiVersion[] = "450";

// The host looks these entry points up by their unmangled names and calls them as C++ functions
// returning MStatus: the host's own entry-point signature, so it stays. Clang warns that MStatus
// is no C type (-Wreturn-type-c-linkage), which matters only to a caller written in C; there is
// none, so the warning is silenced for these definitions alone.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
RADIALWARP_EXPORT MStatus initializePlugin(MObject obj) {
  const MString classification("utility/general");
  MFnPlugin plugin(obj, "Ostrelune", "1.0", "Any");
  MStatus status =
      plugin.registerNode("radialWarp", RadialWarpNode::id, RadialWarpNode::creator,
                          RadialWarpNode::initialize, MPxNode::kDependNode, &classification);
  if (!status) {
    status.perror("registerNode");
    return status;
  }
  return MStatus(MStatus::kSuccess);
}

RADIALWARP_EXPORT MStatus uninitializePlugin(MObject obj) {
  MFnPlugin plugin(obj, "Unknown", "Unknown", "Any");
  MStatus status = plugin.deregisterNode(RadialWarpNode::id);
  if (!status) {
    status.perror("deregisterNode");
    return status;
  }
  return MStatus(MStatus::kSuccess);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
