// SPDX-License-Identifier: Apache-2.0
#include "textures/place2d_texture_node.h"

#include "radial/canvas.h"
#include "textures/texture_node_support.h"

#include <maya/MDataHandle.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnNumericData.h>

#include <new>

namespace textures {

// Scales a coordinate pair by a repeat pair and shifts it by an offset pair, publishing the result
// as a computed pair. initialize, handed to the host by registerType, fills the static attribute
// handles, and compute later matches plugs against them and reads the data block through them, so
// registration has to come before any evaluation. compute works from the data block alone and
// changes no member of the node.
const MTypeId Place2dTextureNode::id(0x7F014);
MObject Place2dTextureNode::aUVCoord;
MObject Place2dTextureNode::aRepeatUV;
MObject Place2dTextureNode::aOffset;
MObject Place2dTextureNode::aOutUV;

namespace {

// Hands back the status it reports, so a failing step in compute can report and leave in one
// return statement.
MStatus refused(const MStatus &status, const char *what) {
  status.perror((std::string(Place2dTextureNode::kTypeName) + ": " + what).c_str());
  return status;
}

/// A pair of float children named <full><first>/<full><second> (short <brief><first> ...).
MStatus createPair(MFnNumericAttribute &numeric, MObject &pair, const char *full, const char *brief,
                   const char *childFull[2], const char *childBrief[2], double defaultValue) {
  MStatus status;
  MObject children[2];
  for (int i = 0; i < 2; ++i) {
    // The children come first because the compound create below takes them as arguments; a refused
    // child ends the function with pair untouched.
    children[i] =
        numeric.create(childFull[i], childBrief[i], MFnNumericData::kFloat, defaultValue, &status);
    if (!status)
      return status;
  }
  pair = numeric.create(full, brief, children[0], children[1], MObject::kNullObj, &status);
  return status;
}

} // namespace

void *Place2dTextureNode::creator() { return new (std::nothrow) Place2dTextureNode(); }

MStatus Place2dTextureNode::initialize() {
  MFnNumericAttribute numeric;
  MStatus status = createUvCoord(numeric, aUVCoord);
  if (!status)
    return status;
  const char *repeatFull[2] = {"repeatU", "repeatV"}, *repeatBrief[2] = {"reu", "rev"};
  if (status = createPair(numeric, aRepeatUV, "repeatUV", "re", repeatFull, repeatBrief, 1.0);
      !status)
    return status;
  const char *offsetFull[2] = {"offsetU", "offsetV"}, *offsetBrief[2] = {"ofu", "ofv"};
  if (status = createPair(numeric, aOffset, "offset", "of", offsetFull, offsetBrief, 0.0); !status)
    return status;
  const char *outFull[2] = {"outU", "outV"}, *outBrief[2] = {"ou", "ov"};
  if (status = createPair(numeric, aOutUV, "outUV", "ouv", outFull, outBrief, 0.0); !status)
    return status;
  // numeric still holds outUV, the last attribute created, so both flags land on it alone. Moved
  // above that create, they would apply to offset instead and make an input read-only.
  numeric.setWritable(false);
  numeric.setStorable(false);
  for (const MObject *attribute : {&aUVCoord, &aRepeatUV, &aOffset, &aOutUV})
    if (status = addAttribute(*attribute); !status)
      return status;
  // The dependencies are declared after the loop that adds the attributes, since both ends must
  // already belong to the node type. Without them a changed input would leave an old outUV marked
  // clean.
  for (const MObject *input : {&aUVCoord, &aRepeatUV, &aOffset})
    if (status = attributeAffects(*input, aOutUV); !status)
      return status;
  return MStatus::kSuccess;
}

bool Place2dTextureNode::registerType(std::string &error) {
  return registerTextureType(kTypeName, id, &creator, &initialize, error, "utility/general");
}

MStatus Place2dTextureNode::compute(const MPlug &plug, MDataBlock &data) {
  // A request for outU or outV arrives as a child plug, hence the parent test. Either one computes
  // the whole pair.
  if (plug != aOutUV && plug.parent() != aOutUV)
    return MStatus::kUnknownParameter;
  MStatus status;
  MDataHandle uv = data.inputValue(aUVCoord, &status);
  if (!status)
    return refused(status, "compute getting uvCoord");
  const float u = uv.asFloat2()[0], v = uv.asFloat2()[1];
  MDataHandle repeat = data.inputValue(aRepeatUV, &status);
  if (!status)
    return refused(status, "compute getting repeatUV");
  const float repeatU = repeat.asFloat2()[0], repeatV = repeat.asFloat2()[1];
  MDataHandle offset = data.inputValue(aOffset, &status);
  if (!status)
    return refused(status, "compute getting offset");
  const float offsetU = offset.asFloat2()[0], offsetV = offset.asFloat2()[1];
  MDataHandle out = data.outputValue(aOutUV, &status);
  if (!status)
    return refused(status, "compute setting outUV");
  // Each axis is placed on its own: u = 0.75 with repeat 2 and offset 0.25 gives 1.75. The result
  // is not wrapped or clamped here, so it may leave the 0 to 1 range.
  out.set(radial::placeCoordinate(u, repeatU, offsetU),
          radial::placeCoordinate(v, repeatV, offsetV));
  out.setClean();
  return MStatus::kSuccess;
}

} // namespace textures
