// SPDX-License-Identifier: Apache-2.0
// Plates as studios hand them over: the colour and alpha channels found by name in their layer
// (layered OpenEXR files, luminance, lower-case and partial channel sets), written by OpenImageIO
// and OpenEXR's own RGBA interface.

#include "imagefile/channel_choice.h"
#include "imagefile/texture_file.h"
#include "testsupport/temporary_folder.h"

#include <ImfRgbaFile.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using image::Texture;
using image::TextureColorspace;

namespace {

using testsupport::TemporaryFolder;

/// Writes a 4x3 half OpenEXR file through OpenImageIO whose channel `names[i]` holds `values[i]`
/// everywhere.
void writeChannels(const std::string &path, const std::vector<std::string> &names,
                   const std::vector<float> &values) {
  const int w = 4, h = 3, n = static_cast<int>(names.size());
  OIIO::ImageSpec spec(w, h, n, OIIO::TypeDesc::HALF);
  // OpenEXR keeps a file's channels sorted by name, so the order given here only pairs each name
  // with its value: {"R", "G", "B"} is stored as B, G, R.
  spec.channelnames = names;
  // The four-channel ImageSpec constructor marks channel 3 as alpha by position; clearing that
  // leaves the names as the only hint.
  spec.alpha_channel = -1;
  std::vector<float> pixels;
  // Pixels are interleaved, so one copy of `values` per pixel fills the image: {0.75, 0.5} for R
  // and A becomes 0.75, 0.5, 0.75, 0.5 and so on, 24 floats in all.
  for (int i = 0; i < w * h; ++i)
    pixels.insert(pixels.end(), values.begin(), values.end());
  auto out = OIIO::ImageOutput::create(path);
  // A failed assertion returns from this helper only; the calling test carries on and then fails
  // at its read.
  ASSERT_TRUE(out && out->open(path, spec) &&
              out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && out->close())
      << path;
}

/// Writes a 4x4 luminance-chroma file (Y, RY, BY with chroma subsampled, and A) of one colour
/// through OpenEXR's RGBA interface.
void writeLumaChroma(const std::string &path, float r, float g, float b, float a) {
  const int w = 4, h = 4;
  std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(w) * h, Imf::Rgba(r, g, b, a));
  // The file is completed when this object is destroyed on return, so callers can open it straight
  // afterwards.
  Imf::RgbaOutputFile file(path.c_str(), w, h, Imf::WRITE_YCA);
  // Strides count pixels, not bytes: 1 to the next pixel, `w` to the next row.
  file.setFrameBuffer(pixels.data(), 1, w);
  file.writePixels(h);
}

} // namespace

