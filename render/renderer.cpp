// SPDX-License-Identifier: Apache-2.0
#include "render/renderer.h"

#include "image/parallel_for.h"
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
  std::condition_variable slotFree; ///< a band was handed on, or the render failed
  int running = 0;
  int bandsHanded = 0; ///< bands given to the sink, whose buffers are free; guarded by mutex
  std::string error;   ///< the first failure; guarded by mutex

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
                                     double overscan) {
  std::vector<float> coordinates(static_cast<std::size_t>(count) * static_cast<std::size_t>(n));
  const double span = 1.0 + 2.0 * overscan;
  for (int p = first; p < first + count; ++p)
    for (int k = 0; k < n; ++k) {
      const double along = span * ((p + (k + 0.5) / n) / pixels);
      coordinates[static_cast<std::size_t>(p - first) * n + k] =
          static_cast<float>(flip ? (1.0 + overscan) - along : along - overscan);
    }
  return coordinates;
}

std::string sampleFailure(const ShadingNetwork &network, int i, int j, float u, float v,
                          const MStatus &status) {
  char where[160];
  std::snprintf(where, sizeof where, " for pixel (%d, %d) at uv (%.9g, %.9g): ", i, j,
                static_cast<double>(u), static_cast<double>(v));
  return "evaluating " + network.evaluatedName() + " failed" + where +
         status.errorString().asChar();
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
  image::Rgb c, a = {1.0f, 1.0f, 1.0f};
  const auto shade = [&](int i, int j, float u, float v) {
    if (!network.shade(u, v, c, status)) {
      shared.fail(sampleFailure(network, i, j, u, v, status));
      return false;
    }
    if (alpha != nullptr && !alpha->shade(u, v, a, status)) {
      shared.fail(sampleFailure(*alpha, i, j, u, v, status) + " (its alpha)");
      return false;
    }
    return true;
  };
  for (int j = tile.y0; j < tile.y1; ++j) {
    for (int i = tile.x0; i < tile.x1; ++i) {
      float *pixel = rows + (static_cast<std::size_t>(j - top) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(i)) *
                                channels;
      if (n == 1) {
        if (!shade(i, j, us[static_cast<std::size_t>(i)], vs[static_cast<std::size_t>(j)]))
          return false;
        pixel[0] = c.r;
        pixel[1] = c.g;
        pixel[2] = c.b;
        if (alpha != nullptr)
          pixel[3] = a.r;
        continue;
      }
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

} // namespace

Renderer::Renderer(NetworkFactory factory, RenderSettings settings)
    : factory_(std::move(factory)), settings_(std::move(settings)) {}

Renderer::~Renderer() = default;

void Renderer::setAlpha(NetworkFactory alphaFactory) {
  alphaFactory_ = std::move(alphaFactory);
  alphaNetworks_.clear();
}

void Renderer::setSize(int width, int height) {
  settings_.width = width;
  settings_.height = height;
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

int Renderer::outputHeight() const {
  return settings_.region.width > 0 ? settings_.region.height : settings_.height;
}

RenderSettings::Region Renderer::displayWindow() const {
  const RenderSettings &s = settings_;
  // The nearest pixel edge to the exact border, at most leaving one pixel of the frame.
  const auto border = [&](int pixels) {
    const double exact = overscanBorder(pixels, s.overscan);
    return std::min(static_cast<int>(std::floor(exact + 0.5)), (pixels - 1) / 2);
  };
  RenderSettings::Region f;
  const int bx = border(s.width);
  const int by = border(s.height);
  f.width = s.width - 2 * bx;
  f.height = s.height - 2 * by;
  f.x = bx - (s.region.width > 0 ? s.region.x : 0);
  f.y = by - (s.region.width > 0 ? s.region.y : 0);
  return f;
}

double overscanBorder(int pixels, double overscan) {
  return overscan > 0.0 ? overscan * pixels / (1.0 + 2.0 * overscan) : 0.0;
}

bool Renderer::ready(std::string &error) {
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
  const RenderSettings::Region &r = s.region;
  if (r.width != 0 && (r.width < 1 || r.height < 1 || r.x < 0 || r.y < 0 ||
                       r.x > s.width - r.width || r.y > s.height - r.height)) {
    error = "region " + std::to_string(r.width) + "x" + std::to_string(r.height) + " at (" +
            std::to_string(r.x) + ", " + std::to_string(r.y) + ") is not inside the " +
            std::to_string(s.width) + "x" + std::to_string(s.height) + " image";
    return false;
  }
  return registerNodeTypes(error);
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

bool Renderer::render(const BandSink &sink, int bandRows, std::string &error,
                      const RenderProgress &progress, RenderStatistics *statistics) {
  if (!ready(error))
    return false;
  const RenderSettings &s = settings_;
  const int width = outputWidth();
  const int height = outputHeight();
  const int tile = s.tileSize;
  const int rows =
      std::min((std::max(bandRows, 1) + tile - 1) / tile, (height + tile - 1) / tile) * tile;
  const int bands = (height + rows - 1) / rows;
  std::vector<std::vector<float>> buffers;
  std::vector<float *> slots;
  try {
    buffers.resize(static_cast<std::size_t>(std::min(kBandsInFlight, bands)));
    for (std::vector<float> &buffer : buffers) {
      buffer.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width) *
                    static_cast<std::size_t>(channels()));
      slots.push_back(buffer.data());
    }
  } catch (const std::bad_alloc &) {
    error = "not enough memory for bands of " + std::to_string(width) + "x" + std::to_string(rows) +
            " pixels";
    return false;
  }
  return renderBands(rows, slots, channels() == 4, &sink, error, progress, statistics);
}

bool Renderer::renderBands(int bandRows, const std::vector<float *> &slots, bool withAlpha,
                           const BandSink *sink, std::string &error, const RenderProgress &progress,
                           RenderStatistics *statistics) {
  const auto start = std::chrono::steady_clock::now();
  const RenderSettings &s = settings_;
  const int width = outputWidth();
  const int height = outputHeight();
  const int n = s.samples;
  std::vector<float> us, vs;
  try {
    const RenderSettings::Region &r = s.region;
    us = sampleCoordinates(s.width, r.width > 0 ? r.x : 0, width, n, false, s.overscan);
    vs = sampleCoordinates(s.height, r.width > 0 ? r.y : 0, height, n, true, s.overscan);
  } catch (const std::bad_alloc &) {
    error = "not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) +
            " image";
    return false;
  }

  const int tilesX = (width + s.tileSize - 1) / s.tileSize;
  const int tilesY = (height + s.tileSize - 1) / s.tileSize;
  const int tiles = tilesX * tilesY;
  const int tileRowsPerBand = bandRows / s.tileSize;
  const int bands = (height + bandRows - 1) / bandRows;
  const int inFlight = static_cast<int>(slots.size());
  // Tiles still to render in each band; the tiles are numbered row by row, so band by band.
  std::vector<std::atomic<int>> tilesLeft(static_cast<std::size_t>(bands));
  for (int b = 0; b < bands; ++b)
    tilesLeft[static_cast<std::size_t>(b)] =
        tilesX * std::min(tileRowsPerBand, tilesY - b * tileRowsPerBand);
  const std::uint64_t total = static_cast<std::uint64_t>(width) *
                              static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(n) *
                              static_cast<std::uint64_t>(n);
  Shared shared;
  std::atomic<int> bandsDone{0}; ///< bands whose tiles are all rendered (not in order)
  std::chrono::steady_clock::time_point lastTile = start;
  std::mutex lastTileMutex;

  const int workers = workerCount();
  try {
    if (networks_.size() < static_cast<std::size_t>(workers))
      networks_.resize(static_cast<std::size_t>(workers));
    if (withAlpha && alphaNetworks_.size() < static_cast<std::size_t>(workers))
      alphaNetworks_.resize(static_cast<std::size_t>(workers));
  } catch (const std::bad_alloc &) {
    error = "not enough memory for the render's workers";
    return false;
  }
  const auto work = [&](std::unique_ptr<ShadingNetwork> &network,
                        std::unique_ptr<ShadingNetwork> *alpha) {
    std::string why;
    try {
      if (network == nullptr)
        network = factory_(why);
      if (network == nullptr && why.empty())
        why = "the shading network could not be built";
      if (network != nullptr && alpha != nullptr && *alpha == nullptr) {
        *alpha = alphaFactory_(why);
        if (*alpha == nullptr && why.empty())
          why = "the alpha's shading network could not be built";
      }
    } catch (const std::bad_alloc &) {
      why = "not enough memory to build the shading network";
    }
    if (network == nullptr || (alpha != nullptr && *alpha == nullptr)) {
      shared.fail(why);
    } else {
      while (!shared.failed.load(std::memory_order_relaxed)) {
        if (s.cancelled && s.cancelled()) {
          shared.fail("cancelled");
          break;
        }
        const int t = shared.nextTile.fetch_add(1);
        if (t >= tiles)
          break;
        const int tileRow = t / tilesX;
        const int band = tileRow / tileRowsPerBand;
        if (band >= inFlight) {
          // Its buffer is free once the band `inFlight` above it has been handed on.
          std::unique_lock<std::mutex> lock(shared.mutex);
          shared.slotFree.wait(
              lock, [&] { return shared.bandsHanded > band - inFlight || shared.failed.load(); });
          if (shared.failed.load())
            break;
        }
        const int x0 = (t % tilesX) * s.tileSize;
        const int y0 = tileRow * s.tileSize;
        const Tile tile{x0, y0, std::min(x0 + s.tileSize, width),
                        std::min(y0 + s.tileSize, height)};
        if (!renderTile(*network, alpha != nullptr ? alpha->get() : nullptr, tile, n, us, vs,
                        slots[static_cast<std::size_t>(band % inFlight)], width, band * bandRows,
                        shared))
          break;
        shared.samplesDone.fetch_add(static_cast<std::uint64_t>(tile.x1 - tile.x0) *
                                     static_cast<std::uint64_t>(tile.y1 - tile.y0) *
                                     static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n));
        if (tilesLeft[static_cast<std::size_t>(band)].fetch_sub(1) == 1) {
          {
            std::lock_guard<std::mutex> lock(shared.mutex);
            bandsDone.fetch_add(1);
          }
          if (bandsDone.load() == bands) {
            std::lock_guard<std::mutex> lock(lastTileMutex);
            lastTile = std::chrono::steady_clock::now();
          }
          shared.finished.notify_all();
        }
      }
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    --shared.running;
    shared.finished.notify_all();
  };

  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  for (int w = 0; w < workers; ++w) {
    try {
      {
        std::lock_guard<std::mutex> lock(shared.mutex);
        ++shared.running;
      }
      threads.emplace_back(work, std::ref(networks_[static_cast<std::size_t>(w)]),
                           withAlpha ? &alphaNetworks_[static_cast<std::size_t>(w)] : nullptr);
    } catch (const std::system_error &) {
      std::lock_guard<std::mutex> lock(shared.mutex);
      --shared.running;
      break; // render with the workers that did start
    }
  }
  if (threads.empty()) {
    error = "cannot start a render thread";
    return false;
  }

  // Hands the bands on in order as they complete, and reports progress meanwhile.
  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    int next = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    for (;;) {
      if (progress &&
          std::chrono::steady_clock::now() - lastProgress >= std::chrono::milliseconds(100)) {
        lock.unlock();
        progress(shared.samplesDone.load(), total);
        lock.lock();
        lastProgress = std::chrono::steady_clock::now();
      }
      const bool nextDone = next < bands && tilesLeft[static_cast<std::size_t>(next)].load() == 0;
      if (shared.failed.load() || (shared.running == 0 && !nextDone))
        break;
      if (nextDone) {
        if (sink != nullptr) {
          lock.unlock();
          const int y = next * bandRows;
          std::string why;
          const bool taken = (*sink)(y, std::min(bandRows, height - y),
                                     slots[static_cast<std::size_t>(next % inFlight)], why);
          lock.lock();
          if (!taken) {
            lock.unlock();
            shared.fail(why);
            lock.lock();
            break;
          }
        }
        ++next;
        shared.bandsHanded = next;
        shared.slotFree.notify_all();
        continue;
      }
      shared.finished.wait_for(lock, std::chrono::milliseconds(100));
    }
  }
  for (std::thread &thread : threads)
    thread.join();

  if (shared.failed.load()) {
    error = shared.error;
    // A network whose evaluation failed is not trusted again: the next render builds afresh.
    networks_.clear();
    alphaNetworks_.clear();
    return false;
  }
  if (progress)
    progress(total, total);
  if (statistics != nullptr) {
    statistics->seconds = std::chrono::duration<double>(lastTile - start).count();
    statistics->samples = total;
    statistics->workers = static_cast<int>(threads.size());
  }
  return true;
}

} // namespace render
