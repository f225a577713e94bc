// SPDX-License-Identifier: Apache-2.0
#include "scene/scene_builder.h"

#include "render/renderer.h"
#include "text/decimal_number.h"
#include "text/names.h"
#include "text/nearest_name.h"
#include "text/quoting.h"
#include "textures/checker_texture_node.h"
#include "textures/image_texture_node.h"
#include "textures/uv_texture_node.h"

#include <host/Attribute.h>
#include <host/Graph.h>
#include <host/Node.h>
#include <host/NodeType.h>
#include <host/NodeTypeRegistry.h>
#include <host/Plug.h>
#include <host/PluginLoader.h>
#include <maya/MFloatVector.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace scene {
namespace {

using Kind = SceneCommand::Kind;
using text::didYouMean;
using text::nearestName;
using text::NumberStatus;
using text::parseFloatDecimal;

/// "expected \"a\", \"b\" or \"c\", got \"x\"" for a word of the names of `values`, with a
/// "did you mean" hint.
template <class Value, std::size_t N>
std::string expectedName(const std::string &given, const Value (&values)[N],
                         const char *(*name)(Value)) {
  const std::vector<std::string> names = text::namesOf(values, name);
  return "expected " + text::listed(names) + ", got " + text::quoted(given) +
         didYouMean(given, names, "\"");
}

/// The string attributes of the "file" node type, kept by the builder beside the node's data
/// block (the host's data block holds no strings).
constexpr const char *kFileTextureName = "fileTextureName";
constexpr const char *kFilterType = "filterType";
constexpr const char *kColorSpace = "colorSpace";
constexpr const char *kLayer = "layer";
/// The fill colour of a warp node (the module's and the inverse's).
constexpr const char *kFillColour = "fillcolor";

/// The long names of a node's attributes, children included, and of a file node's strings.
std::vector<std::string> attributeNames(const host::Node &node) {
  std::vector<std::string> names;
  for (const auto &attribute : node.type().ownedAttributes)
    names.push_back(attribute->name);
  if (node.type().id == textures::ImageTextureNode::id)
    names.insert(names.end(), {kFileTextureName, kFilterType, kColorSpace, kLayer});
  return names;
}

/// What a "file" node has been given so far.
struct FileState {
  std::string path; ///< resolved; empty for none
  image::TextureColorspace colorspace = image::TextureColorspace::Auto;
  std::string layer; ///< "" for the channels without a layer name
  textures::TextureFilter filter = textures::TextureFilter::Bilinear;
  const image::Texture *image = nullptr; ///< of path, colorspace and layer
  std::string imageWhere;                ///< the command that set one of them last
};

// Makes different spellings of one file compare equal, such as "./lib/../m.so" and "./m.so". Where
// the file system reports an error the resolved path is empty, and the text is compared as
// written.
std::string canonical(const std::string &path) {
  std::error_code ignored;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ignored);
  return resolved.empty() ? path : resolved.string();
}

// Sorted, so that the message does not depend on the order in which types were registered.
std::string typeList() {
  std::vector<std::string> names = host::nodeTypeNames();
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string &name : names)
    list += (list.empty() ? "" : ", ") + name;
  return list;
}

/// Parses a float value of a scene; `what` names the attribute in messages.
bool floatValue(const SceneWord &word, const std::string &what, float &out, std::string &error) {
  if (word.quoted) {
    error = what + ": expected a number, got the string " + text::quoted(word.text);
    return false;
  }
  double value = 0.0;
  switch (parseFloatDecimal(word.text, value)) {
  case NumberStatus::Ok:
    out = static_cast<float>(value);
    return true;
  case NumberStatus::NotFinite:
    error = what + ": expected a finite number, got " + text::quoted(word.text);
    return false;
  case NumberStatus::BeyondFloat:
    error = what + ": expected a finite number, got " + text::quoted(word.text) +
            " (beyond the float range)";
    return false;
  case NumberStatus::Malformed:
    break;
  }
  error = what + ": expected a number, got " + text::quoted(word.text);
  return false;
}

