// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "cli/render_options.h"

#include "scene/scene.h"

namespace cli {

/// The scene the network's options describe, which SceneBuilder builds into the same network as
/// the preview network of those options (--inverse excepted: the renderer computes the inverse,
/// so it has no scene). Nodes "texture" (checker, uv or file), "warp" (radialWarp) and, with
/// --fill-texture, "fill"; each command's `where` names the option it comes from, so that a
/// texture that cannot be read is reported as "--texture: ...". Image paths are taken as given
/// (relative to the current folder), or made absolute for a scene that is printed to be used
/// elsewhere.
scene::Scene sceneFromOptions(const RenderOptions &options, bool absolutePaths);

} // namespace cli
