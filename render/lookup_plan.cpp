// SPDX-License-Identifier: Apache-2.0
#include "render/lookup_plan.h"

#include "image/parallel_for.h"
#include "image/texture_sampling.h"
#include "textures/checker_texture_node.h"
#include "textures/image_texture_node.h"
#include "textures/place2d_texture_node.h"
#include "textures/radial_warp_inverse_node.h"
#include "textures/uv_texture_node.h"

#include <host/Graph.h>
#include <host/Node.h>
#include <host/NodeType.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace render {
namespace {

using textures::ImageTextureNode;

/// The module's warp node type, whose colour is its "color" or "fillcolor" as pulled.
constexpr const char *kWarpTypeName = "radialWarp";
// planned() compares this id as well as the name, so a radialWarp registered under a different id
// makes buildNetwork refuse the network, and frames keep coming from the renderer.
constexpr unsigned kWarpTypeId = 0x5001A;

/// Whether a node is of a type whose colour is a constant or a file node's lookup, passed on.
bool planned(const host::NodeType &type) {
  // Both name and id have to match the same entry. A type that shares only one of them with an
  // entry is refused, since its colour might be computed from a lookup rather than passed on.
  const struct {
    const char *name;
    MTypeId id;
  } known[] = {{textures::ImageTextureNode::kTypeName, textures::ImageTextureNode::id},
               {textures::UvTextureNode::kTypeName, textures::UvTextureNode::id},
               {textures::CheckerTextureNode::kTypeName, textures::CheckerTextureNode::id},
               {textures::RadialWarpInverseNode::kTypeName, textures::RadialWarpInverseNode::id},
               {textures::Place2dTextureNode::kTypeName, textures::Place2dTextureNode::id},
               {kWarpTypeName, MTypeId(kWarpTypeId)}};
  for (const auto &k : known)
    if (type.name == k.name && type.id == k.id)
      return true;
  return false;
}

/// Networks for the threads of a build: each thread takes one, or builds one, and gives it back.
class NetworkPool {
public:
  // Only a reference to the factory is kept, so the factory has to outlive the pool. In
  // buildNetwork the pool is a local and the factory is a member of the plan.
  explicit NetworkPool(const NetworkFactory &factory) : factory_(factory) {}

  // Reuses a returned network if there is one. Otherwise the factory runs after the lock is
  // released, so several threads can build at once; the factory must allow that. Null means
  // failure, and `why` may then still be empty if the factory left it so.
  std::unique_ptr<ShadingNetwork> take(std::string &why) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<ShadingNetwork> network = std::move(free_.back());
        free_.pop_back();
        return network;
      }
    }
    try {
      return factory_(why);
    } catch (const std::bad_alloc &) {
      why = "not enough memory to build the shading network";
      return nullptr;
    }
  }
  void give(std::unique_ptr<ShadingNetwork> network) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(network));
  }

private:
  const NetworkFactory &factory_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<ShadingNetwork>> free_;
};

// Compares representations, not values: two NaNs with the same bits are equal here, while -0 and
// +0 differ. Replayed frames are checked byte by byte, so merging values that merely compare equal
// would make that check fail.
bool sameBits(float a, float b) {
  std::uint32_t x = 0, y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

} // namespace

// With `make` false the plan starts in State::Off and keeps the given reason; with `make` true the
// reason is dropped and the first frame decides.
LookupPlan::LookupPlan(NetworkFactory colour, NetworkFactory alpha, bool make, std::string why)
    : colour_(std::move(colour)), alpha_(std::move(alpha)),
      state_(make ? State::Untried : State::Off), why_(make ? std::string() : std::move(why)) {}

// Off is final: renderFrame builds only from State::Untried, so no later frame tries again. The
// sample arrays are released here because nothing will replay them.
void LookupPlan::fallBack(std::string why) {
  state_ = State::Off;
  why_ = std::move(why);
  colourSamples_ = {};
  alphaSamples_ = {};
}