bool boolValue(const SceneWord &word, const std::string &what, bool &out, std::string &error) {
  static const char *const kTrue[] = {"on", "true", "yes", "1"};
  static const char *const kFalse[] = {"off", "false", "no", "0"};
  if (!word.quoted) {
    for (const char *t : kTrue)
      if (word.text == t)
        return out = true, true;
    for (const char *f : kFalse)
      if (word.text == f)
        return out = false, true;
  }
  error = what + ": expected on|off|true|false|yes|no|1|0, got " +
          (word.quoted ? "the string " : "") + text::quoted(word.text);
  return false;
}

// Words the expected value for SetAttr's count message. The child test comes first because a child
// takes one number whatever its own kind says.
const char *kindName(const host::Attribute &a) {
  if (a.isChild())
    return "a number";
  switch (a.kind) {
  case host::ValueKind::Boolean:
    return "a boolean";
  case host::ValueKind::Float:
    return "a number";
  case host::ValueKind::Float2:
    return "two numbers";
  case host::ValueKind::Float3:
    return "three numbers";
  }
  return "a value";
}

// SetAttr compares its word count with this before it reads any value. That keeps its index inside
// an array of three floats and guarantees that the first word exists.
std::size_t valueCount(const host::Attribute &a) {
  if (a.isChild())
    return 1;
  return a.kind == host::ValueKind::Float2 ? 2 : a.kind == host::ValueKind::Float3 ? 3 : 1;
}

/// The render sources (pairs, as the shaded node's) that are not connected as destinations, of the
/// nodes `shaded` depends on through connections, in the order the nodes were made. The host's
/// renderer gives them all the sample's coordinates, so a texture left unconnected is still
/// sampled where the sample lies.
void addUpstreamRenderSources(host::Graph &graph, host::Node &shaded,
                              std::vector<host::Plug> &out) {
  // Also serves as the visited set: insert succeeds only once per node, so a node reached along
  // two paths, or through a cycle, is queued once.
  std::set<const host::Node *> upstream{&shaded};
  std::vector<host::Node *> pending{&shaded};
  while (!pending.empty()) {
    host::Node *node = pending.back();
    pending.pop_back();
    for (std::size_t i = 0; i < node->type().attributes.size(); ++i)
      if (host::Node *source = node->slot(static_cast<int>(i)).source.node;
          source != nullptr && upstream.insert(source).second)
        pending.push_back(source);
  }
  // Walks the graph's own list because the set is ordered by address, which can differ from one
  // run to the next.
  for (const std::unique_ptr<host::Node> &node : graph.nodes()) {
    if (node.get() == &shaded || upstream.count(node.get()) == 0)
      continue;
    for (const host::Attribute *a : node->type().attributes)
      if (a->renderSource && !a->isChild() && a->kind == host::ValueKind::Float2 &&
          node->slot(a->slot).source.node == nullptr)
        out.emplace_back(node.get(), a);
  }
}

} // namespace

/// The state of one run of the scene's commands over one graph.
namespace {

/// One command being run: its failure is "WHERE: what is wrong".
struct Step {
  const SceneCommand &command;
  std::string &error;

  bool fail(const std::string &message) {
    error = command.where + ": " + message;
    return false;
  }
};

/// Whether `attribute` is one of the file node's strings, which the host's data block does not
/// hold.
bool isString(const host::Node &node, const std::string &attribute) {
  return node.type().id == textures::ImageTextureNode::id &&
         (attribute == kFileTextureName || attribute == kFilterType || attribute == kColorSpace ||
          attribute == kLayer);
}

} // namespace

struct SceneBuilder::Run {
  // Owns the nodes that the maps, the file order and the plugs below point to, so those are usable
  // only while the graph lives.
  std::unique_ptr<host::Graph> graph = std::make_unique<host::Graph>();
  // By scene name, whether written in the scene or generated, so a name stands for one node.
  std::map<std::string, host::Node *> nodes;
  /// Per node type, the number below which every generated name is taken: the search for a
  /// free name goes on from there, so naming N nodes takes time linear in N.
  std::map<std::string, unsigned> nextNumber;
  std::map<const host::Node *, FileState> files;
  std::vector<host::Node *> fileOrder; ///< the file nodes in the order they were made
  // Null until a shade command is accepted, which is how a second or a missing one is detected.
  host::Plug shaded;
  // The uv input of the shaded node, chosen by the shade command.
  host::Plug renderSource;
  /// renderSource, then the unconnected render sources of the nodes upstream of the shaded one.
  std::vector<host::Plug> renderSources;
  std::string shadeWhere;

