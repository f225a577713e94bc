// SPDX-License-Identifier: Apache-2.0
#include "AllocationCounter.h"
#include "render/renderer.h"

#include "radial_remap.h"
#include "testsupport/module_fixture.h"
#include "testsupport/test_images.h"
#include "testsupport/warp_network.h"

#include <host/FaultInjection.h>
#include <host/StatusLog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using image::Image;
using image::Rgb;
using image::Texture;
using render::Renderer;
using render::RenderSettings;
using testsupport::expectedImage;
using testsupport::imageTexture;
using testsupport::sameImage;
using testsupport::TextureNode;
using testsupport::WarpNetwork;
using textures::TextureFilter;

namespace {

// Shared by the tests that render: each needs the module loaded before its body and must leave no
// injected fault behind for the next.
class RendererTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so without the module no test
  // goes on to build networks.
  void SetUp() override { ASSERT_TRUE(testsupport::moduleLoaded()); }
  // Runs even when a body returned early on a failed ASSERT, so a fault still armed there cannot
  // reach the next test.
  void TearDown() override { host::clearFaults(); }

  // Uses EXPECT because ASSERT needs a function that returns void. After a failed render the
  // caller goes on with whatever the image holds, and its comparison then fails too.
  static Image renderOrFail(const WarpNetwork &network, const RenderSettings &settings) {
    Image out;
    std::string error;
    EXPECT_TRUE(Renderer(testsupport::networksOf(network), settings).render(out, error)) << error;
    return out;
  }
};

/// Counts the pixels whose centre sample lies inside and beyond the warped unit circle.
struct CircleCounts {
  int inside = 0, beyond = 0;
};

// Takes one sample per pixel and no overscan, so its counts stand only for cases rendered without
// overscan.
CircleCounts countPixels(const WarpNetwork &network, int w, int h) {
  CircleCounts counts;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      ++(testsupport::remapOfPixel(network, i, j, w, h).outside ? counts.beyond : counts.inside);
  return counts;
}

// Renders each network with one and with three threads and compares the result with expectedImage,
// which computes the same picture without the renderer. Before that, each case is checked to
// exercise what it is there for, so that a degenerate image cannot pass unnoticed.
TEST_F(RendererTest, PixelsMatchAnIndependentComputation) {
  const Texture small = testsupport::labelledTexture(5, 3);
  const Texture tall = testsupport::labelledTexture(2, 7);
  const Rgb fill = {0.9f, 0.1f, 0.4f};

  // One network with its image size and samples per pixel side. The add helper leaves overscan at
  // 0; the cases that want some set it afterwards.
  struct Case {
    const char *name;
    WarpNetwork network;
    int width, height, samples;
    double overscan = 0.0;
  };
  std::vector<Case> cases;
  // Starts from a default network and applies only the differences of the case, then stores a
  // copy. A case is therefore complete on return, except for overscan.
  const auto add = [&](const char *name, int w, int h, int n, auto change) {
    WarpNetwork network;
    change(network);
    cases.push_back({name, network, w, h, n});
  };
  const TextureNode uv{TextureNode::Kind::Uv};
  add("checker, node defaults", 16, 16, 1, [](WarpNetwork &) {});
  add("checker, non-square", 13, 7, 1, [](WarpNetwork &) {});
  add("both coefficients zero", 12, 12, 1, [](WarpNetwork &n) {
    n.firstOrder = 0.0f;
    n.secondOrder = 0.0f;
  });
  add("pincushion", 12, 10, 1, [](WarpNetwork &n) {
    n.firstOrder = -0.8f;
    n.secondOrder = 0.6f;
  });
  add("strong barrel pushes most pixels beyond", 9, 9, 1, [&](WarpNetwork &n) {
    n.firstOrder = 2.0f;
    n.fill = fill;
  });
  add("work off is the texture", 11, 9, 1, [&](WarpNetwork &n) {
    n.work = false;
    n.fill = fill;
  });
  add("work off, image, nearest", 11, 9, 1, [&](WarpNetwork &n) {
    n.work = false;
    n.texture = imageTexture(small, TextureFilter::Nearest);
  });
  add("image, nearest", 11, 9, 1,
      [&](WarpNetwork &n) { n.texture = imageTexture(small, TextureFilter::Nearest); });
  add("image, bilinear", 11, 9, 1,
      [&](WarpNetwork &n) { n.texture = imageTexture(small, TextureFilter::Bilinear); });
  add("image, bilinear, upscaled far", 23, 17, 1,
      [&](WarpNetwork &n) { n.texture = imageTexture(tall, TextureFilter::Bilinear); });
  add("fill colour beyond the circle", 10, 10, 1, [&](WarpNetwork &n) { n.fill = fill; });
  add("fill texture: checker at the sample's own pair", 10, 10, 1, [&](WarpNetwork &n) {
    n.texture = imageTexture(small, TextureFilter::Nearest);
    n.fillTexture = TextureNode{};
  });
  add("fill texture: image, bilinear", 10, 8, 1,
      [&](WarpNetwork &n) { n.fillTexture = imageTexture(tall, TextureFilter::Bilinear); });
  add("supersampling 2x2", 9, 7, 2, [&](WarpNetwork &n) { n.fill = fill; });
  add("supersampling 3x3, image, fill texture", 7, 9, 3, [&](WarpNetwork &n) {
    n.texture = imageTexture(small, TextureFilter::Bilinear);
    n.fillTexture = imageTexture(tall, TextureFilter::Nearest);
  });
  add("supersampling 4x4, work off", 5, 5, 4, [&](WarpNetwork &n) {
    n.work = false;
    n.texture = imageTexture(tall, TextureFilter::Nearest);
  });
  add("uv: the warped pair as a colour", 13, 11, 1, [&](WarpNetwork &n) { n.texture = uv; });
  add("uv, overscan, fill colour", 12, 9, 1, [&](WarpNetwork &n) {
    n.texture = uv;
    n.fill = fill;
  });
  // Changes the case added last, so this line has to stay directly behind its add call; a case put
  // in between would take the overscan instead.
  cases.back().overscan = 0.25;
  add("uv as the fill texture", 10, 10, 1, [&](WarpNetwork &n) { n.fillTexture = uv; });
  add("inverse, checker", 14, 12, 1, [&](WarpNetwork &n) { n.inverse = true; });
  add("inverse, image, bilinear, fill colour", 11, 9, 1, [&](WarpNetwork &n) {
    n.inverse = true;
    n.texture = imageTexture(small, TextureFilter::Bilinear);
    n.fill = fill;
  });
  add("inverse, fill texture at the sample's own pair", 10, 10, 1, [&](WarpNetwork &n) {
    n.inverse = true;
    n.firstOrder = 0.9f;
    n.fillTexture = imageTexture(tall, TextureFilter::Nearest);
  });
  add("inverse, a warp that folds", 12, 12, 1, [&](WarpNetwork &n) {
    n.inverse = true;
    n.texture = uv;
    n.firstOrder = 2.0f;
    n.secondOrder = -2.0f;
  });
  add("inverse, work off is the texture", 9, 7, 1, [&](WarpNetwork &n) {
    n.inverse = true;
    n.work = false;
    n.texture = uv;
    n.fill = fill;
  });
  add("inverse, uv, overscan, supersampling 2x2", 9, 8, 2, [&](WarpNetwork &n) {
    n.inverse = true;
    n.texture = uv;
  });
  // As above, this belongs to the add call directly before it.
  cases.back().overscan = 0.5;

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Inverse cases and cases with overscan are left out because countPixels looks at the forward
    // remap over the plain image only.
    if (c.network.work && !c.network.inverse && c.overscan == 0.0) {
      // Every case with the warp on has pixels on both sides of the circle.
      const CircleCounts counts = countPixels(c.network, c.width, c.height);
      EXPECT_GT(counts.inside, 0);
      EXPECT_GT(counts.beyond, 0);
    }
    const Image expected = expectedImage(c.network, c.width, c.height, c.samples, c.overscan);
    if (c.samples > 1) {
      // The grid average differs from the pixel centres somewhere.
      EXPECT_FALSE(sameImage(expected, expectedImage(c.network, c.width, c.height, 1, c.overscan)));
    }
    // With work off the inverse flag is not expected to change anything, so only cases with the
    // warp on are compared with their forward twin.
    if (c.network.inverse && c.network.work) {
      // The inverse differs from the warp.
      WarpNetwork forward = c.network;
      // The copy differs from the case in this flag alone, so any difference between the two
      // images comes from the direction of the warp.
      forward.inverse = false;
      EXPECT_FALSE(
          sameImage(expected, expectedImage(forward, c.width, c.height, c.samples, c.overscan)));
    }
    for (const int threads : {1, 3}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      RenderSettings settings;
      settings.width = c.width;
      settings.height = c.height;
      settings.samples = c.samples;
      settings.threads = threads;
      // Small enough that even the 5x5 case is cut into 2x2 tiles, so the run with three threads
      // really shares out work.
      settings.tileSize = 4;
      settings.overscan = c.overscan;
      EXPECT_TRUE(sameImage(renderOrFail(c.network, settings), expected));
    }
  }
}

