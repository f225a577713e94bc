// SPDX-License-Identifier: Apache-2.0
#include "render/lookup_plan.h"

#include "testsupport/float_bits.h"
#include "testsupport/module_fixture.h"
#include "testsupport/scene_network.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using image::Texture;
using render::LookupPlan;
using render::NetworkFactory;
using render::Renderer;
using render::RenderSettings;

namespace {

/// A w x h texture of noise from `seed`, its display window `border` texels beyond its texels on
/// each side (so that its coverage, the alpha pass's, is not 1 everywhere).
Texture noiseTexture(int w, int h, unsigned seed, int border = 0) {
  image::Image image;
  image.resize(w, h);
  // The generator is seeded explicitly, so equal arguments give equal texels; two scenes loaded
  // from different text therefore hold the same "a.png".
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (float &v : image.rgb)
    v = value(random);
  Texture texture = Texture::fromImage(std::move(image));
  // The texels stay where they are and the window grows around them: 37 x 23 texels with a border
  // of 3 get a window from (-3, -3) of 43 x 29.
  if (border > 0)
    texture.setDisplayWindow(-border, -border, w + 2 * border, h + 2 * border);
  return texture;
}

/// A scene loaded with its images, the factories of its colour's and alpha's networks, and the
/// frames its images change to.
struct Scene {
  // Declared before `builder`, so the images are destroyed after it.
  testsupport::FakeImages images;
  std::unique_ptr<scene::SceneBuilder> builder;
  // Both factories capture `this`, so a Scene must stay at its address while a renderer or a plan
  // can still call them.
  NetworkFactory colour, alpha;

  explicit Scene(const std::string &text, int border = 0) {
    images.images["a.png"] = noiseTexture(37, 23, 1, border);
    images.images["b.png"] = noiseTexture(19, 29, 2);
    std::string error;
    builder = testsupport::loadedScene(text, images, error);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed load
    // is recorded here without stopping the test.
    EXPECT_NE(builder, nullptr) << error;
    // The builder is asked anew at each call; the alpha's factory differs from the colour's just
    // in the `true` it passes.
    colour = [this](std::string &why) { return builder->build(why); };
    alpha = [this](std::string &why) { return builder->build(why, true); };
  }
  /// Every image read takes the texels of frame `frame`.
  void nextFrame(unsigned frame) {
    // Replaces the images in place through the builder that the factories use, so a renderer and a
    // plan made earlier see the new texels without being made again.
    for (std::size_t i = 0; i < builder->imagesRead().size(); ++i) {
      const Texture *now = builder->imagesRead()[i].texture;
      // Size and display window are taken from the current texture, so that the values alone
      // change between frames. The seeds are the image's index plus 100 per frame: for frame 2,
      // 200 for the first image and 201 for the second, apart from the 1 and 2 the constructor
      // uses.
      Texture texels =
          noiseTexture(now->width(), now->height(), static_cast<unsigned>(i) + 100u * frame);
      texels.setDisplayWindow(now->displayX(), now->displayY(), now->displayWidth(),
                              now->displayHeight());
      builder->swapImage(i, texels);
    }
  }
};

/// The frame the networks render, as the banded render gives it.
std::vector<float> networkFrame(const NetworkFactory &colour, const NetworkFactory &alpha,
                                const RenderSettings &settings) {
  // A renderer of its own, so the reference shares no renderer state with the plan under test; an
  // empty `alpha` leaves it without an alpha network.
  Renderer renderer(colour, settings);
  if (alpha)
    renderer.setAlpha(alpha);
  // Values in one output row. It is computed after setAlpha because an alpha raises the channel
  // count, and with it the length of a row.
  const std::size_t row = static_cast<std::size_t>(renderer.outputWidth()) *
                          static_cast<std::size_t>(renderer.channels());
  std::vector<float> pixels(row * static_cast<std::size_t>(renderer.outputHeight()));
  std::string error;
  EXPECT_TRUE(renderer.render(
      [&](int y, int rows, const float *values, std::string &) {
        // A band starts at output row `y`, so its values go `row * y` floats into the frame; bands
        // may then arrive in any order.
        std::memcpy(pixels.data() + row * static_cast<std::size_t>(y), values,
                    row * static_cast<std::size_t>(rows) * sizeof(float));
        return true;
      },
      7, error))
      << error;
  return pixels;
}

/// The index of the first value that differs in bits, or -1.
long firstDifference(const LookupPlan::Pixels &a, const std::vector<float> &b) {
  // Frames of different sizes count as differing at index 0, so a caller comparing with -1 fails
  // on them too.
  if (a.size() != b.size())
    return 0;
  // Bits are compared rather than values, because == would take -0.0 for 0.0 and would call two
  // equal NaNs different.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (testsupport::bitsOf(a[i]) != testsupport::bitsOf(b[i]))
      return static_cast<long>(i);
  return -1;
}

// The warp hands its coordinates to the file node and takes the file's colour back, with a
// constant fill beside it. The filter is left as a placeholder for withFilter.
constexpr const char *kFileWarp = "createNode file -n picture\n"
                                  "setAttr picture.fileTextureName \"a.png\"\n"
                                  "setAttr picture.filterType \"%FILTER%\"\n"
                                  "createNode radialWarp -n warp\n"
                                  "setAttr warp.fillcolor 0.25 0.5 0.75\n"
                                  "connectAttr warp.uvCoord picture.uvCoord\n"
                                  "connectAttr picture.outColor warp.color\n"
                                  "shade warp.outColor\n";

std::string withFilter(const std::string &text, const std::string &filter) {
  std::string s = text;
  // The 8 is the length of "%FILTER%". The text must contain the placeholder: without it find
  // gives npos and replace throws std::out_of_range. Just the first occurrence is replaced.
  s.replace(s.find("%FILTER%"), 8, filter);
  return s;
}

class LookupPlanTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so no scene is loaded without the
  // module.
  void SetUp() override { ASSERT_TRUE(testsupport::moduleLoaded()); }
};