  host::Node *find(const std::string &name) const {
    const auto it = nodes.find(name);
    return it == nodes.end() ? nullptr : it->second;
  }

  // The commands, each a step of its own; false, with the step's error, when one fails.
  bool createNode(Step &step);
  bool setAttr(Step &step, const std::string &folder);
  bool connectAttr(Step &step);
  bool shade(Step &step);
  /// Gives each file node its image, read through `loader` when loading (see run()).
  bool attachImages(const SceneBuilder &builder, SceneBuilder *loader, std::string &error);
  /// The render sources the renderer sets, once the shaded plug is known.
  bool findRenderSources(const std::string &source, std::string &error);

private:
  /// The node a plug names, or null after reporting an unknown node.
  host::Node *nodeOf(const PlugName &plug, Step &step) const;
  /// The plug, or false after reporting an unknown node or attribute.
  bool plugOf(const PlugName &name, host::Plug &out, Step &step) const;
  /// setAttr of one of the file node's strings (kept beside its data block).
  bool setString(Step &step, host::Node &node, const std::string &folder);
};

SceneBuilder::SceneBuilder(Scene scene, TextureLoader textureLoader)
    : scene_(std::move(scene)), textureLoader_(std::move(textureLoader)) {}

SceneBuilder::SceneBuilder(Scene scene, SharedTextureLoader textureLoader)
    : scene_(std::move(scene)), sharedLoader_(std::move(textureLoader)) {}

// The standard leaves open in which order a vector destroys its elements, so they are popped one
// by one from the back.
SceneBuilder::~SceneBuilder() {
  // Unloaded in the reverse order of loading.
  while (!modules_.empty())
    modules_.pop_back();
}

// With folder "shots", "a.png" becomes "shots/a.png", while "/tmp/a.png" stays as it is. An empty
// path stays empty, so it never turns into the folder itself.
std::string resolveScenePath(const std::string &folder, const std::string &path) {
  std::string resolved = path;
  if (!folder.empty() && !path.empty() && path[0] != '/')
    resolved = (folder.back() == '/' ? folder : folder + "/") + path;
  return resolved;
}

bool SceneBuilder::loadModule(const SceneCommand &command, std::string &error) {
  std::string path = resolveScenePath(scene_.folder, command.path);
  // The loader opens a bare file name from the library search path, not the current folder.
  if (path.find('/') == std::string::npos)
    path = "./" + path;
  // A module that is already loaded, even under another spelling of its path, counts as success.
  // It is not added to modules_, so this builder does not unload what it did not load.
  const std::string wanted = canonical(path);
  for (const host::LoadedPlugin &plugin : host::loadedPlugins())
    if (canonical(plugin.path) == wanted)
      return true;
  auto module = std::make_unique<LoadedModule>(path);
  std::string why;
  if (!module->load(why)) {
    error = command.where + ": loadPlugin: " + why;
    return false;
  }
  // Kept only after a successful load; from here the module stays loaded until the builder is
  // destroyed.
  modules_.push_back(std::move(module));
  return true;
}

bool SceneBuilder::readImage(const std::string &where, const ImageKey &key, std::string &error) {
  if (images_.count(key) != 0)
    return true;
  Image image;
  std::string why;
  const auto &[path, colorspace, layer] = key;
  if (sharedLoader_) {
    if (!sharedLoader_(path, colorspace, layer, image.texture, why) || image.texture == nullptr) {
      error = where + ": " + why;
      return false;
    }
  } else {
    auto own = std::make_shared<image::Texture>();
    if (!textureLoader_ || !textureLoader_(path, colorspace, layer, *own, why)) {
      error = where + ": " + (textureLoader_ ? why : path + ": no texture loader");
      return false;
    }
    image.owned = own.get();
    image.texture = std::move(own);
  }
  imagesRead_.push_back(ReadImage{path, colorspace, layer, where, image.texture.get()});
  images_.emplace(key, std::move(image));
  return true;
}

