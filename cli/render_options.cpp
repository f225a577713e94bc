// SPDX-License-Identifier: Apache-2.0
#include "cli/render_options.h"

#include "scene/decimal_number.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#ifndef RADIALWARP_VERSION
// Used only when the build does not define the macro itself; it must stay a string literal because
// renderVersionText() turns it into a std::string.
#define RADIALWARP_VERSION "unknown"
#endif

namespace render {
namespace {

using scene::NumberStatus;

// Longest side parseSize() accepts, inclusive; the help text spells the same number out by hand,
// so the two must change together.
constexpr int kMaxSide = 32768;

// Nothing inside the text is escaped; the quotes mark where the value starts and ends, so an empty
// one still shows up in a message as "".
std::string quoted(const std::string &s) { return "\"" + s + "\""; }

// Compares plain character ranges instead of calling std::isdigit, so the locale plays no part and
// a negative char is simply no digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Parses a non-negative decimal integer (optional '+'); values beyond `limit` give limit + 1.
bool parseCount(const std::string &s, long long limit, long long &out) {
  // The sign is skipped only when something follows it: a lone "+" stays at index 0 and then fails
  // the digit test.
  std::size_t i = s.size() > 1 && s[0] == '+' ? 1 : 0;
  // True only for an empty string, so callers may pass empty pieces such as the width of "x480".
  if (i == s.size())
    return false;
  long long value = 0;
  // The loop runs to the end even after the limit is passed, so "99999z" is still refused as
  // malformed rather than reported as too large.
  for (; i < s.size(); ++i) {
    if (!isDigit(s[i]))
      return false;
    // Accumulation stops once the value exceeds the limit, so no number of digits can overflow.
    // With limit 16, "1234" goes 1, 12, 123 and then stays at 123, which is returned as 17.
    if (value <= limit)
      value = value * 10 + (s[i] - '0');
  }
  out = value > limit ? limit + 1 : value;
  return true;
}

// The two reserved words are matched exactly and before file names, so an image really called
// "checker" has to be given as "./checker". `out` is left alone on failure. The file is not opened
// here; any other non-empty text is accepted as a path.
bool parseTexture(const std::string &name, const std::string &value, TextureSource &out,
                  std::string &error) {
  if (value.empty()) {
    error = name + ": expected \"checker\", \"uv\" or an image file name, got \"\"";
    return false;
  }
  if (value == "checker") {
    out = TextureSource{};
  } else if (value == "uv") {
    out = TextureSource{TextureSource::Kind::Uv, {}};
  } else {
    out.kind = TextureSource::Kind::File;
    out.path = value;
  }
  return true;
}

/// A coefficient: a finite number that fits the node's float attribute.
bool parseFiniteNumber(const std::string &name, const std::string &value, double &out,
                       std::string &error) {
  // The switch has no default: Malformed breaks out to the general message below, while the two
  // other failures say more precisely what is wrong with the number.
  switch (scene::parseFloatDecimal(value, out)) {
  case NumberStatus::Ok:
    return true;
  case NumberStatus::NotFinite:
    error = name + ": expected a finite number, got " + quoted(value);
    return false;
  case NumberStatus::BeyondFloat:
    error = name + ": expected a finite number, got " + quoted(value) + " (beyond the float range)";
    return false;
  case NumberStatus::Malformed:
    break;
  }
  error = name + ": expected a number, got " + quoted(value);
  return false;
}

// Bounds are inclusive, and `out` is written only on success. A minus sign is no digit for
// parseCount(), so "-1" gets the same message as a value out of range.
bool parseIntInRange(const std::string &name, const std::string &value, int lo, int hi, int &out,
                     std::string &error) {
  long long n = 0;
  // Passing `hi` as the limit makes anything larger come back as hi + 1, which the last test
  // rejects: port "70000" returns 65536 against a maximum of 65535. The test also guarantees that
  // the cast to int below loses nothing.
  if (!parseCount(value, hi, n) || n < lo || n > hi) {
    error = name + ": expected an integer from " + std::to_string(lo) + " to " +
            std::to_string(hi) + ", got " + quoted(value);
    return false;
  }
  out = static_cast<int>(n);
  return true;
}

bool parseSize(const std::string &value, RenderOptions &o, std::string &error) {
  // Splits at the first lowercase x; in "640x480x2" the height piece is "480x2", which
  // parseCount() refuses.
  const std::size_t x = value.find('x');
  long long w = 0, h = 0;
  // The npos test has to come first: x + 1 would wrap to 0, and a plain "512" would be read as
  // both width and height. Both sides are checked before either is stored, so a bad height never
  // leaves a new width behind.
  if (x == std::string::npos || !parseCount(value.substr(0, x), kMaxSide, w) ||
      !parseCount(value.substr(x + 1), kMaxSide, h) || w < 1 || h < 1 || w > kMaxSide ||
      h > kMaxSide) {
    error = "--size: expected WxH with each side from 1 to " + std::to_string(kMaxSide) + ", got " +
            quoted(value);
    return false;
  }
  o.width = static_cast<int>(w);
  o.height = static_cast<int>(h);
  return true;
}

bool parseFill(const std::string &value, RenderOptions &o, std::string &error) {
  // The components are collected here and copied to the options only when all three are good.
  std::array<double, 3> rgb{};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = value.find(',', start);
    const bool last = i == 2;
    // The first two components must be followed by a comma and the third must not. "0.2,0.4" fails
    // at the second component, which has no comma, and "0,0,0,0" fails at the third, which has
    // one. The range test is written as a negation so that a NaN would fail it too.
    if (last != (comma == std::string::npos) ||
        scene::parseDecimal(value.substr(start, last ? std::string::npos : comma - start),
                            rgb[i]) != NumberStatus::Ok ||
        !(rgb[i] >= 0.0 && rgb[i] <= 1.0)) {
      error = "--fill: expected R,G,B with three numbers from 0 to 1, got " + quoted(value);
      return false;
    }
    // After the third component `comma` is npos and this wraps to 0, but the loop ends before the
    // value is used.
    start = comma + 1;
  }
  o.fill = rgb;
  return true;
}

// Serves the three options that defineOptions() registers in one loop. Any name other than --depth
// and --texture-colorspace is treated as --output-colorspace, so a further option added to that
// loop needs its own branch here.
bool applyImageOption(const std::string &name, const std::string &value, RenderOptions &o,
                      std::string &error) {
  if (name == "--depth") {
    // Has no value until parseDepth() succeeds, so it may be copied only after that test.
    OutputDepth depth;
    if (!parseDepth(value, depth)) {
      error = "--depth: expected 8, 16, half or float, got " + quoted(value);
      return false;
    }
    o.depth = depth;
    return true;
  }
  // Both colour space options accept the same three words but store them in different enum types,
  // hence the two parallel mappings below.
  const bool texture = name == "--texture-colorspace";
  if (value == "auto" || value == "srgb" || value == "linear") {
    if (texture)
      o.textureColorspace = value == "auto"   ? TextureColorspace::Auto
                            : value == "srgb" ? TextureColorspace::Srgb
                                              : TextureColorspace::Linear;
    else
      o.outputColorspace = value == "auto"   ? OutputColorspace::Auto
                           : value == "srgb" ? OutputColorspace::Srgb
                                             : OutputColorspace::Linear;
    return true;
  }
  error = name + ": expected \"auto\", \"srgb\" or \"linear\", got " + quoted(value);
  return false;
}

/// The output's format from its extension, and the depth against it. An output without an
/// extension is left to the command, which writes special files (a FIFO, /dev/stdout) as PNG; the
/// depth is checked against PNG then.
bool checkOutputFormat(const RenderOptions &o, std::string &error) {
  // This initial value is what the depth is checked against when the output has no extension and
  // formatFromPath() is not called.
  FileFormat format = FileFormat::Png;
  std::string why;
  if (hasExtension(o.output) && !formatFromPath(o.output, format, why)) {
    error = "--output: " + why;
    return false;
  }
  // The depth is optional; when it was not given there is nothing to compare with the format.
  if (o.depth && !formatHolds(format, *o.depth)) {
    // Collects the depths the format does take by asking formatHolds() about each one, so the
    // message follows that function instead of repeating its table.
    std::string holds;
    for (const OutputDepth d :
         {OutputDepth::UInt8, OutputDepth::UInt16, OutputDepth::Half, OutputDepth::Float})
      if (formatHolds(format, d))
        holds += std::string(holds.empty() ? "" : ", ") + depthName(d);
    error = std::string("--depth: ") + formatName(format) + " files cannot hold depth " +
            depthName(*o.depth) + " (they take " + holds + ")";
    return false;
  }
  return true;
}

/// A usage error found while CLI11 parses; ends the parse.
struct UsageProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// What the scan before CLI11 finds: the arguments in the long spelling CLI11 is given, and the
/// first structural problem (its message, and how many arguments come before it).
struct Scan {
  // An option with a value takes two entries, its long name and then the value: "-ofoo.png"
  // becomes "--output", "foo.png". Help and version flags are not forwarded, nor are arguments
  // that raise a problem.
  std::vector<std::string> args;
  bool help = false, version = false;
  std::string error;
  std::size_t errorAt = 0; ///< the first `errorAt` entries of `args` come before the problem
};

/// Scans the arguments for the rules CLI11 does not enforce itself: -h and -o spellings, a
/// separate value may not start with "--", flags take no "=value", "-" and "--" are no options,
/// and -h/--help or --version anywhere except as a value. `app` tells which options take values.
Scan scan(const CLI::App &app, const std::vector<std::string> &args) {
  Scan s;
  // Keeps the first problem only. Scanning goes on afterwards, because a later --help or --version
  // still takes precedence over the error.
  const auto problem = [&](const std::string &message) {
    if (s.error.empty()) {
      s.error = message;
      s.errorAt = s.args.size();
    }
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    std::string name = arg, value;
    bool inlineValue = false;
    // The length test leaves a bare "--" to the last branch, where it is reported as an unexpected
    // argument.
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
      // Splits at the first equals sign, so a value may contain more of them: "--module=a=b" gives
      // the value "a=b".
      const std::size_t eq = arg.find('=');
      name = arg.substr(0, eq);
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        inlineValue = true;
      }
    } else if (arg == "-h") {
      name = "--help";
    } else if (arg.size() >= 2 && arg[0] == '-' && arg[1] == 'o') {
      name = "--output";
      if (arg.size() > 2) {
        // Accepts both "-oFILE" and "-o=FILE". A bare "-o=" yields an empty inline value, which
        // the --output handler then rejects with its own message.
        value = arg.substr(arg[2] == '=' ? 3 : 2);
        inlineValue = true;
      }
    } else {
      // Everything else that is no option is an unknown option or a stray argument; CLI11 finds
      // those, but would take "--" as the end of the options and "-" as a value.
      if (arg == "-" || arg == "--")
        problem("unexpected argument " + quoted(arg) + " (every argument is an option)");
      else
        s.args.push_back(arg);
      continue;
    }
    // The lookup needs the options to be registered already, so defineOptions() must run before
    // the scan.
    const CLI::Option *option = app.get_option_no_throw(name);
    if (option == nullptr) {
      s.args.push_back(arg); // CLI11 reports it as unknown, in its place
      continue;
    }
    // Flags expect zero items and value options at least one, so the registration alone decides
    // which arguments consume the next one.
    const bool takesValue = option->get_items_expected_max() > 0;
    if (!takesValue) {
      // Tested before help and version, so "--help=x" is an error and not a request for help.
      if (inlineValue)
        problem(name + ": takes no value");
      else if (name == "--help")
        s.help = true;
      else if (name == "--version")
        s.version = true;
      else
        s.args.push_back(name);
      continue;
    }
    if (!inlineValue) {
      // A following argument that starts with two dashes counts as the next option, so "--output
      // --size 8x8" reports a missing value. One dash is allowed, which "--second-order -0.45" and
      // "--scene -" rely on. The following argument is not consumed on failure and gets scanned in
      // its own right.
      if (i + 1 >= args.size() || args[i + 1].compare(0, 2, "--") == 0) {
        problem(name + ": missing value");
        continue;
      }
      // Advancing the index here keeps the value from being scanned as an option: in "--module -h"
      // the "-h" is a path and does not ask for help.
      value = args[++i];
    }
    // Name and value as two arguments: CLI11 takes the value after its option whatever it holds,
    // where "--name=" would leave it no value at all.
    s.args.push_back(name);
    s.args.push_back(value);
  }
  return s;
}

