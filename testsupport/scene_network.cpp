// SPDX-License-Identifier: Apache-2.0
#include "testsupport/scene_network.h"

#include "scene/scene_parser.h"

namespace testsupport {

// Turns scene text into networks whose textures come from a map in memory. The loader answers the
// builder's reads from that map, loadedScene parses and loads, and sceneNetworks keeps the loaded
// builder so that each factory call only has to build.
scene::TextureLoader FakeImages::loader() {
  return [this](const std::string &path, const image::TextureColorspace &colorspace,
                const std::string &, image::Texture &out, std::string &error) {
    // Recorded before the lookup, so failed reads are listed too.
    reads.emplace_back(path, colorspace);
    const auto it = images.find(path);
    if (it == images.end()) {
      error = path + ": cannot open (no such test image)";
      return false;
    }
    out = it->second;
    return true;
  };
}

std::unique_ptr<scene::SceneBuilder> loadedScene(const std::string &text, FakeImages &images,
                                                 std::string &error, const std::string &folder) {
  scene::Scene s;
  if (!scene::parseScene(text, "test.rws", folder, s, error))
    return nullptr;
  auto builder = std::make_unique<scene::SceneBuilder>(std::move(s), images.loader());
  if (!builder->load(error))
    return nullptr;
  return builder;
}

render::NetworkFactory sceneNetworks(const std::string &text,
                                     const std::map<std::string, image::Texture> &images) {
  // The builder's loader points at `images`, which is declared first and so destroyed last.
  struct Loaded {
    FakeImages images;
    std::unique_ptr<scene::SceneBuilder> builder;
    std::string error;
  };
  // Held on the heap, so the address the loader captured stays valid however the returned factory
  // is copied or moved.
  auto loaded = std::make_shared<Loaded>();
  loaded->images.images = images;
  loaded->builder = loadedScene(text, loaded->images, loaded->error);
  return [loaded](std::string &error) -> std::unique_ptr<render::ShadingNetwork> {
    if (loaded->builder == nullptr) {
      error = loaded->error;
      return nullptr;
    }
    return loaded->builder->build(error);
  };
}

} // namespace testsupport