bool SceneBuilder::hasAlpha() const {
  for (const ReadImage &image : imagesRead_)
    if (image.texture != nullptr &&
        (image.texture->alpha() != nullptr || !image.texture->coversDisplayWindow()))
      return true;
  return false;
}

void SceneBuilder::swapImage(std::size_t index, image::Texture &texels) {
  const ReadImage &read = imagesRead_.at(index);
  image::Texture *owned = images_.at(ImageKey{read.path, read.colorspace, read.layer}).owned;
  if (owned != nullptr)
    std::swap(*owned, texels);
}

bool SceneBuilder::load(std::string &error, const std::function<void(host::Graph &)> &inspect) {
  std::string registerError;
  if (!render::Renderer::registerNodeTypes(registerError)) {
    error = scene_.source + ": the renderer's node types: " + registerError;
    return false;
  }
  firstImage_ = nullptr;
  Run first;
  if (!run(first, this, error))
    return false;
  for (const host::Node *node : first.fileOrder)
    if (const image::Texture *image = first.files[node].image; image != nullptr) {
      firstImage_ = image;
      break;
    }
  loaded_ = true;
  if (inspect)
    inspect(*first.graph);
  return true;
}

namespace {

/// Where a warp fills, its matte is clear: a fill colour of `node` that is not a texture's is 0.
bool clearFill(host::Node &node, const std::string &source, std::string &error) {
  const host::Plug fill = node.plug(kFillColour);
  if (!fill.isNull() && !fill.isConnectedAsDestination() &&
      !fill.setColor(MFloatVector(0.0f, 0.0f, 0.0f))) {
    error = source + ": " + node.name() + "." + kFillColour + ": cannot clear it for the alpha";
    return false;
  }
  return true;
}

/// Whether `a` and `b` are one command but for the values a setAttr sets: numbers and booleans,
/// not strings (nor the file node's string attributes, however written).
bool sameBesidesValues(const SceneCommand &a, const SceneCommand &b) {
  if (a.kind != b.kind || a.where != b.where || a.path != b.path || a.type != b.type ||
      a.name != b.name || a.plug.node != b.plug.node || a.plug.attribute != b.plug.attribute ||
      a.destination.node != b.destination.node ||
      a.destination.attribute != b.destination.attribute)
    return false;
  if (a.kind != SceneCommand::Kind::SetAttr || a.values.size() != b.values.size())
    return a.values.size() == b.values.size();
  const std::string &attribute = a.plug.attribute;
  const bool strings = attribute == kFileTextureName || attribute == kFilterType ||
                       attribute == kColorSpace || attribute == kLayer;
  for (std::size_t i = 0; i < a.values.size(); ++i)
    if (a.values[i].quoted || b.values[i].quoted || strings)
      if (a.values[i].quoted != b.values[i].quoted || a.values[i].text != b.values[i].text)
        return false;
  return true;
}

bool sameValues(const SceneCommand &a, const SceneCommand &b) {
  for (std::size_t i = 0; i < a.values.size(); ++i)
    if (a.values[i].text != b.values[i].text)
      return false;
  return true;
}

} // namespace

bool SceneBuilder::sameNetwork(const Scene &scene) const {
  if (scene.source != scene_.source || scene.folder != scene_.folder ||
      scene.commands.size() != scene_.commands.size())
    return false;
  for (std::size_t i = 0; i < scene.commands.size(); ++i)
    if (!sameBesidesValues(scene.commands[i], scene_.commands[i]))
      return false;
  return true;
}