/// The message for the first argument CLI11 could not place.
std::string extraMessage(const std::string &arg) {
  // Cuts an inline value off, so "--foo=1" is reported as "--foo: unknown option".
  if (arg.size() > 1 && arg[0] == '-')
    return arg.substr(0, arg.find('=')) + ": unknown option";
  return "unexpected argument " + quoted(arg) + " (every argument is an option)";
}

/// The options that build the network, which a scene file describes instead.
const char *const kNetworkOptions[] = {"--texture",     "--fill",         "--fill-texture",
                                       "--first-order", "--second-order", "--work",
                                       "--filter",      "--inverse",      "--texture-colorspace"};

/// The command's options in CLI11, each applying its value to `o` as CLI11 meets it, in argument
/// order; a bad value throws UsageProblem. `given` collects the names of the options met.
void defineOptions(CLI::App &app, RenderOptions &o, std::vector<std::string> &given) {
  // Called at the start of every option callback. Since callbacks run while parsing is under way,
  // the remaining arguments at that moment are exactly those that stood before the option, and the
  // error furthest left wins.
  const auto extrasFirst = [&app]() {
    // An argument CLI11 could not place that stands before this option is the first problem.
    if (app.remaining_size() > 0)
      throw UsageProblem(extraMessage(app.remaining().front()));
  };
  // Registers an option with one value. The callbacks hold references to `app`, `given` and `o`,
  // which must therefore outlive the parse, and they keep `name` as a pointer, so it must be a
  // string literal. trigger_on_parse makes CLI11 call back at each occurrence instead of at the
  // end, which gives the argument order and lets the last of several repeats win.
  const auto value = [&](const char *name,
                         const std::function<bool(const std::string &, std::string &)> &apply) {
    app.add_option_function<std::string>(
           name,
           [&given, extrasFirst, name, apply](const std::string &text) {
             extrasFirst();
             given.emplace_back(name);
             std::string error;
             if (!apply(text, error))
               throw UsageProblem(error);
           })
        ->trigger_on_parse()
        ->allow_extra_args(false);
  };
  // The counterpart of `value` for options without one. It records the name in `given` as well, so
  // that combinationProblem() can see flags such as --inverse.
  const auto flag = [&](const char *name, const std::function<void()> &apply) {
    app.add_flag_callback(name,
                          [&given, extrasFirst, name, apply]() {
                            extrasFirst();
                            given.emplace_back(name);
                            apply();
                          })
        ->trigger_on_parse()
        ->disable_flag_override();
  };

  value("--output", [&o](const std::string &v, std::string &error) {
    if (v.empty()) {
      error = "--output: expected a file name, got \"\"";
      return false;
    }
    o.output = v;
    return true;
  });
  value("--texture", [&o](const std::string &v, std::string &error) {
    return parseTexture("--texture", v, o.texture, error);
  });
  value("--size",
        [&o](const std::string &v, std::string &error) { return parseSize(v, o, error); });
  value("--first-order", [&o](const std::string &v, std::string &error) {
    return parseFiniteNumber("--first-order", v, o.firstOrder, error);
  });
  value("--second-order", [&o](const std::string &v, std::string &error) {
    return parseFiniteNumber("--second-order", v, o.secondOrder, error);
  });
  value("--fill",
        [&o](const std::string &v, std::string &error) { return parseFill(v, o, error); });
  value("--fill-texture", [&o](const std::string &v, std::string &error) {
    // Parsed into a local first, so the optional fill texture becomes set only when the value is
    // valid; combinationProblem() takes its being set as the sign that the option was given.
    TextureSource t;
    if (!parseTexture("--fill-texture", v, t, error))
      return false;
    o.fillTexture = t;
    return true;
  });
  value("--work", [&o](const std::string &v, std::string &error) {
    if (v != "on" && v != "off") {
      error = "--work: expected \"on\" or \"off\", got " + quoted(v);
      return false;
    }
    o.work = v == "on";
    return true;
  });
  value("--filter", [&o](const std::string &v, std::string &error) {
    if (v != "nearest" && v != "bilinear") {
      error = "--filter: expected \"nearest\" or \"bilinear\", got " + quoted(v);
      return false;
    }
    o.filter = v == "nearest" ? Filter::Nearest : Filter::Bilinear;
    return true;
  });
  // The accepted text is a fraction and not a percentage: 0.1 passes, 10 is refused.
  value("--overscan", [&o](const std::string &v, std::string &error) {
    double f = 0.0;
    if (scene::parseDecimal(v, f) != NumberStatus::Ok || !(f >= 0.0 && f <= 1.0)) {
      error = "--overscan: expected a number from 0 to 1, got " + quoted(v);
      return false;
    }
    o.overscan = f;
    return true;
  });
  value("--samples", [&o](const std::string &v, std::string &error) {
    return parseIntInRange("--samples", v, 1, 16, o.samples, error);
  });
  value("--threads", [&o](const std::string &v, std::string &error) {
    return parseIntInRange("--threads", v, 0, 1024, o.threads, error);
  });
  // The inner lambda must capture `name` by value: it runs during the parse, long after the loop
  // variable is gone.
  for (const char *name : {"--depth", "--texture-colorspace", "--output-colorspace"})
    value(name, [&o, name](const std::string &v, std::string &error) {
      return applyImageOption(name, v, o, error);
    });
  // The only value option without a check of its own; even an empty path is stored.
  value("--module", [&o](const std::string &v, std::string &) {
    o.modulePath = v;
    return true;
  });
  value("--scene", [&o](const std::string &v, std::string &error) {
    if (v.empty()) {
      error = "--scene: expected a scene file name or - for standard input, got \"\"";
      return false;
    }
    o.scenePath = v;
    return true;
  });
  value("--port", [&o](const std::string &v, std::string &error) {
    return parseIntInRange("--port", v, 0, 65535, o.port, error);
  });
  value("--listen", [&o](const std::string &v, std::string &error) {
    if (v.empty()) {
      error = "--listen: expected an IP address, got \"\"";
      return false;
    }
    o.listen = v;
    return true;
  });
  flag("--serve", [&o] { o.serve = true; });
  flag("--inverse", [&o] { o.inverse = true; });
  flag("--print-scene", [&o] { o.printScene = true; });
  flag("--stats", [&o] { o.stats = true; });
  flag("--quiet", [&o] { o.quiet = true; });
  // Seen by scan() first; defined so that CLI11 knows them as flags.
  flag("--version", [] {});
  flag("--help", [] {});
}