/// The smallest first-order coefficient (second order 0) that puts (u, v) beyond the circle.
float firstOrderJustBeyond(float u, float v) {
  // The search relies on these two ends: lo stays inside and hi stays beyond at every step, and
  // the answer lies between them. The point given must satisfy both at -3 and 3.
  float lo = -3.0f, hi = 3.0f; // inside at lo, beyond at hi
  // Stops when lo and hi are neighbouring floats, which leaves no coefficient between them to try.
  while (std::nextafter(lo, hi) != hi) {
    // Summed in double so that the midpoint is rounded once, on the cast to float. While a float
    // remains between the ends, the midpoint lands on one, so each step narrows the range; the
    // first midpoint is 0.
    const float mid = static_cast<float>(0.5 * (static_cast<double>(lo) + hi));
    (remapRadial(u, v, mid, 0.0f).outside ? hi : lo) = mid;
  }
  // The float just below hi is lo, which is still inside; the caller relies on this to step back
  // onto the circle.
  return hi;
}

// Pins down which side the boundary itself belongs to. Two neighbouring first-order coefficients
// put the same pixel exactly on the circle and just past it, and only the second may show the
// fill.
TEST_F(RendererTest, SampleExactlyOnTheCircleTakesTheTextureOneStepFurtherTheFill) {
  const int w = 9, h = 9, i = 8, j = 4; // pixel (8, 4): u = 8.5/9, v = 0.5
  // Rows count from the top while v grows upwards, hence the 1 minus: row 4 of 9 gives 1 - 4.5/9 =
  // 0.5. The sums are done in double and rounded to float once.
  const float u = static_cast<float>((i + 0.5) / w), v = static_cast<float>(1.0 - (j + 0.5) / h);
  const float beyond = firstOrderJustBeyond(u, v);
  // One float step down; the second argument gives only the direction and may be any value below
  // beyond.
  const float on = std::nextafter(beyond, -10.0f);
  // A precondition of the test: if no coefficient hit a radius of exactly 1 for this pixel, the
  // boundary would not be tested at all and another pixel would have to be chosen.
  ASSERT_EQ(remapRadial(u, v, on, 0.0f).scaledRadius, 1.0f) << "first order " << on;
  ASSERT_TRUE(remapRadial(u, v, beyond, 0.0f).outside);

  const Rgb fill = {0.0f, 1.0f, 1.0f};
  // The whole image is compared first; the pixel is then checked against a colour worked out here,
  // so the boundary does not rest on expectedImage alone.
  for (const float firstOrder : {on, beyond}) {
    SCOPED_TRACE("first order " + std::to_string(firstOrder));
    WarpNetwork network;
    network.firstOrder = firstOrder;
    network.secondOrder = 0.0f;
    network.fill = fill;
    RenderSettings settings;
    settings.width = w;
    settings.height = h;
    const Image out = renderOrFail(network, settings);
    EXPECT_TRUE(sameImage(out, expectedImage(network, w, h, 1)));
    const float *p = out.at(i, j);
    const RadialRemap m = remapRadial(u, v, firstOrder, 0.0f);
    // Comparing floats with == is exact here, since firstOrder is a copy of on or of beyond. The
    // checker is looked up at the warped pair, not at the pixel's own u and v.
    const Rgb want = firstOrder == on ? image::checker(m.u, m.v) : fill;
    EXPECT_EQ(p[0], want.r) << "pixel (" << i << ", " << j << ")";
    EXPECT_EQ(p[1], want.g) << "pixel (" << i << ", " << j << ")";
    EXPECT_EQ(p[2], want.b) << "pixel (" << i << ", " << j << ")";
  }
}

