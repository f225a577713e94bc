// SPDX-License-Identifier: Apache-2.0
#include "RadialWarpNode.h"

#include "radial_remap.h"

#include <maya/MDataHandle.h>
#include <maya/MFloatVector.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnNumericData.h>

#include <new>

// Constructed at module load in this order, released at unload in reverse.
MTypeId RadialWarpNode::id(0x5001A);
MObject RadialWarpNode::aWork;
MObject RadialWarpNode::aFirstOrder;
MObject RadialWarpNode::aSecondOrder;
MObject RadialWarpNode::aColor;
MObject RadialWarpNode::aFillColor;
MObject RadialWarpNode::aUVCoord;
MObject RadialWarpNode::aOutColor;

RadialWarpNode::RadialWarpNode() {}

RadialWarpNode::~RadialWarpNode() {}

// The nothrow form makes a failed allocation come back as null; a plain new would throw
// std::bad_alloc up into the host's call.
void *RadialWarpNode::creator() { return new (std::nothrow) RadialWarpNode(); }

// Each attribute is created, then added, and the first refused step ends the run with its status.
// The creates before "outColor" take no status of their own: a null object from a failed one is
// refused by the addAttribute after it.
MStatus RadialWarpNode::initialize() {
  MFnNumericAttribute numeric;
  MStatus status;

  aWork = numeric.create("work", "wrk", MFnNumericData::kBoolean, 1.0);
  status = addAttribute(aWork);
  if (!status) {
    status.perror("addAttribute work");
    return status;
  }

  aFirstOrder = numeric.create("first_order", "fr", MFnNumericData::kFloat, 0.5);
  status = addAttribute(aFirstOrder);
  if (!status) {
    status.perror("addAttribute first");
    return status;
  }

  aSecondOrder = numeric.create("second_order", "sc", MFnNumericData::kFloat, -0.45);
  status = addAttribute(aSecondOrder);
  if (!status) {
    status.perror("addAttribute dist");
    return status;
  }

  aColor = numeric.createColor("color", "c");
  // The flag setters act on the attribute that numeric created last, so they must stand between
  // its create and the next one.
  numeric.setStorable(false);
  status = addAttribute(aColor);
  if (!status) {
    status.perror("addAttribute inColor");
    return status;
  }

  aFillColor = numeric.createColor("fillcolor", "fc");
  numeric.setStorable(true);
  status = addAttribute(aFillColor);
  if (!status) {
    status.perror("addAttribute fillColor");
    return status;
  }

  // The two floats must exist before the pair that takes them as children. The flags set below
  // then apply to the pair, since it was created last.
  MObject uCoord = numeric.create("uCoord", "u", MFnNumericData::kFloat, 0.0);
  MObject vCoord = numeric.create("vCoord", "v", MFnNumericData::kFloat, 0.0);
  aUVCoord = numeric.create("uvCoord", "uv", uCoord, vCoord, MObject::kNullObj);
  numeric.setStorable(false);
  numeric.setWritable(true);
  numeric.setRenderSource(true);
  numeric.setHidden(true);
  status = addAttribute(aUVCoord);
  if (!status) {
    status.perror("addAttribute uv");
    return status;
  }

  aOutColor = numeric.createColor("outColor", "oc", &status);
  if (!status) {
    status.perror("initialize create outColor attribute");
    return status;
  }
  numeric.setReadable(true);
  numeric.setWritable(false);
  status = addAttribute(aOutColor);
  if (!status) {
    status.perror("addAttribute(outColor)");
    return status;
  }

  // Both attributes of a row must already have been added, so this comes after the last
  // addAttribute. The last row names "uvCoord" as depending on itself because compute writes it.
  // The 7 here and the loop's bound must change together.
  const MObject *const affects[7][2] = {
      {&aWork, &aOutColor},   {&aFirstOrder, &aOutColor}, {&aSecondOrder, &aOutColor},
      {&aColor, &aOutColor},  {&aFillColor, &aOutColor},  {&aUVCoord, &aOutColor},
      {&aUVCoord, &aUVCoord},
  };
  for (int i = 0; i < 7; ++i) {
    status = attributeAffects(*affects[i][0], *affects[i][1]);
    if (!status) {
      status.perror("attributeAffects");
      return status;
    }
  }
  return MStatus(MStatus::kSuccess);
}

MStatus RadialWarpNode::compute(const MPlug &plug, MDataBlock &data) {
  // The parent test lets a request for one component, such as "outColorG", compute the whole
  // colour.
  if (plug != aOutColor && plug.parent() != aOutColor)
    return MStatus(MStatus::kUnknownParameter);

  MStatus status;
  MDataHandle workHandle = data.inputValue(aWork, &status);
  if (!status) {
    status.perror("compute getting shift attr");
    return status;
  }
  const bool work = workHandle.asBool();

  // Both coefficients are read before the branch on work, so a refused one fails the compute even
  // when the warp is off.
  MDataHandle firstHandle = data.inputValue(aFirstOrder, &status);
  if (!status) {
    status.perror("compute getting first attr");
    return status;
  }
  const float firstOrder = firstHandle.asFloat();

  MDataHandle secondHandle = data.inputValue(aSecondOrder, &status);
  if (!status) {
    status.perror("compute getting second attr");
    return status;
  }
  const float secondOrder = secondHandle.asFloat();

  // The colour is gathered here and stored at the end, so a failed read leaves "outColor" as it
  // was.
  MFloatVector result;
  if (work) {
    MDataHandle uvIn = data.inputValue(aUVCoord, &status);
    if (!status) {
      status.perror("compute getting uv attr");
      return status;
    }
    // The sample's own pair, copied: the input and output handles share storage, so the pair
    // written back must not be read through the data block after the warped pair replaced it.
    const float2 &sample = uvIn.asFloat2();
    const float u = sample[0];
    const float v = sample[1];

    MDataHandle uvOut = data.outputValue(aUVCoord, &status);
    if (!status) {
      status.perror("compute getting uv attr");
      return status;
    }

    const RadialRemap warped = remapRadial(u, v, firstOrder, secondOrder);
    // This must precede the read of "color": that read evaluates the upstream texture, which takes
    // its coordinates from "uvCoord".
    uvOut.set(warped.u, warped.v);
    if (warped.outside) {
      // The sample's own pair goes back before "fillcolor" is read, so a texture connected there
      // is evaluated at the unwarped position.
      uvOut.set(u, v);
      MDataHandle fill = data.inputValue(aFillColor, &status);
      if (!status) {
        status.perror("compute getting fillcolor attr");
        return status;
      }
      result = fill.asFloatVector();
    } else {
      MDataHandle colour = data.inputValue(aColor, &status);
      if (!status) {
        // The early return must not leave the warped pair behind for later readers of "uvCoord".
        uvOut.set(u, v);
        status.perror("compute getting color attr");
        return status;
      }
      result = colour.asFloatVector();
    }
    // This undoes the warp after a successful read of "color"; after the fill branch it writes the
    // same pair again.
    uvOut.set(u, v);
  } else {
    MDataHandle colour = data.inputValue(aColor, &status);
    if (!status) {
      status.perror("compute getting color attr");
      return status;
    }
    result = colour.asFloatVector();
  }

  MDataHandle out = data.outputValue(aOutColor, &status);
  if (!status) {
    status.perror("compute setting outColor attr");
    return status;
  }
  out.asFloatVector() = result;
  // Reached on success alone, so after a failure the colour stays dirty and is computed again when
  // next asked for.
  out.setClean();
  return MStatus(MStatus::kSuccess);
}
