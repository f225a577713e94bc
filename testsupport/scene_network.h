// SPDX-License-Identifier: Apache-2.0
#pragma once

// Networks of the engine's tests built from scene text, the one way networks are built, with
// in-memory images in place of image files.

#include "image/texture.h"
#include "render/renderer.h"
#include "scene/scene_builder.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

/// In-memory images by the path a scene's "file" nodes name, instead of image files; records each
/// read (path and colour space) in `reads`.
struct FakeImages {
  std::map<std::string, image::Texture> images;
  std::vector<std::pair<std::string, image::TextureColorspace>> reads;

  /// A texture loader for SceneBuilder; `this` must outlive it. A path with no image fails with
  /// "PATH: cannot open (no such test image)".
  scene::TextureLoader loader();
};

/// Parses scene text (named "test.rws", relative paths from `folder`) and loads it with the images
/// of `images`; the builder, or null with the message in `error`. The module must be loaded.
std::unique_ptr<scene::SceneBuilder> loadedScene(const std::string &text, FakeImages &images,
                                                 std::string &error,
                                                 const std::string &folder = "");

/// A factory of the networks of scene text for render::Renderer: the scene is loaded once, here
/// (the texels of `images` are copied), and each call builds a fresh network of it. When the text
/// does not load, every call fails with that message. The networks use what the factory holds
/// (the scene's images and modules): they must go before it.
render::NetworkFactory sceneNetworks(const std::string &text,
                                     const std::map<std::string, image::Texture> &images = {});

} // namespace testsupport
