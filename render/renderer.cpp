// SPDX-License-Identifier: Apache-2.0
#include "render/renderer.h"

#include "image/parallel_for.h"
#include "image/uninitialised_allocator.h"
#include "textures/checker_texture_node.h"
#include "textures/image_texture_node.h"
#include "textures/place2d_texture_node.h"
#include "textures/radial_warp_inverse_node.h"
#include "textures/uv_texture_node.h"

#include <host/NodeTypeRegistry.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace render {
namespace {

/// What the workers of one render share.
struct Shared {
  std::atomic<int> nextTile{0};
  std::atomic<std::uint64_t> samplesDone{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable finished; ///< a worker ended, or a band was completed
  /// A band was handed on, a band's parts of work were queued, or the render failed.
  std::condition_variable slotFree;
  // Guarded by mutex. A worker is counted before its thread starts, so its own decrement cannot
  // come first.
  int running = 0;
  int bandsHanded = 0; ///< bands given to the sink, whose buffers are free; guarded by mutex
  std::string error;   ///< the first failure; guarded by mutex

  // Records the first failure and wakes both sides: workers waiting for a buffer and the thread
  // handing bands on. Later messages are dropped. It takes the mutex itself, so callers must not
  // hold it.
  void fail(const std::string &message) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failed.exchange(true))
        error = message;
    }
    slotFree.notify_all();
    finished.notify_all();
  }
};

/// Sample coordinates of the columns (u) or rows (v) first to first + count - 1 of an axis of
/// `pixels`, and of their sub-samples: index (pixel - first) * N + k. The fractions along the axis
/// span -overscan to 1 + overscan, from the top down for rows (flip).
std::vector<float> sampleCoordinates(int pixels, int first, int count, int n, bool flip,
                                     double overscan, int border, int windowStart = 0,
                                     int windowSize = 0) {
  std::vector<float> coordinates(static_cast<std::size_t>(count) * static_cast<std::size_t>(n));
  if (border > 0 || windowSize > 0) {
    // uv 0 to 1 spans the pixels between the borders, or the window.
    const double start = windowSize > 0 ? windowStart : border;
    const double frame = windowSize > 0 ? windowSize : pixels - 2.0 * border;
    for (int p = first; p < first + count; ++p)
      for (int k = 0; k < n; ++k) {
        const double along = (p + (k + 0.5) / n - start) / frame;
        coordinates[static_cast<std::size_t>(p - first) * n + k] =
            static_cast<float>(flip ? 1.0 - along : along);
      }
    return coordinates;
  }
  const double span = 1.0 + 2.0 * overscan;
  for (int p = first; p < first + count; ++p)
    for (int k = 0; k < n; ++k) {
      const double along = span * ((p + (k + 0.5) / n) / pixels);
      coordinates[static_cast<std::size_t>(p - first) * n + k] =
          static_cast<float>(flip ? (1.0 + overscan) - along : along - overscan);
    }
  return coordinates;
}

// Nine significant digits identify the float coordinates exactly, so the failing sample can be
// repeated. Pixel (i, j) counts from the corner of the rendered output, which is the region's
// corner when a region is set.
std::string sampleFailure(const ShadingNetwork &network, int i, int j, float u, float v,
                          const MStatus &status) {
  char where[160];
  std::snprintf(where, sizeof where, " for pixel (%d, %d) at uv (%.9g, %.9g): ", i, j,
                static_cast<double>(u), static_cast<double>(v));
  return "evaluating " + network.evaluatedName() + " failed" + where +
         status.errorString().asChar();
}

/// Records a failed sample in `shared`; false. Out of line, off the per-sample path.
__attribute__((noinline, cold)) bool sampleFailed(Shared &shared, const ShadingNetwork &network,
                                                  int i, int j, float u, float v,
                                                  const MStatus &status, const char *what) {
  shared.fail(sampleFailure(network, i, j, u, v, status) + what);
  return false;
}

/// One tile of the image: the rectangle [x0, x1) x [y0, y1).
struct Tile {
  int x0, y0, x1, y1;
};

