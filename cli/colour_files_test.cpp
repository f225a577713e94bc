// SPDX-License-Identifier: Apache-2.0
// Colour as pipelines manage it, through the command: textures in the config's colour spaces
// (camera log plates, ACEScg files that say so), outputs in a space, a display and view, and
// what they record of it, read back with OpenImageIO's tools; the errors of names and configs.
// The command runs as a separate process, with the shipped config unless a test names another.

#include "testsupport/program_run.h"
#include "testsupport/temporary_folder.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Outcome = testsupport::ProgramRun;
using testsupport::readFile;
using testsupport::TemporaryFolder;

namespace {

// Both paths are string literals that the build defines as macros.
const char *const kCommand = RADIALWARP_RENDER_COMMAND;
const char *const kConfig = RADIALWARP_SOURCE_CONFIG;

// The build defines both tool names, and an empty one counts as a missing tool. Tests that call
// the tools skip themselves then.
bool haveTools() { return *OIIOTOOL_COMMAND != '\0' && *IINFO_COMMAND != '\0'; }

/// Runs a program (through testsupport::runProgram) without $OCIO unless `ocio` gives one.
Outcome runUnderOcio(const TemporaryFolder &dir, std::vector<std::string> argv,
                     const std::string &ocio = "") {
  // The env program changes the variable for the child process alone: "env -u OCIO" removes one
  // inherited from the caller's shell, which would otherwise choose the config, and "env
  // OCIO=path" sets it.
  const std::vector<std::string> env = ocio.empty()
                                           ? std::vector<std::string>{"env", "-u", "OCIO"}
                                           : std::vector<std::string>{"env", "OCIO=" + ocio};
  argv.insert(argv.begin(), env.begin(), env.end());
  return testsupport::runProgram(dir, argv);
}

Outcome render(const TemporaryFolder &dir, std::vector<std::string> args,
               const std::string &ocio = "") {
  // The command goes in front of its arguments here and runUnderOcio puts env before both, so the
  // process started is env, then the command, then args.
  args.insert(args.begin(), kCommand);
  return runUnderOcio(dir, args, ocio);
}

/// The float RGB values of an image file, read by OpenImageIO; empty when it cannot be read.
std::vector<float> pixels(const std::string &path) {
  // Opening by path lets OpenImageIO pick the reader, so one helper serves OpenEXR, TIFF and PNG
  // alike.
  auto in = OIIO::ImageInput::open(path);
  if (!in)
    return {};
  const OIIO::ImageSpec &spec = in->spec();
  // Room for every channel in the file, as read_image fills the values interleaved by pixel.
  std::vector<float> all(static_cast<std::size_t>(spec.width) * spec.height * spec.nchannels);
  if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, all.data()))
    return {};
  std::vector<float> rgb;
  // The result has three values a pixel whatever the file holds. A channel index past the last is
  // clamped to it, so a one-channel file gives grey, and a fourth channel is dropped.
  for (std::size_t p = 0; p < all.size() / spec.nchannels; ++p)
    for (int c = 0; c < 3; ++c)
      rgb.push_back(all[p * spec.nchannels + std::min(c, spec.nchannels - 1)]);
  return rgb;
}

/// The largest difference of two images' values relative to max(1, |value|).
double largestDifference(const std::vector<float> &a, const std::vector<float> &b) {
  // Images of different sizes, or ones that could not be read, count as infinitely different, so
  // they fail any upper bound instead of passing for want of values to compare.
  if (a.size() != b.size() || a.empty())
    return INFINITY;
  double most = 0.0;
  // Dividing by at least 1 makes the difference absolute for small values and relative for large
  // ones: 0.01 against 0.02 gives 0.01, while 2 against 4 gives 2 / 4 = 0.5. Values near zero thus
  // cannot blow up the result.
  for (std::size_t i = 0; i < a.size(); ++i)
    most = std::max(most, std::fabs(static_cast<double>(a[i]) - b[i]) /
                              std::max(1.0, std::fabs(static_cast<double>(b[i]))));
  return most;
}