/// The first problem of a set of options that are each fine alone.
std::string combinationProblem(const RenderOptions &o, const std::vector<std::string> &given) {
  // Rules are tried in a fixed order and the first broken one is returned; an empty string means
  // the set is fine.
  if (!o.scenePath.empty()) {
    if (o.printScene)
      return "--print-scene: cannot be combined with --scene (it prints the scene the network's "
             "options describe)";
    // Looks at the names given and not at the values, so "--filter bilinear" conflicts with
    // --scene although it only repeats the default. The outer loop follows the command line, so
    // the message names the first conflicting option the user typed.
    for (const std::string &name : given)
      for (const char *network : kNetworkOptions)
        if (name == network)
          return "--scene: cannot be combined with " + name +
                 " (the scene file describes the whole network)";
  }
  if (o.fill && o.fillTexture)
    return "--fill-texture: cannot be combined with --fill";
  if (!o.serve) {
    // The names are needed here too: from the stored port alone, an explicit "--port 8765" could
    // not be told from the default.
    for (const std::string &name : given)
      if (name == "--port" || name == "--listen")
        return name + ": needs --serve";
  } else {
    if (o.printScene)
      return "--print-scene: cannot be combined with --serve";
    if (!o.output.empty())
      return "--output: cannot be combined with --serve (the page downloads its images)";
    // Serving ends the checks here, so the rules below about a missing output, the colour space
    // and the depth do not apply to it.
    return {};
  }
  if (o.printScene) {
    if (o.inverse)
      return "--print-scene: cannot be combined with --inverse (the renderer, not a node of the "
             "scene, computes the inverse)";
    // Printing a scene needs no output file; one that is given is neither refused nor checked for
    // its format.
    return {};
  }
  if (o.output.empty())
    return "--output: missing (give the output image file with -o FILE)";
  // holdsCoordinates() looks at the fill texture as well as the main one, so "--fill-texture uv"
  // is enough to trigger this.
  if (o.outputColorspace == OutputColorspace::Srgb && holdsCoordinates(o))
    return "--output-colorspace: srgb with the uv texture: its coordinates are data, never "
           "sRGB-encoded (use auto or linear)";
  std::string error;
  // The returned bool can be ignored because `error` stays empty exactly when the check succeeds.
  checkOutputFormat(o, error);
  return error;
}

} // namespace