/// Renders a tile into `rows`, the band of `width`-pixel rows that starts at row `top`, with
/// `alpha` (if any) shading each sample's alpha after `network` its colour; false, with the
/// failure in `shared`, when a sample fails.
bool renderTile(ShadingNetwork &network, ShadingNetwork *alpha, const Tile &tile, int n,
                const std::vector<float> &us, const std::vector<float> &vs, float *rows, int width,
                int top, Shared &shared) {
  const double count = static_cast<double>(n) * static_cast<double>(n);
  const std::size_t channels = alpha != nullptr ? 4u : 3u;
  MStatus status;
  image::Rgb c = {0.0f, 0.0f, 0.0f}, a = {1.0f, 1.0f, 1.0f};
  const auto shade = [&](int i, int j, float u, float v) {
    if (!network.shade(u, v, c, status))
      return sampleFailed(shared, network, i, j, u, v, status, "");
    if (alpha != nullptr && !alpha->shade(u, v, a, status))
      return sampleFailed(shared, *alpha, i, j, u, v, status, " (its alpha)");
    return true;
  };
  const auto pixelAt = [&](int i, int j) {
    return rows + (static_cast<std::size_t>(j - top) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(i)) *
                      channels;
  };
  if (n == 1) {
    // One sample per pixel: the sample is the pixel, row by row.
    for (int j = tile.y0; j < tile.y1; ++j) {
      const float v = vs[static_cast<std::size_t>(j)];
      float *pixel = pixelAt(tile.x0, j);
      for (int i = tile.x0; i < tile.x1; ++i, pixel += channels) {
        if (!shade(i, j, us[static_cast<std::size_t>(i)], v))
          return false;
        pixel[0] = c.r;
        pixel[1] = c.g;
        pixel[2] = c.b;
        if (alpha != nullptr)
          pixel[3] = a.r;
      }
    }
    return true;
  }
  for (int j = tile.y0; j < tile.y1; ++j) {
    for (int i = tile.x0; i < tile.x1; ++i) {
      float *pixel = pixelAt(i, j);
      double sum[4] = {0.0, 0.0, 0.0, 0.0};
      for (int l = 0; l < n; ++l) {
        const float v = vs[static_cast<std::size_t>(j) * n + l];
        for (int k = 0; k < n; ++k) {
          const float u = us[static_cast<std::size_t>(i) * n + k];
          if (!shade(i, j, u, v))
            return false;
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
          sum[3] += a.r;
        }
      }
      for (std::size_t channel = 0; channel < channels; ++channel)
        pixel[channel] = static_cast<float>(sum[channel] / count);
    }
  }
  return true;
}

/// Builds a worker's networks where it has none yet: its colour's, and its alpha's when `alpha`
/// is not null. False, with `why`, when one cannot be built.
bool buildNetworks(const NetworkFactory &factory, const NetworkFactory &alphaFactory,
                   std::unique_ptr<ShadingNetwork> &network, std::unique_ptr<ShadingNetwork> *alpha,
                   std::string &why) {
  try {
    if (network == nullptr)
      network = factory(why);
    if (network == nullptr && why.empty())
      why = "the shading network could not be built";
    if (network != nullptr && alpha != nullptr && *alpha == nullptr) {
      *alpha = alphaFactory(why);
      if (*alpha == nullptr && why.empty())
        why = "the alpha's shading network could not be built";
    }
  } catch (const std::bad_alloc &) {
    why = "not enough memory to build the shading network";
  }
  return network != nullptr && (alpha == nullptr || *alpha != nullptr);
}

/// One banded render as its workers and the thread that hands its bands on share it: the sample
/// coordinates, the tiles (numbered row by row, so band by band), the bands' buffers and what
/// is left of each band.
class BandJob {
public:
  BandJob(const RenderSettings &settings, int width, int height, int bandRows,
          const std::vector<float *> &slots, int channels, const BandWork *work)
      : s_(settings), width_(width), height_(height), bandRows_(bandRows), channels_(channels),
        slots_(slots), work_(work != nullptr && work->partRows > 0 && work->run ? work : nullptr) {}

