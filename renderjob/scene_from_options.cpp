// SPDX-License-Identifier: Apache-2.0
#include "renderjob/scene_from_options.h"

#include "imagefile/frame_size.h"
#include "radial/canvas.h"
#include "radial/radial_model.h"
#include "renderjob/frame_pattern.h"
#include "text/decimal_number.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <unordered_map>

namespace renderjob {

using namespace image;
using namespace textures;
namespace {

using scene::SceneCommand;
using scene::SceneWord;

class SceneWriter {
public:
  explicit SceneWriter(scene::Scene &scene) : scene_(scene) {}

  void createNode(const char *where, const std::string &type, const std::string &name) {
    SceneCommand c = command(SceneCommand::Kind::CreateNode, where);
    c.type = type;
    c.name = name;
    scene_.commands.push_back(std::move(c));
  }
  void setAttr(const char *where, const std::string &node, const std::string &attribute,
               std::vector<SceneWord> values) {
    SceneCommand c = command(SceneCommand::Kind::SetAttr, where);
    c.plug = {node, attribute};
    c.values = std::move(values);
    scene_.commands.push_back(std::move(c));
  }
  void connect(const char *where, const std::string &fromNode, const std::string &fromAttribute,
               const std::string &toNode, const std::string &toAttribute) {
    SceneCommand c = command(SceneCommand::Kind::ConnectAttr, where);
    c.plug = {fromNode, fromAttribute};
    c.destination = {toNode, toAttribute};
    scene_.commands.push_back(std::move(c));
  }
  void shade(const char *where, const std::string &node, const std::string &attribute) {
    SceneCommand c = command(SceneCommand::Kind::Shade, where);
    c.plug = {node, attribute};
    scene_.commands.push_back(std::move(c));
  }

private:
  static SceneCommand command(SceneCommand::Kind kind, const char *where) {
    SceneCommand c;
    c.kind = kind;
    c.where = where;
    return c;
  }