/// A 64x48 float OpenEXR plate of LogC3-encoded code values: sharp-edged blocks of colour (so
/// that filtering in log and in linear light differ visibly) over a gradient.
std::string logcPlate(const TemporaryFolder &dir) {
  std::string path = dir.file("plate-logc.exr");
  const int w = 64, h = 48;
  std::vector<float> values(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // Squares of 8 pixels, with the channel number shifting the pattern, so green is the
        // reverse of red and blue: the first square has red 0.2, green 0.7 and blue 0.2.
        const bool block = ((x / 8) + (y / 8) + c) % 2 == 0;
        // The two gradients never meet: the first rises to 0.2 + 0.004 * 63 = 0.452 and the second
        // falls to 0.7 - 0.003 * 47 = 0.559, so every edge between squares is a step of more than
        // 0.1.
        values[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
            block ? 0.2f + 0.004f * static_cast<float>(x) : 0.7f - 0.003f * static_cast<float>(y);
      }
  OIIO::ImageSpec spec(w, h, 3, OIIO::TypeDesc::FLOAT);
  auto out = OIIO::ImageOutput::create(path);
  // EXPECT and not ASSERT, since ASSERT needs a function that returns void. The chain stops at the
  // first failure, and close is part of it because a writer may report an error only there.
  EXPECT_TRUE(out && out->open(path, spec) &&
              out->write_image(OIIO::TypeDesc::FLOAT, values.data()) && out->close());
  return path;
}

// Two routes to the same image are compared: the command linearises the log plate itself, or it
// gets a plate that oiiotool linearised beforehand. A third route, converting after the filter,
// must give a different image.
TEST(ColourFiles, ALogPlateReadInItsSpaceRendersAsTheLinearisedPlate) {
  if (!haveTools())
    GTEST_SKIP() << "OpenImageIO's tools are missing";
  TemporaryFolder dir("radialwarp_colour_test");
  const std::string plate = logcPlate(dir);
  // The same plate linearised by OpenImageIO through the same config: an independent conversion.
  const std::string linear = dir.file("plate-linear.exr");
  ASSERT_EQ(runUnderOcio(dir, {OIIOTOOL_COMMAND, "--colorconfig", kConfig, plate, "--colorconvert",
                               "ARRI LogC3 (EI800)", "Linear Rec.709 (sRGB)", "-d", "float", "-o",
                               linear})
                .exit,
            0);
  const std::vector<std::string> common{"--first-order", "0.3", "--second-order", "-0.1",
                                        "--samples",     "2",   "--depth",        "float"};
  // Every render of the test shares these options, so the images differ only in how the colour was
  // handled.
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), common.begin(), common.end());
    return args;
  };
  // Once with the default conversion and once with the exact one. The empty string only marks the
  // first pass and is not handed to the command.
  for (const char *exact : {"", "--colour-exact"}) {
    SCOPED_TRACE(*exact != '\0' ? "exact" : "optimised");
    // The second pass overwrites both files. The linear render of the last pass stays on disk and
    // is the reference for the check at the end.
    const std::string fromLog = dir.file("from-log.exr"), fromLinear = dir.file("from-linear.exr");
    std::vector<std::string> logArgs =
        with({"--texture", plate, "--texture-colorspace", "ARRI LogC3 (EI800)", "-o", fromLog});
    if (*exact != '\0')
      logArgs.emplace_back(exact);
    // Kept in a variable so that a failure can print what the command wrote to stderr.
    const Outcome r = render(dir, logArgs);
    ASSERT_EQ(r.exit, 0) << r.err;
    ASSERT_EQ(render(dir, with({"--texture", linear, "-o", fromLinear})).exit, 0);
    // Every pixel, the filter's included: both filter the same linear-light texels.
    EXPECT_LE(largestDifference(pixels(fromLog), pixels(fromLinear)), 2e-6);
  }
  // Filtering the log values instead (today's only way: --texture-colorspace linear, converting
  // afterwards) differs where the filter straddles the blocks' edges.
  const std::string inLog = dir.file("in-log.exr"), inLogConverted = dir.file("in-log-lin.exr");
  // Declared linear, the code values are filtered as they stand, and oiiotool converts only the
  // finished image.
  ASSERT_EQ(
      render(dir, with({"--texture", plate, "--texture-colorspace", "linear", "-o", inLog})).exit,
      0);
  ASSERT_EQ(runUnderOcio(dir, {OIIOTOOL_COMMAND, "--colorconfig", kConfig, inLog, "--colorconvert",
                               "ARRI LogC3 (EI800)", "Linear Rec.709 (sRGB)", "-d", "float", "-o",
                               inLogConverted})
                .exit,
            0);
  // A lower bound, 500 times the 2e-6 allowed above: it proves that this plate and filter can tell
  // the two orders apart, without which the close match would mean little.
  EXPECT_GT(largestDifference(pixels(inLogConverted), pixels(dir.file("from-linear.exr"))), 1e-3);
}

