/*
 * Implements a texture node that shows its own uv as a colour: u in red, v in green and 1 in blue.
 * Registration hands creator and initialize to the host; initialize fills the two static
 * attributes, which compute then uses to recognise the requested plug and to reach its data.
 */
#include "render/uv_texture_node.h"

#include "render/texture_node_support.h"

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
  // The parent test also accepts a request for a single channel of outColor.
  if (plug != aOutColor && plug.parent() != aOutColor)
    return MStatus::kUnknownParameter;
  MStatus status;
  MDataHandle uv = data.inputValue(aUVCoord, &status);
  if (!status) {
    status.perror("uv: compute getting uvCoord");
    return status;
  }
  const float2 &pair = uv.asFloat2();
  const MFloatVector colour(pair[0], pair[1], 1.0f);
  MDataHandle out = data.outputValue(aOutColor, &status);
  if (!status) {
    status.perror("uv: compute setting outColor");
    return status;
  }
  out.asFloatVector() = colour;
  out.setClean();
  return MStatus::kSuccess;
}

} // namespace render
