// SPDX-License-Identifier: Apache-2.0
#include "preview/query_options.h"

#include "renderjob/colour_setup.h"

#include "text/decimal_number.h"
#include "text/quoting.h"

#include <algorithm>
#include <iterator>

namespace preview {

using namespace renderjob;

namespace {

/// "--KEY=VALUE" as KEY and VALUE; a flag ("--KEY") as KEY and "on".
std::pair<std::string, std::string> keyAndValue(const std::string &argument) {
  const std::size_t equals = argument.find('=');
  // The first two characters are dropped unseen, so the argument must start with "--". The split
  // is at the first '=', so a value may hold more of them: in "--size=64" the '=' is at 6, and the
  // four characters from 2 give "size".
  if (equals == std::string::npos)
    return {argument.substr(2), "on"};
  return {argument.substr(2, equals - 2), argument.substr(equals + 1)};
}

bool isQueryKey(const std::string &key) {
  // "region" and "channel" are not in this list; requestFromQuery() handles them apart from the
  // command's options.
  const std::vector<std::string> &keys = previewQueryKeys();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

/// The start's options that are no request's to change, as arguments: those a render reads but
/// no query key names (the colour spaces, the threads, a scene file, ...).
std::vector<std::string> fixedArguments(const RenderOptions &start) {
  // What is no render's: the output, a sequence, the server, the terminal.
  static const char *const notRendering[] = {"output", "frames", "keep-going", "print-scene",
                                             "serve",  "port",   "listen",     "stats",
                                             "quiet",  "module"};
  std::vector<std::string> fixed;
  for (const std::string &argument : toArguments(start)) {
    // Filtering is by exclusion: an option that toArguments() writes and neither list names is
    // passed on to every request. A new option that is no render's business has to be added to
    // notRendering.
    const std::string key = keyAndValue(argument).first;
    if (!isQueryKey(key) &&
        std::find(std::begin(notRendering), std::end(notRendering), key) == std::end(notRendering))
      fixed.push_back(argument);
  }
  return fixed;
}

/// The image file given at start for `key`: its own, else the other texture's; empty for none.
std::string startFile(const RenderOptions &start, const std::string &key) {
  // For "fill-texture" with no fill texture at start, `own` is null and the main texture's file
  // serves, if it has one.
  const TextureSource *own = key == "texture"    ? &start.texture
                             : start.fillTexture ? &*start.fillTexture
                                                 : nullptr;
  const TextureSource *other =
      key == "texture" ? (start.fillTexture ? &*start.fillTexture : nullptr) : &start.texture;
  for (const TextureSource *t : {own, other})
    if (t != nullptr && t->kind == TextureSource::Kind::File)
      return t->path;
  return {};
}

/// "--KEY=VALUE", as the command line spells it.
std::string argument(const std::string &key, const std::string &value) {
  std::string text = "--";
  text += key;
  text += '=';
  text += value;
  return text;
}

/// The one-line message for a `key` whose value is not one the preview takes.
std::string refusal(const std::string &key, const char *expected, const std::string &value) {
  std::string text = "--";
  text += key;
  text += ": ";
  text += expected;
  text += ", got \"";
  text += value;
  text += '"';
  return text;
}

bool parseRegion(const std::string &text, render::RenderSettings::Region &region,
                 std::string &error) {
  int values[4] = {0, 0, 0, 0};
  std::size_t at = 0;
  bool ok = true;
  for (int i = 0; i < 4 && ok; ++i) {
    // The last field takes all the remaining text, so a fifth value fails on its comma in the
    // digit check below. The limit of five digits keeps each value at 99999 or less, so the sum
    // below cannot overflow an int.
    const std::size_t end = i == 3 ? text.size() : text.find(',', at);
    if (end == std::string::npos || end == at || end - at > 5) {
      ok = false;
      break;
    }
    for (std::size_t c = at; c < end; ++c) {
      if (text[c] < '0' || text[c] > '9') {
        ok = false;
        break;
      }
      values[i] = values[i] * 10 + (text[c] - '0');
    }
    at = end + 1;
  }
  // X and Y may be 0, but W may not: a region of width 0 stands for the whole image in
  // PreviewRequest. `region` is written only once all four values have passed.
  if (!ok || values[2] < 1 || values[3] < 1) {
    error = "region: expected X,Y,W,H (integers, W and H at least 1), got \"" + text + "\"";
    return false;
  }
  region.x = values[0];
  region.y = values[1];
  region.width = values[2];
  region.height = values[3];
  return true;
}

/// `text` percent-decoded once into `out`; false for a '%' without two hex digits after it, or a
/// control character in what it decodes to.
bool decodeOnce(const std::string &text, std::string &out, std::string &why) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // The bounds are checked before each digit is read, so a '%' at the end of the text is
      // refused. "%41" gives 4 * 16 + 1 = 65, 'A'. Output is not scanned again: "%252C" becomes
      // "%2C", not a comma.
      const int h = i + 1 < text.size() ? text::hexDigit(text[i + 1]) : -1;
      const int l = i + 2 < text.size() ? text::hexDigit(text[i + 2]) : -1;
      if (h < 0 || l < 0) {
        why = "a '%' without two hex digits after it";
        return false;
      }
      c = static_cast<char>(h * 16 + l);
      i += 2;
    }
    // Where char is signed, bytes from 0x80 up would compare as negative and be refused as control
    // characters; the cast lets UTF-8 text through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      why = "a control character";
      return false;
    }
    out += c;
  }
  return true;
}

} // namespace