// Each case takes one renderer and one plan through three frames, changing the images in between,
// and compares each frame with a fresh render by the networks.
TEST_F(LookupPlanTest, EveryFrameIsTheNetworksBitForBit) {
  // Warps filling with a second warp's file, the inverse over a checker, uv and a placement,
  // nearest and bilinear, at one and several samples, with overscan, a region and the alpha.
  const std::string twoFiles =
      "createNode file -n picture\n"
      "setAttr picture.fileTextureName \"a.png\"\n"
      "createNode radialWarp -n main\n"
      "setAttr main.first_order 0.6; setAttr main.second_order 0.3\n"
      "connectAttr main.uvCoord picture.uvCoord\n"
      "connectAttr picture.outColor main.color\n"
      "createNode file -n other\n"
      "setAttr other.fileTextureName \"b.png\"\n"
      "setAttr other.filterType \"nearest\"\n"
      "createNode radialWarp -n fillWarp\n"
      "setAttr fillWarp.first_order -0.1; setAttr fillWarp.second_order 0\n"
      "createNode uv -n coords\n"
      "connectAttr fillWarp.uvCoord other.uvCoord\n"
      "connectAttr other.outColor fillWarp.color\n"
      "connectAttr coords.outColor fillWarp.fillcolor\n"
      "connectAttr main.uvCoord fillWarp.uvCoord\n"
      "connectAttr main.uvCoord coords.uvCoord\n"
      "connectAttr fillWarp.outColor main.fillcolor\n"
      "shade main.outColor\n";
  const std::string inverse = "createNode file -n picture\n"
                              "setAttr picture.fileTextureName \"a.png\"\n"
                              "createNode checker -n board\n"
                              "createNode radialWarpInverse -n back\n"
                              "createNode place2dTexture -n plate\n"
                              "setAttr plate.repeatUV 1.2 0.9; setAttr plate.offset -0.1 0.05\n"
                              "connectAttr back.uvCoord plate.uvCoord\n"
                              "connectAttr plate.outUV picture.uvCoord\n"
                              "connectAttr picture.outColor back.color\n"
                              "connectAttr back.uvCoord board.uvCoord\n"
                              "connectAttr board.outColor back.fillcolor\n"
                              "shade back.outColor\n";
  struct Case {
    const char *name;
    std::string text;
    int width, height, samples;
    double overscan;
    RenderSettings::Region region;
    bool alpha;
    int border = 0; ///< an overscan of this many pixels on each side instead
  };
  const Case cases[] = {
      {"bilinear", withFilter(kFileWarp, "bilinear"), 41, 27, 1, 0.0, {}, false},
      {"nearest, 3x3 samples, overscan",
       withFilter(kFileWarp, "nearest"),
       23,
       17,
       3,
       0.2,
       {},
       false},
      {"alpha, 2x2 samples", withFilter(kFileWarp, "bilinear"), 29, 19, 2, 0.1, {}, true},
      {"alpha, one sample", withFilter(kFileWarp, "nearest"), 29, 19, 1, 0.0, {}, true},
      {"two files, uv fill", twoFiles, 33, 21, 2, 0.0, {}, false},
      {"overscan in pixels", withFilter(kFileWarp, "bilinear"), 30, 20, 2, 0.0, {}, true, 3},
      {"inverse over a checker, placed, region", inverse, 40, 30, 1, 0.05, {5, 3, 20, 17}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The alpha cases need a border, since without one the coverage would be 1 everywhere and a
    // wrong alpha lookup could go unnoticed.
    Scene scene(c.text, c.alpha ? 3 : 0);
    RenderSettings settings;
    settings.width = c.width;
    settings.height = c.height;
    settings.samples = c.samples;
    settings.overscan = c.overscan;
    settings.region = c.region;
    settings.borderX = settings.borderY = c.border;
    settings.threads = 3;
    // Small tiles that do not divide most of the frames evenly: 41 x 27 leaves 1 column and 3 rows
    // over.
    settings.tileSize = 8;
    Renderer renderer(scene.colour, settings);
    if (c.alpha)
      renderer.setAlpha(scene.alpha);
    // The plan is given the alpha factory even when the renderer has no alpha; the colour-only
    // cases expect it to be used all the same.
    LookupPlan plan(scene.colour, scene.alpha);
    LookupPlan::Pixels pixels;
    for (unsigned frame = 1; frame <= 3; ++frame) {
      SCOPED_TRACE(frame);
      // Frame 1 keeps the constructor's images, and the plan is made from it. New texels from
      // frame 2 on would expose a plan that had kept colours instead of lookups.
      if (frame > 1)
        scene.nextFrame(frame);
      std::string error;
      ASSERT_TRUE(plan.renderFrame(renderer, pixels, error)) << error;
      EXPECT_EQ(plan.why(), "");
      // The reference must be rendered before the next swap, as it reads the scene's current
      // images.
      EXPECT_EQ(
          firstDifference(pixels, networkFrame(scene.colour,
                                               c.alpha ? scene.alpha : NetworkFactory(), settings)),
          -1);
    }
    EXPECT_TRUE(plan.trusted());
    // Frame 1 comes from the networks while the plan is made and checked; frames 2 and 3 are
    // replayed.
    EXPECT_EQ(plan.networkFrames(), 1);
    EXPECT_EQ(plan.replayedFrames(), 2);
  }
}

/// Renders `frames` frames of `scene`'s renderer through `plan`, `change` (if any) applied to the
/// renderer before the frame after the first; each frame must be the networks'.
void renderFrames(Scene &scene, Renderer &renderer, LookupPlan &plan, int frames,
                  const std::function<void(Renderer &)> &change) {
  LookupPlan::Pixels pixels;
  for (int frame = 1; frame <= frames; ++frame) {
    // The change waits for frame 2 so that the plan has already been made for the unchanged
    // renderer.
    if (frame == 2 && change)
      change(renderer);
    if (frame > 1)
      scene.nextFrame(static_cast<unsigned>(frame));
    std::string error;
    // A failure here returns from this helper alone; the caller still goes on to its own checks.
    ASSERT_TRUE(plan.renderFrame(renderer, pixels, error)) << error;
    // Settings and channel count are read back from the renderer for each frame, so the reference
    // follows whatever `change` did to it.
    const RenderSettings &s = renderer.settings();
    EXPECT_EQ(
        firstDifference(pixels,
                        networkFrame(scene.colour,
                                     renderer.channels() == 4 ? scene.alpha : NetworkFactory(), s)),
        -1);
  }
}

TEST_F(LookupPlanTest, OtherNodeTypesSizesAndAReplayThatDiffersFallBackToTheNetwork) {
  const std::string plain = withFilter(kFileWarp, "bilinear");
  RenderSettings settings;
  settings.width = 31;
  settings.height = 22;
  settings.threads = 2;
  {
    SCOPED_TRACE("a test module's node");
    Scene scene(std::string("loadPlugin \"") + RADIALWARP_FIXTURE_KEEPS_TYPES +
                "\"\ncreateNode fixtureKeptTexture -n probe\n"
                "createNode radialWarp -n warp\n"
                "connectAttr warp.uvCoord probe.uvCoord\n"
                "connectAttr probe.outColor warp.color\n"
                "shade warp.outColor\n");
    Renderer renderer(scene.colour, settings);
    LookupPlan plan(scene.colour, scene.alpha);
    renderFrames(scene, renderer, plan, 3, {});
    // The reason must name both the node and its type, so that a user can find what keeps the plan
    // from being used.
    EXPECT_EQ(plan.why(),
              "node probe is of type fixtureKeptTexture, not one of the renderer's own");
    EXPECT_EQ(plan.networkFrames(), 3);
    EXPECT_EQ(plan.replayedFrames(), 0);
  }
  // An empty `change` stands for adding the alpha, which needs the scene that is built later,
  // inside the loop.
  const struct {
    const char *name;
    std::function<void(Renderer &)> change;
    const char *why;
  } changes[] = {
      {"a size change", [](Renderer &r) { r.setSize(32, 22); },
       "a frame's size or window differs from the first frame's"},
      {"a window change",
       [](Renderer &r) {
         r.setWindow({1, 0, 29, 22});
       },
       "a frame's size or window differs from the first frame's"},
      {"an alpha from the second frame on", {}, "a frame's alpha differs from the first frame's"},
  };
  for (const auto &c : changes) {
    SCOPED_TRACE(c.name);
    Scene scene(plain);
    Renderer renderer(scene.colour, settings);
    LookupPlan plan(scene.colour, scene.alpha);
    // The fallback lambda refers to this iteration's scene, which outlives the renderFrames call
    // below.
    const auto change = c.change ? c.change : [&scene](Renderer &r) { r.setAlpha(scene.alpha); };
    renderFrames(scene, renderer, plan, 3, change);
    EXPECT_EQ(plan.why(), c.why);
    // Frame 3 has the same size, window and alpha as frame 2, yet it is rendered by the networks
    // too: once a frame does not fit, the plan is neither remade nor taken up again.
    EXPECT_EQ(plan.networkFrames(), 3);
    EXPECT_EQ(plan.replayedFrames(), 0);
  }
  {
    // The networks the plan is made from shade another scene than the renderer's: the replay of
    // the first frame differs from it, and the plan is not used.
    SCOPED_TRACE("a replay that differs");
    Scene scene(plain);
    // Both scenes load identical noise, so the filter, bilinear against nearest, is the one thing
    // that can make the replay differ.
    Scene other(withFilter(kFileWarp, "nearest"));
    Renderer renderer(scene.colour, settings);
    LookupPlan plan(other.colour, other.alpha);
    LookupPlan::Pixels pixels;
    std::string error;
    // The images need no change here: the mismatch is found within frame 1, and frame 2 shows that
    // the plan stays unused.
    for (int frame = 1; frame <= 2; ++frame)
      ASSERT_TRUE(plan.renderFrame(renderer, pixels, error)) << error;
    EXPECT_EQ(plan.why(), "the plan's first frame differs from the network's");
    EXPECT_EQ(plan.networkFrames(), 2);
    EXPECT_EQ(plan.replayedFrames(), 0);
  }
}

} // namespace