// A round trip: the scene is rendered to a file in some space, that file is read as a texture
// without naming its space, and the result is compared with a plain float render.
TEST(ColourFiles, AnOutputInASpaceComesBackAsItWasRenderedWhenReadUnderAuto) {
  if (!haveTools())
    GTEST_SKIP() << "OpenImageIO's tools are missing";
  TemporaryFolder dir("radialwarp_colour_test");
  const std::string rendered = dir.file("rendered.exr"), back = dir.file("back.exr");
  const std::vector<std::string> size{"--size", "48x32"};
  // All renders have the same 48x32 size, so the file read back has one texel for each output
  // pixel and the nearest filter blends nothing.
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), size.begin(), size.end());
    return args;
  };
  // The reference for all cases, in float so that it adds no rounding to whole steps of its own.
  ASSERT_EQ(render(dir, with({"-o", rendered, "--depth", "float"})).exit, 0);
  const struct {
    const char *file;
    std::vector<std::string> args;
    std::string decoding; // what --stats says of reading it back
    double within;
    bool converted; // the file's values are not scene_linear's
  } cases[] = {
      {"acescg.exr",
       {"--output-colorspace", "ACEScg", "--depth", "float"},
       "ACEScg to Linear Rec.709 (sRGB), OpenColorIO optimised",
       2e-6,
       true},
      {"acescg.tif",
       {"--output-colorspace", "ACEScg", "--depth", "float"},
       "ACEScg to Linear Rec.709 (sRGB), OpenColorIO optimised",
       2e-6,
       true},
      // Float values, which the auto rule alone takes as linear.
      {"srgb.tif",
       {"--output-colorspace", "srgb", "--depth", "float"},
       "sRGB - Texture to Linear Rec.709 (sRGB), exact sRGB curve",
       2e-6,
       true},
      // 16-bit values, which the auto rule alone takes as sRGB.
      {"linear.tif",
       {"--output-colorspace", "linear", "--depth", "16"},
       "Linear Rec.709 (sRGB), as stored",
       1.0 / 65535,
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = dir.file(c.file);
    std::vector<std::string> args = with({"-o", file});
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(render(dir, args).exit, 0);
    if (c.converted) {
      // Had the output option been ignored, the file would come back unchanged and pass the round
      // trip, so the stored values must first be shown to differ.
      EXPECT_GT(largestDifference(pixels(file), pixels(rendered)), 1e-3) << "converted";
    }
    // The file names its space, which auto takes: back to scene_linear, texel for texel.
    const Outcome r = render(dir, with({"--texture", file, "--work", "off", "--filter", "nearest",
                                        "--depth", "float", "-o", back, "--stats"}));
    ASSERT_EQ(r.exit, 0) << r.err;
    // The stats line goes to stderr and names the conversion used, which shows that the space came
    // from the file and not from the rule for its bit depth.
    EXPECT_NE(r.err.find("colour: texture " + file + ": " + c.decoding), std::string::npos)
        << r.err;
    // The 16-bit case is allowed one step of its scale, 1 / 65535 or about 0.000015, for rounding;
    // the float cases get 2e-6.
    EXPECT_LE(largestDifference(pixels(back), pixels(rendered)), c.within);
  }
}

