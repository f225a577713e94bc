// SPDX-License-Identifier: Apache-2.0
#include "renderjob/render_options.h"

#include "commandline/command_line.h"
#include "render/limits.h"
#include "renderjob/frame_pattern.h"
#include "sequence/frame_list.h"
#include "text/decimal_number.h"
#include "text/names.h"

#include <CLI/CLI.hpp>

#include <utility>

#ifndef RADIALWARP_VERSION
// Used when the build does not define the version, so that --version still has something to print.
#define RADIALWARP_VERSION "unknown"
#endif

namespace renderjob {
namespace {

using image::TextureColorspace;
using imagefile::OutputColorspace;
using imagefile::OutputDepth;
using text::NumberStatus;
using textures::TextureFilter;
using namespace commandline;

// Serves both as the bound in readSize and as the limit given to parseCount, which then reports a
// larger side as kMaxSide + 1.
constexpr int kMaxSide = render::kMaxImageSide;

// Compares with the character range itself, so the result does not depend on the locale, and a
// negative char is simply not a digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Parses a non-negative decimal integer (optional '+'); values beyond `limit` give limit + 1.
bool parseCount(const std::string &s, long long limit, long long &out) {
  // A '+' is skipped only if something follows it. A lone "+" stays in the text and fails the
  // digit test below, and "-5" fails there as well.
  std::size_t i = s.size() > 1 && s[0] == '+' ? 1 : 0;
  if (i == s.size())
    return false;
  long long value = 0;
  for (; i < s.size(); ++i) {
    if (!isDigit(s[i]))
      return false;
    // Once past the limit the value stops growing, which keeps long inputs from overflowing, while
    // the loop still checks the remaining characters. With limit 16, "200" goes 2, 20, 20 and is
    // reported as 17; "20a" is refused.
    if (value <= limit)
      value = value * 10 + (s[i] - '0');
  }
  out = value > limit ? limit + 1 : value;
  return true;
}

// Like the other readers here, returns an empty string on success and the problem's text
// otherwise. Anything but the two exact words is taken as a path without looking at the disk, so a
// file named checker has to be given as ./checker.
std::string readTexture(const std::string &value, TextureSource &out) {
  if (value.empty())
    return "expected \"checker\", \"uv\" or an image file name, got \"\"";
  if (value == "checker")
    out = TextureSource{};
  else if (value == "uv")
    out = TextureSource{TextureSource::Kind::Uv, {}};
  else
    out = TextureSource{TextureSource::Kind::File, value};
  return {};
}

/// A reader of integers from `lo` to `hi`.
ValueReader<int> integerFrom(int lo, int hi) {
  // With `hi` as parseCount's limit, an overlong number arrives as hi + 1 and fails n > hi, so the
  // cast to int is always in range. parseCount takes no minus sign, so a negative `lo` would add
  // no values.
  return [lo, hi](const std::string &value, int &out) -> std::string {
    long long n = 0;
    if (!parseCount(value, hi, n) || n < lo || n > hi)
      return "expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
             ", got " + quoted(value);
    out = static_cast<int>(n);
    return {};
  };
}

std::string readSize(const std::string &value, std::pair<int, int> &out) {
  // Splits at the first 'x'. "40x30" gives 40 and 30, while "40x30x2" leaves "30x2" for the
  // height, which is no number. The npos test must stay first in the condition below, because x +
  // 1 would wrap to 0 without an 'x'.
  const std::size_t x = value.find('x');
  long long w = 0, h = 0;
  if (x == std::string::npos || !parseCount(value.substr(0, x), kMaxSide, w) ||
      !parseCount(value.substr(x + 1), kMaxSide, h) || w < 1 || h < 1 || w > kMaxSide ||
      h > kMaxSide)
    return "expected WxH with each side from 1 to " + std::to_string(kMaxSide) + ", got " +
           quoted(value);
  out = {static_cast<int>(w), static_cast<int>(h)};
  return {};
}

std::string readFill(const std::string &value, std::optional<std::array<double, 3>> &out) {
  std::array<double, 3> rgb{};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = value.find(',', start);
    const bool last = i == 2;
    // The first two numbers must be followed by a comma and the third must not. "0.2,0.3" fails at
    // i = 1, where no comma is left, and "1,0,0.5,1" fails at i = 2, where one is. The negated
    // range test also refuses a NaN.
    if (last != (comma == std::string::npos) ||
        text::parseDecimal(value.substr(start, last ? std::string::npos : comma - start), rgb[i]) !=
            NumberStatus::Ok ||
        !(rgb[i] >= 0.0 && rgb[i] <= 1.0))
      return "expected R,G,B with three numbers from 0 to 1, got " + quoted(value);
    // After the third number comma is npos and this wraps to 0, which does no harm as the loop
    // ends there.
    start = comma + 1;
  }
  // Assigned only once all three components are read, so a bad value leaves the target as it was.
  out = rgb;
  return {};
}

/// --overscan: a fraction of the frame, or whole pixels.
struct Overscan {
  // At most one of the two forms is nonzero after readOverscan, which resets the other. Both at
  // zero mean no overscan.
  double fraction = 0.0;
  std::pair<int, int> pixels{0, 0};
};

std::string readOverscan(const std::string &value, Overscan &out) {
  std::string expected = "expected a fraction from 0 to 1, Wpx or WxHpx (pixels beyond the "
                         "frame at each side, at most 16384), got " +
                         quoted(value);
  // The unit decides the form: "8px" is pixels and "0.1" is a fraction. A bare "px" is too short
  // for this branch and is refused as a decimal below.
  if (value.size() > 2 && value.compare(value.size() - 2, 2, "px") == 0) {
    const std::string text = value.substr(0, value.size() - 2);
    const std::size_t x = text.find('x');
    const auto whole = [](const std::string &digits, int &n) {
      // Five digits at most keep std::stoi within int, so it cannot throw. The length counts
      // leading zeros too: "00016" is 16, but "016384" is refused.
      if (digits.empty() || digits.size() > 5 ||
          digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
      n = std::stoi(digits);
      return n <= 16384;
    };
    int w = 0, h = 0;
    // Without an 'x', substr(0, npos) is the whole text, so one number serves both axes: "8px"
    // gives 8 and 8, "8x4px" gives 8 and 4. In "8xpx" the height is empty and is refused.
    if (!whole(text.substr(0, x), w) ||
        !whole(x == std::string::npos ? text.substr(0, x) : text.substr(x + 1), h))
      return expected;
    out = Overscan{0.0, {w, h}};
    return {};
  }
  double f = 0.0;
  // The range is tested by negation so that a NaN, for which both comparisons are false, is
  // refused too.
  if (text::parseDecimal(value, f) != NumberStatus::Ok || !(f >= 0.0 && f <= 1.0))
    return expected;
  out = Overscan{f, {0, 0}};
  return {};
}

/// A reader of decimal numbers from `lo` to `hi`.
ValueReader<double> decimalFrom(double lo, double hi) {
  // The bounds are captured by value because the reader is called later, when the command line is
  // parsed. Both ends are allowed, and `out` is written only for a number in range.
  return [lo, hi](const std::string &value, double &out) -> std::string {
    double v = 0.0;
    if (text::parseDecimal(value, v) != NumberStatus::Ok || !(v >= lo && v <= hi))
      return "expected a number from " + text::formatDecimal(lo) + " to " +
             text::formatDecimal(hi) + ", got " + quoted(value);
    out = v;
    return {};
  };
}

/// A reader of a non-empty text; `what` says what it names.
ValueReader<std::string> nonEmpty(const std::string &what) {
  // Copies `what` into the reader, which is still in use after the caller's temporary string is
  // gone.
  return [what](const std::string &value, std::string &out) -> std::string {
    if (value.empty())
      return "expected " + what + ", got \"\"";
    out = value;
    return {};
  };
}

/// The output file: a name whose extension, if it has one, names a format the renderer writes.
/// One without an extension is left to the command, which writes special files (a FIFO,
/// /dev/stdout) as PNG.
std::string readOutput(const std::string &value, std::string &out) {
  if (value.empty())
    return "expected a file name, got \"\"";
  imagefile::FileFormat format = imagefile::FileFormat::Png;
  std::string why;
  // Only the verdict counts here; the format found is dropped, and depthProblem works it out again
  // from the name. A name without an extension passes unchecked.
  if (imagefile::hasExtension(value) && !imagefile::formatFromPath(value, format, why))
    return why;
  out = value;
  return {};
}

/// A reader of the words `words` into the values `values`.
template <class T> ValueReader<T> wordOf(std::vector<std::string> words, std::vector<T> values) {
  // The two lists are matched by position, so values[i] belongs to words[i] and `values` must be
  // at least as long as `words`. For --windows, "plate" is word 1 and yields true.
  return [words = std::move(words), values = std::move(values)](const std::string &text,
                                                                T &out) -> std::string {
    // An empty problem means that the text is one of the words, so the loop below finds it.
    // Otherwise `out` is left alone.
    std::string problem = checkWord(text, words);
    if (problem.empty())
      for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == text)
          out = values[i];
    return problem;
  };
}

/// A reader of a colour space's name ("auto", "srgb", "linear" or a name of the config, which is
/// checked against the config once it is loaded: see renderjob/colour_setup.h).
template <class Colorspace> ValueReader<Colorspace> colourSpaceReader() {
  // Any non-empty name is accepted and stored as typed, so a misspelt one is not noticed at this
  // stage.
  return [](const std::string &text, Colorspace &out) -> std::string {
    if (text.empty())
      return "expected \"auto\", \"srgb\", \"linear\" or a colour space of the OpenColorIO "
             "config, got \"\"";
    out.name = text;
    return {};
  };
}

/// A reader of the names of an enum's `values`, each named by `name`, into `Target` (the enum,
/// or an optional of it).
template <class Target, class Value, std::size_t N>
ValueReader<Target> namedValue(const Value (&values)[N], const char *(*name)(Value)) {
  // Words and values come from the same array in the same order, which keeps wordOf's positions
  // matched. Building the vector from the range also converts each value to an optional where
  // Target is one.
  return wordOf<Target>(text::namesOf(values, name), std::vector<Target>(values, values + N));
}

/// The depth against the output's format (PNG for an output without extension).
std::string depthProblem(const RenderOptions &o) {
  imagefile::FileFormat format = imagefile::FileFormat::Png;
  std::string why;
  // The result can be ignored: readOutput has already refused an extension that names no format.
  // Without an extension the format stays PNG.
  if (imagefile::hasExtension(o.output))
    imagefile::formatFromPath(o.output, format, why);
  // No --depth means nothing to check, as the default is chosen to suit the format. The test for a
  // missing depth has to precede the dereference.
  if (!o.depth || imagefile::formatHolds(format, *o.depth))
    return {};
  std::string holds;
  for (const OutputDepth d : imagefile::kOutputDepths)
    if (imagefile::formatHolds(format, d))
      holds += std::string(holds.empty() ? "" : ", ") + imagefile::depthName(d);
  return std::string("--depth: ") + imagefile::formatName(format) + " files cannot hold depth " +
         imagefile::depthName(*o.depth) + " (they take " + holds + ")";
}

/// The options' values, as CLI11 fills them in before they become RenderOptions.
struct Values {
  // The members beside `options` take values that parseRenderOptions moves into its fields after
  // parsing; a size, for example, is read as one pair and becomes width and height.
  RenderOptions options;
  std::pair<int, int> size{0, 0};
  std::optional<TextureSource> fillTexture;
  Overscan overscan;
};

/// radialwarp-render's command line in CLI11, filling `v`.
void defineOptions(CLI::App &app, Values &v) {
  // Most options write directly into this reference, so `v` has to live until the parse is over.
  RenderOptions &o = v.options;
  setConventions(app, renderVersionText());
  app.description("Renders a texture through the radialWarp node, or the shading network of a "
                  "scene\nfile, into an image file.");
  app.footer("Values may also be given as --option=VALUE (and -oFILE). Exit status: 0 done,\n"
             "1 a failure (a file, the module, the render, the write), 2 a usage error.");
  CLI::Option *output =
      addOption<std::string>(app, "-o,--output", o.output, readOutput, "FILE",
                             "output image (required); its extension gives the format:\n"
                             ".png, .exr, .tif/.tiff, .jpg/.jpeg, .dpx");
  // Collects the options that describe the network, which --scene excludes further down. A new
  // option of that kind has to be added here too, or it would be accepted beside --scene.
  std::vector<CLI::Option *> network;
  network.push_back(
      addOption<TextureSource>(app, "--texture", o.texture, readTexture, "checker|uv|FILE",
                               "texture to warp (default: checker): FILE is a PNG,\n"
                               "OpenEXR, TIFF, JPEG or DPX image; uv: the sampled pair as\n"
                               "red/green, 1 as blue (an ST map, see docs/stmaps.md:\n"
                               "with radialwarp-fit's undistort coefficients, the map\n"
                               "that removes the lens's distortion from a plate)"));
  addOption<std::pair<int, int>>(app, "--size", v.size, readSize, "WxH",
                                 "output size, 1 to 32768 pixels per side (default:\n"
                                 "the size of the --texture file, else of the\n"
                                 "--fill-texture file, else 512x512; with --scene, of\n"
                                 "the first file node's image, else 512x512)");
  network.push_back(addOption<double>(
      app, "--first-order", o.firstOrder, readCoefficient, "A",
      "first-order coefficient (default: " + text::formatDecimal(radial::kNodeFirstOrder) + ")"));
  network.push_back(addOption<double>(
      app, "--second-order", o.secondOrder, readCoefficient, "B",
      "second-order coefficient (default: " + text::formatDecimal(radial::kNodeSecondOrder) + ")"));
  CLI::Option *fill = addOption<std::optional<std::array<double, 3>>>(
      app, "--fill", o.fill, readFill, "R,G,B",
      "fill colour in linear light, each component 0 to 1\n"
      "(default: the node's own default colour)");
  network.push_back(fill);
  CLI::Option *fillTexture = addOption<std::optional<TextureSource>>(
      app, "--fill-texture", v.fillTexture,
      [](const std::string &value, std::optional<TextureSource> &out) {
        TextureSource source;
        std::string problem = readTexture(value, source);
        if (problem.empty())
          out = source;
        return problem;
      },
      "checker|uv|FILE",
      "texture used as fill instead of a colour (default: none;\nnot with --fill)");
  // CLI11 makes an exclusion mutual, so this one call refuses the pair in either order.
  // toArguments can write both fields, but parsed options hold at most one of them.
  fillTexture->excludes(fill);
  network.push_back(fillTexture);
  network.push_back(addOption<bool>(app, "--work", o.work,
                                    wordOf<bool>({"on", "off"}, {true, false}), "on|off",
                                    "whether the node applies the warp (default: on)"));
  CLI::Option *inverse = app.add_flag("--inverse", o.inverse,
                                      "render the inverse warp: each pixel shows the texture\n"
                                      "at the point the warp carries onto it (default: off);\n"
                                      "with --texture uv and undistort coefficients, the map\n"
                                      "that puts the lens's distortion back (it covers radius\n"
                                      "<= R(1) only; with --canvas, the whole plate)");
  network.push_back(inverse);
  // Optional, so that "not given" stays distinct from an explicit "frame"; toArguments writes the
  // option only when it is set.
  network.push_back(addOption<std::optional<radial::CanvasKind>>(
      app, "--canvas", o.canvas,
      wordOf<std::optional<radial::CanvasKind>>(
          {"frame", "width", "diagonal"},
          {radial::CanvasKind::Frame, radial::CanvasKind::Width, radial::CanvasKind::Diagonal}),
      "frame|width|diagonal",
      "the square of the plate the node's texture space spans\n"
      "(default: frame, u and v each across the plate: the\n"
      "node's circle is an ellipse on a plate that is not\n"
      "square); width: as wide as the plate, diagonal: as its\n"
      "diagonal, the circle through the corners. As fitted\n"
      "(radialwarp-fit --canvas); with --inverse, made as\n"
      "large as the inverse needs to cover the whole plate"));
  // The conflict with --size and --overscan is tested by value in combinationProblem and not by
  // excludes. toArguments writes --overscan=0 even beside --windows=plate, and an exclusion would
  // refuse that list.
  addOption<bool>(app, "--windows", o.plateWindows, wordOf<bool>({"frame", "plate"}, {false, true}),
                  "frame|plate",
                  "plate: each output has its texture's display and data\n"
                  "windows, the render covering the data window (not with\n"
                  "--size or --overscan); frame: the frame and any\n"
                  "overscan (default: frame)");
  addOption<Overscan>(app, "--overscan", v.overscan, readOverscan, "F|Wpx|WxHpx",
                      "cover uv -F to 1+F on both axes, 0 to 1; or W (and H)\n"
                      "whole pixels beyond the frame at each side, the frame\n"
                      "exactly the texture's (default: 0)");
  network.push_back(addOption<TextureFilter>(
      app, "--filter", o.filter,
      namedValue<TextureFilter>(textures::kTextureFilters, textures::filterName),
      "nearest|bilinear", "texture filter (default: bilinear)"));
  // The number is per side: 4 means 4 x 4 = 16 samples for each pixel.
  addOption<int>(app, "--samples", o.samples, integerFrom(1, render::kMaxSamplesPerSide), "N",
                 "N x N samples per pixel, 1 to 16 (default: 1)");
  addOption<int>(app, "--threads", o.threads, integerFrom(0, 1024), "N",
                 "worker threads, 1 to 1024, 0 = all cores (default: 0)");
  addOption<std::optional<OutputDepth>>(
      app, "--depth", o.depth,
      namedValue<std::optional<OutputDepth>>(imagefile::kOutputDepths, imagefile::depthName),
      "8|10|12|16|half|float",
      "output sample type (default: 8 for PNG and JPEG,\n"
      "half for OpenEXR, 16 for TIFF, 10 for DPX); PNG\n"
      "takes 8 or 16, OpenEXR half or float, TIFF 8, 16 or\n"
      "float, JPEG 8, DPX 8, 10, 12 or 16");
  network.push_back(
      addOption<TextureColorspace>(app, "--texture-colorspace", o.textureColorspace,
                                   colourSpaceReader<TextureColorspace>(), "NAME",
                                   "the textures' colour space: a name, alias or role of\n"
                                   "the OpenColorIO config, srgb (its sRGB texture\n"
                                   "space), linear (scene_linear) or auto (default: the\n"
                                   "space an OpenEXR file names; else half and float\n"
                                   "files, and files tagged linear, are scene_linear,\n"
                                   "other 8- and 16-bit files sRGB)"));
  network.push_back(addOption<std::string>(app, "--layer", o.layer, nonEmpty("a layer name"),
                                           "NAME",
                                           "the layer of the texture files whose channels are\n"
                                           "the colour: NAME.R, NAME.G, NAME.B and NAME.A\n"
                                           "(default: the channels without a layer name)"));
  CLI::Option *outputColorspace = addOption<OutputColorspace>(
      app, "--output-colorspace", o.outputColorspace, colourSpaceReader<OutputColorspace>(), "NAME",
      "the output's colour space, as --texture-colorspace\n"
      "(default: auto: sRGB for 8 and 16 bits, scene_linear\n"
      "for half and float)");
  CLI::Option *display = addOption<std::string>(
      app, "--display", o.display, nonEmpty("a display of the OpenColorIO config"), "NAME",
      "write the output as the config's display NAME shows\n"
      "it, through --view (default view: the display's); a\n"
      "review image, not with --output-colorspace");
  CLI::Option *view =
      addOption<std::string>(app, "--view", o.view, nonEmpty("a view of the display"), "NAME",
                             "the view of --display (default display: the\n"
                             "config's)");
  // Exclusions go by an option's presence, not its value: even --output-colorspace auto is refused
  // beside --display or --view. That is why toArguments leaves the colour space out when either is
  // set.
  display->excludes(outputColorspace);
  view->excludes(outputColorspace);
  addOption<std::string>(app, "--ocio-config", o.colour.configPath,
                         nonEmpty("an OpenColorIO config file"), "FILE",
                         "the OpenColorIO config (default: $OCIO, else the\n"
                         "config installed with radialwarp, radialwarp.ocio)");
  // The tie to --display or --view is checked by value in combinationProblem, so an explicit
  // --exposure 0 is accepted without them. The same holds for --gamma 1.
  addOption<double>(app, "--exposure", o.exposure, decimalFrom(-20.0, 20.0), "STOPS",
                    "with --display/--view: the viewer's exposure, -20 to\n"
                    "20 stops on scene_linear (default: 0)");
  addOption<double>(app, "--gamma", o.gamma, decimalFrom(0.1, 10.0), "G",
                    "with --display/--view: the viewer's gamma, 0.1 to 10,\n"
                    "on the display's values (default: 1)");
  app.add_flag("--colour-exact", o.colour.exact,
               "OpenColorIO's lossless processors instead of its\n"
               "optimised ones (default: off)");
  addOption<bool>(app, "--alpha", o.keepAlpha, wordOf<bool>({"keep", "drop"}, {true, false}),
                  "keep|drop",
                  "textures' alpha (default: keep: a texture with alpha\n"
                  "gives an output with alpha, warped as its colour, in\n"
                  "OpenEXR, PNG and TIFF; JPEG has none; see\n"
                  "docs/images.md); drop ignores it");
  CLI::Option *scene = addOption<std::string>(
      app, "--scene", o.scenePath, nonEmpty("a scene file name or - for standard input"), "FILE|-",
      "render the network a scene file describes (- reads\n"
      "standard input; see docs/scenes.md); not with the\n"
      "network's options (--texture to --layer)");
  // With a scene the network comes from the file, so giving any of these options is a usage error,
  // even with its default value.
  for (CLI::Option *option : network)
    scene->excludes(option);
  // Parses without an output because combinationProblem returns before asking for one. The
  // exclusion below leaves it the options' network to print, never a scene file's.
  CLI::Option *printScene = app.add_flag("--print-scene", o.printScene,
                                         "print the network's options as a scene file and exit\n"
                                         "(needs no --output; not with --scene)");
  printScene->excludes(scene);
  CLI::Option *serve = app.add_flag("--serve", o.serve,
                                    "serve the preview page, the options as its initial\n"
                                    "state, until SIGINT or SIGTERM (see docs/preview.md);\n"
                                    "not with --output, --print-scene or --frames");
  serve->excludes(output);
  serve->excludes(printScene);
  // needs(serve) turns --port without --serve into a usage error, and --listen likewise.
  // toArguments therefore writes both only when serving.
  addOption<int>(app, "--port", o.port, integerFrom(0, 65535), "N",
                 "the preview's port, 0 = any free one (default: 8765)")
      ->needs(serve);
  addOption<std::string>(app, "--listen", o.listen, nonEmpty("an IP address"), "ADDR",
                         "the address the preview serves (default: 127.0.0.1)")
      ->needs(serve);
  // The one reader here that accepts an empty value. An empty path is also what toArguments treats
  // as no module given.
  addOption<std::string>(
      app, "--module", o.modulePath,
      [](const std::string &value, std::string &out) {
        out = value;
        return std::string();
      },
      "PATH", "node module to load (default: the module beside\nthis program)");
  CLI::Option *frames = addOption<std::vector<int>>(
      app, "--frames", o.frames,
      [](const std::string &value, std::vector<int> &out) {
        std::string problem;
        // The text in `problem` alone tells success from failure here; it stays empty when the
        // list is good.
        sequence::parseFrameList(value, out, problem);
        return problem;
      },
      "LIST",
      "render a sequence: LIST is FIRST-LAST, FIRST-LASTxSTEP,\n"
      "FIRST-LAST:STEP or FRAME, separated by commas, frames\n"
      "negative too; the output, and any texture file, names\n"
      "its frame with a # run (plate.####.exr, zero-padded\n"
      "to the run's length) or %04d (see docs/sequences.md)");
  // A count of 0 stands for no chunk: combinationProblem and toArguments both test count > 0 to
  // see whether the option was given.
  addOption<sequence::Chunk>(
      app, "--chunk", o.chunk,
      [](const std::string &value, sequence::Chunk &out) {
        std::string problem;
        sequence::parseChunk(value, out, problem);
        return problem;
      },
      "K/N",
      "with --frames: render only the K-th (from 1) of N\n"
      "contiguous chunks of the frames, as a farm's array\n"
      "job splits them (see docs/farm.md) (default: all)");
  // Optional, so that an explicit "text" without --frames can still be refused, which a plain
  // default value would hide.
  addOption<std::optional<sequence::LogFormat>>(
      app, "--log-format", o.logFormat,
      wordOf<std::optional<sequence::LogFormat>>(
          {"text", "json"}, {sequence::LogFormat::Text, sequence::LogFormat::Json}),
      "text|json",
      "with --frames: the log on standard error off a\n"
      "terminal (a line per frame as it lands), as text or\n"
      "as one JSON object a line (default: text)");
  CLI::Option *keepGoing = app.add_flag("--keep-going", o.keepGoing,
                                        "with --frames: render the other frames when one fails,\n"
                                        "and list the failed frames at the end (default: off)");
  // The preview renders one image per request: a sequence's options would be ignored.
  serve->excludes(frames);
  serve->excludes(keepGoing);
  app.add_flag("--stats", o.stats, "print render statistics when done (default: off)");
  app.add_flag("--quiet", o.quiet, "print nothing but errors (default: off)");
}

/// The first problem of options that are each fine alone and that CLI11 does not check.
std::string combinationProblem(const RenderOptions &o, bool noArguments) {
  // Neither mode writes the output image: --print-scene needs none and --serve excludes it.
  // Returning here skips all the checks below, the one on depth included.
  if (o.printScene || o.serve)
    return {};
  // `noArguments` only changes the wording: an empty command line is pointed to --help, any other
  // is told which option is missing.
  if (o.output.empty())
    return noArguments ? "nothing to do: give the output image with -o FILE (see --help)"
                       : "--output: missing (give the output image file with -o FILE)";
  // A pattern and --frames need each other. out.####.exr alone does not say which frames to
  // render, and out.exr with --frames 1-3 would give three frames one name; the next test refuses
  // that.
  if (o.frames.empty() && FramePattern::in(o.output))
    return "--output: " + quoted(o.output) +
           " holds a frame pattern (# or %0Nd) but no --frames says which frames to render";
  if (!o.frames.empty() && !FramePattern::in(o.output))
    return "--frames: the output " + quoted(o.output) +
           " holds no frame pattern for the frame number (as in out.####.exr or out.%04d.exr)";
  // Testing the width is enough for --size, since readSize accepts only sides of at least 1 and an
  // absent option leaves both at 0.
  if (o.plateWindows && (o.width > 0 || o.overscan > 0.0 || o.overscanPixels.first > 0 ||
                         o.overscanPixels.second > 0))
    return "--windows: plate takes the image's size and border from the plate's windows; not with "
           "--size or --overscan";
  if (o.keepGoing && o.frames.empty())
    return "--keep-going: only with --frames";
  if (o.chunk.count > 0 && o.frames.empty())
    return "--chunk: only with --frames";
  if (o.logFormat && o.frames.empty())
    return "--log-format: only with --frames";
  // Compares with the defaults 0 and 1, so only values that would change the image are refused. If
  // both are set, the message names --exposure.
  if ((o.exposure != 0.0 || o.gamma != 1.0) && o.display.empty() && o.view.empty())
    return std::string(o.exposure != 0.0 ? "--exposure" : "--gamma") +
           ": only with --display or --view (a viewer's, for a review image)";
  // Applies as soon as the texture or the fill texture is uv. What is left after these tests is
  // auto or linear output without a display or view.
  if (holdsCoordinates(o)) {
    // Tested apart from the other names only to give its own message; the next test would refuse
    // srgb as well.
    if (o.outputColorspace == OutputColorspace::Srgb)
      return "--output-colorspace: srgb with the uv texture: its coordinates are data, never "
             "sRGB-encoded (use auto or linear)";
    if (o.outputColorspace != OutputColorspace::Auto &&
        o.outputColorspace != OutputColorspace::Linear)
      return "--output-colorspace: " + quoted(o.outputColorspace.name) +
             " with the uv texture: its coordinates are data, never converted (use auto or "
             "linear)";
    if (!o.display.empty() || !o.view.empty())
      return std::string(o.display.empty() ? "--view" : "--display") +
             ": with the uv texture: its coordinates are data, never shown through a view";
  }
  // Last, so a problem with the combination of options is reported before one with the depth.
  return depthProblem(o);
}

} // namespace

