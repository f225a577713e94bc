// SPDX-License-Identifier: Apache-2.0
#ifndef RADIALWARP_RADIALWARPNODE_H
#define RADIALWARP_RADIALWARPNODE_H

#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>

/// Shading utility node that warps texture space radially about (0.5, 0.5): it writes the warped
/// pair into its own "uvCoord" (the render source, from which upstream textures take their
/// coordinates), pulls "color" there, and gives "fillcolor" where the warped radius exceeds 1.
/// With "work" off, "color" passes through. Instances hold no state of their own.
class RadialWarpNode : public MPxNode {
public:
  RadialWarpNode();
  virtual ~RadialWarpNode();

  /// Computes "outColor" (or one of its components); any other plug answers kUnknownParameter.
  virtual MStatus compute(const MPlug &plug, MDataBlock &data);

  /// A new node for the host, or null if it cannot be allocated.
  static void *creator();
  /// Creates and adds the attributes and declares their dependencies; run once by the host.
  static MStatus initialize();

  static MTypeId id;
  static MObject aWork;
  static MObject aFirstOrder;
  static MObject aSecondOrder;
  static MObject aColor;
  static MObject aFillColor;
  static MObject aUVCoord;
  static MObject aOutColor;
};

#endif
