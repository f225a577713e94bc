// SPDX-License-Identifier: Apache-2.0
#include "preview/query_options.h"

#include <gtest/gtest.h>

namespace preview {

using namespace renderjob;

namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

RenderOptions startWith(const std::vector<std::string> &args) {
  const ParseResult parsed = parseRenderOptions(args);
  EXPECT_EQ(parsed.kind, ParseResult::Run) << parsed.message;
  return parsed.options;
}

TEST(QueryOptions, KeysGoThroughTheCommandsParserOverTheStartState) {
  const RenderOptions start =
      startWith({"--serve", "--first-order", "0.25", "--texture", "plate.png", "--fill", "0,0,1"});
  PreviewRequest r;
  std::string error;
  ASSERT_TRUE(requestFromQuery(start,
                               {{"second-order", "-0.125"},
                                {"size", "64x32"},
                                {"samples", "3"},
                                {"samples", "2"},
                                {"texture", "file"},
                                {"inverse", "on"}},
                               PreviewProduct::Png, r, error))
      << error;
  EXPECT_EQ(r.options.firstOrder, 0.25); // kept from the start
  EXPECT_EQ(r.options.secondOrder, -0.125);
  EXPECT_EQ(r.options.width, 64);
  EXPECT_EQ(r.options.height, 32);
  EXPECT_EQ(r.options.samples, 2); // the last value of a repeated key
  EXPECT_EQ(r.options.texture.kind, TextureSource::Kind::File);
  EXPECT_EQ(r.options.texture.path, "plate.png");
  EXPECT_TRUE(r.options.inverse);
  ASSERT_TRUE(r.options.fill);
  EXPECT_EQ((*r.options.fill)[2], 1.0);

  // An empty value unsets; "off" turns a start flag off; a region is the request's own.
  const RenderOptions inverted = startWith({"--serve", "--inverse", "--size", "100x50"});
  ASSERT_TRUE(requestFromQuery(inverted, {{"inverse", "off"}, {"size", ""}, {"region", "1,2,3,4"}},
                               PreviewProduct::Exr, r, error))
      << error;
  EXPECT_FALSE(r.options.inverse);
  EXPECT_EQ(r.options.width, 0);
  EXPECT_EQ(r.region.x, 1);
  EXPECT_EQ(r.region.y, 2);
  EXPECT_EQ(r.region.width, 3);
  EXPECT_EQ(r.region.height, 4);
}

TEST(QueryOptions, RefusesWithTheCommandsMessages) {
  const RenderOptions start = startWith({"--serve"});
  const RenderOptions scene = startWith({"--serve", "--scene", "a.rws"});
  const RenderOptions withFillTexture = startWith({"--serve", "--fill-texture", "uv"});
  struct Case {
    const RenderOptions *start;
    Query query;
    PreviewProduct product;
    std::string message;
  } cases[] = {
      {&start,
       {{"first-order", "x"}},
       PreviewProduct::Png,
       "--first-order: expected a number, got \"x\""},
      {&start,
       {{"samples", "17"}},
       PreviewProduct::Png,
       "--samples: expected an integer from 1 to 16, got \"17\""},
      {&start,
       {{"depth", "half"}},
       PreviewProduct::Png,
       "--depth: PNG files cannot hold depth half (they take 8, 16)"},
      {&start,
       {{"depth", "8"}},
       PreviewProduct::Exr,
       "--depth: OpenEXR files cannot hold depth 8 (they take half, float)"},
      {&start,
       {{"texture", "/etc/passwd"}},
       PreviewProduct::Png,
       "--texture: expected \"checker\", \"uv\" or \"file\" (the image file given at start), got "
       "\"/etc/passwd\""},
      {&start,
       {{"texture", "file"}},
       PreviewProduct::Png,
       "--texture: no image file was given at start (expected \"checker\" or \"uv\")"},
      {&start,
       {{"inverse", "yes"}},
       PreviewProduct::Png,
       "--inverse: expected \"on\" or \"off\", got \"yes\""},
      {&start,
       {{"output", "x.png"}},
       PreviewProduct::Png,
       "\"output\": not a setting of the preview (it takes first-order, second-order, work, fill, "
       "fill-texture, filter, samples, size, overscan, inverse, depth, texture, region)"},
      {&start,
       {{"region", "1,2,0,4"}},
       PreviewProduct::Png,
       "region: expected X,Y,W,H (integers, W and H at least 1), got \"1,2,0,4\""},
      {&start,
       {{"region", "1,2,3"}},
       PreviewProduct::Png,
       "region: expected X,Y,W,H (integers, W and H at least 1), got \"1,2,3\""},
      {&withFillTexture,
       {{"fill", "1,0,0"}},
       PreviewProduct::Png,
       "--fill excludes --fill-texture"},
      {&scene, {{"first-order", "0"}}, PreviewProduct::Png, "--first-order excludes --scene"},
  };
  for (const Case &c : cases) {
    PreviewRequest r;
    std::string error;
    EXPECT_FALSE(requestFromQuery(*c.start, c.query, c.product, r, error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

TEST(QueryOptions, StartValuesReadBackAsTheStart) {
  const RenderOptions start =
      startWith({"--serve", "--first-order", "0.1", "--second-order", "-0.3", "--work", "off",
                 "--filter", "nearest", "--samples", "4", "--overscan", "0.25", "--size", "8x9"});
  const auto values = startQueryValues(start);
  EXPECT_EQ(values.at("first-order"), "0.1");
  EXPECT_EQ(values.at("second-order"), "-0.3");
  EXPECT_EQ(values.at("work"), "off");
  EXPECT_EQ(values.at("size"), "8x9");
  EXPECT_EQ(values.count("fill"), 0U);
  PreviewRequest r;
  std::string error;
  ASSERT_TRUE(requestFromQuery(start, {}, PreviewProduct::Png, r, error)) << error;
  EXPECT_EQ(r.options.firstOrder, start.firstOrder);
  EXPECT_EQ(r.options.secondOrder, start.secondOrder);
  EXPECT_EQ(r.options.work, false);
  EXPECT_EQ(r.options.filter, textures::TextureFilter::Nearest);
  EXPECT_EQ(r.options.samples, 4);
  EXPECT_EQ(r.options.overscan, 0.25);
  EXPECT_EQ(r.options.width, 8);
}

} // namespace
} // namespace preview