// The steps depend on each other: the options are registered, scan() normalises the arguments with
// their help, CLI11 applies the values, and the combinations are checked last. Errors come back in
// the result as a UsageError with its message, and only the first one is reported.
ParseResult parseRenderOptions(const std::vector<std::string> &args) {
  ParseResult result;
  // An alias into the result: the callbacks write straight into what is returned.
  RenderOptions &o = result.options;
  std::vector<std::string> given;
  CLI::App app;
  // Called without arguments, this removes CLI11's built-in help flag, which would otherwise clash
  // with the --help registered by defineOptions().
  app.set_help_flag();
  // Makes CLI11 collect arguments it cannot place instead of throwing, so that they can be
  // reported in order with messages from extraMessage().
  app.allow_extras();
  defineOptions(app, o, given);

  Scan s = scan(app, args);
  // Help is tested before version, and both before any error, so "--size bad --help" prints the
  // help and "--version --help" does too.
  if (s.help) {
    result.kind = ParseResult::Help;
    result.message = renderHelpText();
    return result;
  }
  if (s.version) {
    result.kind = ParseResult::Version;
    result.message = renderVersionText();
    return result;
  }

  // CLI11 parses what stands before the scan's first problem, which is reported only if nothing
  // before it is wrong. CLI11 takes the arguments in reverse order.
  std::string error;
  // For "--size 0x1 --port" the scan stops trusting the list at errorAt = 2, so CLI11 sees only
  // "--size" and "0x1". The bad size is then reported, and the missing port value would come up
  // only if the size were valid.
  std::vector<std::string> before(
      s.args.begin(),
      s.args.begin() + static_cast<std::ptrdiff_t>(s.error.empty() ? s.args.size() : s.errorAt));
  std::reverse(before.begin(), before.end());
  try {
    app.parse(before);
    // Catches strays after the last option, which no later callback is there to notice.
    if (app.remaining_size() > 0)
      error = extraMessage(app.remaining().front());
  } catch (const UsageProblem &problem) {
    error = problem.what();
  } catch (const CLI::ParseError &problem) {
    // Covers errors CLI11 raises itself; their text is passed on unchanged.
    error = problem.what();
  }
  if (error.empty())
    error = s.error;
  // Runs only when every option was fine alone, so it never judges half-applied options.
  if (error.empty())
    error = combinationProblem(o, given);
  if (!error.empty()) {
    result.kind = ParseResult::UsageError;
    result.message = error;
    // The callbacks may have stored some values before the failing one, so the options go back to
    // their defaults and callers never see a partial set.
    result.options = RenderOptions{};
  }
  return result;
}

