// SPDX-License-Identifier: Apache-2.0
#include "renderjob/prepared_render.h"

#include "renderjob/scene_from_options.h"
#include "testsupport/module_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace renderjob {
namespace {

// The added --output is needed because parseRenderOptions reports a usage error when neither an
// output nor --print-scene or --serve is given. A parse that fails is recorded by EXPECT and the
// test goes on with default options.
RenderOptions optionsOf(std::vector<std::string> args) {
  args.emplace_back("--output=out.png");
  const ParseResult parsed = parseRenderOptions(args);
  EXPECT_EQ(parsed.kind, ParseResult::Run) << parsed.message;
  return parsed.options;
}

/// A 16x12 texture with an alpha: colour and alpha vary across it, clear in a corner.
std::shared_ptr<const image::Texture> plate() {
  auto colour = std::make_shared<image::Texture>();
  auto alpha = std::make_shared<image::Texture>();
  EXPECT_TRUE(colour->allocate(16, 12, 3, image::TexelType::Float, image::TexelEncoding::Linear));
  EXPECT_TRUE(alpha->allocate(16, 12, 1, image::TexelType::Float, image::TexelEncoding::Linear));
  auto *c = static_cast<float *>(colour->data());
  auto *a = static_cast<float *>(alpha->data());
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      // Row-major index of the pixel: x = 2, y = 1 gives 1 * 16 + 2 = 18, whose colour is at
      // floats 54 to 56 and whose alpha is at float 18.
      const std::size_t i = static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x);
      c[3 * i] = static_cast<float>(x) / 15.0f;
      c[3 * i + 1] = static_cast<float>(y) / 11.0f;
      c[3 * i + 2] = 0.25f;
      // The corner's 3x3 pixels are 0. Elsewhere the alpha rises along the diagonal: 3/26 at (3,
      // 0) and 26/26 = 1 at (15, 11).
      a[i] = x < 3 && y < 3 ? 0.0f : static_cast<float>(x + y) / 26.0f;
    }
  colour->setAlpha(alpha, false);
  return colour;
}

/// The images of the tests: the plate for every file, shared.
const SharedImageSource &images() {
  // Built once and handed out on each load, so a kept and a fresh render get the very same
  // texture. The lambda below needs no capture, since the variable is static.
  static const std::shared_ptr<const image::Texture> texture = plate();
  static const SharedImageSource source =
      [](const std::string &, const image::TextureColorspace &, const std::string &, bool,
         std::shared_ptr<const image::Texture> &out, std::string &, imagefile::ImageMetadata *) {
        out = texture;
        return true;
      };
  return source;
}

/// The values `renderer` renders, banded as the preview renders them.
std::vector<float> rendered(render::Renderer &renderer) {
  std::vector<float> values;
  std::string error;
  EXPECT_TRUE(renderer.render(
      [&values](int, int rows, const float *v, std::string &) {
        // A band is `rows` rows of 40 pixels with 4 floats each. The 40 is the width in kStart's
        // --size, so a test that renders another width has to change this too.
        values.insert(values.end(), v, v + static_cast<std::size_t>(rows) * 40 * 4);
        return true;
      },
      32, error))
      << error;
  return values;
}

int prepare(const RenderOptions &o, PreparedRender &out, std::string &error) {
  return prepareRender(o, sceneFromOptions(o, false), RenderPurpose{}, images(), out, error);
}

const std::vector<std::string> kStart = {"--texture", "plate.png",   "--first-order", "0.6",
                                         "--fill",    "0.2,0.3,0.4", "--size",        "40x30"};