bool SceneBuilder::setValues(const Scene &scene, render::ShadingNetwork &network, bool alphaPass,
                             std::string &error) const {
  // The nodes whose values differ: each gets all its values again, in the scene's order, so that
  // a later setAttr of the same attribute, or of its parent or child, keeps its place.
  std::set<std::string> changed;
  for (std::size_t i = 0; i < scene.commands.size(); ++i)
    if (scene.commands[i].kind == SceneCommand::Kind::SetAttr &&
        !sameValues(scene.commands[i], scene_.commands[i]))
      changed.insert(scene.commands[i].plug.node);
  if (changed.empty())
    return true;
  Run run;
  for (const std::unique_ptr<host::Node> &node : network.graph().nodes())
    if (changed.count(node->name()) != 0)
      run.nodes[node->name()] = node.get();
  for (const SceneCommand &c : scene.commands) {
    if (c.kind != SceneCommand::Kind::SetAttr || changed.count(c.plug.node) == 0)
      continue;
    host::Node *node = run.find(c.plug.node);
    const host::Plug plug = node != nullptr ? node->plug(c.plug.attribute) : host::Plug();
    if (node != nullptr &&
        (isString(*node, c.plug.attribute) || (!plug.isNull() && plug.isConnectedAsDestination())))
      continue;
    Step step{c, error};
    if (!run.setAttr(step, scene.folder))
      return false;
  }
  if (alphaPass)
    for (const auto &named : run.nodes)
      if (!clearFill(*named.second, scene_.source, error))
        return false;
  return true;
}

void SceneBuilder::takeValues(const Scene &scene) { scene_ = scene; }

std::unique_ptr<render::ShadingNetwork> SceneBuilder::build(std::string &error,
                                                            bool alphaPass) const {
  if (!loaded_) {
    error = scene_.source + ": the scene is not loaded";
    return nullptr;
  }
  Run run;
  if (!this->run(run, nullptr, error))
    return nullptr;
  if (alphaPass)
    for (const auto &named : run.nodes) {
      host::Node *node = named.second;
      if (textures::ImageTextureNode *file = textures::ImageTextureNode::of(node))
        file->setAlphaPass(true);
      else if (textures::CheckerTextureNode *checker = textures::CheckerTextureNode::of(node))
        checker->setAlphaPass(true);
      else if (textures::UvTextureNode *uv = textures::UvTextureNode::of(node))
        uv->setAlphaPass(true);
      if (!clearFill(*node, scene_.source, error))
        return nullptr;
    }
  std::string why;
  std::unique_ptr<render::ShadingNetwork> network =
      render::ShadingNetwork::adopt(std::move(run.graph), run.renderSources, run.shaded, why);
  if (network == nullptr)
    error = run.shadeWhere + ": " + why;
  return network;
}

host::Node *SceneBuilder::Run::nodeOf(const PlugName &plug, Step &step) const {
  host::Node *node = find(plug.node);
  if (node == nullptr) {
    std::vector<std::string> names;
    for (const auto &named : nodes)
      names.push_back(named.first);
    step.fail("unknown node " + text::quoted(plug.node) + didYouMean(plug.node, names, "\""));
  }
  return node;
}

bool SceneBuilder::Run::plugOf(const PlugName &name, host::Plug &out, Step &step) const {
  host::Node *node = nodeOf(name, step);
  if (node == nullptr)
    return false;
  out = node->plug(name.attribute);
  if (!out.isNull())
    return true;
  if (isString(*node, name.attribute))
    return step.fail(name.text() + " is a string attribute, which cannot be connected or shaded");
  return step.fail("node " + text::quoted(name.node) + " (" + node->type().name +
                   ") has no attribute " + text::quoted(name.attribute) +
                   didYouMean(name.attribute, attributeNames(*node), "\""));
}

bool SceneBuilder::Run::createNode(Step &step) {
  const SceneCommand &c = step.command;
  if (host::findNodeType(c.type) == nullptr) {
    const std::string nearest = nearestName(c.type, host::nodeTypeNames());
    return step.fail("unknown node type " + text::quoted(c.type) +
                     (nearest.empty() ? " (known: " + typeList() + ")"
                                      : " (did you mean " + text::quoted(nearest) + "?)"));
  }
  std::string name = c.name;
  if (!name.empty() && find(name) != nullptr)
    return step.fail("a node named " + text::quoted(name) + " already exists");
  if (name.empty()) {
    unsigned &n = nextNumber.emplace(c.type, 1).first->second;
    do
      name = c.type + std::to_string(n++);
    while (find(name) != nullptr);
  }
  std::string why;
  host::Node *node = graph->createNode(c.type, nullptr, &why);
  if (node == nullptr)
    return step.fail(why);
  node->setName(name);
  nodes[name] = node;
  if (node->type().id == textures::ImageTextureNode::id) {
    files[node] = FileState{};
    fileOrder.push_back(node);
  }
  return true;
}