  /// The sample coordinates and the tiles; false, with `error`, without memory for them.
  bool prepare(std::string &error) {
    const int n = s_.samples;
    try {
      const RenderSettings::Region &r = s_.region;
      us_ = sampleCoordinates(s_.width, r.width > 0 ? r.x : 0, width_, n, false, s_.overscan,
                              s_.borderX, s_.window.x, s_.window.width);
      vs_ = sampleCoordinates(s_.height, r.width > 0 ? r.y : 0, height_, n, true, s_.overscan,
                              s_.borderY, s_.window.y, s_.window.height);
    } catch (const std::bad_alloc &) {
      error = "not enough memory for a " + std::to_string(width_) + "x" + std::to_string(height_) +
              " image";
      return false;
    }
    tilesX_ = (width_ + s_.tileSize - 1) / s_.tileSize;
    const int tilesY = (height_ + s_.tileSize - 1) / s_.tileSize;
    tiles_ = tilesX_ * tilesY;
    tileRowsPerBand_ = bandRows_ / s_.tileSize;
    bands_ = (height_ + bandRows_ - 1) / bandRows_;
    tilesLeft_ = std::vector<std::atomic<int>>(static_cast<std::size_t>(bands_));
    partsLeft_ = std::vector<std::atomic<int>>(static_cast<std::size_t>(bands_));
    for (int b = 0; b < bands_; ++b) {
      tilesLeft_[static_cast<std::size_t>(b)] =
          tilesX_ * std::min(tileRowsPerBand_, tilesY - b * tileRowsPerBand_);
      partsLeft_[static_cast<std::size_t>(b)] = partsOf(b);
    }
    total_ = static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_) *
             static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n);
    return true;
  }

  Shared &shared() { return shared_; }
  std::uint64_t total() const { return total_; }
  std::chrono::steady_clock::time_point lastTile() {
    const std::lock_guard<std::mutex> lock(lastTileMutex_);
    return lastTile_;
  }
  /// The workers' time in tiles and in the bands' work, summed (complete once they ended).
  double shadingSeconds() {
    const std::lock_guard<std::mutex> lock(shared_.mutex);
    return shadingSeconds_;
  }
  double workSeconds() {
    const std::lock_guard<std::mutex> lock(shared_.mutex);
    return workSeconds_;
  }

  /// A worker: renders the tiles it takes in turn until none is left or the render fails or is
  /// cancelled, waiting while its tile's band buffer still holds a band not handed on. With band
  /// work, the parts of completed bands come before the next tile, fill the waits, and once no
  /// tile is left the worker takes parts until every band's have been taken.
  void renderTiles(ShadingNetwork &network, ShadingNetwork *alpha) {
    const int inFlight = static_cast<int>(slots_.size());
    const int n = s_.samples;
    Clock clock;
    while (!shared_.failed.load(std::memory_order_relaxed)) {
      if (work_ != nullptr && runQueuedPart(clock))
        continue;
      if (s_.cancelled && s_.cancelled()) {
        shared_.fail("cancelled");
        break;
      }
      const int t = shared_.nextTile.fetch_add(1);
      if (t >= tiles_) {
        if (work_ != nullptr)
          waitForWork(-1, clock);
        break;
      }
      const int tileRow = t / tilesX_;
      const int band = tileRow / tileRowsPerBand_;
      if (band >= inFlight && !waitForWork(band - inFlight, clock))
        break;
      const int x0 = (t % tilesX_) * s_.tileSize;
      const int y0 = tileRow * s_.tileSize;
      const Tile tile{x0, y0, std::min(x0 + s_.tileSize, width_),
                      std::min(y0 + s_.tileSize, height_)};
      clock.lap(); // waiting for a band's buffer is neither shading nor work
      const bool rendered = renderTile(network, alpha, tile, n, us_, vs_,
                                       slots_[static_cast<std::size_t>(band % inFlight)], width_,
                                       band * bandRows_, shared_);
      clock.shading += clock.lap();
      if (!rendered)
        break;
      shared_.samplesDone.fetch_add(static_cast<std::uint64_t>(tile.x1 - tile.x0) *
                                    static_cast<std::uint64_t>(tile.y1 - tile.y0) *
                                    static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n));
      if (tilesLeft_[static_cast<std::size_t>(band)].fetch_sub(1) == 1)
        bandCompleted(band);
    }
    const std::lock_guard<std::mutex> lock(shared_.mutex);
    shadingSeconds_ += clock.shading;
    workSeconds_ += clock.work;
  }

  /// Hands the bands on to `sink` (if any) in order as they complete, and reports progress
  /// meanwhile, until every band is handed on, the workers have all ended or the render failed.
  void handOn(const BandSink *sink, const RenderProgress &progress) {
    const int inFlight = static_cast<int>(slots_.size());
    std::unique_lock<std::mutex> lock(shared_.mutex);
    int next = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    for (;;) {
      if (progress &&
          std::chrono::steady_clock::now() - lastProgress >= std::chrono::milliseconds(100)) {
        lock.unlock();
        progress(shared_.samplesDone.load(), total_);
        lock.lock();
        lastProgress = std::chrono::steady_clock::now();
      }
      const bool nextDone = next < bands_ &&
                            tilesLeft_[static_cast<std::size_t>(next)].load() == 0 &&
                            partsLeft_[static_cast<std::size_t>(next)].load() == 0;
      if (shared_.failed.load() || (shared_.running == 0 && !nextDone))
        break;
      if (!nextDone) {
        shared_.finished.wait_for(lock, std::chrono::milliseconds(100));
        continue;
      }
      if (sink != nullptr) {
        lock.unlock();
        const int y = next * bandRows_;
        std::string why;
        const bool taken = (*sink)(y, std::min(bandRows_, height_ - y),
                                   slots_[static_cast<std::size_t>(next % inFlight)], why);
        if (!taken) {
          shared_.fail(why);
          lock.lock();
          break;
        }
        lock.lock();
      }
      ++next;
      shared_.bandsHanded = next;
      shared_.slotFree.notify_all();
    }
  }

