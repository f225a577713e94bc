// SPDX-License-Identifier: Apache-2.0
#pragma once

// The preview's renders kept between requests: a scene's networks and image buffers.

#include "render/renderer.h"
#include "renderjob/prepared_render.h"
#include "scene/scene.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace preview {

/// The renders the preview keeps between requests, so that the next request of the same network
/// (a slider moved: other values only) renders on the networks and into the buffers of the one
/// before, its values changed (renderjob::retargetRender), instead of building them again. A
/// render is taken by one request at a time and given back when it is done; at most `count` wait
/// idle, the oldest going first. Safe from any thread.
class RenderCache {
public:
  /// A kept render: the prepared render, the renderer that holds its networks, and the buffers
  /// of its last request. The renderer goes before the prepared render, whose scene it uses.
  struct Kept {
    renderjob::PreparedRender prepared;
    std::unique_ptr<render::Renderer> renderer;
    std::vector<float> values;         ///< the rendered pixels
    std::vector<unsigned char> pixels; ///< the view's raw pixels
  };

  /// Buffers larger than this are freed when a render is given back, not kept.
  static constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

  explicit RenderCache(std::size_t count) : count_(count) {}

  /// An idle render whose scene makes the network `described` makes (with other values at most:
  /// scene::SceneBuilder::sameNetwork), taken out of the cache. Null when there is none; every
  /// idle render is then dropped: the page has gone on to another scene.
  std::unique_ptr<Kept> take(const scene::Scene &described);

  /// Gives back a render taken, or made for a request that found none.
  void give(std::unique_ptr<Kept> render);

  /// The renders waiting idle.
  std::size_t idle() const;

private:
  mutable std::mutex mutex_;
  std::size_t count_;
  std::deque<std::unique_ptr<Kept>> idle_; ///< the most recently given back last
};

} // namespace preview