  scene::Scene &scene_;
};

SceneWord number(double value) { return SceneWord{text::formatDecimal(value), false}; }
SceneWord string(const std::string &text) { return SceneWord{text, true}; }

std::string imagePath(const std::string &path, bool absolute) {
  if (!absolute)
    return path;
  std::error_code ignored;
  const std::filesystem::path made = std::filesystem::absolute(path, ignored);
  return made.empty() ? path : made.lexically_normal().string();
}

/// A texture node named `name` for `source`, looked up at the warp's pair.
void addTexture(SceneWriter &w, const char *where, const TextureSource &source,
                const std::string &name, const RenderOptions &o, bool absolutePaths) {
  const char *type = source.kind == TextureSource::Kind::Checker ? "checker"
                     : source.kind == TextureSource::Kind::Uv    ? "uv"
                                                                 : "file";
  w.createNode(where, type, name);
  if (source.kind == TextureSource::Kind::File) {
    // The colour space first: the file's name is the last thing its image is read for, so that a
    // file that cannot be read is reported at the option that names it.
    const TextureColorspace colorspace = o.textureColorspace;
    w.setAttr("--texture-colorspace", name, "colorSpace", {string(colorspaceName(colorspace))});
    if (!o.layer.empty())
      w.setAttr("--layer", name, "layer", {string(o.layer)});
    w.setAttr(where, name, "fileTextureName", {string(imagePath(source.path, absolutePaths))});
    w.setAttr("--filter", name, "filterType", {string(filterName(o.filter))});
  }
}

/// The frame of the plate the canvas is centred on: --size, else the texture file's frame (its
/// first frame's in a sequence), else the fill texture file's, else 512x512.
std::pair<double, double> plateFrame(const RenderOptions &o) {
  if (o.width > 0)
    return {o.width, o.height};
  for (const TextureSource *source : {&o.texture, o.fillTexture ? &*o.fillTexture : nullptr}) {
    if (source == nullptr || source->kind != TextureSource::Kind::File)
      continue;
    const std::string path = !o.frames.empty() && FramePattern::in(source->path)
                                 ? FramePattern(source->path).expand(o.frames.front())
                                 : source->path;
    int width = 0, height = 0;
    if (imagefile::readFrameSize(path, width, height))
      return {width, height};
  }
  return {512, 512};
}

} // namespace

CanvasPlan canvasPlan(const RenderOptions &o) {
  CanvasPlan plan;
  if (!o.canvas)
    return plan;
  const auto [width, height] = plateFrame(o);
  plan.canvas = radial::makeCanvas(*o.canvas, width, height);
  plan.firstOrder = o.firstOrder;
  plan.secondOrder = o.secondOrder;
  if (!o.inverse || !o.work)
    return plan;
  const radial::InverseCanvas inverse =
      radial::inverseCanvasScale(o.firstOrder, o.secondOrder, plan.canvas->cornerRadius);
  // Without one, the canvas reaching the fold covers the most (the inverse covers up to R there).
  const double scale = inverse.scale ? *inverse.scale : std::max(1.0, inverse.foldRadius);
  if (!inverse.scale)
    plan.warning = std::string("warning: --canvas: ") + radial::canvasName(*o.canvas) +
                   " with --inverse: no canvas lets the inverse cover the whole plate: the warp "
                   "folds at r " +
                   text::formatDecimal(inverse.foldRadius) + ", where it reaches R " +
                   text::formatDecimal(inverse.foldReach) + " of the corners' " +
                   text::formatDecimal(plan.canvas->cornerRadius) +
                   "; the plate's corners are fill";
  plan.canvas = radial::makeCanvas(*o.canvas, width, height, scale);
  const radial::Coefficients scaled =
      radial::scaledCoefficients(o.firstOrder, o.secondOrder, scale);
  plan.firstOrder = scaled.a;
  plan.secondOrder = scaled.b;
  return plan;
}

scene::Scene sceneFromOptions(const RenderOptions &o, bool absolutePaths) {
  scene::Scene s;
  s.source = "the command line";
  SceneWriter w(s);
  addTexture(w, "--texture", o.texture, "texture", o, absolutePaths);
  if (o.inverse)
    w.createNode("--inverse", "radialWarpInverse", "warp");
  else
    w.createNode("--texture", "radialWarp", "warp");
  // With a canvas: the render's coordinates are placed onto the canvas before the warp
  // ("canvas"), and the warp's pair back onto the plate before the textures ("plate").
  const CanvasPlan plan = canvasPlan(o);
  std::string lookup = "warp";
  if (plan.canvas) {
    const radial::Canvas &c = *plan.canvas;
    w.createNode("--canvas", "place2dTexture", "canvas");
    w.setAttr("--canvas", "canvas", "repeatUV", {number(c.repeatU), number(c.repeatV)});
    w.setAttr("--canvas", "canvas", "offset", {number(c.offsetU), number(c.offsetV)});
    w.connect("--canvas", "canvas", "outUV", "warp", "uvCoord");
    w.createNode("--canvas", "place2dTexture", "plate");
    w.setAttr("--canvas", "plate", "repeatUV", {number(c.backRepeatU()), number(c.backRepeatV())});
    w.setAttr("--canvas", "plate", "offset", {number(c.backOffsetU()), number(c.backOffsetV())});
    w.connect("--canvas", "warp", "uvCoord", "plate", "uvCoord");
    lookup = "plate";
  }
  w.connect("--texture", lookup, lookup == "plate" ? "outUV" : "uvCoord", "texture", "uvCoord");
  w.connect("--texture", "texture", "outColor", "warp", "color");
  w.setAttr("--work", "warp", "work", {SceneWord{o.work ? "on" : "off", false}});
  w.setAttr("--first-order", "warp", "first_order",
            {number(plan.firstOrder.value_or(o.firstOrder))});
  w.setAttr("--second-order", "warp", "second_order",
            {number(plan.secondOrder.value_or(o.secondOrder))});
  if (o.fill)
    w.setAttr("--fill", "warp", "fillcolor",
              {number((*o.fill)[0]), number((*o.fill)[1]), number((*o.fill)[2])});
  if (o.fillTexture) {
    addTexture(w, "--fill-texture", *o.fillTexture, "fill", o, absolutePaths);
    w.connect("--fill-texture", lookup, lookup == "plate" ? "outUV" : "uvCoord", "fill", "uvCoord");
    w.connect("--fill-texture", "fill", "outColor", "warp", "fillcolor");
  }
  w.shade("--texture", "warp", "outColor");
  return s;
}

/// The node's settings as the output records them: "radialWarp:first_order", "second_order",
/// "work" and "inverse" (off for a radialWarp node, on for a radialWarpInverse node), as the
/// scene (a file's, or the options') leaves each warp node (its defaults where the scene sets
/// none), named "radialWarp:NODE:first_order" ... when the scene has several.
imagefile::ImageMetadata recordedSettings(const scene::Scene &described) {
  // One pass over the scene for its warp nodes, one for their settings: a scene of many nodes
  // costs in proportion to its commands.
  struct Warp {
    std::string name;
    bool inverse = false;
    std::string values[3] = {text::formatDecimal(radial::kNodeFirstOrder),
                             text::formatDecimal(radial::kNodeSecondOrder), "on"};
  };
  static const char *const kNames[] = {"first_order", "second_order", "work"};
  std::vector<Warp> warps;
  std::unordered_map<std::string, std::size_t> byName;
  for (const scene::SceneCommand &c : described.commands)
    if (c.kind == scene::SceneCommand::Kind::CreateNode &&
        (c.type == "radialWarp" || c.type == "radialWarpInverse")) {
      const auto [at, added] = byName.emplace(c.name, warps.size());
      if (added)
        warps.push_back(Warp{c.name});
      warps[at->second].inverse = c.type == "radialWarpInverse";
    }
  for (const scene::SceneCommand &c : described.commands) {
    if (c.kind != scene::SceneCommand::Kind::SetAttr)
      continue;
    const auto found = byName.find(c.plug.node);
    if (found == byName.end())
      continue;
    for (std::size_t k = 0; k < 3; ++k)
      if (c.plug.attribute == kNames[k]) {
        std::string text;
        for (const scene::SceneWord &word : c.values)
          text += (text.empty() ? "" : " ") + word.text;
        warps[found->second].values[k] = text;
      }
  }
  imagefile::ImageMetadata recorded;
  recorded.attributes.reserve(4 * warps.size());
  for (const Warp &warp : warps) {
    const std::string prefix =
        warps.size() == 1 ? kRecordPrefix : std::string(kRecordPrefix) + warp.name + ":";
    for (std::size_t k = 0; k < 3; ++k)
      recorded.attributes.push_back({prefix + kNames[k], "string", warp.values[k]});
    recorded.attributes.push_back({prefix + "inverse", "string", warp.inverse ? "on" : "off"});
  }
  return recorded;
}

imagefile::ImageMetadata outputMetadata(imagefile::ImageMetadata texture,
                                        const scene::Scene &described) {
  // The plate's own records of an earlier render give way to this render's.
  texture.removeRecords(kRecordPrefix);
  imagefile::ImageMetadata recorded = recordedSettings(described);
  texture.attributes.insert(texture.attributes.end(),
                            std::make_move_iterator(recorded.attributes.begin()),
                            std::make_move_iterator(recorded.attributes.end()));
  return texture;
}

std::string printedSceneHeader() {
  return renderVersionText() +
         " --print-scene: the network of the options given.\n"
         "Render it with: radialwarp-render --scene FILE -o OUT.png (see docs/scenes.md); the\n"
         "options that are not the network's (--size, --samples, --depth, ...) stay on the command "
         "line.";
}

} // namespace renderjob
