// SPDX-License-Identifier: Apache-2.0
#include "colour/colour_config.h"
#include "colour/colour_context.h"
#include "colour/colour_tag.h"
#include "colour/conversion.h"
#include "colour/output_encoding.h"
#include "colour/texture_decoding.h"
#include "image/colour.h"
#include "testsupport/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using colour::ColourConfig;
using colour::ColourContext;
using colour::OutputEncoding;
using colour::TextureDecoding;

// Loads the config anew for each caller. EXPECT does not stop a test, so a failed load reports its
// reason here and returns null; callers must ASSERT the pointer before using it.
std::shared_ptr<const ColourConfig> shipped() {
  std::string error;
  auto config = ColourConfig::load(RADIALWARP_SOURCE_CONFIG, error);
  EXPECT_TRUE(config) << error;
  return config;
}

/// A context on the shipped file named as a user's config would be: nothing is taken as known.
ColourContext named(bool exact = false) { return ColourContext({RADIALWARP_SOURCE_CONFIG, exact}); }

// Ties the file to the names the programs assume without loading it: renaming a default space, or
// dropping its interop ID from the aliases, fails here rather than in a render that skipped the
// load.
TEST(ShippedConfig, HasTheSpacesRolesDisplaysAndViewsOfAPipeline) {
  const auto config = shipped();
  ASSERT_TRUE(config);
  // Getting the same string back proves it is the space's own name, since an alias or a role would
  // come back as a different one.
  for (const char *space :
       {"ACES2065-1", "ACEScg", "ACEScct", "Linear Rec.709 (sRGB)", "sRGB - Texture", "Raw",
        "ARRI LogC3 (EI800)", "S-Log3 S-Gamut3", "S-Log3 S-Gamut3.Cine", "Log3G10 REDWideGamutRGB",
        "CanonLog2 CinemaGamut D55", "CanonLog3 CinemaGamut D55", "V-Log V-Gamut", "sRGB - Display",
        "Rec.1886 Rec.709 - Display"})
    EXPECT_EQ(config->spaceName(space), space);
  EXPECT_EQ(config->spaceName("acescg"), "ACEScg") << "letter case ignored";
  EXPECT_EQ(config->spaceName("lin_ap1_scene"), "ACEScg") << "aliases";
  EXPECT_EQ(config->spaceName("data"), "Raw") << "roles";
  EXPECT_EQ(config->spaceName("texture_paint"), "sRGB - Texture");
  EXPECT_EQ(config->spaceName("color_picking"), "sRGB - Texture");
  EXPECT_EQ(config->spaceName("default"), "sRGB - Texture");
  // One letter too many: an unknown name gives an empty string, not the nearest match.
  EXPECT_EQ(config->spaceName("ACEScgg"), "");
  EXPECT_TRUE(config->isData("Raw"));
  EXPECT_FALSE(config->isData("ACEScg"));
  // What the programs take as known without loading the file.
  EXPECT_EQ(config->sceneLinear(), ColourContext::kShippedSceneLinear);
  EXPECT_EQ(config->srgbTexture(), ColourContext::kShippedSrgbTexture);
  const auto has = [](const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // ColourTag::of finds an interop ID only among a space's name and aliases, so the ID has to be
  // listed as an alias for outputs to be tagged.
  EXPECT_TRUE(has(config->aliases(ColourContext::kShippedSceneLinear),
                  ColourContext::kShippedSceneLinearId));
  EXPECT_TRUE(has(config->aliases(ColourContext::kShippedSrgbTexture),
                  ColourContext::kShippedSrgbTextureId));
  // Comparing whole vectors fixes the order as well as the contents.
  EXPECT_EQ(config->displays(),
            (std::vector<std::string>{"sRGB - Display", "Rec.1886 Rec.709 - Display"}));
  EXPECT_EQ(config->defaultDisplay(), "sRGB - Display");
  EXPECT_EQ(config->views("srgb - display"),
            (std::vector<std::string>{"ACES 1.0 - SDR Video", "Un-tone-mapped", "Raw"}));
  EXPECT_EQ(config->viewSpace("sRGB - Display", "Un-tone-mapped"), "sRGB - Display");
  // A view may write a space other than its display's own, so an output's tag has to follow the
  // view.
  EXPECT_EQ(config->viewSpace("sRGB - Display", "Raw"), "Raw");
}

// Checks both directions in both optimisation modes. The flag of isSrgbCurve is false for decoding
// and true for encoding; the crossed call shows that the encoding curve is not accepted as the
// decoding one.
TEST(ShippedConfig, ItsSrgbTextureSpaceIsTheSrgbCurveTheExactTablesCompute) {
  const auto config = shipped();
  ASSERT_TRUE(config);
  std::string error;
  for (const bool exact : {false, true}) {
    const auto decode = config->processor("sRGB - Texture", "scene_linear", exact, error);
    const auto encode = config->processor("scene_linear", "sRGB - Texture", exact, error);
    ASSERT_TRUE(decode && encode) << error;
    EXPECT_TRUE(colour::isSrgbCurve(*decode, false));
    EXPECT_TRUE(colour::isSrgbCurve(*encode, true));
    EXPECT_FALSE(colour::isSrgbCurve(*encode, false));
  }
  // ACEScg is linear with other primaries, so its conversion mixes channels and must not be
  // mistaken for the curve.
  const auto acescg = config->processor("ACEScg", "scene_linear", false, error);
  ASSERT_TRUE(acescg) << error;
  EXPECT_FALSE(colour::isSrgbCurve(*acescg, false));
}

// Converts random pixels to the other space and back in place, then compares them with an
// untouched copy, once for each optimisation mode.
TEST(ShippedConfig, AcescgThroughAces2065AndBackWithinOneMillionth) {
  const auto config = shipped();
  ASSERT_TRUE(config);
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937 random(28);
  // Negative values and values far above 1 are included, so a conversion that clamped either end
  // would fail the round trip.
  std::uniform_real_distribution<float> value(-0.25f, 16.0f);
  std::vector<float> original(std::size_t{3} * 4096);
  for (float &v : original)
    v = value(random);
  for (const bool exact : {false, true}) {
    std::string error;
    const auto there = config->processor("ACEScg", "ACES2065-1", exact, error);
    const auto back = config->processor("ACES2065-1", "ACEScg", exact, error);
    ASSERT_TRUE(there && back) << error;
    EXPECT_FALSE(there->noOp());
    // apply overwrites its input, so each mode starts from a fresh copy and `original` stays
    // available for the comparison.
    std::vector<float> values = original;
    // The count is in pixels, not floats: 12288 values / 3 = 4096 pixels. That is less than one
    // block of 16384, so a single block does the work despite the four threads.
    there->apply(values.data(), values.size() / 3, 3, 4);
    // Two processors that did nothing would also pass the round trip; this rules them out.
    EXPECT_GT(std::fabs(values[0] - original[0]), 1e-4f) << "converted at all";
    back->apply(values.data(), values.size() / 3, 3, 4);
    // Within a millionth of the pixel's largest channel (at least 1): a matrix's float rounding
    // on one channel scales with the others.
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Steps back to the first channel of the value's pixel: for i = 7, 7 - 7 % 3 = 6.
      const float *pixel = &original[i - i % 3];
      // A pixel of (8, 0.5, -0.25) has scale 8, so each of its channels may differ by 8e-6; a
      // pixel with no channel beyond 1 in magnitude keeps the plain 1e-6.
      const float scale =
          std::max({1.0f, std::fabs(pixel[0]), std::fabs(pixel[1]), std::fabs(pixel[2])});
      ASSERT_NEAR(values[i], original[i], 1e-6 * scale)
          << "value " << i << (exact ? ", exact" : ", optimised");
    }
  }
}

