// SPDX-License-Identifier: Apache-2.0
#pragma once

// The renderer: a scene's network rendered on threads, tile by tile, into an image or in bands.

#include "image/image.h"
#include "render/limits.h"
#include "render/shading_network.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace render {

/// The size, sampling and parallelism of a render.
struct RenderSettings {
  int width = 512;   ///< 1 to kMaxImageSide
  int height = 512;  ///< 1 to kMaxImageSide
  int samples = 1;   ///< N: N x N samples per pixel, 1 to kMaxSamplesPerSide
  int threads = 0;   ///< workers, 0 = std::thread::hardware_concurrency()
  int tileSize = 32; ///< tiles of tileSize x tileSize pixels (cut at the right and bottom edges)
  /// F, 0 to 1: the image covers u and v from -F to 1 + F instead of 0 to 1 (see Renderer).
  double overscan = 0.0;
  /// An overscan in whole pixels instead (overscan 0): borderX columns at the left and right and
  /// borderY rows at the top and bottom lie beyond uv 0 to 1, which spans the pixels between
  /// them exactly (see Renderer). Each at most (side - 1) / 2.
  int borderX = 0, borderY = 0;
  /// Or where uv 0 to 1 lies, given outright in pixels of the whole image (a plate's display
  /// window against its data window, which the image is): it may reach beyond the image or lie
  /// inside it. Width 0: not given. Overscan and borders are then 0.
  struct Window {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Window window;
  /// A rectangle of the image to render instead of the whole: columns x to x + width - 1 and rows
  /// y to y + height - 1 of the width x height image above, each pixel exactly as the whole
  /// image has it. A width of 0 renders the whole image.
  struct Region {
    int x = 0, y = 0, width = 0, height = 0;
  };
  Region region;
  /// Asked by the workers between tiles, several at once; when it answers true the render stops
  /// and fails with the error "cancelled". Empty: never cancelled.
  std::function<bool()> cancelled;
};

/// What a finished render measured.
struct RenderStatistics {
  /// Wall-clock time from the start of Renderer::render (the networks' set-up included) until its
  /// last tile was rendered. A banded render hands its last bands on after that.
  double seconds = 0.0;
  std::uint64_t samples = 0; ///< width * height * N * N
  int workers = 0;           ///< threads that rendered
  /// Summed over the workers, wall-clock seconds: in their tiles (shading), and in the bands'
  /// work (BandWork) they did between tiles.
  double shadingSeconds = 0.0;
  double bandWorkSeconds = 0.0;
};

/// Builds one worker's network (its own host::Graph); null, with `error` set to one line, on
/// failure. Called once per worker, on the worker's thread, several at once.
using NetworkFactory = std::function<std::unique_ptr<ShadingNetwork>(std::string &error)>;

/// Called on the thread that runs Renderer::render about ten times a second while it runs.
using RenderProgress = std::function<void(std::uint64_t samplesDone, std::uint64_t samplesTotal)>;

/// Receives the rendered image band by band: `rows` complete rows from row `y` down, `rgb` holding
/// rows * width * Renderer::channels() values (valid only during the call): red, green, blue and,
/// with an alpha network, alpha. Called on the thread that runs
/// Renderer::render, for every band top to bottom, one at a time; false, with a one-line `error`,
/// stops the render.
using BandSink = std::function<bool(int y, int rows, const float *rgb, std::string &error)>;

/// Work on each band that the workers do between their tiles once the band's tiles are all
/// rendered, before it is handed to the sink (an output's compression, say): the band is split into
/// parts of `partRows` rows from its top (the last may be shorter), and `run` is called once per
/// part with its first row `y`, its `rows` and their values as BandSink has them; several parts, of
/// one band or of several, run at once on different workers, in any order. false, with a one-line
/// `error`, stops the render. partRows 0 (or an empty run): no work.
struct BandWork {
  int partRows = 0;
  std::function<bool(int y, int rows, const float *values, std::string &error)> run;
};

/// With an overscan F, how many pixels of an axis of `pixels` lie beyond uv 0 (and as many beyond
/// 1) at the renderer's sample positions: F * pixels / (1 + 2F), in double; 0 without overscan.
double overscanBorder(int pixels, double overscan);

/// The sample positions of a render with `settings` along its image's columns (u) and down its
/// rows (v), those of its region if it has one: entry (i - first) * N + k is sub-sample k of
/// column (row) i, as Renderer places them. Throws std::bad_alloc without memory.
std::vector<float> sampleColumns(const RenderSettings &settings);
std::vector<float> sampleRows(const RenderSettings &settings);

/// Renders the networks of a scene (see ShadingNetwork) into an in-memory image, or band by band
/// into a sink.
///
/// Pixel (i, j) of a W x H image, row 0 at the top, averages an N x N grid of samples. Sample
/// (k, l), 0 <= k, l < N, lies at
///   u = (i + (k + 0.5) / N) / W,   v = 1 - (j + (l + 0.5) / N) / H
/// computed in double and rounded to float (for N = 1: u = (i + 0.5) / W, v = 1 - (j + 0.5) / H):
/// u grows to the right, v upwards, pixel centres. With an overscan F the image spans -F to 1 + F
/// on both axes: with f = (i + (k + 0.5) / N) / W and g = (j + (l + 0.5) / N) / H,
///   u = (1 + 2F) * f - F,   v = (1 + F) - (1 + 2F) * g
/// in double, rounded to float (for F = 0 exactly the values above). With borders of bx and by
/// pixels instead, uv 0 to 1 spans the W - 2bx by H - 2by pixels between them:
///   u = (i + (k + 0.5) / N - bx) / (W - 2bx),   v = 1 - (j + (l + 0.5) / N - by) / (H - 2by)
/// in double, rounded to float. With a window (x, y, w, h) given outright, likewise
///   u = (i + (k + 0.5) / N - x) / w,   v = 1 - (j + (l + 0.5) / N - y) / h.
/// With N = 1 the pixel is the sample's colour as is. Otherwise each channel is summed in double,
/// starting from 0, over l = 0..N-1 and within each l over k = 0..N-1, then divided by N * N in
/// double and rounded to float once.
///
/// The image is split into tiles taken in turn by the workers; each worker builds its own network
/// (its own host::Graph), so no host data is shared between threads. Every pixel depends on its
/// own samples only, so the image is the same for every thread count and tile size. The networks
/// are kept for the renderer's next render (the frames of a sequence build them once), unless a
/// render fails other than by being cancelled; they go with the renderer, which must therefore go
/// before whatever they use (the module, a scene's images).
class Renderer {
public:
  /// Renders the networks `factory` builds (a scene's), one per worker.
  Renderer(NetworkFactory factory, RenderSettings settings);
  ~Renderer();
  Renderer(const Renderer &) = delete;
  Renderer &operator=(const Renderer &) = delete;