// Runs chooseChannels on bare name lists, with no file involved. Accepted cases pin the order of
// the result (R, G, B or Y, RY, BY, however the names are listed) and that names keep their own
// case and layer prefix.
TEST(ChannelChoice, ColourAndAlphaFoundByNameInTheirLayer) {
  struct Case {
    std::vector<std::string> names;
    // Empty asks for no particular layer: unprefixed channels then win over "beauty.*", and a lone
    // "depth.Z" is still accepted.
    std::string layer;
    std::vector<std::string> colour; ///< empty: refused, with `why` starting with `error`
    std::string alpha;
    // Only the start of the message is compared, so a case may leave out its tail.
    std::string error;
  };
  // A layer's name may itself hold dots: in "a.b.R" the layer is "a.b" and the channel R.
  const std::vector<Case> cases = {
      {{"A", "B", "G", "R"}, "", {"R", "G", "B"}, "A", ""},
      {{"b", "g", "r", "a"}, "", {"r", "g", "b"}, "a", ""},
      {{"A", "R"}, "", {"R"}, "A", ""},
      {{"Y"}, "", {"Y"}, "", ""},
      {{"A", "Y"}, "", {"Y"}, "A", ""},
      {{"BY", "RY", "Y"}, "", {"Y", "RY", "BY"}, "", ""},
      {{"Z"}, "", {"Z"}, "", ""},
      {{"A"}, "", {"A"}, "", ""}, // an alpha alone is the grey (a fuzzer's finding)
      {{"depth.Z"}, "", {"depth.Z"}, "", ""},
      {{"B", "G", "R", "beauty.B", "beauty.G", "beauty.R"}, "", {"R", "G", "B"}, "", ""},
      {{"B", "G", "R", "beauty.B", "beauty.G", "beauty.R"},
       "beauty",
       {"beauty.R", "beauty.G", "beauty.B"},
       "",
       ""},
      {{"a.b.R", "a.b.G", "a.b.B", "a.b.A"}, "a.b", {"a.b.R", "a.b.G", "a.b.B"}, "a.b.A", ""},
      {{"G", "R"}, "", {}, "", "has R and G but no B channel"},
      {{"beauty.B", "beauty.G", "beauty.R", "diffuse.B", "diffuse.G", "diffuse.R", "specular.R"},
       "",
       {},
       "",
       "has no R, G, B channels; its layers: beauty, diffuse, specular (choose one with --layer)"},
      {{"B", "G", "R"}, "beauty", {}, "", "has no layer \"beauty\"; it has no layers"},
      {{"motion.u", "motion.v"},
       "motion",
       {},
       "",
       "layer \"motion\" has no R, G, B channels; its layers: motion"},
  };
  for (const Case &c : cases) {
    imagefile::ChannelChoice choice;
    std::string why;
    const bool chosen = imagefile::chooseChannels(c.names, c.layer, choice, why);
    // An empty `colour` doubles as the mark of an expected refusal, so a new accepted case must
    // list its channels. `names` must not be empty either, as front() labels the failures.
    EXPECT_EQ(chosen, !c.colour.empty()) << c.names.front() << " " << why;
    if (chosen) {
      EXPECT_EQ(choice.colour, c.colour) << c.names.front();
      EXPECT_EQ(choice.alpha, c.alpha) << c.names.front();
    } else {
      // rfind from position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(why.rfind(c.error, 0), 0u) << why;
    }
  }
}

