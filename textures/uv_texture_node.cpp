// SPDX-License-Identifier: Apache-2.0
#include "textures/uv_texture_node.h"

#include "textures/texture_node_support.h"

#include <host/Node.h>
#include <host/NodeType.h>
#include <maya/MDataHandle.h>
#include <maya/MFloatVector.h>

#include <new>

namespace textures {

// Shows the coordinates it is evaluated at as a colour, leaving attribute setup, registration and
// data-block handling to the shared texture helpers.
const MTypeId UvTextureNode::id(0x7F012);
MObject UvTextureNode::aUVCoord;
MObject UvTextureNode::aOutColor;

void *UvTextureNode::creator() { return new (std::nothrow) UvTextureNode(); }

MStatus UvTextureNode::initialize() { return addTextureAttributes(aUVCoord, aOutColor); }

bool UvTextureNode::registerType(std::string &error) {
  return registerTextureType(kTypeName, id, &creator, &initialize, error);
}

UvTextureNode *UvTextureNode::of(host::Node *node) {
  // The id has to be compared before the cast below, because static_cast does not check the class.
  if (node == nullptr || node->type().id != id)
    return nullptr;
  return static_cast<UvTextureNode *>(node->userNode());
}

MStatus UvTextureNode::compute(const MPlug &plug, MDataBlock &data) {
  // The pair (0.25, 0.5) gives the colour (0.25, 0.5, 1); in the alpha pass every pair gives
  // white.
  return computeTextureColour(plug, data, aUVCoord, aOutColor, "uv", [this](float u, float v) {
    return alphaPass_ ? MFloatVector(1.0f, 1.0f, 1.0f) : MFloatVector(u, v, 1.0f);
  });
}

} // namespace textures
