#include "cli/render_options.h"

#include <cmath>
#include <locale>
#include <sstream>

#ifndef RADIALWARP_VERSION
#define RADIALWARP_VERSION "unknown"
#endif

namespace render {
namespace {

constexpr int kMaxSide = 32768;

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalsIgnoreCase(const std::string &a, const char *b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i])
      return false;
  }
  return i == a.size() && b[i] == '\0';
}

/// True when `s` is a decimal floating-point literal: [+-] digits [. digits] [e [+-] digits], with
/// at least one digit before the exponent and nothing else (no spaces, hex, inf or nan).
bool isDecimalLiteral(const std::string &s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i]))
    ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i]))
      ++i, ++digits;
  }
  if (digits == 0)
    return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
      ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i]))
      ++i, ++expDigits;
    if (expDigits == 0)
      return false;
  }
  return i == s.size();
}

enum class NumberStatus { Ok, Malformed, NotFinite };

/// Parses a finite double in the C locale's syntax, the whole string or nothing.
NumberStatus parseDouble(const std::string &s, double &out) {
  std::string body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-'))
    body.erase(0, 1);
  if (equalsIgnoreCase(body, "nan") || equalsIgnoreCase(body, "inf") ||
      equalsIgnoreCase(body, "infinity"))
    return NumberStatus::NotFinite;
  if (!isDecimalLiteral(s))
    return NumberStatus::Malformed;
  std::istringstream in(s[0] == '+' ? s.substr(1) : s);
  in.imbue(std::locale::classic());
  double value = 0.0;
  in >> value;
  // A literal that overflows makes the stream fail.
  if (in.fail() || !std::isfinite(value))
    return NumberStatus::NotFinite;
  out = value;
  return NumberStatus::Ok;
}

/// Parses a non-negative decimal integer (optional '+'); values beyond `limit` give limit + 1.
bool parseCount(const std::string &s, long long limit, long long &out) {
  std::size_t i = s.size() > 1 && s[0] == '+' ? 1 : 0;
  if (i == s.size())
    return false;
  long long value = 0;
  for (; i < s.size(); ++i) {
    if (!isDigit(s[i]))
      return false;
    if (value <= limit)
      value = value * 10 + (s[i] - '0');
  }
  out = value > limit ? limit + 1 : value;
  return true;
}

struct OptionInfo {
  const char *name;
  bool takesValue;
};

const OptionInfo kOptions[] = {
    {"--output", true},
    {"--texture", true},
    {"--size", true},
    {"--first-order", true},
    {"--second-order", true},
    {"--fill", true},
    {"--work", true},
    {"--fill-texture", true},
    {"--filter", true},
    {"--samples", true},
    {"--threads", true},
    {"--module", true},
    {"--stats", false},
    {"--quiet", false},
    {"--version", false},
    {"--help", false},
    // Image formats and colour.
    {"--depth", true},
    {"--texture-colorspace", true},
    {"--output-colorspace", true},
};

const OptionInfo *findOption(const std::string &name) {
  for (const OptionInfo &candidate : kOptions)
    if (name == candidate.name)
      return &candidate;
  return nullptr;
}

bool parseTexture(const std::string &name, const std::string &value, TextureSource &out,
                  std::string &error) {
  if (value.empty()) {
    error = name + ": expected \"checker\" or an image file name, got \"\"";
    return false;
  }
  if (value == "checker") {
    out = TextureSource{};
  } else {
    out.kind = TextureSource::Kind::File;
    out.path = value;
  }
  return true;
}

bool parseFiniteNumber(const std::string &name, const std::string &value, double &out,
                       std::string &error) {
  switch (parseDouble(value, out)) {
  case NumberStatus::Ok:
    return true;
  case NumberStatus::NotFinite:
    error = name + ": expected a finite number, got " + quoted(value);
    return false;
  case NumberStatus::Malformed:
    break;
  }
  error = name + ": expected a number, got " + quoted(value);
  return false;
}

bool parseIntInRange(const std::string &name, const std::string &value, int lo, int hi, int &out,
                     std::string &error) {
  long long n = 0;
  if (!parseCount(value, hi, n) || n < lo || n > hi) {
    error = name + ": expected an integer from " + std::to_string(lo) + " to " +
            std::to_string(hi) + ", got " + quoted(value);
    return false;
  }
  out = static_cast<int>(n);
  return true;
}

bool parseSize(const std::string &value, RenderOptions &o, std::string &error) {
  const std::size_t x = value.find('x');
  long long w = 0, h = 0;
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
  std::array<double, 3> rgb{};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = value.find(',', start);
    const bool last = i == 2;
    if (last != (comma == std::string::npos) ||
        parseDouble(value.substr(start, last ? std::string::npos : comma - start), rgb[i]) !=
            NumberStatus::Ok ||
        !(rgb[i] >= 0.0 && rgb[i] <= 1.0)) {
      error = "--fill: expected R,G,B with three numbers from 0 to 1, got " + quoted(value);
      return false;
    }
    start = comma + 1;
  }
  o.fill = rgb;
  return true;
}

// ---- image formats and colour --------------------------------------------------------------