bool parseQuery(const std::string &target, std::vector<std::pair<std::string, std::string>> &query,
                std::string &error) {
  query.clear();
  const std::size_t mark = target.find('?');
  if (mark == std::string::npos)
    return true;
  std::size_t at = mark + 1;
  // `<=` lets `at` equal the size, as after a final '?' or '&'; substr() then gives an empty item,
  // which is skipped. The last item sets `at` to size + 1, which ends the loop.
  while (at <= target.size()) {
    std::size_t end = target.find('&', at);
    if (end == std::string::npos)
      end = target.size();
    const std::string item = target.substr(at, end - at);
    at = end + 1;
    if (item.empty())
      continue;
    // The item is split before it is decoded, so "%26" and "%3D" are data and not separators.
    // Without an '=', substr(0, npos) is the whole item, and its decoded form is what the message
    // below names.
    const std::size_t equals = item.find('=');
    std::string key, value, why;
    if (!decodeOnce(item.substr(0, equals), key, why)) {
      error = "query: a key holds " + why + " (\"";
      error += item.substr(0, equals);
      error += "\")";
      return false;
    }
    if (equals == std::string::npos) {
      error = "query: \"" + key + "\" has no value (expected KEY=VALUE)";
      return false;
    }
    if (!decodeOnce(item.substr(equals + 1), value, why)) {
      error = "--" + key;
      error += ": the value holds ";
      error += why;
      error += " (\"";
      error += item.substr(equals + 1);
      error += "\")";
      return false;
    }
    // An empty key, as in "=x", gets through here; requestFromQuery() refuses it as no setting.
    // After a failure, `query` still holds the items before the bad one.
    query.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

const std::vector<std::string> &previewQueryKeys() {
  static const std::vector<std::string> keys = {
      "first-order", "second-order", "work",     "fill",    "fill-texture", "filter",
      "samples",     "size",         "overscan", "inverse", "depth",        "texture",
      "display",     "view",         "exposure", "gamma"};
  return keys;
}

std::map<std::string, std::string> startQueryValues(const RenderOptions &start) {
  std::map<std::string, std::string> v;
  for (const std::string &argument : toArguments(start))
    if (auto [key, value] = keyAndValue(argument); isQueryKey(key))
      v[key] = value;
  if (start.scenePath.empty()) {
    // As an argument, inverse is a bare flag that can only say "on", so both states are written
    // out here.
    v["inverse"] = start.inverse ? "on" : "off";
    // A texture file is "file": a request names no file.
    v["texture"] = start.texture.kind == TextureSource::Kind::File ? "file" : v["texture"];
    if (start.fillTexture && start.fillTexture->kind == TextureSource::Kind::File)
      v["fill-texture"] = "file";
  }
  return v;
}

bool requestFromQuery(const RenderOptions &start,
                      const std::vector<std::pair<std::string, std::string>> &query,
                      PreviewProduct product, PreviewRequest &out, std::string &error) {
  const bool scene = !start.scenePath.empty();
  // The query is laid over the start's values in a map, which is then turned back into arguments
  // for the command's parser. The map makes the last value of a key win, and the arguments come
  // out in key order, not query order.
  std::map<std::string, std::string> values = startQueryValues(start);
  render::RenderSettings::Region region;
  PreviewChannel channel = PreviewChannel::Colour;
  for (const auto &[key, value] : query) {
    const std::vector<std::string> &keys = previewQueryKeys();
    if (key == "channel") {
      if (value != "colour" && value != "alpha") {
        error = "channel: expected \"colour\" or \"alpha\", got \"" + value + '"';
        return false;
      }
      if (value == "alpha" && product != PreviewProduct::Png && product != PreviewProduct::Raw) {
        error = "channel: alpha is a view of the page, a PNG (/render.png) or its raw pixels "
                "(/view.rgba) only";
        return false;
      }
      channel = value == "alpha" ? PreviewChannel::Alpha : PreviewChannel::Colour;
      continue;
    }
    if (key == "region") {
      // The reset makes the last region win even when it is empty: "region=0,0,8,8&region="
      // renders the whole image.
      region = render::RenderSettings::Region{};
      if (!value.empty() && !parseRegion(value, region, error))
        return false;
      continue;
    }
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      std::string names;
      for (const std::string &k : keys) {
        if (!names.empty())
          names += ", ";
        names += k;
      }
      error = '"' + key;
      error += "\": not a setting of the preview (it takes ";
      error += names;
      error += ", region, channel)";
      return false;
    }
    if (value.empty())
      values.erase(key);
    else
      values[key] = value;
  }

  std::vector<std::string> args;
  for (const auto &[key, value] : values) {
    if (key == "inverse") {
      if (value != "on" && value != "off") {
        error = refusal(key, "expected \"on\" or \"off\"", value);
        return false;
      }
      // The flag takes no value, so "off" is passed on by leaving it out.
      if (value == "on")
        args.emplace_back("--inverse");
      continue;
    }
    if (key == "texture" || key == "fill-texture") {
      // "file" is turned back into the path held in `start`.
      if (value == "file") {
        const std::string path = startFile(start, key);
        if (path.empty()) {
          error = "--";
          error += key;
          error += ": no image file was given at start (expected \"checker\" or \"uv\")";
          return false;
        }
        args.push_back(argument(key, path));
        continue;
      }
      // This check is what keeps a request from naming a file: "texture=photo.png" stops here,
      // while the command's parser would take a path.
      if (value != "checker" && value != "uv") {
        error = refusal(
            key, "expected \"checker\", \"uv\" or \"file\" (the image file given at start)", value);
        return false;
      }
    }
    args.push_back(argument(key, value));
  }
  // Through a display, the output is no colour space's (the options exclude each other).
  const bool viaDisplay = values.count("display") != 0 || values.count("view") != 0;
  // The fixed arguments share no key with the query's, so neither can override the other. A start
  // with an output colour space can still serve a request that sets a display, because that one
  // argument is dropped.
  for (const std::string &argument : fixedArguments(start))
    if (!(viaDisplay && keyAndValue(argument).first == "output-colorspace"))
      args.push_back(argument);
  // The file name only tells the parser which format to check the options against, with raw pixels
  // treated as PNG; it is cleared again below. With a scene file, a scene request takes the PNG
  // name too.
  if (product == PreviewProduct::Scene && !scene)
    args.emplace_back("--print-scene");
  else
    args.emplace_back(product == PreviewProduct::Exr ? "--output=preview.exr"
                                                     : "--output=preview.png");

  ParseResult parsed = parseRenderOptions(args);
  // Outcomes other than a run or a usage error carry no message used here, so they get a fixed
  // one.
  if (parsed.kind != ParseResult::Run) {
    error = parsed.kind == ParseResult::UsageError ? parsed.message : "unexpected option";
    return false;
  }
  // From here on `out` is being changed, and the colour check below can still fail, so a caller
  // must not use it after false.
  out.options = std::move(parsed.options);
  // fixedArguments() leaves "module" out, so the path has to be copied from the start. The colour
  // setup is copied before checkColourNames(), which is handed these options.
  out.options.modulePath = start.modulePath;
  out.options.colour = start.colour;
  // A display or view the config lacks is the request's to mend, with the config's names.
  imagefile::OutputSettings output;
  output.colorspace = out.options.outputColorspace;
  output.display = out.options.display;
  output.view = out.options.view;
  output.exposure = out.options.exposure;
  output.gamma = out.options.gamma;
  output.data = renderjob::holdsCoordinates(out.options);
  if (renderjob::checkColourNames(out.options, output, error) != 0)
    return false;
  // The output name and the scene flag were there for the parser alone; the product decides what
  // is sent.
  out.options.output.clear();
  out.options.printScene = false;
  out.region = region;
  out.channel = channel;
  return true;
}

} // namespace preview
