// SPDX-License-Identifier: Apache-2.0
#include "textures/radial_warp_inverse_node.h"

#include "radial/inverse_warp.h"
#include "radial/radial_model.h"
#include "textures/texture_node_support.h"

#include <maya/MDataHandle.h>
#include <maya/MFloatVector.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnNumericData.h>

#include <new>

namespace textures {

// Evaluates a colour input at a different coordinate pair from the one being shaded. compute finds
// the pair to use with radial::inverseRemapRadial, writes it into the node's own uvCoord, pulls
// the upstream colour while it stands there, and restores the original pair. That temporary value
// lives in the data block, not in the node, so the order of write, pull and restore is what makes
// the result correct. The static attribute handles it uses are filled by initialize when the type
// is registered.
const MTypeId RadialWarpInverseNode::id(0x7F013);
MObject RadialWarpInverseNode::aWork;
MObject RadialWarpInverseNode::aFirstOrder;
MObject RadialWarpInverseNode::aSecondOrder;
MObject RadialWarpInverseNode::aColor;
MObject RadialWarpInverseNode::aFillColor;
MObject RadialWarpInverseNode::aUVCoord;
MObject RadialWarpInverseNode::aOutColor;

namespace {

MStatus refused(const MStatus &status, const char *what) {
  status.perror((std::string(RadialWarpInverseNode::kTypeName) + ": " + what).c_str());
  return status;
}

} // namespace

void *RadialWarpInverseNode::creator() { return new (std::nothrow) RadialWarpInverseNode(); }

MStatus RadialWarpInverseNode::initialize() {
  MFnNumericAttribute numeric;
  MStatus status;
  // The default is passed as a double even for a boolean; 1.0 means on.
  aWork = numeric.create("work", "wrk", MFnNumericData::kBoolean, 1.0, &status);
  if (!status)
    return status;
  aFirstOrder =
      numeric.create("first_order", "fr", MFnNumericData::kFloat, radial::kNodeFirstOrder, &status);
  if (!status)
    return status;
  aSecondOrder = numeric.create("second_order", "sc", MFnNumericData::kFloat,
                                radial::kNodeSecondOrder, &status);
  if (!status)
    return status;
  aColor = numeric.createColor("color", "c", &status);
  if (!status)
    return status;
  // Applies to color, the attribute numeric holds at this point; the create that follows moves
  // numeric on to fillcolor.
  numeric.setStorable(false);
  aFillColor = numeric.createColor("fillcolor", "fc", &status);
  if (!status)
    return status;
  if (status = createUvCoord(numeric, aUVCoord); !status)
    return status;
  // createUvCoord leaves numeric on the uvCoord compound, so these flags mark that pair and not
  // its two children.
  numeric.setStorable(false);
  numeric.setHidden(true);
  aOutColor = numeric.createColor("outColor", "oc", &status);
  if (!status)
    return status;
  numeric.setWritable(false);

  for (const MObject *attribute :
       {&aWork, &aFirstOrder, &aSecondOrder, &aColor, &aFillColor, &aUVCoord, &aOutColor})
    if (status = addAttribute(*attribute); !status)
      return status;
  // uvCoord is listed as an input of outColor although compute also writes to it, so a new shading
  // position makes the colour stale.
  for (const MObject *input :
       {&aWork, &aFirstOrder, &aSecondOrder, &aColor, &aFillColor, &aUVCoord})
    if (status = attributeAffects(*input, aOutColor); !status)
      return status;
  // Its pair is written for the pull, so what reads it downstream follows it.
  return attributeAffects(aUVCoord, aUVCoord);
}

bool RadialWarpInverseNode::registerType(std::string &error) {
  return registerTextureType(kTypeName, id, &creator, &initialize, error, "utility/general");
}

MStatus RadialWarpInverseNode::compute(const MPlug &plug, MDataBlock &data) {
  if (plug != aOutColor && plug.parent() != aOutColor)
    return MStatus::kUnknownParameter;
  MStatus status;
  const MDataHandle work = data.inputValue(aWork, &status);
  if (!status)
    return refused(status, "compute getting work");
  const MDataHandle first = data.inputValue(aFirstOrder, &status);
  if (!status)
    return refused(status, "compute getting first_order");
  const MDataHandle second = data.inputValue(aSecondOrder, &status);
  if (!status)
    return refused(status, "compute getting second_order");

  // Holds a copy of the pulled colour, so the output is opened only after every pull has finished.
  MFloatVector result;
  if (work.asBool()) {
    MDataHandle uvIn = data.inputValue(aUVCoord, &status);
    if (!status)
      return refused(status, "compute getting uvCoord");
    // Copied: the input and output handles share storage.
    const float u = uvIn.asFloat2()[0];
    const float v = uvIn.asFloat2()[1];
    MDataHandle uvOut = data.outputValue(aUVCoord, &status);
    if (!status)
      return refused(status, "compute getting uvCoord");
    const radial::InverseRemap preimage =
        radial::inverseRemapRadial(u, v, first.asFloat(), second.asFloat());
    MDataHandle pulled;
    // The fill colour is pulled with uvCoord still untouched, so a texture connected there is
    // looked up at the shaded pair itself.
    if (preimage.outside) {
      pulled = data.inputValue(aFillColor, &status);
    } else {
      // Must precede the pull: reading color evaluates what is connected to it, and that network
      // takes its coordinates from this uvCoord.
      uvOut.set(preimage.u, preimage.v);
      pulled = data.inputValue(aColor, &status);
      // Restored before status is examined, so that a refused pull also leaves the original pair
      // in the data block. Returning between the two writes would leave later readers with the
      // preimage.
      uvOut.set(u, v);
    }
    // Covers whichever of the two pulls ran, as both store into the same status.
    if (!status)
      return refused(status,
                     preimage.outside ? "compute getting fillcolor" : "compute getting color");
    result = pulled.asFloatVector();
  } else {
    // With work off the colour passes through at the unchanged pair; the coefficients were read
    // above but have no effect.
    MDataHandle colour = data.inputValue(aColor, &status);
    if (!status)
      return refused(status, "compute getting color");
    result = colour.asFloatVector();
  }

  MDataHandle out = data.outputValue(aOutColor, &status);
  if (!status)
    return refused(status, "compute setting outColor");
  out.asFloatVector() = result;
  out.setClean();
  return MStatus::kSuccess;
}

} // namespace textures