bool applyImageOption(const std::string &name, const std::string &value, RenderOptions &o,
                      std::string &error) {
  if (name == "--depth") {
    OutputDepth depth;
    if (!parseDepth(value, depth)) {
      error = "--depth: expected 8, 16, half or float, got " + quoted(value);
      return false;
    }
    o.depth = depth;
    return true;
  }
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
  FileFormat format = FileFormat::Png;
  std::string why;
  if (hasExtension(o.output) && !formatFromPath(o.output, format, why)) {
    error = "--output: " + why;
    return false;
  }
  if (o.depth && !formatHolds(format, *o.depth)) {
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

// ---------------------------------------------------------------------------------------------

bool applyOption(const std::string &name, const std::string &value, RenderOptions &o,
                 std::string &error) {
  if (name == "--output") {
    if (value.empty()) {
      error = "--output: expected a file name, got \"\"";
      return false;
    }
    o.output = value;
    return true;
  }
  if (name == "--texture")
    return parseTexture(name, value, o.texture, error);
  if (name == "--fill-texture") {
    TextureSource t;
    if (!parseTexture(name, value, t, error))
      return false;
    o.fillTexture = t;
    return true;
  }
  if (name == "--size")
    return parseSize(value, o, error);
  if (name == "--first-order")
    return parseFiniteNumber(name, value, o.firstOrder, error);
  if (name == "--second-order")
    return parseFiniteNumber(name, value, o.secondOrder, error);
  if (name == "--fill")
    return parseFill(value, o, error);
  if (name == "--work") {
    if (value != "on" && value != "off") {
      error = "--work: expected \"on\" or \"off\", got " + quoted(value);
      return false;
    }
    o.work = value == "on";
    return true;
  }
  if (name == "--filter") {
    if (value == "nearest")
      o.filter = Filter::Nearest;
    else if (value == "bilinear")
      o.filter = Filter::Bilinear;
    else {
      error = "--filter: expected \"nearest\" or \"bilinear\", got " + quoted(value);
      return false;
    }
    return true;
  }
  if (name == "--depth" || name == "--texture-colorspace" || name == "--output-colorspace")
    return applyImageOption(name, value, o, error);
  if (name == "--samples")
    return parseIntInRange(name, value, 1, 16, o.samples, error);
  if (name == "--threads")
    return parseIntInRange(name, value, 0, 1024, o.threads, error);
  // --module
  o.modulePath = value;
  return true;
}

} // namespace

ParseResult parseRenderOptions(const std::vector<std::string> &args) {
  ParseResult result;
  RenderOptions &o = result.options;
  std::string error;
  bool help = false, version = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    std::string name, value;
    bool inlineValue = false;
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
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
        value = arg.substr(arg[2] == '=' ? 3 : 2);
        inlineValue = true;
      }
    } else {
      if (error.empty())
        error = arg.size() > 1 && arg[0] == '-' && arg != "--"
                    ? arg + ": unknown option"
                    : "unexpected argument " + quoted(arg) + " (every argument is an option)";
      continue;
    }

    const OptionInfo *option = findOption(name);
    if (option == nullptr) {
      if (error.empty())
        error = name + ": unknown option";
      continue;
    }
    if (!option->takesValue) {
      if (inlineValue) {
        if (error.empty())
          error = name + ": takes no value";
      } else if (name == "--help") {
        help = true;
      } else if (name == "--version") {
        version = true;
      } else if (name == "--stats") {
        o.stats = true;
      } else {
        o.quiet = true;
      }
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size() || args[i + 1].compare(0, 2, "--") == 0) {
        if (error.empty())
          error = name + ": missing value";
        continue;
      }
      value = args[++i];
    }
    std::string optionError;
    if (!applyOption(name, value, o, optionError) && error.empty())
      error = optionError;
  }

  if (help) {
    result.kind = ParseResult::Help;
    result.message = renderHelpText();
  } else if (version) {
    result.kind = ParseResult::Version;
    result.message = renderVersionText();
  } else {
    if (error.empty() && o.fill && o.fillTexture)
      error = "--fill-texture: cannot be combined with --fill";
    if (error.empty() && o.output.empty())
      error = "--output: missing (give the output image file with -o FILE)";
    if (error.empty())
      checkOutputFormat(o, error);
    if (!error.empty()) {
      result.kind = ParseResult::UsageError;
      result.message = error;
    }
  }
  return result;
}

std::string renderHelpText() {
  return "Usage: radialwarp-render -o FILE [options]\n"
         "\n"
         "Renders a texture through the radialWarp node into an RGB image file.\n"
         "\n"
         "Options (values may also be given as --option=VALUE):\n"
         "  -o, --output FILE            output image (required); its extension gives the\n"
         "                               format: .png, .exr, .tif/.tiff, .jpg/.jpeg\n"
         "  --texture checker|FILE       texture to warp: any image OpenImageIO reads\n"
         "                               (default: checker)\n"
         "  --size WxH                   output size, 1 to 32768 pixels per side\n"
         "                               (default: the texture's size; 512x512 for the checker)\n"
         "  --first-order A              first-order coefficient (default: 0.5)\n"
         "  --second-order B             second-order coefficient (default: -0.45)\n"
         "  --fill R,G,B                 fill colour in linear light, each component 0 to 1\n"
         "                               (default: the node's own default colour)\n"
         "  --fill-texture checker|FILE\n"
         "                               texture used as fill instead of a colour\n"
         "                               (default: none; not with --fill)\n"
         "  --work on|off                whether the node applies the warp (default: on)\n"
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
         "  --module PATH                node module to load\n"
         "                               (default: the module beside this program)\n"
         "  --stats                      print render statistics when done (default: off)\n"
         "  --quiet                      print nothing but errors (default: off)\n"
         "  --version                    print the version and exit\n"
         "  -h, --help                   print this help and exit\n";
}

std::string renderVersionText() { return std::string("radialwarp-render ") + RADIALWARP_VERSION; }

} // namespace render