private:
  /// A worker's time, split between its tiles and the bands' work.
  struct Clock {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double shading = 0.0, work = 0.0;
    /// Seconds since the last lap.
    double lap() {
      const auto now = std::chrono::steady_clock::now();
      const double seconds = std::chrono::duration<double>(now - last).count();
      last = now;
      return seconds;
    }
  };

  /// One part of a band's work: the band and the part's index in it.
  struct Part {
    int band, index;
  };

  int partsOf(int band) const {
    if (work_ == nullptr)
      return 0;
    const int rows = std::min(bandRows_, height_ - band * bandRows_);
    return (rows + work_->partRows - 1) / work_->partRows;
  }

  /// Runs `part` (the lock not held); false when it failed, which fails the render.
  bool runPart(const Part &part, Clock &clock) {
    clock.lap();
    const int top = part.band * bandRows_;
    const int y = top + part.index * work_->partRows;
    const int rows = std::min(work_->partRows, std::min(top + bandRows_, height_) - y);
    const int inFlight = static_cast<int>(slots_.size());
    const float *values = slots_[static_cast<std::size_t>(part.band % inFlight)] +
                          static_cast<std::size_t>(y - top) * static_cast<std::size_t>(width_) *
                              static_cast<std::size_t>(channels_);
    std::string why;
    bool done = false;
    try {
      done = work_->run(y, rows, values, why);
    } catch (const std::bad_alloc &) {
      why = "not enough memory for a band's work";
    }
    clock.work += clock.lap();
    if (!done) {
      shared_.fail(why.empty() ? std::string("a band's work failed") : why);
      return false;
    }
    if (partsLeft_[static_cast<std::size_t>(part.band)].fetch_sub(1) == 1) {
      const std::lock_guard<std::mutex> lock(shared_.mutex);
      shared_.finished.notify_all();
    }
    return true;
  }

  /// Takes the next queued part, if any, and runs it; false when none was queued.
  bool runQueuedPart(Clock &clock) {
    Part part{};
    {
      const std::lock_guard<std::mutex> lock(shared_.mutex);
      if (queued_.empty())
        return false;
      part = queued_.front();
      queued_.pop_front();
    }
    runPart(part, clock);
    return true;
  }

  /// Waits until band `handed` has been handed on (its buffer is free), running queued parts
  /// meanwhile; with `handed` -1, until every band's parts have been taken. False when the
  /// render failed meanwhile.
  bool waitForWork(int handed, Clock &clock) {
    std::unique_lock<std::mutex> lock(shared_.mutex);
    for (;;) {
      if (shared_.failed.load())
        return false;
      if (handed >= 0 ? shared_.bandsHanded > handed : bandsQueued_ == bands_ && queued_.empty())
        return true;
      if (!queued_.empty()) {
        const Part part = queued_.front();
        queued_.pop_front();
        lock.unlock();
        runPart(part, clock);
        lock.lock();
        continue;
      }
      shared_.slotFree.wait(lock);
    }
  }

  /// Counts a band whose tiles are all rendered, queues its parts of work, and wakes the thread
  /// that hands bands on and the workers waiting for work.
  void bandCompleted(int band) {
    {
      const std::lock_guard<std::mutex> lock(shared_.mutex);
      bandsDone_.fetch_add(1);
      if (work_ != nullptr) {
        // Taken from the front: the bands in the order they completed, each top to bottom.
        for (int p = 0; p < partsOf(band); ++p)
          queued_.push_back(Part{band, p});
        ++bandsQueued_;
      }
    }
    if (work_ != nullptr)
      shared_.slotFree.notify_all();
    if (bandsDone_.load() == bands_) {
      const std::lock_guard<std::mutex> lock(lastTileMutex_);
      lastTile_ = std::chrono::steady_clock::now();
    }
    shared_.finished.notify_all();
  }

  const RenderSettings &s_;
  const int width_, height_, bandRows_, channels_;
  const std::vector<float *> &slots_;
  const BandWork *work_; ///< null without work
  std::vector<float> us_, vs_;
  int tilesX_ = 0, tiles_ = 0, tileRowsPerBand_ = 1, bands_ = 0;
  std::vector<std::atomic<int>> tilesLeft_; ///< tiles still to render in each band
  std::vector<std::atomic<int>> partsLeft_; ///< parts of work not yet done in each band
  /// Parts of completed bands not yet taken, the next in front, and the bands whose parts were
  /// queued; guarded by shared_.mutex, as are the summed times.
  std::deque<Part> queued_;
  int bandsQueued_ = 0;
  double shadingSeconds_ = 0.0, workSeconds_ = 0.0;
  std::uint64_t total_ = 0;
  Shared shared_;
  std::atomic<int> bandsDone_{0}; ///< bands whose tiles are all rendered (not in order)
  std::mutex lastTileMutex_;
  std::chrono::steady_clock::time_point lastTile_ = std::chrono::steady_clock::now();
};

} // namespace

