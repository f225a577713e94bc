// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the texture node types share: their uvCoord attribute and their registration.

#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFloatVector.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>

#include <string>

namespace textures {

/// Creates "uvCoord", a pair of "uCoord" and "vCoord" (default 0), flagged as render source, with
/// `numeric`, which then holds it; does not add it. Returns the status of the first create refused.
MStatus createUvCoord(MFnNumericAttribute &numeric, MObject &uvCoord);

/// For a texture node type's initialize: creates and adds "uvCoord" (a pair of "uCoord" and
/// "vCoord", default 0, flagged as render source) and "outColor" (a colour, not writable), with
/// "uvCoord" affecting "outColor". Stops at the first step the host refuses and returns its status.
MStatus addTextureAttributes(MObject &uvCoord, MObject &outColor);

/// The compute of a texture node: for `outColor` (or one of its components) reads the pair at
/// `uvCoord`, hands it to `colourAt(u, v)` and writes the MFloatVector that returns; other plugs
/// answer kUnknownParameter. A data-block access the host refuses is reported with
/// MStatus::perror as "<name>: compute getting uvCoord" or "<name>: compute setting outColor" and
/// its status returned.
template <typename ColourAt>
MStatus computeTextureColour(const MPlug &plug, MDataBlock &data, const MObject &uvCoord,
                             const MObject &outColor, const char *name, ColourAt colourAt) {
  if (plug != outColor && plug.parent() != outColor)
    return MStatus::kUnknownParameter;
  MStatus status;
  MDataHandle uv = data.inputValue(uvCoord, &status);
  if (!status) {
    status.perror((std::string(name) + ": compute getting uvCoord").c_str());
    return status;
  }
  const float2 &pair = uv.asFloat2();
  const MFloatVector colour = colourAt(pair[0], pair[1]);
  MDataHandle out = data.outputValue(outColor, &status);
  if (!status) {
    status.perror((std::string(name) + ": compute setting outColor").c_str());
    return status;
  }
  out.asFloatVector() = colour;
  out.setClean();
  return MStatus::kSuccess;
}

/// Registers a node type of the renderer (a texture: classification "texture/2d") with the host,
/// owned by the host itself. Succeeds without doing anything when a type of that name and id is
/// already registered, also when another thread registered it meanwhile. False, with `error` set to
/// one line, when the host refuses it.
bool registerTextureType(const char *typeName, MTypeId id, MCreatorFunction creator,
                         MInitializeFunction initialize, std::string &error,
                         const char *classification = "texture/2d");

} // namespace textures
