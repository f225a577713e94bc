// SPDX-License-Identifier: Apache-2.0
#include "cli/scene_from_options.h"

#include "scene/decimal_number.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace cli {

using namespace image;
using namespace textures;
namespace {

using scene::SceneCommand;
using scene::SceneWord;

// Builds a scene by appending commands to its list in the order the methods are called, so the
// order of calls in sceneFromOptions and addTexture is the order of the finished scene. Each
// method takes `where`, the option that the command is attributed to, and fills in only the fields
// that its kind of command uses.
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
  // Sets only what the kinds have in common; the caller adds type and name, plug, values or
  // destination before appending.
  static SceneCommand command(SceneCommand::Kind kind, const char *where) {
    SceneCommand c;
    c.kind = kind;
    c.where = where;
    return c;
  }

  // Held by reference, so the commands land in the caller's scene, which must outlive the writer.
  scene::Scene &scene_;
};

// The flag tells the two sorts of word apart: false for numbers and for the on/off of "work", true
// for text such as paths and names.
SceneWord number(double value) { return SceneWord{scene::formatDecimal(value), false}; }
SceneWord string(const std::string &text) { return SceneWord{text, true}; }

// With `absolute`, resolves the path against the current folder and folds "." and ".." textually,
// without following symbolic links: in /work/shots, "../tex/a.exr" becomes "/work/tex/a.exr". The
// error_code overload doesn't throw; if it fails the result is empty and the path is returned as
// given.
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
  // A checker or uv node gets no attributes, so the colour space, layer and filter options have no
  // effect on it.
  if (source.kind == TextureSource::Kind::File) {
    // The colour space first: the file's name is the last thing its image is read for, so that a
    // file that cannot be read is reported at the option that names it.
    w.setAttr("--texture-colorspace", name, "colorSpace", {string(o.textureColorspace.name)});
    // Without a layer the attribute is left unset rather than set to an empty string.
    if (!o.layer.empty())
      w.setAttr("--layer", name, "layer", {string(o.layer)});
    w.setAttr(where, name, "fileTextureName", {string(imagePath(source.path, absolutePaths))});
    w.setAttr("--filter", name, "filterType",
              {string(o.filter == TextureFilter::Nearest ? "nearest" : "bilinear")});
  }
}

} // namespace

scene::Scene sceneFromOptions(const RenderOptions &o, bool absolutePaths) {
  scene::Scene s;
  s.source = "the command line";
  SceneWriter w(s);
  addTexture(w, "--texture", o.texture, "texture", o, absolutePaths);
  // Both types are created under the name "warp", so the connections and settings below serve
  // either direction.
  if (o.inverse)
    w.createNode("--inverse", "radialWarpInverse", "warp");
  else
    w.createNode("--texture", "radialWarp", "warp");
  // The two connections run opposite ways: the warp hands its coordinates to the texture, and the
  // texture's colour at them comes back as the warp's input.
  w.connect("--texture", "warp", "uvCoord", "texture", "uvCoord");
  w.connect("--texture", "texture", "outColor", "warp", "color");
  w.setAttr("--work", "warp", "work", {SceneWord{o.work ? "on" : "off", false}});
  w.setAttr("--first-order", "warp", "first_order", {number(o.firstOrder)});
  w.setAttr("--second-order", "warp", "second_order", {number(o.secondOrder)});
  // Independent of the fill texture below: with both options set, the scene holds this constant
  // first and then a connection to the same "fillcolor".
  if (o.fill)
    w.setAttr("--fill", "warp", "fillcolor",
              {number((*o.fill)[0]), number((*o.fill)[1]), number((*o.fill)[2])});
  if (o.fillTexture) {
    // The fill shares the main texture's colour space, layer and filter options, since both nodes
    // are built from the same `o`.
    addTexture(w, "--fill-texture", *o.fillTexture, "fill", o, absolutePaths);
    w.connect("--fill-texture", "warp", "uvCoord", "fill", "uvCoord");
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
  imagefile::ImageMetadata recorded;
  // Collected in a first pass because the names recorded below depend on how many warps there are
  // in total.
  std::vector<std::pair<std::string, bool>> warps; // name, inverse
  for (const scene::SceneCommand &c : described.commands)
    if (c.kind == scene::SceneCommand::Kind::CreateNode &&
        (c.type == "radialWarp" || c.type == "radialWarpInverse"))
      warps.emplace_back(c.name, c.type == "radialWarpInverse");
  for (const auto &[warp, inverse] : warps) {
    // A single warp gives "radialWarp:first_order"; two named a and b give
    // "radialWarp:a:first_order" and "radialWarp:b:first_order". Inverse nodes use the same prefix
    // and differ only in the "inverse" entry.
    const std::string prefix = warps.size() == 1 ? "radialWarp:" : "radialWarp:" + warp + ":";
    // The keys also serve as the filter for the loop below: an attribute that isn't listed here,
    // such as "fillcolor", is not recorded.
    std::map<std::string, std::string> values = {
        {"first_order", "0.5"}, {"second_order", "-0.45"}, {"work", "on"}};
    // Scans the commands in order, so when an attribute is set more than once the last value is
    // the one recorded.
    for (const scene::SceneCommand &c : described.commands)
      if (c.kind == scene::SceneCommand::Kind::SetAttr && c.plug.node == warp &&
          values.count(c.plug.attribute) != 0) {
        std::string text;
        for (const scene::SceneWord &word : c.values)
          text += (text.empty() ? "" : " ") + word.text;
        values[c.plug.attribute] = text;
      }
    for (const char *name : {"first_order", "second_order", "work"})
      recorded.setText(prefix + name, values[name]);
    recorded.setText(prefix + "inverse", inverse ? "on" : "off");
  }
  return recorded;
}

// `texture` is taken by value, so the settings are added to this function's own copy.
imagefile::ImageMetadata outputMetadata(imagefile::ImageMetadata texture,
                                        const scene::Scene &described) {
  for (const imagefile::ImageMetadata::Attribute &a : recordedSettings(described).attributes)
    texture.setText(a.name, a.value);
  return texture;
}

} // namespace cli