// Only stores its arguments. Networks are built later by the workers, each on its own thread, so
// with several workers the factory can be called concurrently.
Renderer::Renderer(NetworkFactory factory, RenderSettings settings)
    : factory_(std::move(factory)), settings_(std::move(settings)) {}

Renderer::~Renderer() = default;

// Cached alpha networks came from the previous factory and must go, or the next render would go on
// using them. The colour networks are kept.
void Renderer::setAlpha(NetworkFactory alphaFactory) {
  alphaFactory_ = std::move(alphaFactory);
  alphaNetworks_.clear();
}

// The cached networks are kept, as sample coordinates are worked out anew for each render. An
// existing region is not adjusted; ready checks it against the new size.
void Renderer::setSize(int width, int height) {
  settings_.width = width;
  settings_.height = height;
}

void Renderer::setWindow(const RenderSettings::Window &window) { settings_.window = window; }

void Renderer::setSettings(RenderSettings settings) { settings_ = std::move(settings); }

bool Renderer::changeNetworks(
    const std::function<bool(ShadingNetwork &network, bool alpha, std::string &error)> &change,
    std::string &error) {
  for (const bool alpha : {false, true})
    for (std::unique_ptr<ShadingNetwork> &network : alpha ? alphaNetworks_ : networks_)
      if (network != nullptr && !change(*network, alpha, error)) {
        networks_.clear();
        alphaNetworks_.clear();
        return false;
      }
  return true;
}

