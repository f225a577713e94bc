// SPDX-License-Identifier: Apache-2.0
#include "preview/query_options.h"

#include "scene/decimal_number.h"

#include <algorithm>

namespace preview {

using namespace renderjob;

namespace {

std::string textureValue(const TextureSource &t) {
  switch (t.kind) {
  case TextureSource::Kind::Checker:
    return "checker";
  case TextureSource::Kind::Uv:
    return "uv";
  case TextureSource::Kind::File:
    break;
  }
  return "file";
}

const char *colorspaceName(const image::TextureColorspace &c) { return c.name.c_str(); }

const char *colorspaceName(const imagefile::OutputColorspace &c) { return c.name.c_str(); }

/// The image file given at start for `key`: its own, else the other texture's; empty for none.
std::string startFile(const RenderOptions &start, const std::string &key) {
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

} // namespace

const std::vector<std::string> &previewQueryKeys() {
  static const std::vector<std::string> keys = {
      "first-order", "second-order", "work",     "fill",    "fill-texture", "filter",
      "samples",     "size",         "overscan", "inverse", "depth",        "texture"};
  return keys;
}

std::map<std::string, std::string> startQueryValues(const RenderOptions &start) {
  std::map<std::string, std::string> v;
  const bool scene = !start.scenePath.empty();
  if (!scene) {
    v["texture"] = textureValue(start.texture);
    v["first-order"] = scene::formatDecimal(start.firstOrder);
    v["second-order"] = scene::formatDecimal(start.secondOrder);
    v["work"] = start.work ? "on" : "off";
    v["filter"] = start.filter == textures::TextureFilter::Nearest ? "nearest" : "bilinear";
    v["inverse"] = start.inverse ? "on" : "off";
    if (start.fill)
      v["fill"] = scene::formatDecimal((*start.fill)[0]) + "," +
                  scene::formatDecimal((*start.fill)[1]) + "," +
                  scene::formatDecimal((*start.fill)[2]);
    if (start.fillTexture)
      v["fill-texture"] = textureValue(*start.fillTexture);
  }
  v["samples"] = std::to_string(start.samples);
  v["overscan"] = scene::formatDecimal(start.overscan);
  if (start.width > 0)
    v["size"] = std::to_string(start.width) + "x" + std::to_string(start.height);
  if (start.depth)
    v["depth"] = imagefile::depthName(*start.depth);
  return v;
}

bool requestFromQuery(const RenderOptions &start,
                      const std::vector<std::pair<std::string, std::string>> &query,
                      PreviewProduct product, PreviewRequest &out, std::string &error) {
  const bool scene = !start.scenePath.empty();
  std::map<std::string, std::string> values = startQueryValues(start);
  render::RenderSettings::Region region;
  for (const auto &[key, value] : query) {
    const std::vector<std::string> &keys = previewQueryKeys();
    if (key == "region") {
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
      error += ", region)";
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
      if (value == "on")
        args.emplace_back("--inverse");
      continue;
    }
    if (key == "texture" || key == "fill-texture") {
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
      if (value != "checker" && value != "uv") {
        error = refusal(
            key, "expected \"checker\", \"uv\" or \"file\" (the image file given at start)", value);
        return false;
      }
    }
    args.push_back(argument(key, value));
  }
  if (scene)
    args.push_back("--scene=" + start.scenePath);
  else
    args.push_back(std::string("--texture-colorspace=") + colorspaceName(start.textureColorspace));
  if (start.display.empty() && start.view.empty())
    args.push_back(std::string("--output-colorspace=") + colorspaceName(start.outputColorspace));
  if (!start.display.empty())
    args.push_back("--display=" + start.display);
  if (!start.view.empty())
    args.push_back("--view=" + start.view);
  args.push_back("--threads=" + std::to_string(start.threads));
  if (product == PreviewProduct::Scene && !scene)
    args.emplace_back("--print-scene");
  else
    args.emplace_back(product == PreviewProduct::Exr ? "--output=preview.exr"
                                                     : "--output=preview.png");

  ParseResult parsed = parseRenderOptions(args);
  if (parsed.kind != ParseResult::Run) {
    error = parsed.kind == ParseResult::UsageError ? parsed.message : "unexpected option";
    return false;
  }
  out.options = std::move(parsed.options);
  out.options.modulePath = start.modulePath;
  out.options.colour = start.colour;
  out.options.output.clear();
  out.options.printScene = false;
  out.region = region;
  return true;
}

} // namespace preview