ParseResult parseRenderOptions(const std::vector<std::string> &args) {
  // Declared before the app, whose options write into it: locals are destroyed in reverse order,
  // so the app goes first.
  Values v;
  CLI::App app{"", "radialwarp-render"};
  defineOptions(app, v);
  const CommandLine parsed = parseCommandLine(app, args, " (every argument is an option)");
  ParseResult result;
  result.message = parsed.message;
  // Only Run goes on to the checks below. The other kinds return with default options and the
  // parser's text in `message`.
  switch (parsed.kind) {
  case CommandLine::Help:
    result.kind = ParseResult::Help;
    return result;
  case CommandLine::Version:
    result.kind = ParseResult::Version;
    return result;
  case CommandLine::UsageError:
    result.kind = ParseResult::UsageError;
    return result;
  case CommandLine::Run:
    break;
  }
  RenderOptions &o = v.options;
  // Stays 0, like the height, when --size was not given; toArguments reads a width of 0 as no size
  // to write.
  o.width = v.size.first;
  o.height = v.size.second;
  o.fillTexture = v.fillTexture;
  o.overscan = v.overscan.fraction;
  o.overscanPixels = v.overscan.pixels;
  // Replaces the parser's message, so after a successful parse an empty string means that the
  // combination is fine too.
  result.message = combinationProblem(o, args.empty());
  // Options are handed out only when there is no problem; after a usage error they keep their
  // defaults. The kind is not set on success, so ParseResult has to start out as Run.
  if (!result.message.empty())
    result.kind = ParseResult::UsageError;
  else
    result.options = std::move(o);
  return result;
}