// Takes the same choice through real files: each case is written, read back and compared at one
// pixel, which stands for the whole image because the colour is uniform.
TEST(TextureFile, ReadsTheColourOfALayerByName) {
  TemporaryFolder dir("radialwarp_channels_test");
  struct Case {
    const char *name;
    std::vector<std::string> channels;
    std::vector<float> values;
    std::string layer;
    std::vector<float> rgba; ///< expected: r, g, b, then alpha (-1: none); empty when refused
    std::string error = {};  ///< the refusal after "<path>: "
  };
  // The values are multiples of 0.25, exact in half floats, so storing them loses nothing. Where
  // channels differ in value, a swapped pair shows up.
  const std::vector<Case> cases = {
      {"beauty.exr",
       {"beauty.R", "beauty.G", "beauty.B"},
       {1, 0.5f, 0},
       "beauty",
       {1, 0.5f, 0, -1}},
      {"diffuse.exr",
       {"diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A"},
       {1, 0, 0.5f, 0.25f},
       "diffuse",
       {1, 0, 0.5f, 0.25f}},
      {"passes.exr",
       {"beauty.R", "beauty.G", "beauty.B", "diffuse.R", "diffuse.G", "diffuse.B", "specular.R",
        "specular.G", "specular.B"},
       {1, 0.5f, 0, 0, 1, 0, 0, 0, 1},
       "",
       {},
       "has no R, G, B channels; its layers: beauty, diffuse, specular (choose one with --layer)"},
      {"passes_diffuse.exr",
       {"beauty.R", "beauty.G", "beauty.B", "diffuse.R", "diffuse.G", "diffuse.B"},
       {1, 0.5f, 0, 0.25f, 1, 0.75f},
       "diffuse",
       {0.25f, 1, 0.75f, -1}},
      {"main_and_layer.exr",
       {"R", "G", "B", "beauty.R", "beauty.G", "beauty.B"},
       {0.75f, 0.5f, 0.25f, 0, 0, 1},
       "",
       {0.75f, 0.5f, 0.25f, -1}},
      {"lower.exr", {"r", "g", "b", "a"}, {1, 0.5f, 0, 0.5f}, "", {1, 0.5f, 0, 0.5f}},
      {"grey_alpha.exr", {"R", "A"}, {0.75f, 0.5f}, "", {0.75f, 0.75f, 0.75f, 0.5f}},
      {"luminance.exr", {"Y"}, {0.25f}, "", {0.25f, 0.25f, 0.25f, -1}},
      {"single.exr", {"Z"}, {0.5f}, "", {0.5f, 0.5f, 0.5f, -1}},
      {"red_green.exr",
       {"R", "G"},
       {1, 0.5f},
       "",
       {},
       "has R and G but no B channel; it needs all three, or one for grey"},
      {"no_layer.exr",
       {"R", "G", "B"},
       {1, 0.5f, 0},
       "beauty",
       {},
       "has no layer \"beauty\"; it has no layers"},
  };
  for (const Case &c : cases) {
    const std::string path = dir.file(c.name);
    writeChannels(path, c.channels, c.values);
    // A fresh texture per case keeps an earlier file's alpha from satisfying a later check.
    Texture t;
    std::string error;
    const bool read = imagefile::readTextureFile(path, TextureColorspace::Auto, t, error, {},
                                                 nullptr, true, c.layer);
    // Refused cases must stop here, since the checks below index `rgba`, which is empty for them.
    if (c.rgba.empty()) {
      EXPECT_FALSE(read) << c.name;
      EXPECT_EQ(error, path + ": " + c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(read) << error;
    // A one-channel file must answer for all three channels: Y = 0.25 is expected as 0.25, 0.25,
    // 0.25.
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_FLOAT_EQ(t.linearValue(2, 1, ch), c.rgba[ch]) << c.name << " channel " << ch;
    if (c.rgba[3] < 0) {
      EXPECT_EQ(t.alpha(), nullptr) << c.name;
    } else {
      // Must be an ASSERT, because the next line dereferences the pointer.
      ASSERT_NE(t.alpha(), nullptr) << c.name;
      EXPECT_FLOAT_EQ(t.alpha()->linearValue(2, 1, 0), c.rgba[3]) << c.name;
    }
  }
  // Luminance and chroma come out as the RGB OpenEXR's RGBA interface makes of them.
  const std::string yca = dir.file("yca.exr");
  writeLumaChroma(yca, 1.0f, 0.5f, 0.0f, 0.75f);
  // Reading the very same file gives both sides identical chroma loss, so the comparison below can
  // be exact.
  Imf::RgbaInputFile oracle(yca.c_str());
  std::vector<Imf::Rgba> expected(16);
  oracle.setFrameBuffer(expected.data(), 1, 4);
  // Both row bounds are inclusive: 0 to 3 is four rows, filling the 16 pixels.
  oracle.readPixels(0, 3);
  Texture t;
  std::string error;
  ASSERT_TRUE(imagefile::readTextureFile(yca, TextureColorspace::Auto, t, error, {}, nullptr, true))
      << error;
  // Alpha is not counted among the channels; it is a texture of its own.
  ASSERT_EQ(t.channels(), 3);
  ASSERT_NE(t.alpha(), nullptr);
  // Index i runs along rows: i = 6 is x = 2, y = 1.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(t.linearValue(i % 4, i / 4, 0), float(expected[i].r)) << i;
    EXPECT_EQ(t.linearValue(i % 4, i / 4, 1), float(expected[i].g)) << i;
    EXPECT_EQ(t.linearValue(i % 4, i / 4, 2), float(expected[i].b)) << i;
    EXPECT_EQ(t.alpha()->linearValue(i % 4, i / 4, 0), float(expected[i].a)) << i;
  }
  // Agreement with the oracle alone would not show that the colour is right, so one pixel is also
  // held against what was written, with room for the chroma conversion.
  EXPECT_NEAR(t.linearValue(1, 1, 0), 1.0, 0.02);
  EXPECT_NEAR(t.linearValue(1, 1, 1), 0.5, 0.02);
  EXPECT_NEAR(t.linearValue(1, 1, 2), 0.0, 0.02);
  // A layer asked of a format without layers is refused the same way.
  const std::string png = dir.file("plain.png");
  {
    OIIO::ImageSpec spec(2, 2, 3, OIIO::TypeDesc::UINT8);
    std::vector<unsigned char> pixels(12, 128);
    auto out = OIIO::ImageOutput::create(png);
    ASSERT_TRUE(out && out->open(png, spec) &&
                out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close());
  }
  // The PNG itself is well formed, so the layer name is the reason for the refusal.
  EXPECT_FALSE(imagefile::readTextureFile(png, TextureColorspace::Auto, t, error, {}, nullptr,
                                          false, "beauty"));
  EXPECT_EQ(error, png + ": has no layer \"beauty\"; it has no layers");
}
