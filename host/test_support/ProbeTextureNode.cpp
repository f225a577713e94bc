// SPDX-License-Identifier: Apache-2.0
#include "ProbeTextureNode.h"

#include <host/NodeTypeRegistry.h>
#include <maya/MDataHandle.h>
#include <maya/MFnNumericAttribute.h>

// Implements a texture whose colour is a plain function of its coordinate, and registers it with
// the host. registerType hands creator and initialize to the registry; initialize fills the static
// attribute handles that compute later uses to recognise plugs and reach the data block. The
// compute count is static, so it adds up over all nodes of the type.
MTypeId ProbeTextureNode::id(0x7F001);
MObject ProbeTextureNode::aUVCoord;
MObject ProbeTextureNode::aOutColor;
std::atomic<int> ProbeTextureNode::computeCount{0};

void *ProbeTextureNode::creator() { return new ProbeTextureNode(); }

MStatus ProbeTextureNode::initialize() {
  MFnNumericAttribute numeric;
  MObject u = numeric.create("uCoord", "u", MFnNumericData::kFloat, 0.0);
  MObject v = numeric.create("vCoord", "v", MFnNumericData::kFloat, 0.0);
  aUVCoord = numeric.create("uvCoord", "uv", u, v, MObject::kNullObj);
  aOutColor = numeric.createColor("outColor", "oc");
  // Applies to the attribute created last, so outColor alone becomes read-only.
  numeric.setWritable(false);
  for (const MObject *attribute : {&aUVCoord, &aOutColor})
    if (MStatus status = addAttribute(*attribute); !status)
      return status;
  return attributeAffects(aUVCoord, aOutColor);
}

MStatus ProbeTextureNode::compute(const MPlug &plug, MDataBlock &data) {
  // A plug on one colour channel matches through its parent, and either kind of pull fills the
  // whole colour.
  if (plug != aOutColor && plug.parent() != aOutColor)
    return MStatus::kUnknownParameter;
  // Counted before the input is read, so a pull whose input fails still counts.
  ++computeCount;
  MStatus status;
  const float2 &uv = data.inputValue(aUVCoord, &status).asFloat2();
  if (!status)
    return status;
  MDataHandle out = data.outputValue(aOutColor);
  out.asFloatVector() = colourAt(uv[0], uv[1]);
  out.setClean();
  return MStatus::kSuccess;
}

MStatus ProbeTextureNode::registerType() {
  if (host::findNodeType("uvTexture") != nullptr)
    return MStatus::kSuccess;
  host::NodeTypeDescription description;
  description.name = "uvTexture";
  description.id = id;
  description.creator = &ProbeTextureNode::creator;
  description.initialize = &ProbeTextureNode::initialize;
  description.classification = "texture/2d";
  return host::registerNodeType(description);
}
