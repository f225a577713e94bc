// SPDX-License-Identifier: Apache-2.0
#pragma once

// The frames of one network over new images, at the cost of their texture lookups: a plan of what
// every sample looks up, made once and replayed frame after frame.

#include "image/texture_sampling.h"
#include "image/uninitialised_allocator.h"
#include "render/renderer.h"
#include "textures/texture_filter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace image {
class Texture;
struct Rgb;
} // namespace image

namespace render {

/// Renders the frames of a Renderer whose networks stay while their images change. A network made
/// of the renderer's own node types ("file", "uv", "checker", "radialWarpInverse",
/// "place2dTexture") and the module's "radialWarp" gives each sample either a constant or one file
/// node's lookup at some (u, v), whatever the images hold; the plan keeps that per sample, for the
/// colour and the alpha, and a frame is then its lookups alone, averaged as the renderer averages.
///
/// The first frame is rendered by the networks; the plan is made then (from networks of the same
/// factories, whose file nodes record their lookups instead of making them) and replayed, and it
/// is used for the frames after only when its replay of the first frame equals the networks' bit
/// for bit. A node of any other type, a frame of another size, sampling, overscan, region or alpha,
/// or a replay that differs sends every later frame to the networks; why() says which ran and why.
class LookupPlan {
public:
  /// The colour's and the alpha's network factories: those the renderer was given. Without
  /// `make`, every frame is rendered by the networks, `why` saying why.
  LookupPlan(NetworkFactory colour, NetworkFactory alpha, bool make = true, std::string why = {});

  /// A frame's values: written whole by each frame, so not cleared when the storage is made.
  using Pixels = std::vector<float, image::UninitialisedAllocator<float>>;

  /// Renders the renderer's next frame into `pixels`, resized to outputWidth * outputHeight *
  /// channels values, rows from the top, exactly as Renderer::render gives them; false, with
  /// `error`, when the render fails.
  bool renderFrame(Renderer &renderer, Pixels &pixels, std::string &error);

  /// Whether the frames now come from the plan.
  bool trusted() const { return state_ == State::Trusted; }
  /// Frames rendered from the plan, and by the networks.
  int replayedFrames() const { return replayed_; }
  int networkFrames() const { return networked_; }
  /// Why the frames are rendered as they are: "" while trusted, else the reason (a node type, a
  /// change of size, a replay that differs, ...).
  const std::string &why() const { return why_; }

  /// Makes the plan for `settings`' sample grid (with the alpha's when `alpha`), on up to
  /// `threads` threads; false, with the reason in `why`, when the networks cannot be planned.
  bool build(const RenderSettings &settings, bool alpha, std::string &why);
  /// Replays the plan into `out` (outputWidth * outputHeight * 3 or 4 values).
  void replay(float *out, int threads) const;
  /// Bytes the plan holds per sample of each network, besides 12 for each run of samples of one
  /// constant colour in a row (counted against kMaxBytes as the plan is made).
  static constexpr std::size_t kBytesPerSample = 12;
  /// The largest plan made, in bytes: a larger grid renders by the networks.
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{2} << 30;

private:
  enum class State { Untried, Trusted, Off };
  /// What a network's samples look up, in the order the renderer takes them (rows, pixels, then
  /// the samples of a pixel): each sample's kind, a source's index or for -1 - k the constant k
  /// of its row, and the pair (u, v) it looks that source up at (0, 0 for a constant). The
  /// storage is not cleared when it is made: the build's threads write every sample, each the
  /// first to touch its rows' pages.
  struct Samples {
    std::unique_ptr<std::int32_t[]> kind;
    std::unique_ptr<float[]> uv;
    std::size_t count = 0;                          ///< samples
    std::vector<std::vector<image::Rgb>> constants; ///< a row's
  };
  /// A file node as it looks up: its image, filter and pass.
  struct Source {
    const image::Texture *image;
    textures::TextureFilter filter;
    bool alphaPass;
  };

  bool buildNetwork(const NetworkFactory &factory, Samples &samples, std::string &why);
  int sourceOf(const Source &source);
  bool fits(const RenderSettings &settings, int channels) const;
  /// The colours of `count` samples of row `j` from its sample `first` on: their constants, and
  /// their lookups a run of one source at a time.
  void resolve(const Samples &samples, int j, std::size_t first, std::size_t count,
               image::Rgb *out) const;
  /// Replays row `j` into `pixels` (width_ * channels_ values).
  void replayRow(int j, float *pixels) const;
  /// Whether the replay is `pixels` (width_ x height_ pixels of channels_ values) bit for bit.
  bool matches(const float *pixels, int threads) const;
  void fallBack(std::string why);

  NetworkFactory colour_, alpha_;
  State state_ = State::Untried;
  std::string why_;
  int replayed_ = 0, networked_ = 0;
  RenderSettings built_; ///< the grid the plan is for
  int width_ = 0, height_ = 0, channels_ = 3;
  std::vector<float> us_, vs_;
  std::vector<Source> sources_;
  Samples colourSamples_, alphaSamples_;
  std::atomic<std::uint64_t> constantBytes_{0}; ///< the plan's constants, as it is made
};

} // namespace render