// Scheduling must not show in the pixels. A render with one thread is checked against the
// independent image and then serves as the reference for the other combinations.
TEST_F(RendererTest, SameImageForEveryThreadCountAndTileSize) {
  const Texture texture = testsupport::labelledTexture(17, 11);
  WarpNetwork network;
  network.texture = imageTexture(texture, TextureFilter::Bilinear);
  network.fillTexture = TextureNode{};
  RenderSettings settings;
  settings.width = 61;
  settings.height = 37;
  settings.samples = 2;
  settings.threads = 1;
  // Larger than both sides of the 61x37 image, so the reference is rendered as a single tile.
  settings.tileSize = 64;
  const Image reference = renderOrFail(network, settings);
  EXPECT_TRUE(sameImage(reference, expectedImage(network, 61, 37, 2)));
  // A thread count of 0 leaves the choice to the renderer. Tile size 1 gives 61 * 37 = 2257 tiles,
  // while tile size 32 gives only 2x2, fewer than 8 or 16 threads could use.
  for (const int threads : {2, 3, 8, 16, 0}) {
    for (const int tile : {1, 7, 32}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", tile " + std::to_string(tile));
      settings.threads = threads;
      settings.tileSize = tile;
      EXPECT_TRUE(sameImage(renderOrFail(network, settings), reference));
    }
  }
}

// Covers outputs far larger than those of the other pixel comparisons: 701x613 pixels of three
// floats are about 5.2 MB, 1024x777 about 9.5 MB.
TEST_F(RendererTest, LargeImagesAreWholeForOneSizeAndThenAnother) {
  // Several megabytes of output, for one size and then, in the same renderer, for another.
  WarpNetwork network;
  network.fill = Rgb{0.5f, 0.25f, 1.0f};
  // Declared outside the loop, so the second render meets an image already sized and filled by the
  // first and has to replace both its size and its pixels.
  Image out;
  std::string error;
  for (const auto &size : {std::pair<int, int>{701, 613}, std::pair<int, int>{1024, 777}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    RenderSettings settings;
    settings.width = size.first;
    settings.height = size.second;
    settings.threads = 5;
    Renderer renderer(testsupport::networksOf(network), settings);
    ASSERT_TRUE(renderer.render(out, error)) << error;
    EXPECT_TRUE(sameImage(out, expectedImage(network, size.first, size.second, 1)));
  }
}

// Puts the image together from the bands the sink receives and compares it with the expected one,
// while checking the order, height and buffer of each band.
TEST_F(RendererTest, BandedRendersHandOnTheSamePixelsInOrderBandByBand) {
  WarpNetwork network;
  network.firstOrder = 0.3f;
  network.secondOrder = -0.2f;
  RenderSettings settings;
  settings.width = 67;
  settings.height = 143;
  settings.samples = 2;
  const Image expected = expectedImage(network, 67, 143, 2);
  // bandRows is what the caller asks for, expectedRows the full band height that should come of
  // it: the request rounded up to whole tile rows, but no more than the image needs. So 20 rows at
  // tile size 8 become 24, and 1000 at tile size 32 become 5 * 32 = 160.
  struct Case {
    int threads, tile, bandRows, expectedRows;
  };
  const Case cases[] = {
      {1, 32, 1, 32},     // rounded up to a tile row
      {4, 8, 20, 24},     // several bands in flight
      {16, 7, 7, 7},      // more workers than a band's tiles
      {3, 32, 1000, 160}, // one band: the whole image, rounded up to tile rows
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", tile " + std::to_string(c.tile) +
                 ", band " + std::to_string(c.bandRows));
    settings.threads = c.threads;
    settings.tileSize = c.tile;
    Image got;
    // Filled with -1 beforehand, so rows that no band delivers stand out in the final comparison.
    got.resize(67, 143, -1.0f);
    int nextRow = 0;
    std::vector<const float *> buffers;
    std::string error;
    const bool rendered =
        Renderer(testsupport::networksOf(network), settings)
            .render(
                [&](int y, int rows, const float *rgb, std::string &) {
                  // Each band must begin where the one before it ended, which rules out gaps,
                  // repeats and reordering in a single check.
                  EXPECT_EQ(y, nextRow);
                  // The last band is cut at the image's edge: with 24 rows per band, five bands
                  // cover 120 rows and the sixth has 23.
                  EXPECT_EQ(rows, std::min(c.expectedRows, 143 - y));
                  std::copy(rgb, rgb + static_cast<std::size_t>(rows) * 67 * 3,
                            got.rgb.begin() + static_cast<std::ptrdiff_t>(got.index(0, y)));
                  // Collects the distinct buffer addresses; their number shows how many bands had
                  // storage of their own.
                  if (std::find(buffers.begin(), buffers.end(), rgb) == buffers.end())
                    buffers.push_back(rgb);
                  nextRow = y + rows;
                  return true;
                },
                c.bandRows, error);
    ASSERT_TRUE(rendered) << error;
    EXPECT_EQ(nextRow, 143);
    // Bands in flight: as many as their memory bound holds (these are small: all), at least 3.
    const std::size_t bandBytes = static_cast<std::size_t>(c.expectedRows) * 67 * 3 * sizeof(float);
    // Rounds up so that a partial last band counts: (143 + 23) / 24 = 6.
    const std::size_t bands = static_cast<std::size_t>((143 + c.expectedRows - 1) / c.expectedRows);
    // Equality means that no buffer was used twice, as each band of these small images fits in
    // memory at the same time.
    EXPECT_EQ(buffers.size(), bands);
    EXPECT_LE(buffers.size() * bandBytes, Renderer::kBandBytesInFlight);
    EXPECT_TRUE(sameImage(got, expected));
  }
  // A sink that refuses a band stops the render with its reason.
  settings.threads = 4;
  // With bands of 16 rows, 143 rows would make nine bands, so many are still to come when the
  // second is refused.
  settings.tileSize = 8;
  int calls = 0;
  std::string error;
  EXPECT_FALSE(Renderer(testsupport::networksOf(network), settings)
                   .render(
                       [&](int, int, const float *, std::string &why) {
                         why = "disk full";
                         // Accepts the first band and refuses the second. The count of 2 checked
                         // below shows that the sink is not called again after a refusal.
                         return ++calls < 2;
                       },
                       16, error));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(error, "disk full");
}