// Compares what fixes the sample positions and the size of the output. The thread count is left
// out on purpose: replay takes it from the current frame, and it does not alter which samples are
// stored.
bool LookupPlan::fits(const RenderSettings &s, int channels) const {
  const RenderSettings &b = built_;
  return s.width == b.width && s.height == b.height && s.samples == b.samples &&
         s.overscan == b.overscan && s.borderX == b.borderX && s.borderY == b.borderY &&
         s.region.x == b.region.x && s.region.y == b.region.y && s.region.width == b.region.width &&
         s.region.height == b.region.height && s.window.x == b.window.x &&
         s.window.y == b.window.y && s.window.width == b.window.width &&
         s.window.height == b.window.height && channels == channels_;
}

// The first frame is rendered by the network, then a plan is built and checked against it; later
// frames of the same shape are replayed from the plan. A plan that cannot be built or does not
// match is no error, as the network's pixels are already in place. False is returned only when
// memory for the pixels runs out or the renderer fails.
bool LookupPlan::renderFrame(Renderer &renderer, Pixels &pixels, std::string &error) {
  const RenderSettings &s = renderer.settings();
  const int channels = renderer.channels();
  const int width = renderer.outputWidth(), height = renderer.outputHeight();
  const std::size_t row =
      static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(channels);
  try {
    pixels.resize(row * static_cast<std::size_t>(std::max(height, 0)));
  } catch (const std::bad_alloc &) {
    error = "not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) +
            " image";
    return false;
  }
  // Falling back sets State::Off, so this same frame goes on to the network path below instead of
  // being replayed with the wrong layout.
  if (state_ == State::Trusted && !fits(s, channels))
    fallBack(channels != channels_ ? "a frame's alpha differs from the first frame's"
                                   : "a frame's size or window differs from the first frame's");
  if (state_ == State::Trusted) {
    replay(pixels.data(), s.threads);
    ++replayed_;
    return true;
  }
  // Straight into the frame's pixels, as one band.
  if (!renderer.renderInto(pixels.data(), error))
    return false;
  ++networked_;
  // Here the state is either Untried or Off. Off means the plan has been given up, and the
  // network's frame is the answer.
  if (state_ != State::Untried)
    return true;
  std::string why;
  if (!build(s, channels == 4, why)) {
    fallBack(why);
    return true;
  }
  if (!matches(pixels.data(), s.threads)) {
    fallBack("the plan's first frame differs from the network's");
    return true;
  }
  state_ = State::Trusted;
  why_.clear();
  return true;
}

// Returns the index of an equal source, adding it if new, so the same lookup in different threads'
// networks shares one index. Entries are only appended during a build, which keeps indices already
// stored in samples valid. buildNetwork calls this with its mutex held.
int LookupPlan::sourceOf(const Source &source) {
  for (std::size_t i = 0; i < sources_.size(); ++i)
    if (sources_[i].image == source.image && sources_[i].filter == source.filter &&
        sources_[i].alphaPass == source.alphaPass)
      return static_cast<int>(i);
  sources_.push_back(source);
  return static_cast<int>(sources_.size()) - 1;
}