  /// Adds an alpha to the banded renders: each worker also builds a network of `alphaFactory`
  /// and shades every sample with it after the colour, the alpha being its red; a pixel's alpha
  /// averages its samples' as the colour does. The colour is taken as it is shaded (a network
  /// over textures with alpha shades premultiplied colour). An empty factory removes it. The
  /// in-memory render ignores it.
  void setAlpha(NetworkFactory alphaFactory);
  /// The values per pixel of a banded render: 4 with an alpha, else 3.
  int channels() const { return alphaFactory_ ? 4 : 3; }

  /// The size of the next renders (1 to kMaxImageSide per side, checked by render); the networks
  /// stay.
  void setSize(int width, int height);
  /// Changes the window uv 0 to 1 spans (RenderSettings::window) before a render.
  void setWindow(const RenderSettings::Window &window);
  /// Replaces all the settings of the next renders (a preview's next request of the same scene);
  /// the networks stay, and more are built if the new settings start more workers.
  void setSettings(RenderSettings settings);

  /// Calls `change` for each network built so far, the colour's (`alpha` false) and the alpha's
  /// (`alpha` true), one at a time on this thread, between renders: to set values in their graphs.
  /// Stops at the first that returns false (with its `error`); the networks are then dropped, so
  /// that the next render builds afresh.
  bool changeNetworks(
      const std::function<bool(ShadingNetwork &network, bool alpha, std::string &error)> &change,
      std::string &error);
  /// The networks built so far, the colour's and the alpha's: none before the first render, after
  /// a failed one or setAlpha.
  std::size_t networksBuilt() const;

  /// Registers the renderer's node types ("checker", "file", "uv", "radialWarpInverse") with the
  /// host, once per process; needs no module. False, with `error`, when the host refuses one.
  static bool registerNodeTypes(std::string &error);

