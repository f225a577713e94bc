// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: radialwarp-render's command-line parser on arbitrary argument vectors, the
// input split on NUL bytes into arguments. Besides the sanitizers' checks, it aborts when
//   - the help or the version is shown although no argument asks for it, or not as its text;
//   - a usage error has no message, or one of several lines;
//   - a run's options are out of their documented ranges, lack the output file (unless only a
//     scene is printed), name an output format or depth the renderer does not write, or combine
//     a scene file with the options that build the network;
//   - the options of a run, written back as arguments, do not parse to the same options.

#include "renderjob/render_options.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using renderjob::ParseResult;
using renderjob::RenderOptions;
using renderjob::TextureSource;

// Each argument gets a leading space and single quotes, so an empty argument still shows as '' and
// an empty list gives an empty string. The result follows a word or an opening parenthesis
// directly in both messages that use it.
std::string joined(const std::vector<std::string> &args) {
  std::string text;
  for (const std::string &arg : args)
    text += " '" + arg + "'";
  return text;
}

// Aborting is what makes libFuzzer record the input as a crash. The result passed in need not come
// from parsing args: the round-trip check passes the original arguments with the reparsed result.
[[noreturn]] void fail(const char *what, const std::vector<std::string> &args,
                       const ParseResult &result) {
  std::fprintf(stderr, "parseRenderOptions(%s) = kind %d, \"%s\": %s\n", joined(args).c_str(),
               static_cast<int>(result.kind), result.message.c_str(), what);
  std::abort();
}

/// Whether an argument starts with one of `spellings`.
bool asks(const std::vector<std::string> &args, std::initializer_list<const char *> spellings) {
  // rfind with position 0 tests the prefix only, so "--help=1" and "-hx" count as asking too. The
  // test is a necessary condition for showing help or version, not a copy of the parser's own
  // rule.
  for (const std::string &arg : args)
    for (const char *spelling : spellings)
      if (arg.rfind(spelling, 0) == 0)
        return true;
  return false;
}

bool sameTexture(const TextureSource &a, const TextureSource &b) {
  return a.kind == b.kind && a.path == b.path;
}

bool sameOptions(const RenderOptions &a, const RenderOptions &b) {
  return a.output == b.output && sameTexture(a.texture, b.texture) && a.width == b.width &&
         a.height == b.height && a.firstOrder == b.firstOrder && a.secondOrder == b.secondOrder &&
         a.fill == b.fill && a.fillTexture.has_value() == b.fillTexture.has_value() &&
         (!a.fillTexture || sameTexture(*a.fillTexture, *b.fillTexture)) && a.work == b.work &&
         a.filter == b.filter && a.samples == b.samples && a.threads == b.threads &&
         a.modulePath == b.modulePath && a.stats == b.stats && a.quiet == b.quiet &&
         a.inverse == b.inverse && a.overscan == b.overscan &&
         a.overscanPixels == b.overscanPixels && a.plateWindows == b.plateWindows &&
         a.scenePath == b.scenePath && a.printScene == b.printScene && a.depth == b.depth &&
         a.textureColorspace == b.textureColorspace && a.outputColorspace == b.outputColorspace &&
         a.serve == b.serve && a.port == b.port && a.listen == b.listen && a.frames == b.frames &&
         a.keepGoing == b.keepGoing && a.chunk.index == b.chunk.index &&
         a.chunk.count == b.chunk.count && a.logFormat == b.logFormat && a.layer == b.layer &&
         a.keepAlpha == b.keepAlpha;
}

// A path goes with the File kind and with no other: a built-in texture that carries a path is as
// invalid as a file without one.
bool validTexture(const TextureSource &source) {
  return source.kind == TextureSource::Kind::File ? !source.path.empty() : source.path.empty();
}

/// Whether any of the options that build the network differs from its default.
bool networkOptionsSet(const RenderOptions &o) {
  // Comparing with default-constructed options keeps this right when a default changes. It sees
  // values only, so an option given explicitly with its default value does not count as set.
  const RenderOptions d;
  return !sameTexture(o.texture, d.texture) || o.firstOrder != d.firstOrder ||
         o.secondOrder != d.secondOrder || o.fill || o.fillTexture || o.work != d.work ||
         o.filter != d.filter || o.inverse || o.textureColorspace != d.textureColorspace;
}

bool inRanges(const RenderOptions &o) {
  const bool sizeSet = o.width != 0 || o.height != 0;
  bool fillValid = true;
  if (o.fill)
    for (double c : *o.fill)
      fillValid = fillValid && c >= 0.0 && c <= 1.0;
  if (!o.printScene && !o.serve) {
    imagefile::FileFormat format = imagefile::FileFormat::Png; // an output without extension: PNG
    std::string why;
    if ((imagefile::hasExtension(o.output) && !imagefile::formatFromPath(o.output, format, why)) ||
        (o.depth && !imagefile::formatHolds(format, *o.depth)))
      return false;
  }
  const bool sceneValid = o.scenePath.empty() || (!o.printScene && !networkOptionsSet(o));
  const bool coefficientsFit =
      std::fabs(o.firstOrder) <= FLT_MAX && std::fabs(o.secondOrder) <= FLT_MAX;
  const RenderOptions d;
  const bool serveValid = o.serve ? o.output.empty() && !o.printScene && o.port >= 0 &&
                                        o.port <= 65535 && !o.listen.empty()
                                  : o.port == d.port && o.listen == d.listen;
  return (!o.output.empty() || o.printScene || o.serve) && serveValid && sceneValid &&
         coefficientsFit && !(o.printScene && o.inverse) && o.overscan >= 0.0 &&
         o.overscan <= 1.0 && validTexture(o.texture) &&
         (!sizeSet || (o.width >= 1 && o.width <= 32768 && o.height >= 1 && o.height <= 32768)) &&
         std::isfinite(o.firstOrder) && std::isfinite(o.secondOrder) && fillValid &&
         !(o.fill && o.fillTexture) && (!o.fillTexture || validTexture(*o.fillTexture)) &&
         o.samples >= 1 && o.samples <= 16 && o.threads >= 0 && o.threads <= 1024 &&
         o.overscan >= 0.0 && o.overscan <= 1.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\0')
      args.emplace_back();
    else
      args.back() += c;
  }
  if (size == 0)
    args.clear();

  const ParseResult result = renderjob::parseRenderOptions(args);
  switch (result.kind) {
  case ParseResult::Help:
    if (result.message != renderjob::renderHelpText())
      fail("help without the help text", args, result);
    if (!asks(args, {"-h", "--help"}))
      fail("help shown but not asked for", args, result);
    break;
  case ParseResult::Version:
    if (result.message != renderjob::renderVersionText())
      fail("version without the version text", args, result);
    if (!asks(args, {"--version"}))
      fail("version shown but not asked for", args, result);
    break;
  case ParseResult::UsageError:
    if (result.message.empty())
      fail("usage error without a message", args, result);
    if (result.message.find_first_of("\r\n") != std::string::npos)
      fail("usage error of several lines", args, result);
    break;
  case ParseResult::Run: {
    if (!result.message.empty())
      fail("a run with a message", args, result);
    if (!inRanges(result.options))
      fail("options outside their ranges", args, result);
    const std::vector<std::string> again = renderjob::toArguments(result.options);
    const ParseResult reparsed = renderjob::parseRenderOptions(again);
    if (reparsed.kind != ParseResult::Run || !sameOptions(reparsed.options, result.options))
      fail(("the options written back as" + joined(again) + " parse differently").c_str(), args,
           reparsed);
    break;
  }
  default:
    fail("unknown result kind", args, result);
  }
  return 0;
}
