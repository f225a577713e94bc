// SPDX-License-Identifier: Apache-2.0
#include "textures/texture_node_support.h"

#include <host/NodeTypeRegistry.h>
#include <maya/MFnNumericAttribute.h>

namespace textures {

// Builds the attributes that coordinate-driven node types have in common and registers such types
// with the host. A type's initialize calls the attribute helpers, which stop at the first refused
// step and pass its status up. Registration is where the host receives that initialize, along with
// the creator, name and id.
MStatus createUvCoord(MFnNumericAttribute &numeric, MObject &uvCoord) {
  MStatus status;
  const MObject u = numeric.create("uCoord", "u", MFnNumericData::kFloat, 0.0, &status);
  if (!status)
    return status;
  const MObject v = numeric.create("vCoord", "v", MFnNumericData::kFloat, 0.0, &status);
  if (!status)
    return status;
  uvCoord = numeric.create("uvCoord", "uv", u, v, MObject::kNullObj, &status);
  if (!status)
    return status;
  // The renderer sets the shaded node's render source.
  numeric.setRenderSource(true);
  return MStatus::kSuccess;
}

MStatus addTextureAttributes(MObject &uvCoord, MObject &outColor) {
  MFnNumericAttribute numeric;
  // A texture can be shaded on its own.
  MStatus status = createUvCoord(numeric, uvCoord);
  if (!status)
    return status;
  outColor = numeric.createColor("outColor", "oc", &status);
  if (!status)
    return status;
  // Affects outColor only, as numeric moved on from uvCoord when the colour was created.
  numeric.setWritable(false);
  if (status = MPxNode::addAttribute(uvCoord); !status)
    return status;
  if (status = MPxNode::addAttribute(outColor); !status)
    return status;
  return MPxNode::attributeAffects(uvCoord, outColor);
}

bool registerTextureType(const char *typeName, MTypeId id, MCreatorFunction creator,
                         MInitializeFunction initialize, std::string &error,
                         const char *classification) {
  // Both name and id must match; a type of the same name with another id does not count as
  // registered.
  const auto registered = [&]() {
    const host::NodeType *type = host::findNodeType(typeName);
    return type != nullptr && type->id == id;
  };
  if (registered())
    return true;
  host::NodeTypeDescription description;
  description.name = typeName;
  description.id = id;
  description.creator = creator;
  description.initialize = initialize;
  description.classification = classification;
  std::string why;
  // The second check covers a thread that registered the type between the first check and this
  // call: the host's refusal then still counts as success, and error stays untouched.
  if (host::registerNodeType(description, &why) || registered())
    return true;
  error = why;
  return false;
}

} // namespace textures