// The caller owns the storage here, so the renderer has to fill exactly width * height * 3 floats.
// One extra float past the end serves as a guard.
TEST_F(RendererTest, RenderIntoWritesEveryPixelOfTheCallersStorageAndNoMore) {
  WarpNetwork network;
  network.firstOrder = 0.3f;
  network.secondOrder = -0.2f;
  RenderSettings settings;
  settings.width = 67;
  settings.height = 143; // not a whole number of tile rows
  settings.samples = 2;
  const Image expected = expectedImage(network, 67, 143, 2);
  // At 200 a single tile is larger than the image in both directions and must be clipped to it; at
  // 8 and 32 only the tiles on the right and bottom edges are.
  for (const int tile : {8, 32, 200}) {
    SCOPED_TRACE("tile " + std::to_string(tile));
    settings.threads = 4;
    settings.tileSize = tile;
    // Whatever the storage held is overwritten; the value past its end stays.
    std::vector<float> pixels(expected.rgb.size() + 1, -7.0f);
    std::string error;
    ASSERT_TRUE(
        Renderer(testsupport::networksOf(network), settings).renderInto(pixels.data(), error))
        << error;
    // Fails if a tile at the bottom right was written at its full size instead of being clipped.
    EXPECT_EQ(pixels.back(), -7.0f);
    Image got;
    got.resize(67, 143);
    // Leaves out the guard value, which is not a pixel.
    std::copy(pixels.begin(), pixels.end() - 1, got.rgb.begin());
    EXPECT_TRUE(sameImage(got, expected));
  }
}

