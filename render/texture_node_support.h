#pragma once

#include <maya/MObject.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>

#include <string>

namespace render {

/// For a texture node type's initialize: creates and adds "uvCoord" (a pair of "uCoord" and
/// "vCoord", default 0, flagged as render source) and "outColor" (a colour, not writable), with
/// "uvCoord" affecting "outColor". Stops at the first step the host refuses and returns its status.
MStatus addTextureAttributes(MObject &uvCoord, MObject &outColor);

/// Registers a texture node type (classification "texture/2d") with the host, owned by the host
/// itself. Succeeds without doing anything when a type of that name and id is already registered,
/// also when another thread registered it meanwhile. False, with `error` set to one line, when the
/// host refuses it.
bool registerTextureType(const char *typeName, MTypeId id, MCreatorFunction creator,
                         MInitializeFunction initialize, std::string &error);

} // namespace render