// Each case renders one small file and searches the metadata that iinfo prints for it. The absent
// texts matter as much as the present ones: a file must not claim a space that its values are not
// in.
TEST(ColourFiles, OutputsRecordTheirSpaceAsOpenImageIoReadsIt) {
  if (!haveTools())
    GTEST_SKIP() << "OpenImageIO's tools are missing";
  TemporaryFolder dir("radialwarp_colour_test");
  const struct {
    std::vector<std::string> args;
    const char *file;
    std::vector<std::string> present, absent;
  } cases[] = {
      {{},
       "default.exr",
       {"oiio:ColorSpace: \"Linear Rec.709 (sRGB)\"", "colorInteropID: \"lin_rec709_scene\"",
        "chromaticities: 0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329"},
       {}},
      {{"--output-colorspace", "ACEScg"},
       "acescg.exr",
       {"oiio:ColorSpace: \"ACEScg\"", "colorInteropID: \"lin_ap1_scene\"",
        "chromaticities: 0.713, 0.293, 0.165, 0.83, 0.128, 0.044, 0.32168, 0.33767"},
       {}},
      {{"--output-colorspace", "S-Log3 S-Gamut3"},
       "slog3.exr",
       {"oiio:ColorSpace: \"S-Log3 S-Gamut3\""},
       {"colorInteropID", "chromaticities"}},
      // (OpenImageIO calls any OpenEXR file without a space of its own "Linear".)
      {{"--texture", "uv"},
       "stmap.exr",
       {},
       {"Linear Rec.709", "colorInteropID", "chromaticities"}},
      {{}, "default.png", {"oiio:ColorSpace: \"sRGB\""}, {}},
      {{"--output-colorspace", "linear", "--depth", "16"},
       "linear.png",
       {"oiio:ColorSpace: \"linear\"", "oiio:Gamma: 1"},
       {}},
      {{"--display", "sRGB - Display", "--view", "ACES 1.0 - SDR Video"},
       "review.png",
       {"oiio:ColorSpace: \"sRGB\""},
       {}},
      {{}, "default.jpg", {"Exif:ColorSpace: 1"}, {}},
      // TIFF: EXIF's colour space for sRGB, any other space's name in XMP.
      {{}, "default.tif", {"Exif:ColorSpace: 1", "oiio:ColorSpace: \"sRGB\""}, {"sRGB - Texture"}},
      {{"--depth", "float"},
       "linear.tif",
       {"oiio:ColorSpace: \"Linear Rec.709 (sRGB)\""},
       {"Exif:ColorSpace"}},
      {{"--output-colorspace", "ACEScg", "--depth", "float"},
       "acescg.tif",
       {"oiio:ColorSpace: \"ACEScg\""},
       {"Exif:ColorSpace"}},
      {{"--output-colorspace", "S-Log3 S-Gamut3", "--depth", "16"},
       "slog3.tif",
       {"oiio:ColorSpace: \"S-Log3 S-Gamut3\""},
       {"Exif:ColorSpace"}},
      {{"--texture", "uv", "--depth", "16"}, "stmap.tif", {}, {"ColorSpace"}},
      {{"--output-colorspace", "Raw"}, "raw.tif", {}, {"ColorSpace"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--size", "32x32", "-o", dir.file(c.file)});
    const Outcome r = render(dir, args);
    ASSERT_EQ(r.exit, 0) << r.err;
    const Outcome info = runUnderOcio(dir, {IINFO_COMMAND, "-v", dir.file(c.file)});
    // These are plain substring searches, so an absent "ColorSpace" rules out both the
    // "oiio:ColorSpace" and the "Exif:ColorSpace" lines.
    for (const std::string &text : c.present)
      EXPECT_NE(info.out.find(text), std::string::npos) << text << " in\n" << info.out;
    for (const std::string &text : c.absent)
      EXPECT_EQ(info.out.find(text), std::string::npos) << text << " in\n" << info.out;
  }
  // PNG's cICP chunk, which this OpenImageIO does not read: found in the file itself.
  const struct {
    std::vector<std::string> args;
    // Built with an explicit length of 4, because the third byte is zero and a plain C string
    // would end there after two bytes.
    std::string cicp; // empty: none
  } chunks[] = {
      {{}, ""},
      {{"--output-colorspace", "linear", "--depth", "16"}, std::string("\x01\x08\x00\x01", 4)},
      {{"--display", "Rec.1886 Rec.709 - Display"}, std::string("\x01\x01\x00\x01", 4)},
  };
  for (const auto &c : chunks) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--size", "16x16", "-o", dir.file("chunks.png")});
    ASSERT_EQ(render(dir, args).exit, 0);
    const std::string bytes = readFile(dir.file("chunks.png"));
    // In a PNG file a chunk's data follows its four-letter type directly, so the four bytes of
    // cICP data start at at + 4. With no such chunk the result is the empty string, as the first
    // case expects.
    const std::size_t at = bytes.find("cICP");
    EXPECT_EQ(at == std::string::npos ? std::string() : bytes.substr(at + 4, 4), c.cicp);
  }
}

// Only the command is needed here, not OpenImageIO's tools, so there is no skip.
TEST(ColourFiles, UnknownNamesAndBrokenConfigsAreOneLineAndWriteNothing) {
  TemporaryFolder dir("radialwarp_colour_test");
  // The list opened in the second line is never closed, so the YAML parser fails before any colour
  // space is read.
  const std::string broken = dir.write("broken.ocio", "ocio_profile_version: 2\nroles: [\n");
  const std::string scene =
      dir.write("named.rws", "createNode file -n f\n"
                             "setAttr f.colorSpace \"ACEScgg\"\n"
                             "setAttr f.fileTextureName \"" +
                                 dir.file("plate.png") + "\"\nshade f.outColor\n");
  // The texture has to exist, so that its colour space is the only thing wrong with the scene.
  ASSERT_EQ(render(dir, {"--size", "8x8", "-o", dir.file("plate.png")}).exit, 0);
  // A name the config does not have exits with 2, a config that cannot be loaded with 1, whether
  // it came from the option or from $OCIO. The scene is listed twice because each case checks one
  // further text: first the place and the name, then the suggestion.
  const struct {
    std::vector<std::string> args;
    // Empty leaves $OCIO unset.
    std::string ocio;
    int exit;
    // The message must begin with start, while also may stand anywhere in it.
    std::string start, also;
  } cases[] = {
      {{"--texture-colorspace", "ACEScgg"},
       "",
       2,
       "radialwarp-render: --texture-colorspace: \"ACEScgg\" is no colour space of ",
       "(did you mean \"ACEScg\"?)"},
      {{"--texture-colorspace", "sRGB"},
       "",
       2,
       "radialwarp-render: --texture-colorspace: ",
       "(did you mean \"srgb\"?)"},
      {{"--output-colorspace", "ACES cct"},
       "",
       2,
       "radialwarp-render: --output-colorspace: \"ACES cct\" is no colour space of ",
       "(did you mean \"ACEScct\"?)"},
      {{"--display", "sRGB"},
       "",
       2,
       "radialwarp-render: --display: \"sRGB\" is no display of ",
       "sRGB - Display"},
      {{"--view", "ACES 1.0 SDR Video"},
       "",
       2,
       "radialwarp-render: --view: \"ACES 1.0 SDR Video\" is no view of display sRGB - Display",
       "(did you mean \"ACES 1.0 - SDR Video\"?)"},
      {{"--ocio-config", broken},
       "",
       1,
       "radialwarp-render: --ocio-config: " + broken + ": cannot load the OpenColorIO config: ",
       "yaml-cpp"},
      {{},
       broken,
       1,
       "radialwarp-render: $OCIO: " + broken + ": cannot load the OpenColorIO config: ",
       "yaml-cpp"},
      {{"--scene", scene},
       "",
       2,
       "radialwarp-render: " + scene + ":3: ",
       "plate.png: \"ACEScgg\" is no colour space of "},
      {{"--scene", scene}, "", 2, "radialwarp-render: ", "(did you mean \"ACEScg\"?)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.start);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--size", "8x8", "-o", dir.file("out.png")});
    const Outcome r = render(dir, args, c.ocio);
    EXPECT_EQ(r.exit, c.exit) << r.err;
    // Searching backwards from position 0 can match only at the very beginning, so this tests for
    // a prefix.
    EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.also), std::string::npos) << r.err;
    // Exactly one newline: the message is a single, finished line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // All cases name the same output, so a file left by one of them would fail the later ones as
    // well.
    EXPECT_FALSE(fs::exists(dir.file("out.png")));
  }
}