std::string renderHelpText() {
  // The limits and defaults here are plain text: a change to a range in defineOptions(), to
  // kMaxSide or to a default in RenderOptions has to be repeated by hand.
  return "Usage: radialwarp-render -o FILE [options]\n"
         "       radialwarp-render --scene FILE|- -o FILE [options]\n"
         "       radialwarp-render --print-scene [options]\n"
         "\n"
         "Renders a texture through the radialWarp node, or the shading network of a scene file,\n"
         "into an RGB image file.\n"
         "\n"
         "Options (values may also be given as --option=VALUE):\n"
         "  -o, --output FILE            output image (required); its extension gives the\n"
         "                               format: .png, .exr, .tif/.tiff, .jpg/.jpeg\n"
         "  --texture checker|uv|FILE    texture to warp (default: checker): FILE is any image\n"
         "                               OpenImageIO reads; uv: the sampled pair as red/green,\n"
         "                               1 as blue (an ST map, see docs/stmaps.md)\n"
         "  --size WxH                   output size, 1 to 32768 pixels per side\n"
         "                               (default: the size of the --texture file, else of the\n"
         "                               --fill-texture file, else 512x512; with --scene, of\n"
         "                               the first file node's image, else 512x512)\n"
         "  --first-order A              first-order coefficient (default: 0.5)\n"
         "  --second-order B             second-order coefficient (default: -0.45)\n"
         "  --fill R,G,B                 fill colour in linear light, each component 0 to 1\n"
         "                               (default: the node's own default colour)\n"
         "  --fill-texture checker|uv|FILE\n"
         "                               texture used as fill instead of a colour\n"
         "                               (default: none; not with --fill)\n"
         "  --work on|off                whether the node applies the warp (default: on)\n"
         "  --inverse                    render the inverse warp: each pixel shows the texture\n"
         "                               at the point the warp carries onto it (default: off)\n"
         "  --overscan F                 cover uv -F to 1+F on both axes, 0 to 1 (default: 0)\n"
         "  --filter nearest|bilinear    texture filter (default: bilinear)\n"
         "  --samples N                  N x N samples per pixel, 1 to 16 (default: 1)\n"
         "  --threads N                  worker threads, 1 to 1024, 0 = all cores (default: 0)\n"
         "  --depth 8|16|half|float      output sample type (default: 8 for PNG and JPEG,\n"
         "                               half for OpenEXR, 16 for TIFF); PNG takes 8 or 16,\n"
         "                               OpenEXR half or float, TIFF 8, 16 or float, JPEG 8\n"
         "  --texture-colorspace auto|srgb|linear\n"
         "                               how texture values are read (default: auto: half and\n"
         "                               float files, and files tagged linear, are linear;\n"
         "                               other 8- and 16-bit files are sRGB)\n"
         "  --output-colorspace auto|srgb|linear\n"
         "                               how output values are written (default: auto: sRGB\n"
         "                               for 8 and 16 bits, linear for half and float)\n"
         "  --scene FILE|-               render the network a scene file describes (- reads\n"
         "                               standard input; see docs/scenes.md); not with the\n"
         "                               network's options (--texture to --filter, --inverse,\n"
         "                               --texture-colorspace)\n"
         "  --print-scene                print the network's options as a scene file and exit\n"
         "                               (needs no --output)\n"
         "  --serve                      serve the preview page, the options as its initial\n"
         "                               state, until SIGINT or SIGTERM (see docs/preview.md)\n"
         "  --port N                     the page's port, 0 = any free one (default: 8765)\n"
         "  --listen ADDR                the address served (default: 127.0.0.1)\n"
         "  --module PATH                node module to load\n"
         "                               (default: the module beside this program)\n"
         "  --stats                      print render statistics when done (default: off)\n"
         "  --quiet                      print nothing but errors (default: off)\n"
         "  --version                    print the version and exit\n"
         "  -h, --help                   print this help and exit\n";
}

// An unset fill texture counts as no coordinates; the optional is tested before it is
// dereferenced. Either texture being uv is enough, since the output can then contain coordinate
// values.
bool holdsCoordinates(const RenderOptions &options) {
  return options.texture.kind == TextureSource::Kind::Uv ||
         (options.fillTexture && options.fillTexture->kind == TextureSource::Kind::Uv);
}

std::string renderVersionText() { return std::string("radialwarp-render ") + RADIALWARP_VERSION; }

} // namespace render