bool SceneBuilder::Run::setString(Step &step, host::Node &node, const std::string &folder) {
  const SceneCommand &c = step.command;
  const std::string what = c.plug.text();
  if (c.values.size() != 1 || !c.values[0].quoted)
    return step.fail(what + ": expected one double-quoted string");
  FileState &file = files[&node];
  const std::string &text = c.values[0].text;
  if (c.plug.attribute == kFileTextureName) {
    file.path = text.empty() ? std::string() : resolveScenePath(folder, text);
  } else if (c.plug.attribute == kColorSpace) {
    // Any name of the config: checked when the file is read.
    if (text.empty())
      return step.fail(what + ": expected \"auto\", \"srgb\", \"linear\" or a colour space "
                              "of the OpenColorIO config, got \"\"");
    file.colorspace = image::TextureColorspace{text};
  } else if (c.plug.attribute == kLayer) {
    file.layer = text;
  } else if (!text::fromName(text, textures::kTextureFilters, textures::filterName, file.filter)) {
    return step.fail(what + ": " +
                     expectedName(text, textures::kTextureFilters, textures::filterName));
  }
  if (c.plug.attribute != kFilterType)
    file.imageWhere = c.where;
  return true;
}

bool SceneBuilder::Run::setAttr(Step &step, const std::string &folder) {
  const SceneCommand &c = step.command;
  host::Node *node = nodeOf(c.plug, step);
  if (node == nullptr)
    return false;
  if (isString(*node, c.plug.attribute))
    return setString(step, *node, folder);
  const std::string what = c.plug.text();
  host::Plug plug;
  if (!plugOf(c.plug, plug, step))
    return false;
  const host::Attribute &a = *plug.attribute();
  if (!a.writable || (a.isChild() && !a.parent->writable))
    return step.fail(what + " is not writable (it is computed by the node)");
  if (plug.isConnectedAsDestination())
    return step.fail(what + " is connected as a destination; disconnect it before setting it");
  if (c.values.size() != valueCount(a))
    return step.fail(what + ": expected " + kindName(a) + ", got " +
                     std::to_string(c.values.size()) +
                     (c.values.size() == 1 ? " value" : " values"));
  MStatus status;
  std::string why;
  if (!a.isChild() && a.kind == host::ValueKind::Boolean) {
    bool value = false;
    if (!boolValue(c.values[0], what, value, why))
      return step.fail(why);
    status = plug.setBool(value);
  } else {
    std::array<float, 3> v{};
    for (std::size_t k = 0; k < c.values.size(); ++k)
      if (!floatValue(c.values[k], what, v[k], why))
        return step.fail(why);
    if (a.isChild() || a.kind == host::ValueKind::Float)
      status = plug.setFloat(v[0]);
    else if (a.kind == host::ValueKind::Float2)
      status = plug.setFloat2(v[0], v[1]);
    else
      status = plug.setColor(MFloatVector(v[0], v[1], v[2]));
  }
  if (!status)
    return step.fail(what + ": the host refused the value (" +
                     std::string(status.errorString().asChar()) + ")");
  return true;
}

bool SceneBuilder::Run::connectAttr(Step &step) {
  const SceneCommand &c = step.command;
  host::Plug source, destination;
  if (!plugOf(c.plug, source, step) || !plugOf(c.destination, destination, step))
    return false;
  const std::string what = c.plug.text() + " -> " + c.destination.text();
  if (c.kind == Kind::ConnectAttr) {
    if (source.node() == destination.node() &&
        source.attribute()->topLevel().slot == destination.attribute()->topLevel().slot)
      return step.fail("connect " + what + ": an attribute cannot be connected to itself");
    std::string why;
    if (!graph->connect(source, destination, &why))
      return step.fail(why.empty() ? "connect " + what + ": refused by the host" : why);
    return true;
  }
  if (source.attribute()->isChild() || destination.attribute()->isChild())
    return step.fail("disconnect " + what + ": only whole attributes are connected");
  const MStatus status = graph->disconnect(source, destination);
  if (status.statusCode() == MStatus::kNotFound)
    return step.fail("disconnect " + what + ": they are not connected");
  if (!status)
    return step.fail("disconnect " + what + ": refused by the host (" +
                     std::string(status.errorString().asChar()) + ")");
  return true;
}

