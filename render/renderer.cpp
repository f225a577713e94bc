// SPDX-License-Identifier: Apache-2.0
#include "render/renderer.h"

#include "textures/checker_texture_node.h"
#include "textures/image_texture_node.h"
#include "textures/radial_warp_inverse_node.h"
#include "textures/uv_texture_node.h"

#include <host/NodeTypeRegistry.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace render {
namespace {

/// What the workers of one render share.
struct Shared {
  std::atomic<int> nextTile{0};
  std::atomic<std::uint64_t> samplesDone{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;
  std::string error; ///< the first failure; guarded by mutex

  void fail(const std::string &message) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failed.exchange(true))
      error = message;
  }
};

/// Sample coordinates of every column (u) or row (v) and sub-sample: index pixel * N + k. The
/// fractions along the axis span -overscan to 1 + overscan, from the top down for rows (flip).
std::vector<float> sampleCoordinates(int pixels, int n, bool flip, double overscan) {
  std::vector<float> coordinates(static_cast<std::size_t>(pixels) * static_cast<std::size_t>(n));
  const double span = 1.0 + 2.0 * overscan;
  for (int p = 0; p < pixels; ++p)
    for (int k = 0; k < n; ++k) {
      const double along = span * ((p + (k + 0.5) / n) / pixels);
      coordinates[static_cast<std::size_t>(p) * n + k] =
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

/// Sizes `image` to w x h, every channel 0. Fresh storage of that size costs mostly its page faults
/// on first touch; where the system can populate pages ahead of use (Linux), up to `threads`
/// threads (at most four: page faults of one process contend with each other, and more threads
/// only add to that) populate their shares of the storage before the fill writes the zeros.
void allocateImage(Image &image, int w, int h, int threads) {
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3u;
  image.rgb = std::vector<float>();
  image.rgb.reserve(count);
#if defined(MADV_POPULATE_WRITE)
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  char *const data = reinterpret_cast<char *>(image.rgb.data());
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t end = (begin + count * sizeof(float)) / page * page;
  const std::uintptr_t pages = end > first ? (end - first) / page : 0;
  char *const firstPage = data + (first - begin);
  constexpr int kMaxPopulatingThreads = 4;
  constexpr std::uintptr_t kMinPagesPerThread = 256;
  const int parts = static_cast<int>(std::min<std::uintptr_t>(
      std::min(threads, kMaxPopulatingThreads), pages / kMinPagesPerThread));
  if (parts >= 1) {
    const auto populate = [=](int part) {
      const std::uintptr_t from = pages * part / parts * page;
      const std::uintptr_t to = pages * (part + 1) / parts * page;
      // Advice only: where it fails, the fill below touches the pages itself.
      (void)madvise(firstPage + from, to - from, MADV_POPULATE_WRITE);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(parts));
    for (int part = 1; part < parts; ++part) {
      try {
        helpers.emplace_back(populate, part);
      } catch (const std::system_error &) {
        break;
      }
    }
    populate(0);
    for (std::thread &helper : helpers)
      helper.join();
  }
#else
  (void)threads;
#endif
  image.resize(w, h);
}

/// One tile of the image: the rectangle [x0, x1) x [y0, y1).
struct Tile {
  int x0, y0, x1, y1;
};

/// Renders a tile into `image`; false, with the failure in `shared`, when a sample fails.
bool renderTile(ShadingNetwork &network, const Tile &tile, int n, const std::vector<float> &us,
                const std::vector<float> &vs, Image &image, Shared &shared) {
  const double count = static_cast<double>(n) * static_cast<double>(n);
  MStatus status;
  Rgb c;
  for (int j = tile.y0; j < tile.y1; ++j) {
    for (int i = tile.x0; i < tile.x1; ++i) {
      float *pixel = image.at(i, j);
      if (n == 1) {
        if (!network.shade(us[static_cast<std::size_t>(i)], vs[static_cast<std::size_t>(j)], c,
                           status)) {
          shared.fail(sampleFailure(network, i, j, us[static_cast<std::size_t>(i)],
                                    vs[static_cast<std::size_t>(j)], status));
          return false;
        }
        pixel[0] = c.r;
        pixel[1] = c.g;
        pixel[2] = c.b;
        continue;
      }
      double sum[3] = {0.0, 0.0, 0.0};
      for (int l = 0; l < n; ++l) {
        const float v = vs[static_cast<std::size_t>(j) * n + l];
        for (int k = 0; k < n; ++k) {
          const float u = us[static_cast<std::size_t>(i) * n + k];
          if (!network.shade(u, v, c, status)) {
            shared.fail(sampleFailure(network, i, j, u, v, status));
            return false;
          }
          sum[0] += c.r;
          sum[1] += c.g;
          sum[2] += c.b;
        }
      }
      for (int channel = 0; channel < 3; ++channel)
        pixel[channel] = static_cast<float>(sum[channel] / count);
    }
  }
  return true;
}

} // namespace

Renderer::Renderer(NetworkFactory factory, RenderSettings settings)
    : factory_(std::move(factory)), settings_(settings) {}

bool Renderer::registerNodeTypes(std::string &error) {
  return CheckerTextureNode::registerType(error) && ImageTextureNode::registerType(error) &&
         UvTextureNode::registerType(error) && RadialWarpInverseNode::registerType(error);
}

int Renderer::workerCount() const {
  int workers = settings_.threads;
  if (workers <= 0)
    workers = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int tile = std::max(1, settings_.tileSize);
  const long long tiles = static_cast<long long>((settings_.width + tile - 1) / tile) *
                          static_cast<long long>((settings_.height + tile - 1) / tile);
  return static_cast<int>(std::max(1LL, std::min<long long>(workers, tiles)));
}

bool Renderer::render(Image &out, std::string &error, const RenderProgress &progress,
                      RenderStatistics *statistics) {
  const auto start = std::chrono::steady_clock::now();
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
  if (!registerNodeTypes(error))
    return false;

  const int n = s.samples;
  // Every pixel is written, so storage of the right size is used as it is.
  Image image = std::move(spare_);
  spare_ = Image();
  std::vector<float> us, vs;
  try {
    if (image.width != s.width || image.height != s.height ||
        image.rgb.size() != static_cast<std::size_t>(s.width) * s.height * 3u)
      allocateImage(image, s.width, s.height, workerCount());
    us = sampleCoordinates(s.width, n, false, s.overscan);
    vs = sampleCoordinates(s.height, n, true, s.overscan);
  } catch (const std::bad_alloc &) {
    error = "not enough memory for a " + std::to_string(s.width) + "x" + std::to_string(s.height) +
            " image";
    return false;
  }

  const int tilesX = (s.width + s.tileSize - 1) / s.tileSize;
  const int tilesY = (s.height + s.tileSize - 1) / s.tileSize;
  const int tiles = tilesX * tilesY;
  const std::uint64_t total = static_cast<std::uint64_t>(s.width) *
                              static_cast<std::uint64_t>(s.height) * static_cast<std::uint64_t>(n) *
                              static_cast<std::uint64_t>(n);
  Shared shared;

  const auto work = [&]() {
    std::string why;
    std::unique_ptr<ShadingNetwork> network;
    try {
      network = factory_(why);
      if (network == nullptr && why.empty())
        why = "the shading network could not be built";
    } catch (const std::bad_alloc &) {
      why = "not enough memory to build the shading network";
    }
    if (network == nullptr) {
      shared.fail(why);
    } else {
      while (!shared.failed.load(std::memory_order_relaxed)) {
        const int t = shared.nextTile.fetch_add(1);
        if (t >= tiles)
          break;
        const int x0 = (t % tilesX) * s.tileSize;
        const int y0 = (t / tilesX) * s.tileSize;
        const Tile tile{x0, y0, std::min(x0 + s.tileSize, s.width),
                        std::min(y0 + s.tileSize, s.height)};
        if (!renderTile(*network, tile, n, us, vs, image, shared))
          break;
        shared.samplesDone.fetch_add(static_cast<std::uint64_t>(tile.x1 - tile.x0) *
                                     static_cast<std::uint64_t>(tile.y1 - tile.y0) *
                                     static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n));
      }
    }
    network.reset(); // the graph goes before the worker reports that it has finished
    std::lock_guard<std::mutex> lock(shared.mutex);
    --shared.running;
    shared.finished.notify_all();
  };

  const int workers = workerCount();
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  for (int w = 0; w < workers; ++w) {
    try {
      {
        std::lock_guard<std::mutex> lock(shared.mutex);
        ++shared.running;
      }
      threads.emplace_back(work);
    } catch (const std::system_error &) {
      std::lock_guard<std::mutex> lock(shared.mutex);
      --shared.running;
      break; // render with the workers that did start
    }
  }
  if (threads.empty()) {
    error = "cannot start a render thread";
    spare_ = std::move(image);
    return false;
  }

  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    while (!shared.finished.wait_for(lock, std::chrono::milliseconds(100),
                                     [&] { return shared.running == 0; })) {
      if (progress) {
        lock.unlock();
        progress(shared.samplesDone.load(), total);
        lock.lock();
      }
    }
  }
  for (std::thread &thread : threads)
    thread.join();

  if (shared.failed.load()) {
    error = shared.error;
    spare_ = std::move(image);
    return false;
  }
  if (progress)
    progress(total, total);
  spare_ = std::move(out);
  out = std::move(image);
  if (statistics != nullptr) {
    statistics->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    statistics->samples = total;
    statistics->workers = static_cast<int>(threads.size());
  }
  return true;
}

} // namespace render
