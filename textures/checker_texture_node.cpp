// SPDX-License-Identifier: Apache-2.0
#include "textures/checker_texture_node.h"

#include "image/texture_sampling.h"
#include "textures/texture_node_support.h"

#include <host/Node.h>
#include <host/NodeType.h>
#include <maya/MDataHandle.h>
#include <maya/MFloatVector.h>

#include <new>

namespace textures {

// Implements a texture node whose colour depends on nothing but the UV and the alpha pass flag.
// registerType passes creator and initialize to the registration helper, and compute gives the
// shared colour helper a function from UV to colour.
const MTypeId CheckerTextureNode::id(0x7F010);
MObject CheckerTextureNode::aUVCoord;
MObject CheckerTextureNode::aOutColor;

// A failed allocation gives null here instead of an exception.
void *CheckerTextureNode::creator() { return new (std::nothrow) CheckerTextureNode(); }

MStatus CheckerTextureNode::initialize() { return addTextureAttributes(aUVCoord, aOutColor); }

bool CheckerTextureNode::registerType(std::string &error) {
  return registerTextureType(kTypeName, id, &creator, &initialize, error);
}

CheckerTextureNode *CheckerTextureNode::of(host::Node *node) {
  // The id is compared before the cast below, which is unchecked and would accept a node of
  // another class.
  if (node == nullptr || node->type().id != id)
    return nullptr;
  return static_cast<CheckerTextureNode *>(node->userNode());
}

MStatus CheckerTextureNode::compute(const MPlug &plug, MDataBlock &data) {
  return computeTextureColour(plug, data, aUVCoord, aOutColor, "checker", [this](float u, float v) {
    const image::Rgb c = alphaPass_ ? image::Rgb{1.0f, 1.0f, 1.0f} : image::checker(u, v);
    return MFloatVector(c.r, c.g, c.b);
  });
}

} // namespace textures
