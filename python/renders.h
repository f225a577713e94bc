// SPDX-License-Identifier: Apache-2.0
#pragma once

// Renders from Python: the command's own prepared render (its options parsed from arguments, its
// scene, its module) into an array instead of a file, with textures that may be arrays.

#include "image/texture.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace python {

/// A scene given as text rather than as a file.
struct SceneText {
  std::string text;
  std::string source; ///< what messages call it
};

/// One render, described as the command would be asked for it.
struct RenderRequest {
  /// radialwarp-render's arguments, "--name=value" each, without --output (the render goes to
  /// the array) and without --module (the module installed beside this one, unless given).
  std::vector<std::string> args;
  /// Textures given as arrays, by the file name the arguments give them.
  std::map<std::string, std::shared_ptr<const image::Texture>> arrays;
  /// With a scene as text, the arguments say --scene=- and this is the scene.
  std::optional<SceneText> scene;
  /// None, or a callable(done, total) called about ten times a second with the samples shaded.
  pybind11::object progress;
};

/// Renders as radialwarp-render does with `request.args` and an OpenEXR float output: the same
/// values as that file holds, as a float32 array (height, width, 3), or 4 with the textures'
/// alpha (colour premultiplied). The fold and frame warnings are Python warnings. Raises
/// ValueError for a usage error (the command's exit 2), OSError for an image file that cannot be
/// read, RuntimeError for the module or the host, KeyboardInterrupt when interrupted (the render
/// stops between tiles), or what the progress callable raised.
pybind11::array_t<float> renderArray(const RenderRequest &request);

/// The file name under which an array texture is handed to the scene: `role` is "texture" or
/// "fill_texture".
std::string arrayTextureName(const std::string &role);

} // namespace python