std::size_t Renderer::networksBuilt() const {
  std::size_t built = 0;
  for (const auto *networks : {&networks_, &alphaNetworks_})
    for (const std::unique_ptr<ShadingNetwork> &network : *networks)
      built += network != nullptr ? 1 : 0;
  return built;
}

bool Renderer::registerNodeTypes(std::string &error) {
  return textures::CheckerTextureNode::registerType(error) &&
         textures::ImageTextureNode::registerType(error) &&
         textures::UvTextureNode::registerType(error) &&
         textures::RadialWarpInverseNode::registerType(error) &&
         textures::Place2dTextureNode::registerType(error);
}

int Renderer::workerCount() const {
  int workers = image::threadsFor(settings_.threads);
  const int tile = std::max(1, settings_.tileSize);
  const long long tiles = static_cast<long long>((outputWidth() + tile - 1) / tile) *
                          static_cast<long long>((outputHeight() + tile - 1) / tile);
  return static_cast<int>(std::max(1LL, std::min<long long>(workers, tiles)));
}

int Renderer::outputWidth() const {
  return settings_.region.width > 0 ? settings_.region.width : settings_.width;
}

// Tests the region's width, not its height: a width of 0 is what marks the region as unset, and
// both dimensions must switch together.
int Renderer::outputHeight() const {
  return settings_.region.width > 0 ? settings_.region.height : settings_.height;
}

RenderSettings::Region Renderer::displayWindow() const {
  const RenderSettings &s = settings_;
  // The nearest pixel edge to the exact border, at most leaving one pixel of the frame.
  const auto border = [&](int pixels, int whole) {
    if (whole > 0)
      return std::min(whole, (pixels - 1) / 2);
    const double exact = overscanBorder(pixels, s.overscan);
    return std::min(static_cast<int>(std::floor(exact + 0.5)), (pixels - 1) / 2);
  };
  RenderSettings::Region f;
  if (s.window.width > 0) {
    f.width = s.window.width;
    f.height = s.window.height;
    f.x = s.window.x - (s.region.width > 0 ? s.region.x : 0);
    f.y = s.window.y - (s.region.width > 0 ? s.region.y : 0);
    return f;
  }
  const int bx = border(s.width, s.borderX);
  const int by = border(s.height, s.borderY);
  f.width = s.width - 2 * bx;
  f.height = s.height - 2 * by;
  f.x = bx - (s.region.width > 0 ? s.region.x : 0);
  f.y = by - (s.region.width > 0 ? s.region.y : 0);
  return f;
}

std::vector<float> sampleColumns(const RenderSettings &s) {
  const RenderSettings::Region &r = s.region;
  return sampleCoordinates(s.width, r.width > 0 ? r.x : 0, r.width > 0 ? r.width : s.width,
                           s.samples, false, s.overscan, s.borderX, s.window.x, s.window.width);
}

std::vector<float> sampleRows(const RenderSettings &s) {
  const RenderSettings::Region &r = s.region;
  return sampleCoordinates(s.height, r.width > 0 ? r.y : 0, r.width > 0 ? r.height : s.height,
                           s.samples, true, s.overscan, s.borderY, s.window.y, s.window.height);
}

// The output spans 1 + 2 * overscan units, of which one border takes overscan, so the border gets
// that share of the pixels.
double overscanBorder(int pixels, double overscan) {
  return overscan > 0.0 ? overscan * pixels / (1.0 + 2.0 * overscan) : 0.0;
}

bool Renderer::ready(std::string &error) {
  return checkSettings(error) && registerNodeTypes(error);
}