// Runs the real parser on --help, so this text and the one the command prints come from the same
// definitions. The Values are needed only as targets for the options.
std::string renderHelpText() {
  Values v;
  CLI::App app{"", "radialwarp-render"};
  defineOptions(app, v);
  return parseCommandLine(app, {"--help"}, "").message;
}

// The inverse of readTexture. Paths that came through it are neither empty nor one of the two
// words, so they read back as files.
std::string textureArgument(const TextureSource &source) {
  switch (source.kind) {
  case TextureSource::Kind::Checker:
    return "checker";
  case TextureSource::Kind::Uv:
    return "uv";
  case TextureSource::Kind::File:
    break;
  }
  return source.path;
}

// Writes options as a list that parseRenderOptions can read back, so it has to respect the same
// exclusions and the readers' formats. An option added to defineOptions needs its line here too,
// or its value is lost on the way.
std::vector<std::string> toArguments(const RenderOptions &o) {
  std::vector<std::string> args;
  const auto add = [&args](const char *name, const std::string &value) {
    // Name and value form one argument, so a value that starts with a minus sign, as in
    // --first-order=-0.45, cannot be mistaken for an option.
    args.push_back(std::string("--") + name + "=" + value);
  };
  const auto flag = [&args](const char *name, bool on) {
    if (on)
      args.push_back(std::string("--") + name);
  };
  if (!o.output.empty())
    add("output", o.output);
  // --scene excludes each option in the other branch, so only one of the two groups may be
  // written.
  if (!o.scenePath.empty()) {
    add("scene", o.scenePath);
  } else {
    add("texture", textureArgument(o.texture));
    add("first-order", text::formatDecimal(o.firstOrder));
    add("second-order", text::formatDecimal(o.secondOrder));
    // Left out when unset, which keeps the node's own default colour. When set, the commas give
    // the form readFill expects, such as 0.2,0.3,0.4.
    if (o.fill)
      add("fill", text::formatDecimal((*o.fill)[0]) + "," + text::formatDecimal((*o.fill)[1]) +
                      "," + text::formatDecimal((*o.fill)[2]));
    if (o.fillTexture)
      add("fill-texture", textureArgument(*o.fillTexture));
    add("work", o.work ? "on" : "off");
    flag("inverse", o.inverse);
    if (o.canvas)
      add("canvas", radial::canvasName(*o.canvas));
    add("filter", textures::filterName(o.filter));
    add("texture-colorspace", image::colorspaceName(o.textureColorspace));
    if (!o.layer.empty())
      add("layer", o.layer);
  }
  if (o.width > 0)
    add("size", std::to_string(o.width) + "x" + std::to_string(o.height));
  if (o.plateWindows)
    add("windows", "plate");
  // One nonzero axis is enough for the pixel form: 8 and 0 give 8x0px, which readOverscan turns
  // back into the same pair. With both at zero the fraction is written, even if it is 0.
  if (o.overscanPixels.first > 0 || o.overscanPixels.second > 0)
    add("overscan", std::to_string(o.overscanPixels.first) + "x" +
                        std::to_string(o.overscanPixels.second) + "px");
  else
    add("overscan", text::formatDecimal(o.overscan));
  add("samples", std::to_string(o.samples));
  add("threads", std::to_string(o.threads));
  if (o.depth)
    add("depth", imagefile::depthName(*o.depth));
  if (o.display.empty() && o.view.empty())
    add("output-colorspace", imagefile::colorspaceName(o.outputColorspace));
  if (!o.display.empty())
    add("display", o.display);
  if (!o.view.empty())
    add("view", o.view);
  if (!o.colour.configPath.empty())
    add("ocio-config", o.colour.configPath);
  if (o.exposure != 0.0)
    add("exposure", text::formatDecimal(o.exposure));
  if (o.gamma != 1.0)
    add("gamma", text::formatDecimal(o.gamma));
  flag("colour-exact", o.colour.exact);
  add("alpha", o.keepAlpha ? "keep" : "drop");
  if (!o.modulePath.empty()) // "--module=" would take the next argument as its value
    add("module", o.modulePath);
  // Writes every frame singly, so a range with a step comes out expanded: 1, 3, 5 becomes 1,3,5.
  // An empty list must be left out, as it means that no sequence was asked for.
  if (!o.frames.empty()) {
    std::string list;
    for (const int frame : o.frames)
      list += (list.empty() ? "" : ",") + std::to_string(frame);
    add("frames", list);
  }
  flag("keep-going", o.keepGoing);
  if (o.chunk.count > 0)
    add("chunk", std::to_string(o.chunk.index) + "/" + std::to_string(o.chunk.count));
  if (o.logFormat)
    add("log-format", *o.logFormat == sequence::LogFormat::Json ? "json" : "text");
  flag("print-scene", o.printScene);
  if (o.serve) {
    flag("serve", true);
    add("port", std::to_string(o.port));
    add("listen", o.listen);
  }
  flag("stats", o.stats);
  flag("quiet", o.quiet);
  return args;
}

// A uv fill texture counts even if the main texture is a plate, since its coordinates then end up
// in part of the output.
bool holdsCoordinates(const RenderOptions &options) {
  return options.texture.kind == TextureSource::Kind::Uv ||
         (options.fillTexture && options.fillTexture->kind == TextureSource::Kind::Uv);
}

// defineOptions passes this same text to setConventions, so both uses follow the one version
// macro.
std::string renderVersionText() { return std::string("radialwarp-render ") + RADIALWARP_VERSION; }

} // namespace renderjob
