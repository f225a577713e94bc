// SPDX-License-Identifier: Apache-2.0
#include "cli/fit_command.h"

#include "fit/fit_error.h"
#include "fit/inverse_fit.h"
#include "fit/number_text.h"
#include "fit/pair_file.h"
#include "fit/radial_fit.h"
#include "radial/radial_model.h"
#include "render/limits.h"
#include "scene/decimal_number.h"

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
#define RADIALWARP_VERSION "unknown"
#endif

namespace cli {

using namespace fit;
using namespace commandline;

namespace {

constexpr int kMaxSide = render::kMaxImageSide;
/// Radii of the minimax fit's grid, and of the finer grid its error is reported from.
constexpr int kFitSamples = 4096;
constexpr int kCheckSamples = 1 << 16;

class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::optional<std::string> pairs;
  float a = 0, b = 0; ///< with invert
  bool invert = false;
  std::optional<double> range;
  std::optional<PixelSize> size;
  bool json = false;
  std::optional<std::string> scene;
};

/// A finite number.
std::string readNumber(const std::string &text, double &out) {
  switch (scene::parseDecimal(text, out)) {
  case scene::NumberStatus::Ok:
    return {};
  case scene::NumberStatus::NotFinite:
  case scene::NumberStatus::BeyondFloat: // not returned by parseDecimal
    return "expected a finite number, got " + quoted(text);
  case scene::NumberStatus::Malformed:
    break;
  }
  return "expected a number, got " + quoted(text);
}

/// A coefficient: a finite number that fits the node's float attributes.
std::string readCoefficient(const std::string &text, float &out) {
  double value = 0;
  std::string problem = readNumber(text, value);
  if (problem.empty() && std::fabs(value) > FLT_MAX)
    problem = text + " does not fit in the node's float attributes";
  if (problem.empty())
    out = static_cast<float>(value);
  return problem;
}

std::string readSize(const std::string &text, std::optional<PixelSize> &out) {
  const std::size_t x = text.find('x');
  auto side = [&](const std::string &s, int &value) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
      return false;
    value = std::stoi(s);
    return value >= 1 && value <= kMaxSide;
  };
  PixelSize size;
  if (x == std::string::npos || !side(text.substr(0, x), size.width) ||
      !side(text.substr(x + 1), size.height))
    return "expected WxH with each side from 1 to " + std::to_string(kMaxSide) + ", got " +
           quoted(text);
  out = size;
  return {};
}

/// Node names the scene files and the host accept: a letter or '_', then letters, digits, '_'.
std::string readNodeName(const std::string &name, std::optional<std::string> &out) {
  const bool ok = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
                  name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                         "0123456789_") == std::string::npos;
  if (!ok)
    return "expected a node name (a letter or _, then letters, digits or _), got " + quoted(name);
  out = name;
  return {};
}

std::string readPairsSource(const std::string &text, std::optional<std::string> &out) {
  if (text.empty())
    return "expected a file name, or - for standard input, got \"\"";
  out = text;
  return {};
}

std::string readRange(const std::string &text, std::optional<double> &out) {
  double value = 0;
  std::string problem = readNumber(text, value);
  if (problem.empty())
    out = value;
  return problem;
}

/// radialwarp-fit's command line in CLI11, filling `o`.
void defineOptions(CLI::App &app, Options &o) {
  setConventions(app, fitVersionText());
  app.description("Finds the radialWarp node's first_order and second_order coefficients.");
  app.footer("Radii are the node's: r = 1 on the circle inscribed in the unit square. Exit "
             "status:\n0 done, 1 the fit failed (unreadable or bad pairs, nothing to fit), 2 "
             "usage error.");
  CLI::Option *pairs = addOption<std::optional<std::string>>(
      app, "--pairs", o.pairs, readPairsSource, "FILE|-",
      "fit them to measured pairs, one \"u v u' v'\" per line (spaces or\n"
      "commas, # comments, an optional header line; - reads standard\n"
      "input): the output point (u, v) should show the source point\n"
      "(u', v'). Least squares on R(r) = r'; prints the coefficients\n"
      "and the residuals of the node with them, radial and off the ray");
  CLI::Option *invert = app.add_option_function<std::vector<std::string>>(
      "--invert",
      [&o](const std::vector<std::string> &texts) {
        o.invert = true;
        readCoefficient(texts[0], o.a);
        readCoefficient(texts[1], o.b);
      },
      "the coefficients of the node that best undoes the warp with\n"
      "first_order A and second_order B: the minimax fit of\n"
      "W'(W(p)) = p; prints them and the worst error over the range");
  // Both numbers from one --invert: given twice, it is refused rather than mixed.
  invert->expected(2)->allow_extra_args(false)->type_name("A B");
  invert->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  invert->check(CLI::Validator(
      [](std::string &text) {
        float scratch = 0;
        return readCoefficient(text, scratch);
      },
      ""));
  pairs->excludes(invert);
  addOption<std::optional<double>>(
      app, "--range", o.range, readRange, "R",
      "with --invert: fit over radii 0 to R (default: where a chain of\n"
      "both nodes shows the texture: r <= 1 and R(r) <= 1, while R grows)")
      ->needs(invert);
  addOption<std::optional<PixelSize>>(app, "--size", o.size, readSize, "WxH",
                                      "also give the residuals in pixels of a WxH image");
  CLI::Option *json = app.add_flag("--json", o.json, "print the figures as one JSON object");
  addOption<std::optional<std::string>>(
      app, "--scene", o.scene, readNodeName, "NAME",
      "print the coefficients as scene-file setAttr lines for the node\n"
      "NAME, the figures as // comments")
      ->excludes(json);
}

