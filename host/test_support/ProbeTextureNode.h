// SPDX-License-Identifier: Apache-2.0
#pragma once

// A test-only texture node type that shows where it was sampled.

#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MTypeId.h>

#include <atomic>

/// Test-only texture: "outColor" = (u, v, 0.25) of its own "uvCoord", and a count of its
/// computes, so tests see at which pair a texture was pulled without any real texture.
class ProbeTextureNode : public MPxNode {
public:
  MStatus compute(const MPlug &plug, MDataBlock &data) override;

  static void *creator();
  static MStatus initialize();
  /// Registers the type "uvTexture" with the host (once per process; later calls do nothing).
  static MStatus registerType();
  /// The colour the node gives for a pair.
  static MFloatVector colourAt(float u, float v) { return MFloatVector(u, v, 0.25f); }

  static MTypeId id;
  static MObject aUVCoord;
  static MObject aOutColor;
  static std::atomic<int> computeCount;
};