// Band work is a callback that workers run on parts of a finished band before the calling thread
// passes the band to the sink. The test keeps a count for each row to show that each part ran
// exactly once, with the right values, off the calling thread and before its band was handed on.
TEST_F(RendererTest, BandWorkRunsOnTheWorkersOncePerPartBeforeItsBandIsHandedOn) {
  WarpNetwork network;
  network.firstOrder = 0.3f;
  network.secondOrder = -0.2f;
  RenderSettings settings;
  settings.width = 67;
  settings.height = 143;
  settings.samples = 2;
  const Image expected = expectedImage(network, 67, 143, 2);
  // partRows need not divide the band height; the last part of a band is then shorter.
  struct Case {
    int threads, tile, bandRows, partRows;
  };
  const Case cases[] = {
      {1, 32, 1, 16},   // one worker renders and works
      {4, 8, 20, 5},    // bands of 24 rows in parts of 5, 5, 5, 5 and 4
      {16, 7, 7, 3},    // more workers than a band's tiles
      {3, 32, 1000, 64} // one band
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", tile " + std::to_string(c.tile) +
                 ", part " + std::to_string(c.partRows));
    settings.threads = c.threads;
    settings.tileSize = c.tile;
    // The same rounding to tile rows that the renderer is expected to do: (20 + 7) / 8 * 8 = 24.
    // For 1000 rows at tile size 32 it gives 1024, beyond the image, so each row then counts as
    // part of one band.
    const int bandRows = (c.bandRows + c.tile - 1) / c.tile * c.tile;
    // Guards the row counts, the handed mark and the flags, which the workers' callback and the
    // sink on the calling thread share.
    std::mutex mutex;
    std::vector<int> worked(143, 0); // parts that covered each row
    int handed = 0;                  // rows handed on
    bool early = false, wrongValues = false, onCaller = false;
    const std::thread::id caller = std::this_thread::get_id();
    render::BandWork work;
    work.partRows = c.partRows;
    // Runs on several workers at once. The pixel comparison comes before the lock because it only
    // reads, so the workers hold each other up just for the bookkeeping.
    work.run = [&](int y, int rows, const float *values, std::string &) {
      const bool same =
          std::equal(values, values + static_cast<std::size_t>(rows) * 67 * 3,
                     expected.rgb.begin() + static_cast<std::ptrdiff_t>(expected.index(0, y)));
      const std::lock_guard<std::mutex> lock(mutex);
      wrongValues = wrongValues || !same;
      onCaller = onCaller || std::this_thread::get_id() == caller;
      // Rows below handed have already gone to the sink, so a part starting there came too late.
      early = early || y < handed;
      // Parts start at their band's top and every partRows rows below it.
      EXPECT_EQ((y % bandRows) % c.partRows, 0) << y;
      // A part ends at the first of three limits: its own size, the image's end or its band's end.
      // With bands of 24 and parts of 5, the part at row 20 has 4 rows; in the last band the part
      // at row 140 has 3.
      EXPECT_EQ(rows, std::min({c.partRows, 143 - y, bandRows - y % bandRows})) << y;
      for (int r = y; r < y + rows; ++r)
        ++worked[static_cast<std::size_t>(r)];
      return true;
    };
    bool unworked = false;
    std::string error;
    render::RenderStatistics statistics;
    const bool rendered = Renderer(testsupport::networksOf(network), settings)
                              .render(
                                  [&](int y, int rows, const float *, std::string &) {
                                    // Needed although the sink runs on one thread: workers may be
                                    // counting rows of later bands at the same moment.
                                    const std::lock_guard<std::mutex> lock(mutex);
                                    for (int r = y; r < y + rows; ++r)
                                      unworked =
                                          unworked || worked[static_cast<std::size_t>(r)] != 1;
                                    // Set under the same lock that the parts take, so a late part
                                    // is sure to see it.
                                    handed = y + rows;
                                    return true;
                                  },
                                  c.bandRows, error, {}, &statistics, work);
    ASSERT_TRUE(rendered) << error;
    EXPECT_EQ(handed, 143);
    EXPECT_FALSE(unworked) << "a band was handed on before its work was done";
    EXPECT_FALSE(early) << "a part ran after its band was handed on";
    EXPECT_FALSE(wrongValues) << "a part was given other values than its rows'";
    EXPECT_FALSE(onCaller) << "a part ran on the thread that hands the bands on";
    EXPECT_EQ(std::count(worked.begin(), worked.end(), 1), 143);
  }
  // A part that fails stops the render with its reason, and its band is not handed on.
  settings.threads = 4;
  settings.tileSize = 8;
  int bands = 0;
  render::BandWork failing;
  // Bands of 16 rows make two parts each. Those at rows 0 and 8 succeed; the one at row 16, first
  // of the second band, is the earliest to fail.
  failing.partRows = 8;
  failing.run = [&](int y, int, const float *, std::string &why) {
    why = "compression failed";
    return y < 16;
  };
  std::string error;
  EXPECT_FALSE(Renderer(testsupport::networksOf(network), settings)
                   .render(
                       [&](int y, int, const float *, std::string &) {
                         // The sink may see the band at row 0 only, as the next one contains a
                         // failed part.
                         EXPECT_LT(y, 16);
                         ++bands;
                         return true;
                       },
                       16, error, {}, nullptr, failing));
  // The second band's tiles may be done first, so its failing part may be the only one that ran.
  EXPECT_EQ(error, "compression failed");
  EXPECT_LE(bands, 1);
}

// Renders repeatedly with one Renderer into one Image, watching the address of the pixels to see
// whether storage is reused and whether a failed render leaves the caller's image alone.
TEST_F(RendererTest, RepeatedRendersReuseStorageAndAFailureKeepsTheLastImage) {
  WarpNetwork network;
  network.fill = Rgb{0.5f, 0.25f, 1.0f};
  RenderSettings settings;
  settings.width = 40;
  settings.height = 30;
  settings.threads = 3;
  settings.tileSize = 8;
  const Image expected = expectedImage(network, 40, 30, 1);
  Renderer renderer(testsupport::networksOf(network), settings);
  Image out;
  std::string error;
  // Holds the addresses for comparison only; they are not read through, so it does not matter
  // which object owns the storage later.
  std::vector<const float *> storage;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(renderer.render(out, error)) << error;
    EXPECT_TRUE(sameImage(out, expected));
    storage.push_back(out.rgb.data());
  }
  // Two images take turns.
  EXPECT_EQ(storage[2], storage[0]);
  // Equal addresses two rounds apart mean that the renderer works in a second buffer and exchanges
  // it with the caller's on success. Code holding a pointer into the image must fetch it again
  // after each render.
  EXPECT_EQ(storage[3], storage[1]);

  // The count of 200 is well below the 1200 samples of a 40x30 image, so the failure falls when
  // part of the picture is already computed.
  host::FaultScope fault({host::HostCall::InputValue, "color", 200});
  host::StatusCapture log;
  EXPECT_FALSE(renderer.render(out, error));
  // The same address as after the last good round: a failed render must not exchange the buffers.
  EXPECT_EQ(out.rgb.data(), storage[3]);
  EXPECT_TRUE(sameImage(out, expected));
  // Disarms the fault before its scope ends, so that the same renderer can show that it still
  // works after a failure.
  host::clearFaults();
  ASSERT_TRUE(renderer.render(out, error)) << error;
  EXPECT_TRUE(sameImage(out, expected));
}