bool LookupPlan::build(const RenderSettings &settings, bool alpha, std::string &why) {
  built_ = settings;
  const RenderSettings::Region &r = settings.region;
  // The region's width alone decides whether the region or the full image sets both dimensions.
  width_ = r.width > 0 ? r.width : settings.width;
  height_ = r.width > 0 ? r.height : settings.height;
  channels_ = alpha ? 4 : 3;
  const int n = settings.samples;
  const std::uint64_t samples = static_cast<std::uint64_t>(width_) *
                                static_cast<std::uint64_t>(height_) *
                                static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n);
  // Checked before anything is allocated. For example, 1920x1080 with n = 2 has 8294400 samples,
  // and an alpha network doubles the bytes. Passing this check also keeps the subtraction from
  // kMaxBytes in buildNetwork from wrapping below zero.
  if (samples * kBytesPerSample * (alpha ? 2u : 1u) > kMaxBytes) {
    why = "the frame's samples are too many to plan";
    return false;
  }
  sources_.clear();
  const auto allocate = [samples, this](Samples &s) {
    s.count = static_cast<std::size_t>(samples);
    // Left uninitialised: a build that succeeds writes every entry, and one that fails is
    // discarded by fallBack.
    s.kind.reset(new std::int32_t[s.count]);
    s.uv.reset(new float[2 * s.count]);
    // One list per row, so the thread that works on a row can fill its list without a lock.
    s.constants.assign(static_cast<std::size_t>(height_), {});
  };
  try {
    us_ = sampleColumns(settings);
    vs_ = sampleRows(settings);
    allocate(colourSamples_);
    if (alpha)
      allocate(alphaSamples_);
    else
      alphaSamples_ = {};
  } catch (const std::bad_alloc &) {
    why = "not enough memory for the plan";
    return false;
  }
  // Reset once for both networks, so the colour and alpha constants count against the same limit.
  constantBytes_ = 0;
  return buildNetwork(colour_, colourSamples_, why) &&
         (!alpha || buildNetwork(alpha_, alphaSamples_, why));
}