bool Renderer::checkSettings(std::string &error) const {
  const RenderSettings &s = settings_;
  if (s.width < 1 || s.width > kMaxImageSide || s.height < 1 || s.height > kMaxImageSide) {
    error = "image size " + std::to_string(s.width) + "x" + std::to_string(s.height) +
            " is not from 1x1 to " + std::to_string(kMaxImageSide) + "x" +
            std::to_string(kMaxImageSide);
    return false;
  }
  if (s.samples < 1 || s.samples > kMaxSamplesPerSide) {
    error = "samples per pixel side " + std::to_string(s.samples) + " is not from 1 to " +
            std::to_string(kMaxSamplesPerSide);
    return false;
  }
  if (s.threads < 0) {
    error = "thread count " + std::to_string(s.threads) + " is negative";
    return false;
  }
  if (s.tileSize < 1) {
    error = "tile size " + std::to_string(s.tileSize) + " is below 1";
    return false;
  }
  if (!(s.overscan >= 0.0 && s.overscan <= 1.0)) {
    error = "overscan " + std::to_string(s.overscan) + " is not from 0 to 1";
    return false;
  }
  if (s.borderX < 0 || s.borderY < 0 || s.borderX > (s.width - 1) / 2 ||
      s.borderY > (s.height - 1) / 2 || ((s.borderX > 0 || s.borderY > 0) && s.overscan > 0.0)) {
    error = "an overscan of " + std::to_string(s.borderX) + "x" + std::to_string(s.borderY) +
            " pixels leaves no frame in a " + std::to_string(s.width) + "x" +
            std::to_string(s.height) + " image";
    return false;
  }
  if (s.window.width != 0 && (s.window.width < 1 || s.window.height < 1 || s.overscan > 0.0 ||
                              s.borderX > 0 || s.borderY > 0)) {
    error = "window " + std::to_string(s.window.width) + "x" + std::to_string(s.window.height) +
            " is empty or given beside an overscan";
    return false;
  }
  const RenderSettings::Region &r = s.region;
  if (r.width != 0 && (r.width < 1 || r.height < 1 || r.x < 0 || r.y < 0 ||
                       r.x > s.width - r.width || r.y > s.height - r.height)) {
    error = "region " + std::to_string(r.width) + "x" + std::to_string(r.height) + " at (" +
            std::to_string(r.x) + ", " + std::to_string(r.y) + ") is not inside the " +
            std::to_string(s.width) + "x" + std::to_string(s.height) + " image";
    return false;
  }
  return true;
}

bool Renderer::render(image::Image &out, std::string &error, const RenderProgress &progress,
                      RenderStatistics *statistics) {
  if (!ready(error))
    return false;
  const RenderSettings &s = settings_;
  const int width = outputWidth();
  const int height = outputHeight();
  // One band, the whole image. Every pixel is written, so storage of the right size is used as
  // it is.
  image::Image image = std::move(spare_);
  spare_ = image::Image();
  try {
    if (image.width != width || image.height != height ||
        image.rgb.size() != static_cast<std::size_t>(width) * height * 3u)
      image.resize(width, height);
  } catch (const std::bad_alloc &) {
    error = "not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) +
            " image";
    return false;
  }
  const int rows = (height + s.tileSize - 1) / s.tileSize * s.tileSize;
  if (!renderBands(rows, {image.rgb.data()}, false, nullptr, error, progress, statistics)) {
    spare_ = std::move(image);
    return false;
  }
  spare_ = std::move(out);
  out = std::move(image);
  return true;
}

bool Renderer::renderInto(float *pixels, std::string &error) {
  if (!ready(error))
    return false;
  const int tile = settings_.tileSize;
  const int rows = (outputHeight() + tile - 1) / tile * tile;
  return renderBands(rows, {pixels}, channels() == 4, nullptr, error, {}, nullptr);
}

