// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "cli/render_options.h"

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

} // namespace cli
