// SPDX-License-Identifier: Apache-2.0
#pragma once

// The "checker" texture node type of the stand-in host.

#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>

#include <string>

namespace host {
class Node;
}

namespace textures {

/// The stand-in host's procedural texture, type "checker" (id 0x7F010): "outColor" is
/// image::checker() at the node's own "uvCoord". Registered host-side by the renderer, not by a
/// module.
class CheckerTextureNode : public MPxNode {
public:
  /// Computes "outColor" (or one of its components); other plugs answer kUnknownParameter.
  MStatus compute(const MPlug &plug, MDataBlock &data) override;

  static void *creator();
  static MStatus initialize();
  /// Registers the type with the host once per process; see registerTextureType.
  static bool registerType(std::string &error);
  /// The node class behind a host node of this type; null for a node of any other type.
  static CheckerTextureNode *of(host::Node *node);
  /// Whether "outColor" is the texture's alpha (1: procedural textures are opaque) instead of
  /// its colour. Not for use during an evaluation.
  void setAlphaPass(bool alphaPass) { alphaPass_ = alphaPass; }

  static constexpr const char *kTypeName = "checker";
  static const MTypeId id;
  static MObject aUVCoord;
  static MObject aOutColor;

private:
  bool alphaPass_ = false;
};

} // namespace textures