// --- Output --------------------------------------------------------------------------------

/// A JSON object written member by member; numbers are finite by construction.
class JsonObject {
public:
  /// A number; null for one that is not finite (which JSON cannot hold).
  JsonObject &number(const std::string &key, double value, int digits = 9) {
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
    return raw(key, escape(value));
  }
  JsonObject &object(const std::string &key, const JsonObject &value) {
    return raw(key, value.str());
  }
  std::string str() const { return "{" + body_ + "}"; }

private:
  JsonObject &raw(const std::string &key, const std::string &text) {
    if (!body_.empty())
      body_ += ", ";
    body_ += escape(key) + ": " + text;
    return *this;
  }
  static std::string escape(const std::string &s) {
    std::string out = "\"";
    for (const char c : s) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (u < 0x20) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", u);
        out += hex;
      } else {
        out += c;
      }
    }
    return out + "\"";
  }
  std::string body_;
};

/// The coefficient lines: `first_order A` or, for a scene, `setAttr NODE.first_order A`.
std::string coefficientLines(const Options &o, float a, float b) {
  const std::string prefix = o.scene ? "setAttr " + *o.scene + "." : "";
  return prefix + "first_order " + formatFloat(a) + "\n" + prefix + "second_order " +
         formatFloat(b) + "\n";
}

/// Figures after the coefficients: plain lines, or scene-file comments.
std::string figureLines(const Options &o, const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += (o.scene ? "// " : "") + line + "\n";
  return text;
}

std::string sizeText(const PixelSize &size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string residualLine(const char *what, const char *unit, const ResidualStats &s,
                         const char *note) {
  std::string line = std::string(what) + " residual " + unit + ": rms " + formatNumber(s.rms, 3) +
                     ", max " + formatNumber(s.max, 3);
  if (s.maxLine > 0)
    line += " at line " + std::to_string(s.maxLine);
  return line + note;
}

JsonObject residualJson(const ResidualStats &s) {
  JsonObject json;
  json.number("rms", s.rms, 6).number("max", s.max, 6);
  if (s.maxLine > 0)
    json.integer("max_line", s.maxLine);
  return json;
}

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
        .integer("outside", fit.outside)
        .object("residual", residual)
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
                    " where the node shows its fill colour (R > 1), not the source point");
  for (std::size_t i = 0; i < notes.size(); ++i)
    count += (i == 0 ? " (" : "; ") + notes[i];
  lines.push_back(count + (notes.empty() ? "" : ")"));
  const char *offRay = " (off the ray: no coefficients reduce it)";
  lines.push_back(residualLine("radial", "uv", fit.uv.radial, ""));
  lines.push_back(residualLine("tangential", "uv", fit.uv.tangential, offRay));
  if (fit.pixels) {
    const std::string px = "px at " + sizeText(*o.size);
    lines.push_back(residualLine("radial", px.c_str(), fit.pixels->radial, ""));
    lines.push_back(residualLine("tangential", px.c_str(), fit.pixels->tangential, offRay));
  }
  return coefficientLines(o, fit.firstOrder, fit.secondOrder) + figureLines(o, lines);
}

