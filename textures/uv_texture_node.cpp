// SPDX-License-Identifier: Apache-2.0
#include "textures/uv_texture_node.h"

#include "textures/texture_node_support.h"

#include <maya/MDataHandle.h>
#include <maya/MFloatVector.h>

#include <new>

namespace render {

const MTypeId UvTextureNode::id(0x7F012);
MObject UvTextureNode::aUVCoord;
MObject UvTextureNode::aOutColor;

void *UvTextureNode::creator() { return new (std::nothrow) UvTextureNode(); }

MStatus UvTextureNode::initialize() { return addTextureAttributes(aUVCoord, aOutColor); }

bool UvTextureNode::registerType(std::string &error) {
  return registerTextureType(kTypeName, id, &creator, &initialize, error);
}

MStatus UvTextureNode::compute(const MPlug &plug, MDataBlock &data) {
  return computeTextureColour(plug, data, aUVCoord, aOutColor, "uv",
                              [](float u, float v) { return MFloatVector(u, v, 1.0f); });
}

} // namespace render