// 40000 pixels make three blocks in apply, (40000 + 16383) / 16384 = 3, the last holding 40000 -
// 32768 = 7232. That exercises both the split between threads and a short final block.
TEST(ShippedConfig, FourChannelsKeepTheirAlphaAndThreadsDoNotChangeResults) {
  const auto config = shipped();
  ASSERT_TRUE(config);
  std::string error;
  const auto logc = config->processor("ARRI LogC3 (EI800)", "scene_linear", false, error);
  ASSERT_TRUE(logc) << error;
  std::vector<float> rgba(std::size_t{4} * 40000), rgb(std::size_t{3} * 40000);
  for (std::size_t p = 0; p < 40000; ++p) {
    // Fills both layouts with the same repeating pattern from 0 to 0.999: pixel 1, channel 2 gives
    // (7 + 26) % 1000 / 1000 = 0.033.
    for (int c = 0; c < 3; ++c)
      rgb[3 * p + c] = rgba[4 * p + c] =
          static_cast<float>((p * 7 + static_cast<std::size_t>(c) * 13) % 1000) / 1000.0f;
    // 0.25 has an exact float form, so the check below can demand strict equality.
    rgba[4 * p + 3] = 0.25f;
  }
  // The copy must be taken before rgb is converted in place.
  std::vector<float> one = rgb;
  // The same pixels on one thread, on all cores (0) and, with alpha, on three threads.
  logc->apply(one.data(), 40000, 3, 1);
  logc->apply(rgb.data(), 40000, 3, 0);
  logc->apply(rgba.data(), 40000, 4, 3);
  // No tolerance here: how the work is divided must not alter a single value.
  EXPECT_EQ(one, rgb);
  for (std::size_t p = 0; p < 40000; ++p) {
    ASSERT_EQ(rgba[4 * p + 3], 0.25f);
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(rgba[4 * p + c], rgb[3 * p + c]);
  }
}

