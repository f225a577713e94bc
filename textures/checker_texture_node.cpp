// SPDX-License-Identifier: Apache-2.0
#include "textures/checker_texture_node.h"

#include "image/texture_sampling.h"
#include "textures/texture_node_support.h"

#include <maya/MDataHandle.h>
#include <maya/MFloatVector.h>

#include <new>

namespace render {

const MTypeId CheckerTextureNode::id(0x7F010);
MObject CheckerTextureNode::aUVCoord;
MObject CheckerTextureNode::aOutColor;

void *CheckerTextureNode::creator() { return new (std::nothrow) CheckerTextureNode(); }

MStatus CheckerTextureNode::initialize() { return addTextureAttributes(aUVCoord, aOutColor); }

bool CheckerTextureNode::registerType(std::string &error) {
  return registerTextureType(kTypeName, id, &creator, &initialize, error);
}

MStatus CheckerTextureNode::compute(const MPlug &plug, MDataBlock &data) {
  return computeTextureColour(plug, data, aUVCoord, aOutColor, "checker", [](float u, float v) {
    const Rgb c = checker(u, v);
    return MFloatVector(c.r, c.g, c.b);
  });
}

} // namespace render
