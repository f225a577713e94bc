// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "cli/render_options.h"

#include "imagefile/image_metadata.h"
#include "scene/scene.h"

namespace cli {

/// The scene the network's options describe, the one way the command builds their network. Nodes
/// "texture" (checker, uv or file), "warp" (radialWarp, or with --inverse radialWarpInverse) and,
/// with
/// --fill-texture, "fill"; each command's `where` names the option it comes from, so that a
/// texture that cannot be read is reported as "--texture: ...". Image paths are taken as given
/// (relative to the current folder), or made absolute for a scene that is printed to be used
/// elsewhere.
scene::Scene sceneFromOptions(const RenderOptions &options, bool absolutePaths);

/// The node's settings as an output records them: "radialWarp:first_order", "second_order",
/// "work" and "inverse" (off for a radialWarp node, on for a radialWarpInverse node), as the
/// scene (a file's, or the options') leaves each warp node (its defaults where the scene sets
/// none), named "radialWarp:NODE:first_order" ... when the scene has several.
imagefile::ImageMetadata recordedSettings(const scene::Scene &described);

/// The metadata an output of the scene is written with: its texture's, and the node's settings.
imagefile::ImageMetadata outputMetadata(imagefile::ImageMetadata texture,
                                        const scene::Scene &described);

} // namespace cli