bool Renderer::render(const BandSink &sink, int bandRows, std::string &error,
                      const RenderProgress &progress, RenderStatistics *statistics,
                      const BandWork &work) {
  if (!ready(error))
    return false;
  const RenderSettings &s = settings_;
  const int width = outputWidth();
  const int height = outputHeight();
  const int tile = s.tileSize;
  const int rows =
      std::min((std::max(bandRows, 1) + tile - 1) / tile, (height + tile - 1) / tile) * tile;
  const int bands = (height + rows - 1) / rows;
  // Written whole by the tiles before each band is handed on: not cleared when made.
  std::vector<std::vector<float, image::UninitialisedAllocator<float>>> buffers;
  std::vector<float *> slots;
  try {
    const std::size_t bandBytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(width) *
                                  static_cast<std::size_t>(channels()) * sizeof(float);
    const std::size_t fit = kBandBytesInFlight / bandBytes;
    const int inFlight = static_cast<int>(std::min<std::size_t>(
        static_cast<std::size_t>(bands), std::max<std::size_t>(kMinBandsInFlight, fit)));
    buffers.resize(static_cast<std::size_t>(inFlight));
    for (auto &buffer : buffers) {
      buffer.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width) *
                    static_cast<std::size_t>(channels()));
      slots.push_back(buffer.data());
    }
  } catch (const std::bad_alloc &) {
    error = "not enough memory for bands of " + std::to_string(width) + "x" + std::to_string(rows) +
            " pixels";
    return false;
  }
  return renderBands(rows, slots, channels() == 4, &sink, error, progress, statistics, &work);
}

bool Renderer::renderBands(int bandRows, const std::vector<float *> &slots, bool withAlpha,
                           const BandSink *sink, std::string &error, const RenderProgress &progress,
                           RenderStatistics *statistics, const BandWork *bandWork) {
  const auto start = std::chrono::steady_clock::now();
  BandJob job(settings_, outputWidth(), outputHeight(), bandRows, slots, withAlpha ? 4 : 3,
              bandWork);
  if (!job.prepare(error) || !reserveNetworks(withAlpha, error))
    return false;
  Shared &shared = job.shared();
  const auto work = [&](std::unique_ptr<ShadingNetwork> &network,
                        std::unique_ptr<ShadingNetwork> *alpha) {
    std::string why;
    if (!buildNetworks(factory_, alphaFactory_, network, alpha, why))
      shared.fail(why);
    else
      job.renderTiles(*network, alpha != nullptr ? alpha->get() : nullptr);
    const std::lock_guard<std::mutex> lock(shared.mutex);
    --shared.running;
    shared.finished.notify_all();
  };
  std::vector<std::thread> threads;
  const int workers = workerCount();
  threads.reserve(static_cast<std::size_t>(workers));
  for (int w = 0; w < workers; ++w) {
    try {
      {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        ++shared.running;
      }
      threads.emplace_back(work, std::ref(networks_[static_cast<std::size_t>(w)]),
                           withAlpha ? &alphaNetworks_[static_cast<std::size_t>(w)] : nullptr);
    } catch (const std::system_error &) {
      const std::lock_guard<std::mutex> lock(shared.mutex);
      --shared.running;
      break; // render with the workers that did start
    }
  }
  if (threads.empty()) {
    error = "cannot start a render thread";
    return false;
  }
  job.handOn(sink, progress);
  for (std::thread &thread : threads)
    thread.join();

  if (shared.failed.load()) {
    error = shared.error;
    // A network whose evaluation failed is not trusted again: the next render builds afresh. A
    // cancelled render's networks are as good as before.
    if (error != "cancelled") {
      networks_.clear();
      alphaNetworks_.clear();
    }
    return false;
  }
  if (progress)
    progress(job.total(), job.total());
  if (statistics != nullptr) {
    statistics->seconds = std::chrono::duration<double>(job.lastTile() - start).count();
    statistics->samples = job.total();
    statistics->workers = static_cast<int>(threads.size());
    statistics->shadingSeconds = job.shadingSeconds();
    statistics->bandWorkSeconds = job.workSeconds();
  }
  return true;
}

bool Renderer::reserveNetworks(bool withAlpha, std::string &error) {
  const auto workers = static_cast<std::size_t>(workerCount());
  try {
    if (networks_.size() < workers)
      networks_.resize(workers);
    if (withAlpha && alphaNetworks_.size() < workers)
      alphaNetworks_.resize(workers);
  } catch (const std::bad_alloc &) {
    error = "not enough memory for the render's workers";
    return false;
  }
  return true;
}

} // namespace render