// Covers three stages of failure: a file that is not there, text that is not valid YAML, and valid
// YAML naming a transform style that does not exist. Each has to give the same prefix followed by
// its own reason.
TEST(ColourConfig, AConfigThatCannotLoadIsOneLineWithTheFileAndTheReason) {
  testsupport::TemporaryFolder folder;
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {folder.file("missing.ocio"), "Error could not read"},
      {folder.write("broken.ocio", "ocio_profile_version: 2\nroles: [\n"), "yaml-cpp"},
      {folder.write("invalid.ocio", "ocio_profile_version: 2\ncolorspaces:\n  - !<ColorSpace>\n"
                                    "    name: a\n    to_scene_reference: !<BuiltinTransform> "
                                    "{style: NO_SUCH_STYLE}\n"),
       "NO_SUCH_STYLE"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(ColourConfig::load(c.path, error));
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind(c.path + ": cannot load the OpenColorIO config: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Through a context, at every use.
    const ColourContext context({c.path, false});
    // The second pass finds the load already done, so its message must come from the stored error;
    // `again` starts empty each time to prove that it was filled.
    for (int i = 0; i < 2; ++i) {
      std::string again;
      EXPECT_EQ(context.config(again), nullptr);
      EXPECT_EQ(again, error);
    }
  }
}

// Writes a copy of the shipped config without its scene_linear line. The file still loads, so the
// refusal must come from the decoding and encoding steps, each with its own ending to the message.
TEST(ColourConfig, AConfigWithoutSceneLinearDecodesAndEncodesNothing) {
  testsupport::TemporaryFolder folder;
  std::string text = testsupport::readFile(RADIALWARP_SOURCE_CONFIG);
  const std::size_t role = text.find("  scene_linear: ");
  ASSERT_NE(role, std::string::npos);
  // The count includes the line break, so no blank line is left: a role at 100 with its newline at
  // 125 erases 26 characters.
  text.erase(role, text.find('\n', role) + 1 - role);
  const std::string path = folder.write("no_scene_linear.ocio", text);
  const ColourContext context({path, false});
  std::string error;
  TextureDecoding decoding;
  EXPECT_FALSE(colour::textureDecoding(context, "ACEScg", {}, decoding, error));
  EXPECT_EQ(error, path + ": the config has no scene_linear role, which filtering needs");
  OutputEncoding encoding;
  // Cleared so that the second message cannot be a leftover of the first.
  error.clear();
  EXPECT_FALSE(colour::outputEncoding(context, {"ACEScg", "", ""}, false, false, encoding, error));
  EXPECT_EQ(error, path + ": the config has no scene_linear role, which rendering needs");
}

// Each row gives a context, a request and what the file says of itself, then the expected result.
// Under "auto" a space named by the file wins if the config knows it, and an unknown one falls
// back to the sample type. An explicit request such as "linear" overrides the file's name.
TEST(ColourTextureDecoding, EachRequestAndFileGivesItsSpaceAndHowItIsDecoded) {
  using Kind = TextureDecoding::Kind;
  const ColourContext builtIn; // the shipped config, unless $OCIO says otherwise
  // With $OCIO set, the default context would use another config, and the expected names below
  // would not apply.
  if (!builtIn.shipped())
    GTEST_SKIP() << "$OCIO is set";
  // The path arrives through the option, so shipped() is false although the file has the same
  // contents.
  const ColourContext user = named();
  // The first flag sets floating files apart from integer ones, the second marks the linear PNG,
  // and the string is the space the file names.
  const colour::FileColour integer{false, false, ""}, floating{true, false, ""},
      linearPng{false, true, ""}, namedAcescg{true, false, "lin_ap1_scene"},
      namedUnknown{true, false, "Linear"}, namedRaw{false, false, "Raw"};
  const struct {
    const ColourContext *context;
    const char *requested;
    colour::FileColour file;
    Kind kind;
    const char *space;
    // True for the Raw rows alone, which are kept as stored because data is never converted.
    bool data;
  } cases[] = {
      {&builtIn, "auto", integer, Kind::SrgbCurve, "sRGB - Texture", false},
      {&builtIn, "auto", floating, Kind::AsStored, "Linear Rec.709 (sRGB)", false},
      {&builtIn, "auto", linearPng, Kind::AsStored, "Linear Rec.709 (sRGB)", false},
      {&builtIn, "srgb", floating, Kind::SrgbCurve, "sRGB - Texture", false},
      {&builtIn, "linear", integer, Kind::AsStored, "Linear Rec.709 (sRGB)", false},
      {&builtIn, "auto", namedAcescg, Kind::Convert, "ACEScg", false},
      {&builtIn, "auto", namedUnknown, Kind::AsStored, "Linear Rec.709 (sRGB)", false},
      {&builtIn, "auto", namedRaw, Kind::AsStored, "Raw", true},
      {&builtIn, "linear", namedAcescg, Kind::AsStored, "Linear Rec.709 (sRGB)", false},
      {&builtIn, "ACEScg", integer, Kind::Convert, "ACEScg", false},
      {&builtIn, "arri logc3 (ei800)", floating, Kind::Convert, "ARRI LogC3 (EI800)", false},
      {&builtIn, "raw", integer, Kind::AsStored, "Raw", true},
      {&builtIn, "lin_srgb", integer, Kind::AsStored, "Linear Rec.709 (sRGB)", false},
      // The same file named as a user's config: found by equivalence, not by name.
      {&user, "auto", integer, Kind::SrgbCurve, "sRGB - Texture", false},
      {&user, "srgb_tx", integer, Kind::SrgbCurve, "sRGB - Texture", false},
      {&user, "auto", floating, Kind::AsStored, "Linear Rec.709 (sRGB)", false},
      {&user, "ACEScct", integer, Kind::Convert, "ACEScct", false},
  };
  for (const auto &c : cases) {
    TextureDecoding out;
    std::string error;
    // ASSERT ends the test at the first row refused, since `out` would then hold nothing worth
    // comparing.
    ASSERT_TRUE(colour::textureDecoding(*c.context, c.requested, c.file, out, error)) << error;
    EXPECT_EQ(out.kind, c.kind) << c.requested << " " << c.file.named;
    EXPECT_EQ(out.space, c.space) << c.requested << " " << c.file.named;
    EXPECT_EQ(out.data, c.data) << c.requested;
    // A processor is present exactly when the kind is Convert; the other two kinds must leave it
    // null.
    EXPECT_EQ(out.toSceneLinear != nullptr, c.kind == Kind::Convert) << c.requested;
  }
  TextureDecoding out;
  std::string error;
  std::vector<std::string> known;
  // Besides the error, a refused name fills `known` with names from which a hint can be chosen.
  EXPECT_FALSE(colour::textureDecoding(builtIn, "ACEScgg", integer, out, error, &known));
  EXPECT_NE(error.find("\"ACEScgg\" is no colour space of "), std::string::npos) << error;
  EXPECT_NE(std::find(known.begin(), known.end(), "ACEScg"), known.end());
}

// Each row gives a request, the sample type and whether the values are data, then the expected
// conversion and tag. Data is written as rendered and untagged even if ACEScg was asked for. A
// display or a view may be given alone, the other left empty.
TEST(ColourOutputEncoding, EachRequestGivesItsConversionAndTag) {
  using Kind = OutputEncoding::Kind;
  using Transfer = colour::ColourTag::Transfer;
  const ColourContext builtIn;
  if (!builtIn.shipped())
    GTEST_SKIP() << "$OCIO is set";
  const ColourContext user = named();
  // What an output's tag is expected to record.
  struct Tag {
    const char *name, *interop;
    Transfer transfer;
    // The second of the tag's four cicp values; 0 where the space has no code points, as for
    // ACEScct.
    int cicpTransfer;
  };
  // slog3 has a name but no interop ID, as none of its names is in the tag table: such an output
  // still records its space. The untagged entry leaves even the name empty.
  const Tag srgbTexture{"sRGB - Texture", "srgb_rec709_scene", Transfer::Srgb, 13},
      linear{"Linear Rec.709 (sRGB)", "lin_rec709_scene", Transfer::Linear, 8},
      acescg{"ACEScg", "lin_ap1_scene", Transfer::Linear, 0},
      acescct{"ACEScct", "acescct_ap1_scene", Transfer::Unknown, 0},
      slog3{"S-Log3 S-Gamut3", "", Transfer::Unknown, 0},
      display{"sRGB - Display", "srgb_rec709_display", Transfer::Srgb, 13},
      rec1886{"Rec.1886 Rec.709 - Display", "g24_rec709_display", Transfer::Bt1886, 1},
      untagged{"", "", Transfer::Unknown, 0};
  const struct {
    const ColourContext *context;
    colour::OutputColour asked;
    bool integer, data;
    Kind kind;
    Tag tag;
  } cases[] = {
      {&builtIn, {}, true, false, Kind::SrgbCurve, srgbTexture},
      {&builtIn, {}, false, false, Kind::AsRendered, linear},
      {&builtIn, {"srgb", "", ""}, false, false, Kind::SrgbCurve, srgbTexture},
      {&builtIn, {}, true, true, Kind::AsRendered, untagged},
      {&builtIn, {"ACEScg", "", ""}, true, true, Kind::AsRendered, untagged},
      {&builtIn, {"ACEScg", "", ""}, false, false, Kind::Convert, acescg},
      {&builtIn, {"ACEScct", "", ""}, false, false, Kind::Convert, acescct},
      {&builtIn, {"S-Log3 S-Gamut3", "", ""}, true, false, Kind::Convert, slog3},
      {&builtIn, {"Raw", "", ""}, true, false, Kind::AsRendered, untagged},
      {&builtIn, {"auto", "sRGB - Display", "Un-tone-mapped"}, true, false, Kind::Convert, display},
      {&builtIn, {"auto", "Rec.1886 Rec.709 - Display", ""}, true, false, Kind::Convert, rec1886},
      {&builtIn, {"auto", "", "Raw"}, true, false, Kind::Convert, untagged},
      {&user, {}, true, false, Kind::SrgbCurve, srgbTexture},
      {&user, {}, false, false, Kind::AsRendered, linear},
  };
  for (const auto &c : cases) {
    OutputEncoding out;
    std::string error;
    ASSERT_TRUE(colour::outputEncoding(*c.context, c.asked, c.integer, c.data, out, error))
        << error;
    const std::string what = c.asked.space + " " + c.asked.display + " " + c.asked.view;
    EXPECT_EQ(out.kind, c.kind) << what;
    EXPECT_EQ(out.tag.name, c.tag.name) << what;
    EXPECT_EQ(out.tag.interopId, c.tag.interop) << what;
    EXPECT_EQ(out.tag.transfer, c.tag.transfer) << what;
    // Index 1 is the transfer in the order primaries, transfer, matrix, range: {1, 13, 0, 1} gives
    // 13 for the sRGB texture space.
    EXPECT_EQ(out.tag.cicp[1], c.tag.cicpTransfer) << what;
    EXPECT_EQ(out.fromSceneLinear != nullptr, c.kind == Kind::Convert) << what;
  }
  // Near misses for a space, a display and a view. "sRGB" and "ACES" only begin a real name, so
  // they show that partial names are refused.
  const struct {
    colour::OutputColour asked;
    const char *error, *hint;
  } refused[] = {
      {{"ACEScgg", "", ""}, "\"ACEScgg\" is no colour space of ", "ACEScg"},
      {{"auto", "sRGB", ""}, "\"sRGB\" is no display of ", "sRGB - Display"},
      {{"auto", "sRGB - Display", "ACES"},
       "\"ACES\" is no view of display sRGB - Display",
       "ACES 1.0 - SDR Video"},
  };
  for (const auto &c : refused) {
    OutputEncoding out;
    std::string error;
    // Declared inside the loop so that each refusal must supply its own list: spaces, displays or
    // the named display's views.
    std::vector<std::string> known;
    EXPECT_FALSE(colour::outputEncoding(builtIn, c.asked, true, false, out, error, &known));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The hint must be a complete entry of the list, not merely part of one.
    EXPECT_NE(std::find(known.begin(), known.end(), c.hint), known.end()) << error;
  }
}

// Needs no config file, since ColourTag::of works from the strings it is given. The first tag is
// found through its last alias; the second has no known ID.
TEST(ColourTag, KnownInteropIdsGiveTheirPrimaries) {
  const colour::ColourTag acescg =
      colour::ColourTag::of("ACEScg", {"ACES - ACEScg", "lin_ap1_scene"});
  EXPECT_EQ(acescg.interopId, "lin_ap1_scene");
  EXPECT_TRUE(acescg.hasPrimaries);
  // Index 0 is the red x of AP1, and index 6 the white x, as three xy pairs come before it.
  EXPECT_FLOAT_EQ(acescg.primaries[0], 0.713f);
  EXPECT_FLOAT_EQ(acescg.primaries[6], 0.32168f);
  const colour::ColourTag logc = colour::ColourTag::of("ARRI LogC3 (EI800)", {"arri_logc3_ei800"});
  EXPECT_EQ(logc.interopId, "");
  // While this is false the primaries are still zeros, so a writer must check it before using
  // them.
  EXPECT_FALSE(logc.hasPrimaries);
  EXPECT_EQ(logc.name, "ARRI LogC3 (EI800)");
}

} // namespace
