// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>

#include <string>

namespace render {

/// The stand-in host's procedural texture, type "checker" (id 0x7F010): "outColor" is
/// render::checker() at the node's own "uvCoord". Registered host-side by the renderer, not by a
/// module. Instances hold no state.
class CheckerTextureNode : public MPxNode {
public:
  /// Computes "outColor" (or one of its components); other plugs answer kUnknownParameter.
  MStatus compute(const MPlug &plug, MDataBlock &data) override;

  static void *creator();
  static MStatus initialize();
  /// Registers the type with the host once per process; see registerTextureType.
  static bool registerType(std::string &error);

  static constexpr const char *kTypeName = "checker";
  static const MTypeId id;
  static MObject aUVCoord;
  static MObject aOutColor;
};

} // namespace render
