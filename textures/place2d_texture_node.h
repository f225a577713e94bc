// SPDX-License-Identifier: Apache-2.0
#pragma once

// The "place2dTexture" node type: the host's 2D placement of texture coordinates.

#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>

#include <string>

namespace textures {

/// The host's 2D placement, type "place2dTexture" (id 0x7F014), with the host's own attribute
/// names: "uvCoord" (a pair of "uCoord" and "vCoord", flagged as render source), "repeatUV" (a
/// pair of "repeatU" and "repeatV", default 1 1), "offset" ("offsetU", "offsetV", default 0 0),
/// and "outUV" ("outU", "outV", computed, not writable):
///
///     outUV = uvCoord * repeatUV + offset
///
/// each component in double from the floats, rounded to float once (radial::placeCoordinate).
/// Its "outUV" connects into a texture's (or a warp's) "uvCoord": it places the texture's space
/// over the render's coordinates. Registered host-side by the renderer, not by a module.
class Place2dTextureNode : public MPxNode {
public:
  /// Computes "outUV" (or one of its components); other plugs answer kUnknownParameter. A
  /// data-block access the host refuses is reported with MStatus::perror as
  /// "place2dTexture: compute getting ATTRIBUTE" and its status returned.
  MStatus compute(const MPlug &plug, MDataBlock &data) override;

  static void *creator();
  static MStatus initialize();
  /// Registers the type with the host once per process; see registerTextureType.
  static bool registerType(std::string &error);

  static constexpr const char *kTypeName = "place2dTexture";
  static const MTypeId id;
  static MObject aUVCoord;
  static MObject aRepeatUV;
  static MObject aOffset;
  static MObject aOutUV;
};

} // namespace textures