// Each case is rendered twice, first with $OCIO unset and then with $OCIO naming the shipped
// config. Choosing that config explicitly must change neither pixels nor metadata.
TEST(ColourFiles, TheShippedConfigNamedByOcioGivesTodaysImagesByteForByte) {
  TemporaryFolder dir("radialwarp_colour_test");
  const struct {
    std::vector<std::string> args;
    const char *file;
  } cases[] = {
      {{}, "a.png"},
      {{"--depth", "16"}, "a16.png"},
      {{"--output-colorspace", "srgb", "--depth", "float"}, "srgb.exr"},
      {{}, "a.exr"},
      {{"--texture-colorspace", "srgb", "--texture", "@plate"}, "b.png"},
  };
  // The texture that the last case reads through its "@plate" placeholder.
  ASSERT_EQ(render(dir, {"--size", "40x40", "-o", dir.file("plate.png")}).exit, 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args;
    for (const std::string &a : c.args)
      args.push_back(a == "@plate" ? dir.file("plate.png") : a);
    // The last argument is an empty slot for the output's path, filled in before each run, so the
    // two runs differ in nothing else on the command line.
    args.insert(args.end(), {"--size", "40x40", "-o", ""});
    args.back() = dir.file(std::string("shipped-") + c.file);
    ASSERT_EQ(render(dir, args).exit, 0);
    args.back() = dir.file(std::string("named-") + c.file);
    const Outcome r = render(dir, args, kConfig);
    ASSERT_EQ(r.exit, 0) << r.err;
    // Whole files are compared, so anything written that depends on the output's name or on where
    // the config came from would show up here.
    EXPECT_EQ(readFile(dir.file(std::string("named-") + c.file)),
              readFile(dir.file(std::string("shipped-") + c.file)));
  }
}

} // namespace