std::string invertOutput(const Options &o, const InverseFit &fit) {
  const double uv = 0.5 * fit.error.worst;
  // The error is radial and the same in every direction; in pixels it is largest along the
  // longer side.
  const double px = o.size ? uv * std::max(o.size->width, o.size->height) : 0;
  const bool exact = fit.error.worst == 0;
  // The same two nodes wired the other way round (the fitted node after the warp): W(W'(q)) - q
  // over the radii the warp's node reads, q from 0 to W(range).
  const double otherRange = radial::warpRadius(fit.range, o.a, o.b);
  const double otherUv =
      0.5 *
      inverseError(fit.firstOrder, fit.secondOrder, o.a, o.b, otherRange, kCheckSamples).worst;
  if (o.json) {
    JsonObject forward, range, error;
    forward.coefficient("first_order", o.a).coefficient("second_order", o.b);
    range.number("from", 0).number("to", fit.range).boolean("default", !o.range);
    error.number("uv", uv, 6).number("at_radius", fit.error.atRadius, 6);
    JsonObject other;
    other.number("uv", otherUv, 6).number("range_to", otherRange, 9);
    if (o.size)
      error.number("pixels", px, 6)
          .integer("width", o.size->width)
          .integer("height", o.size->height);
    JsonObject json;
    json.coefficient("first_order", fit.firstOrder)
        .coefficient("second_order", fit.secondOrder)
        .object("inverts", forward)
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
  if (o.size)
    lines.push_back("max error px " + formatNumber(px, 3) + " at " + sizeText(*o.size) +
                    " (along the longer side)");
  lines.push_back("in the other order, W(W'(q)) - q for q 0 to " + formatNumber(otherRange, 3) +
                  ": max error uv " + formatNumber(otherUv, 3));
  lines.push_back(exact ? "exact: W'(W(p)) = p over the range"
                        : "exact to the fit only: W'(W(p)) is within " + formatNumber(uv, 3) +
                              " uv of p over the range (no first_order and second_order undo "
                              "the warp exactly)");
  return coefficientLines(o, fit.firstOrder, fit.secondOrder) + figureLines(o, lines);
}

/// Warns, one line, when most pairs have a coordinate outside -1 ... 2: they are most likely
/// pixel positions, which fit as well as uv ones would, to the wrong warp.
void warnIfNotUv(const std::vector<Pair> &pairs, std::ostream &err) {
  const auto outside = [](double x) { return !(x >= -1.0 && x <= 2.0); };
  const std::size_t count =
      static_cast<std::size_t>(std::count_if(pairs.begin(), pairs.end(), [&](const Pair &p) {
        return outside(p.u) || outside(p.v) || outside(p.su) || outside(p.sv);
      }));
  if (count * 2 > pairs.size())
    err << "radialwarp-fit: warning: " << count << " of " << pairs.size()
        << " pairs lie outside -1 to 2: pairs are uv coordinates, 0 to 1 across the image "
           "(divide pixel positions by the width and height)\n";
}

/// Reads the pairs and fits them; FitError messages gain the file and line.
std::string runPairs(const Options &o, std::istream &stdinStream, std::ostream &err) {
  const bool fromStdin = *o.pairs == "-";
  const std::string name = fromStdin ? "standard input" : *o.pairs;
  try {
    std::vector<Pair> pairs;
    if (fromStdin) {
      pairs = readPairs(stdinStream);
    } else {
      std::error_code ec;
      if (std::filesystem::is_directory(*o.pairs, ec))
        throw std::runtime_error(name + ": is a folder, not a file of pairs");
      std::ifstream file(*o.pairs, std::ios::binary);
      if (!file)
        throw std::runtime_error(name + ": cannot open: " + std::strerror(errno));
      pairs = readPairs(file);
    }
    warnIfNotUv(pairs, err);
    return pairsOutput(o, name, fitPairs(pairs, o.size));
  } catch (const FitError &e) {
    throw std::runtime_error(name + (e.line() > 0 ? ":" + std::to_string(e.line()) : "") + ": " +
                             e.what());
  }
}

std::string runInvert(const Options &o) {
  double range = 0;
  if (o.range) {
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

int runFitCommand(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
                  std::ostream &err) {
  try {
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
    if (!o.pairs && !o.invert)
      throw UsageError("nothing to do: give --pairs FILE or --invert A B (see --help)");
    const std::string text = o.pairs ? runPairs(o, in, err) : runInvert(o);
    out << text << std::flush;
    return out ? 0 : 1;
  } catch (const UsageError &e) {
    err << "radialwarp-fit: " << e.what() << "\n";
    return 2;
  } catch (const std::exception &e) {
    err << "radialwarp-fit: " << e.what() << "\n";
    return 1;
  }
}

std::string fitHelpText() {
  Options o;
  CLI::App app{"", "radialwarp-fit"};
  defineOptions(app, o);
  return parseCommandLine(app, {"--help"}, "").message;
}

std::string fitVersionText() { return std::string("radialwarp-fit ") + RADIALWARP_VERSION; }

} // namespace cli