// The additions come last: with {"--first-order", "-0.45"} the option appears twice, and the
// change takes effect only if the later value wins.
std::vector<std::string> startWith(const std::vector<std::string> &more) {
  std::vector<std::string> args = kStart;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(RetargetRender, KeptNetworksRenderAFreshRendersValuesAfterOtherValues) {
  ASSERT_TRUE(testsupport::moduleLoaded());
  // Each change is of values only; the renderer renders the start first, so that its networks
  // (colour and alpha) exist and hold the start's values, then takes the change.
  const std::vector<std::vector<std::string>> changes = {
      {"--first-order", "-0.45"},
      {"--second-order", "0.2", "--first-order", "-1.5"}, // folds: its warning changes too
      {"--work", "off"},
      {"--fill", "1,0,0.5"}, // the alpha's fill stays clear
      {"--samples", "2", "--overscan", "0.1"},
  };
  for (const std::vector<std::string> &change : changes) {
    const std::string name = change[0] + " " + change[1];
    PreparedRender kept, fresh;
    std::string error;
    ASSERT_EQ(prepare(optionsOf(kStart), kept, error), 0) << error;
    ASSERT_TRUE(kept.alpha) << "the plate's alpha makes an alpha pass";
    render::Renderer renderer(kept.factory, kept.settings);
    renderer.setAlpha(kept.alpha);
    // The values are dropped; this render is there to get the networks built before they are
    // counted.
    rendered(renderer);
    ASSERT_GT(renderer.networksBuilt(), 0u);
    const std::size_t built = renderer.networksBuilt();

    const RenderOptions changed = optionsOf(startWith(change));
    // Starts as the answer the test does not expect, so a call that never writes `done` fails the
    // check below.
    Retarget done = Retarget::Rebuild;
    ASSERT_EQ(retargetRender(changed, sceneFromOptions(changed, false), imagefile::FileFormat::Png,
                             kept, renderer, done, error),
              0)
        << error;
    ASSERT_EQ(done, Retarget::Done) << name;
    // The renderer was constructed with the earlier settings. The retargeted ones, a new sample
    // count for example, are handed over here before it renders again.
    renderer.setSettings(kept.settings);
    const std::vector<float> again = rendered(renderer);
    EXPECT_EQ(renderer.networksBuilt(), built) << name << ": no network built again";

    ASSERT_EQ(prepare(changed, fresh, error), 0) << error;
    render::Renderer afresh(fresh.factory, fresh.settings);
    afresh.setAlpha(fresh.alpha);
    const std::vector<float> want = rendered(afresh);
    ASSERT_EQ(again.size(), want.size()) << name;
    // Compares bytes, not values within a tolerance, so one differing bit fails. The size check
    // above must come first, as memcmp reads want.size() floats from both.
    EXPECT_EQ(std::memcmp(again.data(), want.data(), want.size() * sizeof(float)), 0)
        << name << ": the kept networks' pixels differ from a fresh render's";
    EXPECT_EQ(kept.metadata.describe(), fresh.metadata.describe()) << name;
    EXPECT_EQ(kept.foldWarnings, fresh.foldWarnings) << name;
    EXPECT_EQ(kept.settings.samples, fresh.settings.samples) << name;
  }
}

// Each change here asks for something other than new values in the same network. retargetRender
// must then still return 0 and answer Rebuild, which is a result and not an error.
TEST(RetargetRender, AnotherNetworkIsPreparedAfresh) {
  ASSERT_TRUE(testsupport::moduleLoaded());
  const std::vector<std::vector<std::string>> changes = {
      {"--inverse"}, {"--texture", "checker"}, {"--filter", "nearest"}, {"--fill-texture", "uv"}};
  for (const std::vector<std::string> &change : changes) {
    PreparedRender kept;
    std::string error;
    ASSERT_EQ(prepare(optionsOf(kStart), kept, error), 0) << error;
    render::Renderer renderer(kept.factory, kept.settings);
    renderer.setAlpha(kept.alpha);
    rendered(renderer);
    // kStart holds --fill, which the parser refuses together with --fill-texture, so that case
    // starts from a list without it.
    std::vector<std::string> args =
        change[0] == "--fill-texture"
            ? std::vector<std::string>{"--texture", "plate.png", "--size", "40x30"}
            : kStart;
    args.insert(args.end(), change.begin(), change.end());
    const RenderOptions changed = optionsOf(args);
    Retarget done = Retarget::Done;
    ASSERT_EQ(retargetRender(changed, sceneFromOptions(changed, false), imagefile::FileFormat::Png,
                             kept, renderer, done, error),
              0)
        << error;
    EXPECT_EQ(done, Retarget::Rebuild) << change[0];
  }
}

} // namespace
} // namespace renderjob
