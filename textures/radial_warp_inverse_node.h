// SPDX-License-Identifier: Apache-2.0
#pragma once

// The "radialWarpInverse" node type: the inverse of the module's warp, as a node.

#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>

#include <string>

namespace textures {

/// The inverse of the radialWarp node, type "radialWarpInverse" (id 0x7F013): radialWarp's seven
/// attributes with its names and defaults ("work" on, "first_order" 0.5, "second_order" -0.45,
/// "color", "fillcolor" black, "uvCoord" flagged as render source, "outColor"), and the same
/// wiring: connect its "uvCoord" into the texture's and the texture's "outColor" into its "color".
///
/// "outColor" at (u, v) is "color" pulled at the pair the radialWarp node with these coefficients
/// carries onto (u, v) (radial::inverseRemapRadial: the preimage on the warp's growing branch, at
/// most the unit circle): the node writes the preimage into its "uvCoord" for the pull, then puts
/// (u, v) back. Where there is no preimage it gives "fillcolor" pulled at (u, v) itself, as the
/// warp does beyond its circle; with "work" off it gives "color" at (u, v). Registered host-side by
/// the renderer, not by a module. Instances hold no state.
class RadialWarpInverseNode : public MPxNode {
public:
  /// Computes "outColor" (or one of its components); other plugs answer kUnknownParameter. A
  /// data-block access the host refuses is reported with MStatus::perror as
  /// "radialWarpInverse: compute getting ATTRIBUTE" and its status returned.
  MStatus compute(const MPlug &plug, MDataBlock &data) override;

  static void *creator();
  static MStatus initialize();
  /// Registers the type with the host once per process; see registerTextureType.
  static bool registerType(std::string &error);

  static constexpr const char *kTypeName = "radialWarpInverse";
  static const MTypeId id;
  static MObject aWork;
  static MObject aFirstOrder;
  static MObject aSecondOrder;
  static MObject aColor;
  static MObject aFillColor;
  static MObject aUVCoord;
  static MObject aOutColor;
};

} // namespace textures