  /// Renders into `out`; registers the renderer's node types itself. On failure returns false, sets
  /// `error` to one line and leaves `out` unchanged; a failing evaluation stops every worker. The
  /// pixels go into a spare image that then swaps places with `out`: handing the same `out` to the
  /// next render reuses the storage of the one before, so repeated renders of one size allocate and
  /// clear no image memory. One render at a time per Renderer.
  bool render(image::Image &out, std::string &error, const RenderProgress &progress = {},
              RenderStatistics *statistics = nullptr);

  /// Renders the same pixels, and the alpha when the renderer has one, into `pixels`
  /// (outputWidth() * outputHeight() * channels() values, rows from the top, every one written),
  /// as one band: no band's storage and no copy. False, with `error`, as render() fails.
  bool renderInto(float *pixels, std::string &error);

  /// Renders the same pixels without holding the image: in bands of `bandRows` rows (rounded up to
  /// a whole number of tile rows; the last band may be shorter), each handed to `sink` as soon as
  /// its tiles are done while the workers go on with the bands below. The bands held at once (the
  /// workers wait when they are that far ahead of the sink) take at most kBandBytesInFlight, or
  /// kMinBandsInFlight bands when fewer fit, whatever the height. False, with `error`, when the
  /// settings are out of range, an evaluation fails or the sink refuses a band (its error).
  /// With `work`, the workers do each band's work before it is handed on (a worker with no tile
  /// to render, or waiting for a band's buffer, takes the parts of completed bands), and a part
  /// that fails stops the render with its error.
  bool render(const BandSink &sink, int bandRows, std::string &error,
              const RenderProgress &progress = {}, RenderStatistics *statistics = nullptr,
              const BandWork &work = {});

  /// The memory of the bands a banded render holds at once, one in the sink and the others being
  /// rendered, so that workers ahead of a slow sink go on; and the fewest bands it holds.
  static constexpr std::size_t kBandBytesInFlight = std::size_t{32} << 20;
  static constexpr int kMinBandsInFlight = 3;

  /// Checks the settings as render() does before it starts: false, with render()'s one-line
  /// `error`, for a render it would refuse (a size, sampling or region out of range).
  bool checkSettings(std::string &error) const;

  /// The size of the image render() makes: the region's when one is set, else the whole image's.
  int outputWidth() const;
  int outputHeight() const;

  /// The display window: the pixels that uv 0 to 1 spans, in pixels of the image render() makes
  /// (relative to its top-left pixel, so a region's display window reaches beyond it). Without
  /// overscan, the whole image. With an overscan F the window's edges lie overscanBorder pixels in
  /// from each side of the whole image, rounded to the nearest whole pixel (halves outwards,
  /// keeping at least one pixel), the same number on both sides of an axis. With borders, the
  /// pixels between them; with a window, the window.
  RenderSettings::Region displayWindow() const;

  /// The settings of the next render (its size as setSize left it).
  const RenderSettings &settings() const { return settings_; }

  /// Workers render() starts: settings.threads, or the number of cores for 0, at most one a tile.
  int workerCount() const;

private:
  /// Checks the settings and registers the texture types.
  bool ready(std::string &error);
  /// The render itself: tiles, bands of `bandRows` rows (a multiple of the tile size) in the
  /// buffers `slots` (band b in slots[b % slots.size()], each bandRows * width * 3 floats, or 4
  /// `withAlpha`), every
  /// completed band handed to `sink` if given, after its `work` if any.
  bool renderBands(int bandRows, const std::vector<float *> &slots, bool withAlpha,
                   const BandSink *sink, std::string &error, const RenderProgress &progress,
                   RenderStatistics *statistics, const BandWork *bandWork = nullptr);
  /// Room for a network (and an alpha's) per worker; false, with `error`, without memory.
  bool reserveNetworks(bool withAlpha, std::string &error);

  NetworkFactory factory_;
  RenderSettings settings_;
  image::Image spare_; ///< storage for the next render: the image `out` held before the last one
  /// One network per worker, built by the first render that needs it.
  std::vector<std::unique_ptr<ShadingNetwork>> networks_;
  NetworkFactory alphaFactory_;
  std::vector<std::unique_ptr<ShadingNetwork>> alphaNetworks_; ///< likewise, for the alpha
};

} // namespace render