// The number of workers follows from the settings alone, so nothing is rendered here.
TEST_F(RendererTest, WorkersAreCappedByTilesAndDefaultToTheCores) {
  struct Case {
    int width, height, tile, threads, workers;
  };
  // hardware_concurrency may return 0 when the number is unknown; at least one worker is expected
  // even then.
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  // A 64x64 image at tile size 32 has 4 tiles, so 8 threads shrink to 4 while 3 stay 3. A width of
  // 65 adds a third column and makes 6 tiles. Thread count 0 stands for the cores, still capped by
  // the tiles; 4096x4096 has 16384 of them.
  const Case cases[] = {
      {64, 64, 32, 8, 4},         {64, 64, 32, 3, 3},
      {1, 1, 32, 16, 1},          {65, 64, 32, 0, std::min(cores, 6)},
      {4096, 4096, 32, 0, cores},
  };
  for (const Case &c : cases) {
    RenderSettings settings;
    settings.width = c.width;
    settings.height = c.height;
    settings.tileSize = c.tile;
    settings.threads = c.threads;
    EXPECT_EQ(Renderer(testsupport::networksOf(WarpNetwork{}), settings).workerCount(), c.workers)
        << c.width << "x" << c.height << ", tile " << c.tile << ", threads " << c.threads;
  }
}

// Progress is counted in samples, not pixels or tiles: with 3 samples per side the total is 512 *
// 256 * 9 = 1179648.
TEST_F(RendererTest, ReportsProgressOnTheCallingThreadUpToTheTotal) {
  RenderSettings settings;
  settings.width = 512;
  settings.height = 256;
  settings.samples = 3;
  settings.threads = 2;
  std::vector<std::uint64_t> reports;
  bool otherThread = false;
  const std::thread::id caller = std::this_thread::get_id();
  Image out;
  std::string error;
  render::RenderStatistics statistics;
  ASSERT_TRUE(Renderer(testsupport::networksOf(WarpNetwork{}), settings)
                  .render(
                      out, error,
                      [&](std::uint64_t done, std::uint64_t total) {
                        otherThread |= std::this_thread::get_id() != caller;
                        EXPECT_EQ(total, 512u * 256u * 9u);
                        reports.push_back(done);
                      },
                      &statistics))
      << error;
  EXPECT_FALSE(otherThread);
  ASSERT_FALSE(reports.empty());
  // The last report must reach the total, so a caller can take it as the end of a progress bar.
  EXPECT_EQ(reports.back(), 512u * 256u * 9u);
  // Equal neighbours are allowed: a report may repeat the last value but must not fall behind it.
  for (std::size_t k = 1; k < reports.size(); ++k)
    EXPECT_LE(reports[k - 1], reports[k]) << "report " << k;
  EXPECT_EQ(statistics.samples, 512u * 256u * 9u);
  EXPECT_EQ(statistics.workers, 2);
  EXPECT_GT(statistics.seconds, 0.0);
}