bool SceneBuilder::Run::shade(Step &step) {
  const SceneCommand &c = step.command;
  if (!shaded.isNull())
    return step.fail("a second shade command (the first is at " + shadeWhere +
                     "); a scene renders one colour");
  host::Plug plug;
  if (!plugOf(c.plug, plug, step))
    return false;
  const host::Attribute &a = *plug.attribute();
  if (a.isChild() || a.kind != host::ValueKind::Float3 || !a.readable)
    return step.fail("shade " + c.plug.text() + ": not a colour (shade takes a colour attribute " +
                     "such as outColor)");
  const host::Attribute *source = nullptr;
  for (const host::Attribute *candidate : plug.node()->type().attributes)
    if (candidate->renderSource) {
      source = candidate;
      break;
    }
  if (source == nullptr || source->kind != host::ValueKind::Float2)
    return step.fail("shade " + c.plug.text() + ": node " + text::quoted(c.plug.node) + " (" +
                     plug.node()->type().name +
                     ") has no pair attribute flagged as render source to take the sample's uv");
  shaded = plug;
  renderSource = host::Plug(plug.node(), source);
  shadeWhere = c.where;
  return true;
}

bool SceneBuilder::Run::attachImages(const SceneBuilder &builder, SceneBuilder *loader,
                                     std::string &error) {
  // Each file node's image, of the file and colour space it was given last: read when the scene
  // is loaded (once for each pair, whatever order the attributes were set in), found again when a
  // render worker builds its network.
  for (host::Node *node : fileOrder) {
    FileState &file = files[node];
    file.image = nullptr;
    if (!file.path.empty()) {
      const ImageKey key{file.path, file.colorspace, file.layer};
      if (loader != nullptr && !loader->readImage(file.imageWhere, key, error))
        return false;
      const auto it = builder.images_.find(key);
      if (it == builder.images_.end()) {
        error = file.imageWhere + ": " + file.path + ": the image was not read";
        return false;
      }
      file.image = it->second.texture.get();
    }
    textures::ImageTextureNode *texture = textures::ImageTextureNode::of(node);
    if (texture == nullptr) {
      error = file.imageWhere + ": " + node->name() + " is not the host's file texture";
      return false;
    }
    texture->setImage(file.image, file.filter);
  }
  return true;
}

bool SceneBuilder::Run::findRenderSources(const std::string &source, std::string &error) {
  if (shaded.isNull()) {
    error = source + ": no shade command; name the colour to render, e.g. \"shade warp.outColor\"";
    return false;
  }
  // A render source that is connected (from a placement, say) takes its pair from there, as in
  // the host; the renderer then sets only the unconnected ones upstream.
  renderSources.clear();
  if (!renderSource.isConnectedAsDestination())
    renderSources.push_back(renderSource);
  addUpstreamRenderSources(*graph, *renderSource.node(), renderSources);
  if (renderSources.empty()) {
    error = shadeWhere + ": the render source " + renderSource.node()->name() + "." +
            renderSource.attribute()->name +
            " is connected as a destination and no node it depends on has an unconnected one: "
            "nothing takes the sample's uv";
    return false;
  }
  return true;
}

bool SceneBuilder::run(Run &r, SceneBuilder *loader, std::string &error) const {
  for (const SceneCommand &c : scene_.commands) {
    Step step{c, error};
    bool done = true;
    switch (c.kind) {
    case Kind::LoadPlugin:
      done = loader == nullptr || loader->loadModule(c, error);
      break;
    case Kind::CreateNode:
      done = r.createNode(step);
      break;
    case Kind::SetAttr:
      done = r.setAttr(step, scene_.folder);
      break;
    case Kind::ConnectAttr:
    case Kind::DisconnectAttr:
      done = r.connectAttr(step);
      break;
    case Kind::Shade:
      done = r.shade(step);
      break;
    }
    if (!done)
      return false;
  }
  return r.attachImages(*this, loader, error) && r.findRenderSources(scene_.source, error);
}

} // namespace scene
