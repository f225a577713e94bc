// SPDX-License-Identifier: Apache-2.0
#pragma once

// The scene the options describe: the options' network in the scene form every render runs.

#include "renderjob/render_options.h"

#include "imagefile/image_metadata.h"
#include "scene/scene.h"

#include <optional>
#include <string>

namespace renderjob {

/// The scene the network's options describe, the one way the command builds their network. Nodes
/// "texture" (checker, uv or file), "warp" (radialWarp, or with --inverse radialWarpInverse),
/// with --fill-texture "fill", and with --canvas two place2dTexture nodes: "canvas" between the
/// render's coordinates and the warp, "plate" between the warp and the textures (canvasPlan); each
/// command's `where` names the option it comes from, so that a texture that cannot be read is
/// reported as "--texture: ...". Image paths are taken as given (relative to the current folder),
/// or made absolute for a scene that is printed to be used elsewhere.
scene::Scene sceneFromOptions(const RenderOptions &options, bool absolutePaths);

/// The canvas the options' --canvas names, over the plate's frame (--size, else the --texture or
/// --fill-texture file's frame from its header, else 512x512), and the coefficients the warp
/// node is given on it: the options' own, or, with --inverse, those of the same warp on the
/// canvas made as large as the inverse needs to cover the whole plate (radial::
/// inverseCanvasScale), with `warning` set to one line when no canvas can (a folding warp; the
/// canvas reaching the fold is used). No canvas without --canvas.
struct CanvasPlan {
  std::optional<radial::Canvas> canvas;
  std::optional<double> firstOrder, secondOrder;
  std::string warning;
};
CanvasPlan canvasPlan(const RenderOptions &options);

/// The node's settings as an output records them: "radialWarp:first_order", "second_order",
/// "work" and "inverse" (off for a radialWarp node, on for a radialWarpInverse node), as the
/// scene (a file's, or the options') leaves each warp node (its defaults where the scene sets
/// none), named "radialWarp:NODE:first_order" ... when the scene has several.
imagefile::ImageMetadata recordedSettings(const scene::Scene &described);

/// What the names of the records recordedSettings makes start with.
inline constexpr const char *kRecordPrefix = "radialWarp:";

/// The metadata an output of the scene is written with: its texture's, less any records of an
/// earlier render the texture carries (see ImageMetadata::removeRecords), and the node's settings.
/// Takes time in proportion to the attributes and the scene's commands.
imagefile::ImageMetadata outputMetadata(imagefile::ImageMetadata texture,
                                        const scene::Scene &described);

/// The comment lines --print-scene puts before the scene it prints (and the preview before the
/// scene it serves).
std::string printedSceneHeader();

} // namespace renderjob