// Each case provokes one failure, through injected faults, a factory that throws, failing
// allocations or settings out of range. All must give a false result, an error of one line and an
// untouched image.
TEST_F(RendererTest, FailuresReportOneLineAndLeaveTheImage) {
  using host::HostCall;
  struct Case {
    const char *name;
    std::vector<host::Fault> faults;
    RenderSettings settings;
    const char *error;  ///< contained in the error
    const char *logged; ///< contained in the host's status log ("" for nothing)
    /// The faults are armed once every worker has built its network and evaluated its first
    /// sample, while they all wait, so that they fall in a tile whichever worker starts first.
    bool afterEveryWorkersFirstSample = false;
    /// A factory in place of the network's (the scene's).
    render::NetworkFactory factory = nullptr;
    /// Allocations of at least this many bytes fail during the render (0: none).
    std::size_t failAllocationsFrom = 0;
  };
  // One thread makes the order of host calls fixed, so a fault set to a certain count falls at the
  // same sample in each run. The image has 24 * 16 = 384 samples, more than the counts used below.
  RenderSettings plain;
  plain.width = 24;
  plain.height = 16;
  plain.threads = 1;
  RenderSettings parallel = plain;
  parallel.threads = 4;
  parallel.tileSize = 4;
  const auto sized = [&](int w, int h, int n) {
    RenderSettings s = plain;
    s.width = w;
    s.height = h;
    s.samples = n;
    return s;
  };
  const auto overscanned = [&](double overscan) {
    RenderSettings s = plain;
    s.overscan = overscan;
    return s;
  };
  RenderSettings negativeThreads = plain;
  negativeThreads.threads = -1;
  RenderSettings noTiles = plain;
  noTiles.tileSize = 0;
  // Stands in for a network that runs out of memory while being built. The exception must come
  // back from render as an error text, not escape to the caller.
  const render::NetworkFactory throwsBadAlloc =
      [](std::string &) -> std::unique_ptr<render::ShadingNetwork> { throw std::bad_alloc(); };
  // Named strings because the cases keep only their c_str() pointers; a temporary would be gone
  // before the loop reads them.
  const std::string tooTall = "image size 4x" + std::to_string(render::kMaxImageSide + 1);
  const std::string tooManySamples =
      "samples per pixel side " + std::to_string(render::kMaxSamplesPerSide + 1);
  // For the image that runs out of memory, 4096 * 4096 pixels of three floats need 192 MiB, above
  // the 64 MiB from which allocations fail, so smaller ones still succeed.
  const Case cases[] = {
      {"no radialWarp node",
       {{HostCall::CreateNode, "radialWarp", 0, true}},
       plain,
       "createNode \"radialWarp\": failed (injected fault)",
       ""},
      {"no texture node",
       {{HostCall::CreateNode, "checker", 0, true}},
       parallel,
       "createNode \"checker\": failed (injected fault)",
       ""},
      {"connection refused",
       {{HostCall::Connect, "color", 0, true}},
       plain,
       "connect texture.outColor -> warp.color: failed (injected fault)",
       ""},
      {"first evaluation fails",
       {{HostCall::InputValue, "color", 0, true}},
       plain,
       "evaluating warp.outColor failed: Failure",
       "compute getting color attr: Failure"},
      {"a sample fails mid-render",
       {{HostCall::InputValue, "color", 100}},
       plain,
       "evaluating warp.outColor failed for pixel (",
       "compute getting color attr"},
      {"a texture fails mid-render, 4 threads",
       {{HostCall::InputValue, "texture.uvCoord", 150}},
       parallel,
       "evaluating warp.outColor failed for pixel (",
       "checker: compute getting uvCoord: Failure",
       true},
      {"no memory for a network",
       {},
       plain,
       "not enough memory to build the shading network",
       "",
       false,
       throwsBadAlloc},
      {"no memory for the image",
       {},
       sized(4096, 4096, 1),
       "not enough memory for a 4096x4096 image",
       "",
       false,
       nullptr,
       std::size_t(64) << 20},
      {"width 0", {}, sized(0, 4, 1), "image size 0x4", ""},
      {"height beyond the largest side",
       {},
       sized(4, render::kMaxImageSide + 1, 1),
       tooTall.c_str(),
       ""},
      {"samples 0", {}, sized(4, 4, 0), "samples per pixel side 0", ""},
      {"samples beyond the most",
       {},
       sized(4, 4, render::kMaxSamplesPerSide + 1),
       tooManySamples.c_str(),
       ""},
      {"threads -1", {}, negativeThreads, "thread count -1 is negative", ""},
      {"tile size 0", {}, noTiles, "tile size 0 is below 1", ""},
      {"overscan below 0", {}, overscanned(-0.25), "overscan -0.250000 is not from 0 to 1", ""},
      {"overscan beyond 1", {}, overscanned(1.5), "overscan 1.500000 is not from 0 to 1", ""},
      {"overscan not a number", {}, overscanned(std::nan("")), "is not from 0 to 1", ""},
  };
  const render::NetworkFactory networks = testsupport::networksOf(WarpNetwork{});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Image out;
    // A size and a value that none of the cases would produce, so any write to the image or
    // resizing of it shows in the comparison at the end.
    out.resize(2, 3, 0.75f);
    const Image before = out;
    std::string error;
    host::StatusCapture log;
    render::NetworkFactory factory = c.factory ? c.factory : networks;
    // Counts the workers that have their network; the last one arms the faults.
    std::mutex mutex;
    std::condition_variable allBuilt;
    int built = 0;
    bool armed = false;
    // Called for each case, those with tile size 0 or a negative thread count included, so
    // workerCount has to cope with settings that render will refuse.
    const int workers = Renderer(networks, c.settings).workerCount();
    if (c.afterEveryWorkersFirstSample) {
      // Wraps the normal factory. The network is built before the lock is taken, so the workers
      // can build side by side and then meet here.
      factory = [&](std::string &why) {
        std::unique_ptr<render::ShadingNetwork> network = networks(why);
        std::unique_lock<std::mutex> lock(mutex);
        // The comparison relies on the factory being called once for each of the workers that
        // workerCount announced; with fewer calls the faults would never be armed.
        if (++built == workers) {
          for (const host::Fault &fault : c.faults)
            host::injectFault(fault);
          // The waiting workers test this flag, so a wakeup without cause does not let them go
          // before the faults are in place.
          armed = true;
          allBuilt.notify_all();
        } else {
          // Gives up the lock while waiting, so the others can get in. The time limit turns a
          // worker that never starts into a failed expectation instead of a hang, and the render
          // then goes on.
          EXPECT_TRUE(allBuilt.wait_for(lock, std::chrono::seconds(30), [&] { return armed; }))
              << "only " << built << " of " << workers << " workers started";
        }
        return network;
      };
    } else {
      // Armed before the render starts, because some of these faults must hit the creation and
      // connection of the nodes.
      for (const host::Fault &fault : c.faults)
        host::injectFault(fault);
    }
    // Set as late as possible and lifted right after the render, so that the limit does not
    // disturb the test's own allocations.
    failAllocationsFrom(c.failAllocationsFrom);
    const bool ok = Renderer(factory, c.settings).render(out, error);
    failAllocationsFrom(0);
    host::clearFaults();
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // An empty string asks for an empty log; searching for it would match any text and prove
    // nothing.
    if (*c.logged != '\0')
      EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    else
      EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(sameImage(out, before));
  }
}

} // namespace

namespace {

// A region must be a plain cut-out of the whole image. Size, overscan and sample positions still
// refer to the full 61x37 pixels, and only the part that is computed changes.
TEST_F(RendererTest, RegionsAreThosePixelsOfTheWholeImage) {
  const Texture texture = testsupport::labelledTexture(17, 11);
  WarpNetwork network;
  network.texture = imageTexture(texture, TextureFilter::Bilinear);
  RenderSettings whole;
  whole.width = 61;
  whole.height = 37;
  whole.samples = 3;
  whole.overscan = 0.25;
  whole.tileSize = 8;
  const Image reference = renderOrFail(network, whole);
  struct Region {
    int x, y, w, h;
  };
  // The whole image given explicitly, an inner part off the grid of 8-pixel tiles, the single
  // pixel in the last corner, and the last 7 rows at full width.
  for (const Region r :
       {Region{0, 0, 61, 37}, Region{5, 3, 20, 9}, Region{60, 36, 1, 1}, Region{0, 30, 61, 7}}) {
    SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                 std::to_string(r.h));
    RenderSettings settings = whole;
    settings.region = {r.x, r.y, r.w, r.h};
    const Image part = renderOrFail(network, settings);
    ASSERT_EQ(part.width, r.w);
    ASSERT_EQ(part.height, r.h);
    bool same = true;
    for (int j = 0; j < r.h; ++j)
      for (int i = 0; i < r.w; ++i)
        for (int c = 0; c < 3; ++c)
          same = same && part.at(i, j)[c] == reference.at(r.x + i, r.y + j)[c];
    EXPECT_TRUE(same);
  }
  // Out of bounds to the left, to the right (58 + 4 = 62 > 61) and below (34 + 4 = 38 > 37). The
  // last has a width but no height and must be refused too, not taken for an unset region.
  for (const Region r :
       {Region{-1, 0, 4, 4}, Region{58, 0, 4, 4}, Region{0, 34, 4, 4}, Region{0, 0, 3, 0}}) {
    RenderSettings settings = whole;
    settings.region = {r.x, r.y, r.w, r.h};
    Image out;
    std::string error;
    EXPECT_FALSE(Renderer(testsupport::networksOf(network), settings).render(out, error));
    EXPECT_NE(error.find("is not inside the 61x37 image"), std::string::npos) << error;
  }
}