// Shades every sample of the frame once with the file nodes in capture mode, and stores for each
// either a source with its lookup coordinates or a constant colour. Rows run in parallel, each
// with a network of its own from the pool.
bool LookupPlan::buildNetwork(const NetworkFactory &factory, Samples &samples, std::string &why) {
  const int n = built_.samples;
  // What the plan's samples take; its constants are counted as they come.
  const std::uint64_t planBytes =
      static_cast<std::uint64_t>(colourSamples_.count + alphaSamples_.count) * kBytesPerSample;
  NetworkPool pool(factory);
  std::mutex mutex; // guards sources_, failure and why
  bool failed = false;
  // A network taken by a thread, its file nodes capturing: their captures and sources.
  struct Capturing {
    std::unique_ptr<ShadingNetwork> network;
    std::vector<ImageTextureNode::Capture> captures;
    std::vector<int> sources;
  };
  // Runs for each row, even on a reused network: the captures belong to the row's Capturing, so
  // the file nodes must be pointed at the new ones before the network shades again.
  const auto prepare = [&](Capturing &c, std::string &problem) {
    c.network = pool.take(problem);
    if (c.network == nullptr) {
      if (problem.empty())
        problem = "the shading network could not be built";
      return false;
    }
    const auto &nodes = c.network->graph().nodes();
    for (const std::unique_ptr<host::Node> &node : nodes)
      if (!planned(node->type())) {
        problem = "node " + node->name() + " is of type " + node->type().name +
                  ", not one of the renderer's own";
        return false;
      }
    // Sized for all nodes up front, because the file nodes are given pointers to the elements and
    // a growing vector would move them.
    c.captures.assign(nodes.size(), {});
    c.sources.clear();
    for (const std::unique_ptr<host::Node> &node : nodes)
      if (ImageTextureNode *file = ImageTextureNode::of(node.get()); file != nullptr) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          c.sources.push_back(sourceOf({file->image(), file->filter(), file->alphaPass()}));
        }
        // The slot and the index passed on are both the position just added to `sources`, so
        // captures[i] and sources[i] describe the same file node. The second file node gets slot 1
        // and index 1.
        file->setCapture(&c.captures[c.sources.size() - 1], static_cast<int>(c.sources.size()) - 1);
      }
    return true;
  };
  image::parallelFor(height_, built_.threads, [&](int j) {
    {
      // Once one row has failed the plan is lost, so rows that have not started are skipped.
      const std::lock_guard<std::mutex> lock(mutex);
      if (failed)
        return;
    }
    Capturing c;
    std::string problem;
    bool ok = prepare(c, problem);
    std::vector<image::Rgb> constants;
    MStatus status;
    image::Rgb out;
    for (int i = 0; ok && i < width_; ++i)
      for (int l = 0; ok && l < n; ++l)
        for (int k = 0; ok && k < n; ++k) {
          const float u = us_[static_cast<std::size_t>(i) * n + k];
          const float v = vs_[static_cast<std::size_t>(j) * n + l];
          if (!c.network->shade(u, v, out, status)) {
            problem = "the network failed to evaluate while the plan was made";
            ok = false;
            break;
          }
          // Samples are ordered by row, pixel, sample row, then sample column; replayRow relies on
          // this. With width_ = 4 and n = 2, the sample j = 1, i = 2, l = 1, k = 0 has e = ((4 +
          // 2) * 2 + 1) * 2 + 0 = 26, and its uv sits at 52 and 53.
          const std::size_t e = ((static_cast<std::size_t>(j) * width_ + i) * n + l) * n + k;
          // The mark of capture `index`: (kCaptureMark, index, kCaptureMark).
          const bool captured = sameBits(out.r, ImageTextureNode::kCaptureMark) &&
                                sameBits(out.b, ImageTextureNode::kCaptureMark) && out.g >= 0.0f &&
                                out.g < static_cast<float>(c.sources.size()) &&
                                out.g == std::floor(out.g);
          if (captured) {
            const auto index = static_cast<std::size_t>(out.g);
            // The row's local index is turned into the shared index in sources_. The coordinates
            // must be copied now, as the next shade can overwrite the capture.
            samples.kind[e] = c.sources[index];
            samples.uv[2 * e] = c.captures[index].u;
            samples.uv[2 * e + 1] = c.captures[index].v;
          } else {
            // A run of one colour keeps one constant.
            if (constants.empty() || !sameBits(constants.back().r, out.r) ||
                !sameBits(constants.back().g, out.g) || !sameBits(constants.back().b, out.b))
              constants.push_back(out);
            // Constants are stored as -1 - index, leaving zero and above for sources. The row's
            // first constant makes the size 1, so the kind is -1, which resolve turns back into
            // index 0.
            samples.kind[e] = -static_cast<std::int32_t>(constants.size());
            samples.uv[2 * e] = 0.0f;
            samples.uv[2 * e + 1] = 0.0f;
          }
        }
    if (ok) {
      // The total is shared by all rows, so whichever row takes it over the limit fails the build.
      constantBytes_ += constants.size() * sizeof(image::Rgb);
      if (constantBytes_.load() > kMaxBytes - planBytes) {
        ok = false;
        problem = "the frame's samples are too many to plan";
      }
    }
    samples.constants[static_cast<std::size_t>(j)] = std::move(constants);
    // A network whose nodes capture is not handed to a render: the pool and it go with the build.
    if (c.network != nullptr)
      pool.give(std::move(c.network));
    if (!ok) {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!failed)
        why = problem;
      // Only the first failure's reason is kept.
      failed = true;
    }
  });
  return !failed;
}

// Turns `count` stored samples of row j, starting at `first` in the whole frame's order, into
// colours. Neighbouring samples of one source go to lookUpMany in a single call: kinds 2, 2, -1, 2
// give a lookup of two, a constant, then a lookup of one.
void LookupPlan::resolve(const Samples &samples, int j, std::size_t first, std::size_t count,
                         image::Rgb *out) const {
  const std::int32_t *kind = samples.kind.get() + first;
  const float *uv = samples.uv.get() + 2 * first;
  const std::vector<image::Rgb> &constants = samples.constants[static_cast<std::size_t>(j)];
  for (std::size_t i = 0; i < count;) {
    if (kind[i] < 0) {
      out[i] = constants[static_cast<std::size_t>(-1 - kind[i])];
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < count && kind[end] == kind[i])
      ++end;
    const Source &s = sources_[static_cast<std::size_t>(kind[i])];
    ImageTextureNode::lookUpMany(s.image, s.filter, s.alphaPass, uv + 2 * i, end - i, out + i);
    i = end;
  }
}

