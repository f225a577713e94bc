// SPDX-License-Identifier: Apache-2.0
#include "cli/fit_command.h"

#include "fit/fit_error.h"
#include "fit/inverse_fit.h"
#include "fit/number_text.h"
#include "fit/pair_file.h"
#include "fit/plate_fit.h"
#include "fit/radial_fit.h"
#include "lens/lens_database.h"
#include "radial/canvas.h"
#include "radial/radial_model.h"
#include "render/limits.h"
#include "text/decimal_number.h"
#include "text/json.h"

#include "commandline/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#ifndef RADIALWARP_VERSION
// Fallback for builds that define no version. A build that does define one has to give a string
// literal, since fitVersionText appends it to a std::string.
#define RADIALWARP_VERSION "unknown"
#endif

namespace cli {

using namespace fit;
using namespace commandline;

// Prefix given to messageLine for the errors and warnings written to the error stream. The
// CLI::App names and fitVersionText spell the same name out themselves, so a rename has to reach
// them too.
constexpr const char *kProgram = "radialwarp-fit";

namespace {

// Largest side readSize accepts, taken from the renderer's limit so that both tools agree on plate
// sizes.
constexpr int kMaxSide = render::kMaxImageSide;
/// Radii of the minimax fit's grid, and of the finer grid its error is reported from.
constexpr int kFitSamples = 4096;
// 65536 radii, 16 times as many as the fit uses, so that error peaks lying between the fit's own
// radii are found as well.
constexpr int kCheckSamples = 1 << 16;

// Marks a failure as the caller's mistake: runFitCommand turns it into exit status 2 and other
// exceptions into 1. Because it derives from std::runtime_error, its catch clause has to stand
// before the one for std::exception.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The parsed command line. An empty optional means the option was not given, which lets the code
// that uses it choose the default or report what is missing. The callbacks made in defineOptions
// write here by reference, so the object has to stay alive and in place until parsing is over.
struct Options {
  std::optional<std::string> pairs;
  std::optional<radial::CanvasKind> canvas;
  // Each is either empty or holds exactly two strings, since the options are declared with
  // expected(2). That is why runLens may index [0] and [1] after a mere empty() test.
  std::vector<std::string> lens, camera; ///< maker and model
  std::optional<double> focal, cropFactor, distance;
  std::optional<std::string> listLenses;
  // Stored as float so that the inverse is fitted to the values the node really uses, not to the
  // decimal text rounded differently.
  float a = 0, b = 0; ///< with invert
  bool invert = false;
  std::optional<double> range;
  std::optional<PixelSize> size;
  bool json = false;
  std::optional<std::string> scene;
};

/// A finite number.

/// A coefficient as the node's float attributes hold it (see commandline::readCoefficient).
std::string readCoefficient(const std::string &text, float &out) {
  double value = 0;
  // The call has to be qualified: the plain name would find this function first, and its float
  // parameter cannot bind to a double.
  std::string problem = commandline::readCoefficient(text, value);
  if (problem.empty())
    out = static_cast<float>(value);
  // An empty string means success, a convention the readers here share. On a problem the output
  // argument is left as it was.
  return problem;
}

// Parses text such as 1920x1080 by splitting at the first x, giving 1920 and 1080. A second x, a
// sign or a space ends up inside one of the sides and fails the digit test there. `out` is set
// when both sides pass, so a half-read size cannot leak out.
std::string readSize(const std::string &text, std::optional<PixelSize> &out) {
  const std::size_t x = text.find('x');
  auto side = [&](const std::string &s, int &value) {
    // These tests come before std::stoi because it throws on empty or overflowing text and would
    // accept a sign or trailing characters. Five digits reach at most 99999, which fits an int.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
      return false;
    value = std::stoi(s);
    return value >= 1 && value <= kMaxSide;
  };
  PixelSize size;
  // The npos test has to come first, so that the sides are cut from the text only when there is an
  // x to cut at.
  if (x == std::string::npos || !side(text.substr(0, x), size.width) ||
      !side(text.substr(x + 1), size.height))
    return "expected WxH with each side from 1 to " + std::to_string(kMaxSide) + ", got " +
           quoted(text);
  out = size;
  return {};
}

/// Node names the scene files and the host accept: a letter or '_', then letters, digits, '_'.
std::string readNodeName(const std::string &name, std::optional<std::string> &out) {
  // The cast matters: std::isdigit is undefined for a negative char, which a non-ASCII byte can
  // be. The letters are listed rather than tested with std::isalpha, so the answer does not depend
  // on the locale. Thus _1 passes and 1warp does not.
  const bool ok = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
                  name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789_") == std::string::npos;
  if (!ok)
    return "expected a node name (a letter or _, then letters, digits or _), got " + quoted(name);
  out = name;
  return {};
}

// Checks the text and nothing more; whether the file exists and can be opened is found out in
// runPairs, where a failure gives status 1 instead of 2.
std::string readPairsSource(const std::string &text, std::optional<std::string> &out) {
  if (text.empty())
    return "expected a file name, or - for standard input, got \"\"";
  out = text;
  return {};
}

std::string readCanvas(const std::string &text, std::optional<radial::CanvasKind> &out) {
  // The word is checked first, so canvasFromName is called with one of these three names. A new
  // canvas kind has to be added to this list as well as to the help text.
  std::string problem = checkWord(text, {"frame", "width", "diagonal"});
  if (problem.empty())
    out = radial::canvasFromName(text);
  return problem;
}

/// A positive finite number at most `most`.
std::string readPositive(const std::string &text, std::optional<double> &out, double most) {
  double value = 0;
  std::string problem = readNumber(text, value);
  // Written as a negated range test so that a NaN would fail it too, as every comparison with NaN
  // is false. With `most` at 100, 100 passes while 0 and 100.5 are refused.
  if (problem.empty() && !(value > 0 && value <= most))
    problem = "expected a number above 0, at most " + formatNumber(most) + ", got " + quoted(text);
  if (problem.empty())
    out = value;
  return problem;
}

/// A maker or model: any text but an empty one.
std::string checkName(const std::string &text) {
  // Blank means spaces and tabs alone, so a quoted " " is refused like "". The text itself is not
  // trimmed.
  return text.find_first_not_of(" \t") == std::string::npos
             ? "expected a maker and a model, got " + quoted(text)
             : std::string();
}

// Takes any number readNumber accepts, even a negative one. Which ranges make sense depends on the
// coefficients of --invert, so runInvert judges that once both options are parsed.
std::string readRange(const std::string &text, std::optional<double> &out) {
  double value = 0;
  std::string problem = readNumber(text, value);
  if (problem.empty())
    out = value;
  return problem;
}

/// radialwarp-fit's command line in CLI11, filling `o`.
void defineOptions(CLI::App &app, Options &o) {
  // The callbacks below keep references into `o` and run during parsing, not here. The relations
  // between options (needs, excludes) are declared along with them, so a broken one is reported by
  // the parser before any work starts.
  setConventions(app, fitVersionText());
  app.description("Finds the radialWarp node's first_order and second_order coefficients.");
  app.footer("Radii are the node's: r = 1 on the circle inscribed in its texture space's unit "
             "square\n(the plate, or the --canvas square). Exit status: 0 done, 1 the fit failed "
             "(unreadable\nor bad pairs, nothing to fit), 2 usage error (also a lens or camera "
             "that is unknown,\nambiguous or not for the focal length).");
  CLI::Option *pairs = addOption<std::optional<std::string>>(
      app, "--pairs", o.pairs, readPairsSource, "FILE|-",
      "fit them to measured pairs, one \"u v u' v'\" per line (spaces or\n"
      "commas, # comments, an optional header line; - reads standard\n"
      "input): the output point (u, v) should show the source point\n"
      "(u', v'). Least squares on R(r) = r'; prints the coefficients\n"
      "and the residuals of the node with them, radial and off the ray,\n"
      "over every pair (those in the node's fill counted apart). Pairs\n"
      "from an undistorted point to the plate's give the node that\n"
      "removes the lens's distortion from the plate");
  CLI::Option *invert = app.add_option_function<std::vector<std::string>>(
      "--invert",
      [&o](const std::vector<std::string> &texts) {
        // The results of the two reads can be dropped because the validator attached below has
        // already run the same reader on both texts; CLI11 validates before it calls the callback.
        o.invert = true;
        readCoefficient(texts[0], o.a);
        readCoefficient(texts[1], o.b);
      },
      "the coefficients of the node that best undoes the warp with\n"
      "first_order A and second_order B: the minimax fit of\n"
      "W'(W(p)) = p; prints them and the worst error over the range");
  // Both numbers from one --invert: given twice, it is refused rather than mixed.
  invert->expected(2)->allow_extra_args(false)->type_name("A B");
  // Without Throw, CLI11 could settle a repeated option by its own rules and pair a number from
  // one use with a number from another.
  invert->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  // Called once for each of the two texts. An empty return accepts the text, and the value goes to
  // a scratch variable because the callback above does the storing.
  invert->check(CLI::Validator(
      [](std::string &text) {
        float scratch = 0;
        return readCoefficient(text, scratch);
      },
      ""));
  // Pairs and inversion are two separate jobs with one result to print. Together with the
  // exclusions on --lens and --list-lenses below, this leaves at most one job per run, which
  // runFitCommand counts on.
  pairs->excludes(invert);
  addOption<std::optional<double>>(
      app, "--range", o.range, readRange, "R",
      "with --invert: fit over radii 0 to R (default: where a chain of\n"
      "both nodes shows the texture: r <= 1 and R(r) <= 1, while R grows)")
      ->needs(invert);
  addOption<std::optional<PixelSize>>(app, "--size", o.size, readSize, "WxH",
                                      "the plate's size: also give the residuals in pixels of\n"
                                      "a WxH image (--canvas and --lens need it)");
  addOption<std::optional<radial::CanvasKind>>(
      app, "--canvas", o.canvas, readCanvas, "frame|width|diagonal",
      "the square of the plate the node's texture space spans (default\n"
      "frame: u and v each span the plate, so on a plate that is not\n"
      "square the node's circle is an ellipse in pixels): width, a square\n"
      "as wide as the plate; diagonal, one as wide as its diagonal, whose\n"
      "circle passes through the corners. Pairs stay in the plate's uv;\n"
      "render the coefficients with radialwarp-render --canvas of the same");
  // Declares an option that takes a maker and a model. The inner callback holds `target` by
  // reference, so it must be a member of the Options being filled, not a temporary. The option is
  // returned so that the caller can add its relations to others.
  const auto twoNames = [&app](const std::string &name, std::vector<std::string> &target,
                               const std::string &description) {
    CLI::Option *option = app.add_option_function<std::vector<std::string>>(
        name, [&target](const std::vector<std::string> &texts) { target = texts; }, description);
    option->expected(2)->allow_extra_args(false)->type_name("\"MAKER\" \"MODEL\"");
    // Both names from one option, as --invert's two numbers: given twice, it is refused.
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    option->check(CLI::Validator([](std::string &text) { return checkName(text); }, ""));
    return option;
  };
  CLI::Option *lens = twoNames("--lens", o.lens,
                               "fit the node to a lens of the lensfun database, sampled through\n"
                               "lensfun's modifier over the whole plate, in both directions:\n"
                               "undistort, the node that removes the lens's distortion from a\n"
                               "plate shot through it, and redistort, the one that puts it back\n"
                               "on an undistorted render; with --focal and --size");
  lens->excludes(pairs)->excludes(invert);
  // The dependency runs one way: --focal is refused without --lens, while a --lens without --focal
  // gets past the parser and is stopped in runLens.
  addOption<std::optional<double>>(
      app, "--focal", o.focal,
      [](const std::string &text, std::optional<double> &out) {
        return readPositive(text, out, 1e5);
      },
      "MM", "with --lens: the focal length the plate was shot at, mm")
      ->needs(lens);
  CLI::Option *camera = twoNames("--camera", o.camera,
                                 "with --lens: the camera (its crop factor and mount; default:\n"
                                 "the crop factor the lens was calibrated on)");
  camera->needs(lens);
  // Excluding --camera means that at most one source of the crop factor reaches the lens lookup,
  // so no order of precedence is needed.
  addOption<std::optional<double>>(
      app, "--crop-factor", o.cropFactor,
      [](const std::string &text, std::optional<double> &out) {
        return readPositive(text, out, 100);
      },
      "F", "with --lens: the camera's crop factor, instead of --camera")
      ->needs(lens)
      ->excludes(camera);
  addOption<std::optional<double>>(
      app, "--distance", o.distance,
      [](const std::string &text, std::optional<double> &out) {
        return readPositive(text, out, 1e9);
      },
      "M",
      "with --lens: the focus distance, m (default 1000; lensfun 0.3's\n"
      "distortion calibrations depend on the focal length only)")
      ->needs(lens);
  addOption<std::optional<std::string>>(
      app, "--list-lenses", o.listLenses,
      [](const std::string &text, std::optional<std::string> &out) {
        // An empty pattern is accepted on purpose, as it lists every lens. Being an optional, the
        // member still tells an empty pattern from an option that was not given.
        out = text;
        return std::string();
      },
      "PATTERN",
      "list the lenses of the lensfun database whose maker and model hold\n"
      "every word of PATTERN (\"\" lists all), as --lens takes them")
      ->excludes(pairs)
      ->excludes(invert)
      ->excludes(lens);
  CLI::Option *json = app.add_flag("--json", o.json, "print the figures as one JSON object");
  // Excluded with --json because the result is either a JSON object or scene lines, and with
  // --lens because that gives two pairs of coefficients where a single node can take one.
  addOption<std::optional<std::string>>(
      app, "--scene", o.scene, readNodeName, "NAME",
      "print the coefficients as scene-file setAttr lines for the node\n"
      "NAME, the figures as // comments")
      ->excludes(json)
      ->excludes(lens);
}

// --- Output --------------------------------------------------------------------------------

/// A JSON object written member by member; numbers are finite by construction.
class JsonObject {
public:
  /// A number; null for one that is not finite (which JSON cannot hold).
  JsonObject &number(const std::string &key, double value, int digits = 9) {
    // The digits argument sets the precision handed to formatNumber. Callers use 6 for errors and
    // shares, where more digits would carry no meaning.
    return raw(key, std::isfinite(value) ? formatNumber(value, digits) : "null");
  }
  /// A coefficient as the node's float holds it, with the digits that round-trip.
  JsonObject &coefficient(const std::string &key, float value) {
    return raw(key, formatFloat(value));
  }
  JsonObject &integer(const std::string &key, long long value) {
    return raw(key, std::to_string(value));
  }
  JsonObject &boolean(const std::string &key, bool value) {
    return raw(key, value ? "true" : "false");
  }
  JsonObject &string(const std::string &key, const std::string &value) {
    return raw(key, text::jsonString(value));
  }
  // Copies the text of `value` as it is now, so a nested object has to be complete before it is
  // added; later changes to it do not reach the parent.
  JsonObject &object(const std::string &key, const JsonObject &value) {
    return raw(key, value.str());
  }
  // The braces are added here and not stored, which lets members be appended after a call. An
  // object without members gives {}.
  std::string str() const { return "{" + body_ + "}"; }

private:
  // Appends one member and returns the object for chaining. `text` goes in as it stands, so it has
  // to be valid JSON already; strings are escaped in string(). Keys are not checked for
  // duplicates, and members keep the order of the calls.
  JsonObject &raw(const std::string &key, const std::string &text) {
    // The separator goes before each member but the first, so no trailing comma has to be removed
    // at the end.
    if (!body_.empty())
      body_ += ", ";
    body_ += text::jsonString(key) + ": " + text;
    return *this;
  }
  std::string body_;
};

/// The coefficient lines: `first_order A` or, for a scene, `setAttr NODE.first_order A`.
std::string coefficientLines(const Options &o, float a, float b) {
  // Both lines share the prefix: for a scene node warp1 they begin with "setAttr
  // warp1.first_order" and "setAttr warp1.second_order", and without --scene the prefix is empty.
  const std::string prefix = o.scene ? "setAttr " + *o.scene + "." : "";
  return prefix + "first_order " + formatFloat(a) + "\n" + prefix + "second_order " +
         formatFloat(b) + "\n";
}

/// Figures after the coefficients: plain lines, or scene-file comments.
std::string figureLines(const Options &o, const std::vector<std::string> &lines) {
  std::string text;
  // In a scene each figure must be a comment, or the scene file would take it for a statement.
  // That works line by line, so an entry must not contain a line break.
  for (const std::string &line : lines)
    text += (o.scene ? "// " : "") + line + "\n";
  return text;
}

std::string sizeText(const PixelSize &size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

/// The canvas the options name over the plate of --size (the frame when none is named).
radial::Canvas canvasOf(const Options &o) {
  // Without a size a 1x1 plate stands in. That suits the frame, which spans u and v whatever the
  // shape, whereas the square canvases depend on the plate's proportions; runFitCommand refuses
  // those without --size.
  const radial::CanvasKind kind = o.canvas.value_or(radial::CanvasKind::Frame);
  return o.size ? radial::makeCanvas(kind, o.size->width, o.size->height)
                : radial::makeCanvas(kind, 1, 1);
}

/// "canvas diagonal: a square of 2202.9 px centred on the 1920x1080 plate".
std::string canvasLine(const Options &o) {
  const radial::Canvas canvas = canvasOf(o);
  std::string line = std::string("canvas ") + radial::canvasName(canvas.kind);
  // Returning early for the frame keeps *o.size below to the square canvases, for which
  // runFitCommand has already insisted on a size.
  if (canvas.kind == radial::CanvasKind::Frame)
    return line + ": u and v each span the plate";
  return line + ": a square of " + formatNumber(canvas.width, 6) + " px centred on the " +
         sizeText(*o.size) + " plate";
}

// A share with three digits passed to formatNumber: 5 of 200 is 100 * 5 / 200 = 2.5. An empty
// whole counts as 0 rather than dividing by zero.
std::string percent(long long part, long long whole) {
  return formatNumber(
             whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0, 3) +
         " %";
}

// `what` and `unit` label the figures, and `note` is appended as it stands, so it brings its own
// leading space.
std::string residualLine(const char *what, const char *unit, const ResidualStats &s,
                         const char *note) {
  std::string line = std::string(what) + " residual " + unit + ": rms " + formatNumber(s.rms, 3) +
                     ", max " + formatNumber(s.max, 3);
  // The line number is added when it is above 0; any other value is taken as no line to point at.
  if (s.maxLine > 0)
    line += " at line " + std::to_string(s.maxLine);
  return line + note;
}

// The JSON twin of residualLine. When there is no line to name, max_line is left out instead of
// written as 0, so readers have to treat it as optional.
JsonObject residualJson(const ResidualStats &s) {
  JsonObject json;
  json.number("rms", s.rms, 6).number("max", s.max, 6);
  if (s.maxLine > 0)
    json.integer("max_line", s.maxLine);
  return json;
}

// Formats a finished fit, either as one JSON object or as coefficient lines followed by figures.
// `source` is the name shown for the input, not a path to open.
std::string pairsOutput(const Options &o, const std::string &source, const PairFit &fit) {
  if (o.json) {
    JsonObject uv;
    uv.object("radial", residualJson(fit.uv.radial))
        .object("tangential", residualJson(fit.uv.tangential));
    JsonObject residual;
    residual.object("uv", uv);
    if (fit.pixels) {
      JsonObject px;
      px.integer("width", o.size->width)
          .integer("height", o.size->height)
          .object("radial", residualJson(fit.pixels->radial))
          .object("tangential", residualJson(fit.pixels->tangential));
      residual.object("pixels", px);
    }
    JsonObject json;
    json.coefficient("first_order", fit.firstOrder)
        .coefficient("second_order", fit.secondOrder)
        .string("pairs_file", source)
        .integer("pairs", fit.pairs)
        .integer("at_centre", fit.atCentre)
        .integer("outside", fit.outside);
    // The cast makes this a floating-point division; with two integers 5 of 200 would give 0
    // instead of 0.025. No pairs gives 0.
    json.number("fill_share", fit.pairs > 0 ? static_cast<double>(fit.outside) / fit.pairs : 0.0,
                6);
    if (o.canvas)
      json.string("canvas", radial::canvasName(*o.canvas));
    json.object("residual", residual)
        .string("method", "linear least squares on the radial equation, Householder QR on "
                          "scaled columns, in double");
    return json.str() + "\n";
  }
  std::vector<std::string> lines;
  std::string count = "pairs " + std::to_string(fit.pairs);
  std::vector<std::string> notes;
  if (fit.atCentre > 0)
    notes.push_back(std::to_string(fit.atCentre) + " at the centre, where the warp does nothing");
  if (fit.outside > 0)
    notes.push_back(std::to_string(fit.outside) +
                    " where the node shows its fill colour (R > 1), not the source point, " +
                    percent(fit.outside, fit.pairs) + " of the pairs; scored all the same");
  // Joins the notes into one bracket after the count: the first opens it, later ones follow a
  // semicolon, as in "pairs 200 (3 at the centre ...; 5 where ...)". The closing bracket below is
  // added under the same condition that opened it.
  for (std::size_t i = 0; i < notes.size(); ++i)
    count += (i == 0 ? " (" : "; ") + notes[i];
  lines.push_back(count + (notes.empty() ? "" : ")"));
  if (o.canvas)
    lines.push_back(canvasLine(o));
  // Added to the tangential lines since the node moves points along the ray from the centre, so an
  // error across that ray stays whatever the fit does.
  const char *offRay = " (off the ray: no coefficients reduce it)";
  lines.push_back(residualLine("radial", "uv", fit.uv.radial, ""));
  lines.push_back(residualLine("tangential", "uv", fit.uv.tangential, offRay));
  if (fit.pixels) {
    const std::string px =
        "px at " + sizeText(*o.size) +
        (o.canvas ? std::string(" on canvas ") + radial::canvasName(*o.canvas) : std::string());
    lines.push_back(residualLine("radial", px.c_str(), fit.pixels->radial, ""));
    lines.push_back(residualLine("tangential", px.c_str(), fit.pixels->tangential, offRay));
  }
  // The coefficients come first and are left uncommented, so that with --scene the output can be
  // used as scene lines.
  return coefficientLines(o, fit.firstOrder, fit.secondOrder) + figureLines(o, lines);
}

std::string invertOutput(const Options &o, const InverseFit &fit) {
  // Radius 1 is the circle inscribed in the unit square, which is 0.5 wide in uv, so a radial
  // error is halved. A worst error of 0.002 is 0.001 uv, and on a square canvas of 2202.9 px that
  // makes about 2.2 px.
  const double uv = 0.5 * fit.error.worst;
  // The error is radial and the same in every direction; in pixels it is largest along the
  // longer side.
  const radial::Canvas canvas = canvasOf(o);
  // The 0 without a size is a placeholder; both output branches leave the pixel figure out in that
  // case.
  const double px = o.size ? uv * std::max(canvas.width, canvas.height) : 0;
  // Compared with zero itself, not a tolerance: the slightest error left at the checked radii
  // selects the other wording.
  const bool exact = fit.error.worst == 0;
  // The same two nodes wired the other way round (the fitted node after the warp): W(W'(q)) - q
  // over the radii the warp's node reads, q from 0 to W(range).
  const double otherRange = radial::warpRadius(fit.range, o.a, o.b);
  // The coefficient pairs are swapped against the main fit, so the fitted node is applied first
  // and the given warp second. The range changes with them: for A 0.1, B 0 and a range of 0.9, R =
  // r + a r^2 + b r^3 gives 0.9 + 0.081 = 0.981.
  const double otherUv =
      0.5 *
      inverseError(fit.firstOrder, fit.secondOrder, o.a, o.b, otherRange, kCheckSamples).worst;
  if (o.json) {
    JsonObject forward, range, error;
    forward.coefficient("first_order", o.a).coefficient("second_order", o.b);
    // "default" is true when the range came from coveredRadius rather than from --range, so a
    // reader can tell a chosen range from a derived one.
    range.number("from", 0).number("to", fit.range).boolean("default", !o.range);
    error.number("uv", uv, 6).number("at_radius", fit.error.atRadius, 6);
    JsonObject other;
    other.number("uv", otherUv, 6).number("range_to", otherRange, 9);
    if (o.size)
      error.number("pixels", px, 6)
          .integer("width", o.size->width)
          .integer("height", o.size->height);
    JsonObject json;
    json.coefficient("first_order", fit.firstOrder).coefficient("second_order", fit.secondOrder);
    if (o.canvas)
      json.string("canvas", radial::canvasName(*o.canvas));
    json.object("inverts", forward)
        .object("range", range)
        .object("max_error", error)
        .object("max_error_other_order", other)
        .boolean("exact", exact)
        .string("method", "minimax fit of W'(W(r)) = r: Remez exchange on " +
                              std::to_string(kFitSamples) + " radii, error checked on " +
                              std::to_string(kCheckSamples) + " radii");
    return json.str() + "\n";
  }
  std::vector<std::string> lines;
  lines.push_back("range r 0 to " + formatNumber(fit.range, 9) +
                  (o.range ? "" : " (default: where the chain of both nodes shows the texture)"));
  lines.push_back("max error uv " + formatNumber(uv, 3) + " at r " +
                  formatNumber(fit.error.atRadius, 3));
  if (o.canvas)
    lines.push_back(canvasLine(o));
  if (o.size)
    lines.push_back("max error px " + formatNumber(px, 3) + " at " + sizeText(*o.size) +
                    (o.canvas && *o.canvas != radial::CanvasKind::Frame
                         ? std::string(" (any direction on the canvas)")
                         : std::string(" (along the longer side)")));
  lines.push_back("in the other order, W(W'(q)) - q for q 0 to " + formatNumber(otherRange, 3) +
                  ": max error uv " + formatNumber(otherUv, 3));
  // Repeats the uv error as a bound, so that nobody reading the last line alone takes the inverse
  // for an exact one.
  lines.push_back(exact ? "exact: W'(W(p)) = p over the range"
                        : "exact to the fit only: W'(W(p)) is within " + formatNumber(uv, 3) +
                              " uv of p over the range (no first_order and second_order undo "
                              "the warp exactly)");
  return coefficientLines(o, fit.firstOrder, fit.secondOrder) + figureLines(o, lines);
}

/// Warns, one line, when most pairs have a coordinate outside -1 ... 2: they are most likely
/// pixel positions, which fit as well as uv ones would, to the wrong warp.
void warnIfNotUv(const std::vector<Pair> &pairs, std::ostream &err) {
  // The negated form counts a NaN as outside. The margin around 0 to 1 leaves room for points a
  // warp moves somewhat off the image.
  const auto outside = [](double x) { return !(x >= -1.0 && x <= 2.0); };
  const std::size_t count =
      static_cast<std::size_t>(std::count_if(pairs.begin(), pairs.end(), [&](const Pair &p) {
        return outside(p.u) || outside(p.v) || outside(p.su) || outside(p.sv);
      }));
  // More than half is needed: 6 of 10 warns, 5 of 10 does not, and an empty list stays silent.
  // This is advice only; the fit goes on and the exit status does not change.
  if (count * 2 > pairs.size())
    err << messageLine(kProgram, "warning: " + std::to_string(count) + " of " +
                                     std::to_string(pairs.size()) +
                                     " pairs lie outside -1 to 2: pairs are uv coordinates, 0 "
                                     "to 1 across the image (divide pixel positions by the width "
                                     "and height)")
        << "\n";
}

/// Reads the pairs and fits them; FitError messages gain the file and line.
std::string runPairs(const Options &o, std::istream &stdinStream, std::ostream &err) {
  // A lone - means standard input, so a file with that very name has to be given as ./-.
  const bool fromStdin = *o.pairs == "-";
  const std::string name = fromStdin ? "standard input" : *o.pairs;
  try {
    std::vector<Pair> pairs;
    if (fromStdin) {
      pairs = readPairs(stdinStream);
    } else {
      std::error_code ec;
      // Opening a folder as a stream can succeed on some systems and then fail on reading with a
      // less helpful message. The error_code overload does not throw, so a missing path gives
      // false here and is reported by the open below.
      if (std::filesystem::is_directory(*o.pairs, ec))
        throw std::runtime_error(name + ": is a folder, not a file of pairs");
      std::ifstream file(*o.pairs, std::ios::binary);
      if (!file)
        throw std::runtime_error(name + ": cannot open: " + std::strerror(errno));
      pairs = readPairs(file);
    }
    // Has to run before the canvas conversion below, because the limits are for the plate's uv,
    // which is what the user typed.
    warnIfNotUv(pairs, err);
    if (!o.canvas)
      return pairsOutput(o, name, fitPairs(pairs, o.size));
    // The pairs in the canvas's texture space, where the node's circle is round in pixels.
    const radial::Canvas canvas = canvasOf(o);
    // Output and source points go through the same scale and shift, so both stay in one space and
    // the radial equation holds between them. With repeatU 0.5 and offsetU 0.25, u from 0 to 1
    // becomes 0.25 to 0.75 and the centre 0.5 stays put.
    for (Pair &p : pairs) {
      p.u = p.u * canvas.repeatU + canvas.offsetU;
      p.su = p.su * canvas.repeatU + canvas.offsetU;
      p.v = p.v * canvas.repeatV + canvas.offsetV;
      p.sv = p.sv * canvas.repeatV + canvas.offsetV;
    }
    // The converted coordinates span the canvas, so a distance is scaled to pixels by the canvas's
    // sides and not by the plate's.
    return pairsOutput(o, name, fitPairs(pairs, PixelScale(canvas.width, canvas.height)));
  } catch (const FitError &e) {
    // Gives messages like "pairs.txt:12: ..." for a bad line and "pairs.txt: ..." when the error
    // belongs to no single line. The folder and open errors above are not FitErrors; they pass by
    // this clause with the name already in them.
    throw std::runtime_error(name + (e.line() > 0 ? ":" + std::to_string(e.line()) : "") + ": " +
                             e.what());
  }
}

// One direction of a lens fit; runLens calls it for undistort and redistort, so both have the same
// members. The share divides by f.pixels, which must not be 0; readSize admits no side below 1.
JsonObject plateFitJson(const PlateFit &f) {
  JsonObject error, at;
  error.number("rms", f.rms, 6).number("worst", f.worst, 6);
  error.integer("worst_x", f.worstColumn).integer("worst_y", f.worstRow);
  JsonObject json;
  // within_a_pixel uses the same limit of 1.0 as the warning in runLens, so the two have to change
  // together.
  json.coefficient("first_order", f.fit.firstOrder)
      .coefficient("second_order", f.fit.secondOrder)
      .object("error_px", error)
      .integer("pixels", f.pixels)
      .integer("fill", f.fill)
      .number("fill_share", static_cast<double>(f.fill) / static_cast<double>(f.pixels), 6)
      .boolean("within_a_pixel", f.worst <= 1.0);
  return json;
}

/// The lines of one direction's fit: its coefficients, its error over the plate, its fill.
std::vector<std::string> plateFitLines(const char *direction, const PlateFit &f) {
  // Every line starts with the direction, because the output holds two fits and their first_order
  // lines could not be told apart otherwise.
  const std::string d = direction;
  return {d + " first_order " + formatFloat(f.fit.firstOrder),
          d + " second_order " + formatFloat(f.fit.secondOrder),
          d + " error px over all " + std::to_string(f.pixels) + " pixels: rms " +
              formatNumber(f.rms, 3) + ", worst " + formatNumber(f.worst, 3) + " at pixel " +
              std::to_string(f.worstColumn) + "," + std::to_string(f.worstRow),
          d + " fill " + std::to_string(f.fill) + " pixels (" + percent(f.fill, f.pixels) +
              " of the plate, where R > 1)"};
}

// Looks up the lens, fits the node to it in both directions and formats the two results. Warnings
// go to `err`, so the text returned for standard output stays parseable.
std::string runLens(const Options &o, std::ostream &err) {
  // These two are required by --lens, but the parser only knows that --focal needs --lens.
  // Throwing UsageError gives the same exit status as a parser error.
  if (!o.focal)
    throw UsageError("--lens: needs --focal MM, the focal length the plate was shot at");
  if (!o.size)
    throw UsageError("--lens: needs --size WxH, the plate's size in pixels");
  lens::Shot shot;
  shot.lensMaker = o.lens[0];
  shot.lensModel = o.lens[1];
  shot.focal = *o.focal;
  // With no camera the maker and model keep their initial values. The crop factor is passed on as
  // an optional, so the lookup can see whether one was given.
  if (!o.camera.empty()) {
    shot.cameraMaker = o.camera[0];
    shot.cameraModel = o.camera[1];
  }
  shot.cropFactor = o.cropFactor;
  shot.distance = o.distance.value_or(1000.0);
  shot.width = o.size->width;
  shot.height = o.size->height;
  std::unique_ptr<lens::PlateDistortion> distortion;
  try {
    // The database is destroyed at the end of this block while `distortion` is used further down,
    // so what open returns must not depend on it staying alive.
    const lens::LensDatabase database;
    distortion = database.open(shot);
  } catch (const lens::LensError &e) {
    // Every lookup failure counts as a usage error, and the option the error names is put in
    // front, so the user sees which argument to correct.
    throw UsageError(e.option() + ": " + e.what());
  }
  const radial::Canvas canvas = canvasOf(o);
  // fitPlateMap asks for the lens's map row by row through the callback, which writes positions to
  // `xy`. Both directions use the same size and canvas, so their coefficients belong to the same
  // texture space.
  const PlateFit undistort =
      fitPlateMap([&](int row, double *xy) { distortion->undistortRow(row, xy); }, *o.size, canvas);
  const PlateFit redistort =
      fitPlateMap([&](int row, double *xy) { distortion->distortRow(row, xy); }, *o.size, canvas);
  const lens::LensInfo &info = distortion->lens();
  // The pairs hold references, so neither fit is copied. Each direction is judged by itself, and a
  // warning leaves the exit status at 0 since the coefficients are still the best fit found.
  for (const auto &[name, f] : {std::pair<const char *, const PlateFit &>{"undistort", undistort},
                                {"redistort", redistort}})
    if (f.worst > 1.0)
      err << messageLine(kProgram, std::string("warning: ") + name +
                                       ": the node cannot follow the lens within a pixel (worst " +
                                       formatNumber(f.worst, 3) + " px, at pixel " +
                                       std::to_string(f.worstColumn) + "," +
                                       std::to_string(f.worstRow) +
                                       "): R = r + a r^2 + b r^3 has no higher or scale term")
          << "\n";
  const std::string lensText = "\"" + info.maker + "\" \"" + info.model + "\"";
  if (o.json) {
    JsonObject lensJson, size;
    lensJson.string("maker", info.maker)
        .string("model", info.model)
        .number("focal", *o.focal, 6)
        .number("crop_factor", distortion->cropFactor(), 6)
        .string("distortion_model", info.distortionModel);
    size.integer("width", o.size->width).integer("height", o.size->height);
    JsonObject grid;
    // Taken from the undistort fit to stand for both, which are made with the same plate size and
    // canvas.
    grid.integer("columns", undistort.gridColumns).integer("rows", undistort.gridRows);
    JsonObject json;
    json.object("lens", lensJson)
        .object("size", size)
        .string("canvas", radial::canvasName(canvas.kind))
        .object("undistort", plateFitJson(undistort))
        .object("redistort", plateFitJson(redistort))
        .object("grid", grid)
        .string("method", "lensfun's modifier sampled at every pixel centre; linear least "
                          "squares on a grid of them, in the canvas's texture space");
    return json.str() + "\n";
  }
  std::vector<std::string> lines;
  lines.push_back("lens " + lensText + " at " + formatNumber(*o.focal, 6) + " mm (" +
                  info.distortionModel + "), crop factor " +
                  formatNumber(distortion->cropFactor(), 4) + ", " + sizeText(*o.size) + " plate");
  lines.push_back(canvasLine(o));
  for (const PlateFit *f : {&undistort, &redistort}) {
    // The address tells which fit the loop is at, and so which label its lines get.
    const std::vector<std::string> more =
        plateFitLines(f == &undistort ? "undistort" : "redistort", *f);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  lines.push_back("fitted on a grid of " + std::to_string(undistort.gridColumns) + "x" +
                  std::to_string(undistort.gridRows) +
                  " pixel centres; undistort removes the lens's distortion from the plate, "
                  "redistort puts it back on an undistorted render");
  // coefficientLines is not used here, as plateFitLines already gives the coefficients per
  // direction. Since --scene is excluded with --lens, the lines come out without comment marks.
  return figureLines(o, lines);
}

std::string runListLenses(const Options &o) {
  std::vector<lens::LensInfo> found;
  try {
    found = lens::LensDatabase().list(*o.listLenses);
  } catch (const lens::LensError &e) {
    // Unlike in runLens, a database failure here is not the user's mistake, so it becomes a plain
    // runtime error and status 1. Finding no match is reported the same way.
    throw std::runtime_error("--list-lenses: " + std::string(e.what()));
  }
  if (found.empty())
    throw std::runtime_error("--list-lenses: no lens of the lensfun database matches " +
                             quoted(*o.listLenses));
  std::string text;
  for (const lens::LensInfo &l : found) {
    // Maker and model are quoted as --lens expects them, so they can be copied straight to a new
    // command.
    text += "\"" + l.maker + "\" \"" + l.model + "\"  " + formatNumber(l.minFocal, 6);
    // A zoom shows both ends, as in 24-70 mm, while a lens with equal ends shows one number, as in
    // 50 mm.
    if (l.maxFocal != l.minFocal)
      text += "-" + formatNumber(l.maxFocal, 6);
    text += " mm, crop factor " + formatNumber(l.cropFactor, 4) + ", distortion " +
            l.distortionModel + "\n";
  }
  return text;
}

std::string runInvert(const Options &o) {
  double range = 0;
  if (o.range) {
    // A range from the user is checked against the coefficients before fitting, so an unusable one
    // is a usage error that names its option. The default below is derived from the same
    // coefficients instead.
    const std::string problem = inverseRangeProblem(o.a, o.b, *o.range);
    if (!problem.empty())
      throw UsageError("--range: " + problem);
    range = *o.range;
  } else {
    range = coveredRadius(o.a, o.b);
  }
  return invertOutput(o, fitInverse(o.a, o.b, range, kFitSamples, kCheckSamples));
}

} // namespace

// Runs the whole command: parse, check what the parser cannot, do the one chosen job, then print.
// Each job returns its text instead of writing it, so a failure halfway leaves no partial result
// on `out`. Exceptions end here and become a message and a status.
int runFitCommand(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
                  std::ostream &err) {
  try {
    // Declared before the app, so it outlives the callbacks that refer to it.
    Options o;
    CLI::App app{"", "radialwarp-fit"};
    defineOptions(app, o);
    const CommandLine parsed = parseCommandLine(app, args, " (give pairs with --pairs FILE)");
    switch (parsed.kind) {
    case CommandLine::Help:
      out << parsed.message;
      return 0;
    case CommandLine::Version:
      out << parsed.message << "\n";
      return 0;
    case CommandLine::UsageError:
      throw UsageError(parsed.message);
    case CommandLine::Run:
      break;
    }
    // This check makes the last branch of the selection below valid: once it has passed and the
    // other three jobs are absent, --invert must have been given.
    if (!o.pairs && !o.invert && o.lens.empty() && !o.listLenses)
      throw UsageError("nothing to do: give --pairs FILE, --invert A B, --lens MAKER MODEL or "
                       "--list-lenses PATTERN (see --help)");
    // Tested here because it depends on the value of --canvas, while the parser's needs relation
    // looks only at whether an option is present. canvasLine reads the size on the strength of it.
    if (o.canvas && *o.canvas != radial::CanvasKind::Frame && !o.size)
      throw UsageError(std::string("--canvas: ") + radial::canvasName(*o.canvas) +
                       " needs --size WxH, the plate whose square it is");
    // The order of the tests does not decide between jobs, as the parser refuses two of them
    // together.
    const std::string text = o.listLenses      ? runListLenses(o)
                             : !o.lens.empty() ? runLens(o, err)
                             : o.pairs         ? runPairs(o, in, err)
                                               : runInvert(o);
    // Flushed before the state is tested, so that a write error such as a full disk shows up in
    // `out` and turns the status into 1.
    out << text << std::flush;
    return out ? 0 : 1;
  } catch (const UsageError &e) {
    err << messageLine(kProgram, e.what()) << "\n";
    return 2;
  } catch (const std::exception &e) {
    err << messageLine(kProgram, e.what()) << "\n";
    return 1;
  }
}

// Builds the parser and feeds it --help, so this text comes from the same definitions as the
// command's own help and cannot drift from it. The Options object is there for the callbacks to
// refer to and is then discarded.
std::string fitHelpText() {
  Options o;
  CLI::App app{"", "radialwarp-fit"};
  defineOptions(app, o);
  return parseCommandLine(app, {"--help"}, "").message;
}

// defineOptions passes this text to setConventions, which makes it the one place where the version
// line is worded.
std::string fitVersionText() { return std::string("radialwarp-fit ") + RADIALWARP_VERSION; }

} // namespace cli