// Needs no fixture and no loaded module, because displayWindow works from the settings alone.
TEST(RendererFrame, IsWhereUvZeroToOneLiesRoundedToWholePixels) {
  struct Case {
    int width, height;
    double overscan;
    RenderSettings::Region region; // of the image rendered
    RenderSettings::Region frame;  // expected, in pixels of that image
    bool exact;                    // uv 0 and 1 at the frame's edges
  };
  // Overscan adds its share of the frame on both sides, so the frame is the width divided by 1 + 2
  // * overscan: 2304 / 1.2 = 1920, with (2304 - 1920) / 2 = 192 on each side. Both edges are
  // rounded, not the size: 512 at 0.05 has edges at 23.27 and 488.73, so 23 to 489, which is 466
  // wide. A region only shifts the origin: 20 - 50 = -30.
  const Case cases[] = {
      {64, 48, 0.0, {}, {0, 0, 64, 48}, true},
      {2304, 1296, 0.1, {}, {192, 108, 1920, 1080}, true},
      {660, 440, 0.05, {}, {30, 20, 600, 400}, true},
      {120, 72, 0.25, {}, {20, 12, 80, 48}, true},
      {512, 512, 0.05, {}, {23, 23, 466, 466}, false}, // 23.27 pixels
      {96, 64, 0.25, {}, {16, 11, 64, 42}, false},     // 10.67 rows: rounded up
      {2, 7, 1.0, {}, {0, 2, 2, 3}, false},            // 2/3 of a column would leave none
      {120, 72, 0.25, {50, 40, 10, 8}, {-30, -28, 80, 48}, true}, // a region's place
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " overscan " +
                 std::to_string(c.overscan));
    RenderSettings settings;
    settings.width = c.width;
    settings.height = c.height;
    settings.overscan = c.overscan;
    settings.region = c.region;
    // An empty factory is enough, since this renderer never builds a network.
    const RenderSettings::Region f = Renderer(render::NetworkFactory{}, settings).displayWindow();
    EXPECT_EQ(f.x, c.frame.x);
    EXPECT_EQ(f.y, c.frame.y);
    EXPECT_EQ(f.width, c.frame.width);
    EXPECT_EQ(f.height, c.frame.height);
    // Exact frames: the renderer's sample positions are the frame's own pixel centres there.
    const int x0 = f.x + c.region.x;
    // The frame is given relative to the region; adding the region's origin leads back to pixels
    // of the whole image, as in -28 + 40 = 12.
    const int y0 = f.y + c.region.y;
    // The largest distance, over both axes, between a sample position of the renderer's grid and
    // the matching pixel centre of an image as large as the frame.
    double worst = 0.0;
    for (int k = 0; k < f.width; ++k)
      worst = std::max(
          worst, std::fabs(testsupport::pixelCentre(x0 + k, 0, c.width, c.height, c.overscan)[0] -
                           (k + 0.5) / f.width));
    // Same comparison for rows, with v running from the top down.
    for (int k = 0; k < f.height; ++k)
      worst = std::max(
          worst, std::fabs(testsupport::pixelCentre(0, y0 + k, c.width, c.height, c.overscan)[1] -
                           (1.0 - (k + 0.5) / f.height)));
    // Tests both directions: exact frames must agree to within 1e-6, and rounded ones must not,
    // which keeps the exact column of the table honest.
    EXPECT_EQ(worst < 1e-6, c.exact) << worst;
  }
}

// The cancelled callback is asked as the render goes along; once it says yes, the render must end
// soon, with an error and without an image.
TEST_F(RendererTest, ACancelledRenderStopsBetweenTilesAndFails) {
  const WarpNetwork network;
  RenderSettings settings;
  settings.width = 256;
  settings.height = 256;
  settings.tileSize = 16;
  settings.threads = 4;
  // Atomic because the callback may be called by several workers at the same time.
  std::atomic<int> asked{0};
  // fetch_add returns the value before the increment, so the first ten questions (0 to 9) get no
  // and all later ones yes. The limit of 18 at the end leaves the four workers a few more
  // questions to notice, far from the 256 tiles of a full render.
  settings.cancelled = [&asked] { return asked.fetch_add(1) >= 10; };
  Image out;
  std::string error;
  EXPECT_FALSE(Renderer(testsupport::networksOf(network), settings).render(out, error));
  EXPECT_EQ(error, "cancelled");
  // The image was empty before the call, so it must still be empty: tiles finished before the
  // cancellation are not handed out.
  EXPECT_TRUE(out.rgb.empty());
  // Asked before each of the 256 tiles when not cancelled; a cancelled render stops at once.
  EXPECT_LT(asked.load(), 10 + 4 * 2);
}

} // namespace