void LookupPlan::replayRow(int j, float *pixel) const {
  const int n = built_.samples;
  const std::size_t channels = static_cast<std::size_t>(channels_);
  const double count = static_cast<double>(n) * static_cast<double>(n);
  const bool alpha = channels_ == 4;
  const std::size_t perPixel = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  // The row's samples resolved a chunk of whole pixels at a time.
  constexpr std::size_t kChunk = 256;
  image::Rgb colour[kChunk], coverage[kChunk];
  // For n = 3 this is 256 / 9 = 28 pixels, or 252 samples; for n = 16 it is one pixel that fills
  // the chunk.
  const std::size_t pixelsPerChunk = std::max<std::size_t>(1, kChunk / perPixel);
  const std::size_t width = static_cast<std::size_t>(width_);
  const std::size_t rowStart = static_cast<std::size_t>(j) * width * perPixel;
  for (std::size_t i0 = 0; i0 < width; i0 += pixelsPerChunk) {
    const std::size_t pixels = std::min(pixelsPerChunk, width - i0);
    const std::size_t first = rowStart + i0 * perPixel;
    resolve(colourSamples_, j, first, pixels * perPixel, colour);
    if (alpha)
      resolve(alphaSamples_, j, first, pixels * perPixel, coverage);
    for (std::size_t i = 0; i < pixels; ++i, pixel += channels) {
      const image::Rgb *c = colour + i * perPixel;
      const image::Rgb *a = coverage + i * perPixel;
      // Copying keeps the bits as they are; adding to 0.0 would turn a -0 into +0.
      if (n == 1) {
        pixel[0] = c->r;
        pixel[1] = c->g;
        pixel[2] = c->b;
        if (alpha)
          pixel[3] = a->r;
        continue;
      }
      // Summed in double in stored order and rounded to float once per channel. Changing the order
      // or precision can change the last bit, which is enough for matches() to reject the plan.
      double sum[4] = {0.0, 0.0, 0.0, 0.0};
      for (std::size_t s = 0; s < perPixel; ++s) {
        sum[0] += c[s].r;
        sum[1] += c[s].g;
        sum[2] += c[s].b;
        // Alpha is the red channel of the alpha network. Without one, this sum is not written out,
        // since channels is 3.
        sum[3] += alpha ? a[s].r : 1.0f;
      }
      for (std::size_t channel = 0; channel < channels; ++channel)
        pixel[channel] = static_cast<float>(sum[channel] / count);
    }
  }
}

// Each row writes only its own slice of `out`, so the threads need no lock.
void LookupPlan::replay(float *out, int threads) const {
  const std::size_t row = static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels_);
  image::parallelFor(height_, threads,
                     [&](int j) { replayRow(j, out + row * static_cast<std::size_t>(j)); });
}

// The comparison is of bytes, so even a different sign of zero rejects the plan. After the first
// mismatch the rows not yet started return at once.
bool LookupPlan::matches(const float *pixels, int threads) const {
  const std::size_t row = static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels_);
  std::atomic<bool> same{true};
  // Row by row, so that the check holds one row per thread rather than a second frame.
  image::parallelFor(height_, threads, [&](int j) {
    if (!same.load())
      return;
    try {
      std::vector<float> replayed(row);
      replayRow(j, replayed.data());
      if (std::memcmp(replayed.data(), pixels + row * static_cast<std::size_t>(j),
                      row * sizeof(float)) != 0)
        same.store(false);
    } catch (const std::bad_alloc &) {
      // Running out of memory counts as a mismatch: the row was not checked, so the plan is not
      // used. Catching it here also keeps the exception from leaving the row's function.
      same.store(false);
    }
  });
  return same.load();
}

} // namespace render
