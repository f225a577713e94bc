#include "render/shading_network.h"

#include "render/checker_texture_node.h"

#include <host/Attribute.h>
#include <host/NodeTypeRegistry.h>

#include <utility>

namespace render {
namespace {

constexpr const char *kWarpType = "radialWarp";

/// Makes a node and connects its "uvCoord" from the warp node's and its "outColor" into `into`.
bool addTexture(host::Graph &graph, host::Node &warp, const TextureSettings &texture,
                const char *into, std::string &error) {
  const char *typeName = texture.kind == TextureSettings::Kind::Checker
                             ? CheckerTextureNode::kTypeName
                             : ImageTextureNode::kTypeName;
  std::string why;
  host::Node *node = graph.createNode(typeName, nullptr, &why);
  if (node == nullptr) {
    error = why;
    return false;
  }
  if (texture.kind == TextureSettings::Kind::Image) {
    ImageTextureNode *file = ImageTextureNode::of(node);
    if (file == nullptr) {
      error = std::string("node type \"") + typeName + "\" is not the renderer's image texture";
      return false;
    }
    file->setImage(texture.image, texture.filter);
  }
  const host::Plug pairs[2][2] = {{warp.plug("uvCoord"), node->plug("uvCoord")},
                                  {node->plug("outColor"), warp.plug(into)}};
  for (const auto &pair : pairs) {
    if (pair[0].isNull() || pair[1].isNull()) {
      error = "connect " + std::string(typeName) + " into " + kWarpType + "." + into +
              ": a node lacks the attribute";
      return false;
    }
    if (!graph.connect(pair[0], pair[1], &why)) {
      error = why;
      return false;
    }
  }
  return true;
}

/// Sets one attribute of the warp node through `set`.
template <typename Set>
bool setOnWarp(host::Node &warp, const char *name, Set set, std::string &error) {
  const host::Plug plug = warp.plug(name);
  const MStatus status = plug.isNull() ? MStatus(MStatus::kNotFound) : set(plug);
  if (status)
    return true;
  error = std::string("cannot set ") + kWarpType + "." + name + ": " +
          (plug.isNull() ? std::string("no such attribute") : status.errorString().asChar());
  return false;
}

} // namespace

std::unique_ptr<ShadingNetwork> ShadingNetwork::create(const NetworkSettings &settings,
                                                       std::string &error) {
  if (settings.fill && settings.fillTexture) {
    error = "a fill colour and a fill texture exclude each other";
    return nullptr;
  }
  std::unique_ptr<ShadingNetwork> network(new ShadingNetwork());
  network->graph_ = std::make_unique<host::Graph>();
  host::Graph &graph = *network->graph_;

  if (host::findNodeType(kWarpType) == nullptr) {
    error = std::string("no \"") + kWarpType + "\" node type is registered (is its module loaded?)";
    return nullptr;
  }
  std::string why;
  host::Node *warp = graph.createNode(kWarpType, nullptr, &why);
  if (warp == nullptr) {
    error = why;
    return nullptr;
  }
  if (!addTexture(graph, *warp, settings.texture, "color", error))
    return nullptr;
  if (settings.fillTexture && !addTexture(graph, *warp, *settings.fillTexture, "fillcolor", error))
    return nullptr;

  if (!setOnWarp(
          *warp, "work", [&](const host::Plug &p) { return p.setBool(settings.work); }, error))
    return nullptr;
  if (settings.firstOrder &&
      !setOnWarp(
          *warp, "first_order",
          [&](const host::Plug &p) { return p.setFloat(*settings.firstOrder); }, error))
    return nullptr;
  if (settings.secondOrder &&
      !setOnWarp(
          *warp, "second_order",
          [&](const host::Plug &p) { return p.setFloat(*settings.secondOrder); }, error))
    return nullptr;
  if (settings.fill) {
    const MFloatVector fill(settings.fill->r, settings.fill->g, settings.fill->b);
    if (!setOnWarp(
            *warp, "fillcolor", [&](const host::Plug &p) { return p.setColor(fill); }, error))
      return nullptr;
  }

  network->uvCoord_ = warp->plug("uvCoord");
  network->outColor_ = warp->plug("outColor");
  if (network->uvCoord_.isNull() || network->outColor_.isNull()) {
    error = std::string(kWarpType) + " has no \"uvCoord\" or no \"outColor\" attribute";
    return nullptr;
  }
  network->shadedName_ = std::string(kWarpType) + ".outColor";
  if (!network->warmUp(error))
    return nullptr;
  return network;
}

std::unique_ptr<ShadingNetwork> ShadingNetwork::adopt(std::unique_ptr<host::Graph> graph,
                                                      const host::Plug &renderSource,
                                                      const host::Plug &shaded,
                                                      std::string &error) {
  if (graph == nullptr || renderSource.isNull() || shaded.isNull()) {
    error = "no network to render (a graph or plug is missing)";
    return nullptr;
  }
  const auto name = [](const host::Plug &plug) {
    return plug.node()->name() + "." + plug.attribute()->name;
  };
  if (&renderSource.node()->graph() != graph.get() || &shaded.node()->graph() != graph.get()) {
    error = "the plugs to render are not in the network's graph";
    return nullptr;
  }
  if (renderSource.attribute()->isChild() ||
      renderSource.attribute()->kind != host::ValueKind::Float2) {
    error = name(renderSource) + " is not a pair of floats, so it cannot take the sample's uv";
    return nullptr;
  }
  if (shaded.attribute()->isChild() || shaded.attribute()->kind != host::ValueKind::Float3 ||
      !shaded.attribute()->readable) {
    error = name(shaded) + " is not a readable colour";
    return nullptr;
  }
  std::unique_ptr<ShadingNetwork> network(new ShadingNetwork());
  network->graph_ = std::move(graph);
  network->uvCoord_ = renderSource;
  network->outColor_ = shaded;
  network->shadedName_ = name(shaded);
  if (!network->warmUp(error))
    return nullptr;
  return network;
}

bool ShadingNetwork::warmUp(std::string &error) {
  Rgb first;
  MStatus status;
  if (shade(0.5f, 0.5f, first, status))
    return true;
  error = "evaluating " + shadedName_ + " failed: " + status.errorString().asChar();
  return false;
}

} // namespace render
