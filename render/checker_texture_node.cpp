/*
 * A Maya texture node that turns a uv pair into a checker colour. registerType passes the id,
 * creator and initialize on for registration; initialize hands over the two attribute objects that
 * compute later reads from and writes to.
 */
#include "render/checker_texture_node.h"

#include "render/texture_node_support.h"
#include "render/texture_sampling.h"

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
  // outColor has child plugs, so a request for one child also computes the whole colour; other
  // plugs are declined.
  if (plug != aOutColor && plug.parent() != aOutColor)
    return MStatus::kUnknownParameter;
  MStatus status;
  MDataHandle uv = data.inputValue(aUVCoord, &status);
  if (!status) {
    status.perror("checker: compute getting uvCoord");
    return status;
  }
  const float2 &pair = uv.asFloat2();
  const Rgb c = checker(pair[0], pair[1]);
  MDataHandle out = data.outputValue(aOutColor, &status);
  if (!status) {
    status.perror("checker: compute setting outColor");
    return status;
  }
  out.asFloatVector() = MFloatVector(c.r, c.g, c.b);
  // Marks the output as up to date, so Maya need not compute it again until an input changes.
  out.setClean();
  return MStatus::kSuccess;
}

} // namespace render
