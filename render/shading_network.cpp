// SPDX-License-Identifier: Apache-2.0
#include "render/shading_network.h"

#include "render/inverse_warp.h"
#include "textures/checker_texture_node.h"
#include "textures/uv_texture_node.h"

#include <host/Attribute.h>
#include <host/NodeTypeRegistry.h>

#include <utility>

namespace render {
namespace {

constexpr const char *kWarpType = "radialWarp";

const char *typeNameOf(const TextureSettings &texture) {
  switch (texture.kind) {
  case TextureSettings::Kind::Checker:
    return CheckerTextureNode::kTypeName;
  case TextureSettings::Kind::Image:
    return ImageTextureNode::kTypeName;
  case TextureSettings::Kind::Uv:
    break;
  }
  return UvTextureNode::kTypeName;
}

/// Makes the node of a texture (handing an image texture its image); null, with `error`, when the
/// host refuses.
host::Node *createTexture(host::Graph &graph, const TextureSettings &texture, std::string &error) {
  const char *typeName = typeNameOf(texture);
  std::string why;
  host::Node *node = graph.createNode(typeName, nullptr, &why);
  if (node == nullptr) {
    error = why;
    return nullptr;
  }
  if (texture.kind == TextureSettings::Kind::Image) {
    ImageTextureNode *file = ImageTextureNode::of(node);
    if (file == nullptr) {
      error = std::string("node type \"") + typeName + "\" is not the renderer's image texture";
      return nullptr;
    }
    file->setImage(texture.image, texture.filter);
  }
  return node;
}

/// Makes a texture's node and connects its "uvCoord" from the warp node's and its "outColor" into
/// `into`.
bool addTexture(host::Graph &graph, host::Node &warp, const TextureSettings &texture,
                const char *into, std::string &error) {
  host::Node *node = createTexture(graph, texture, error);
  if (node == nullptr)
    return false;
  const char *typeName = typeNameOf(texture);
  std::string why;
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
  if (!settings.inverse) {
    if (!addTexture(graph, *warp, settings.texture, "color", error))
      return nullptr;
    if (settings.fillTexture &&
        !addTexture(graph, *warp, *settings.fillTexture, "fillcolor", error))
      return nullptr;
  }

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

  if (settings.inverse) {
    if (!network->setUpInverse(*warp, settings, error))
      return nullptr;
  } else {
    network->uvCoord_ = warp->plug("uvCoord");
    network->outColor_ = warp->plug("outColor");
    network->textureName_ = std::string(kWarpType) + ".outColor";
    if (network->uvCoord_.isNull() || network->outColor_.isNull()) {
      error = std::string(kWarpType) + " has no \"uvCoord\" or no \"outColor\" attribute";
      return nullptr;
    }
  }
  if (!network->warmUp(error))
    return nullptr;
  return network;
}

std::unique_ptr<ShadingNetwork> ShadingNetwork::adopt(std::unique_ptr<host::Graph> graph,
                                                      const std::vector<host::Plug> &renderSources,
                                                      const host::Plug &shaded,
                                                      std::string &error) {
  if (graph == nullptr || renderSources.empty() || shaded.isNull()) {
    error = "no network to render (a graph or plug is missing)";
    return nullptr;
  }
  const auto name = [](const host::Plug &plug) {
    return plug.node()->name() + "." + plug.attribute()->name;
  };
  if (&shaded.node()->graph() != graph.get()) {
    error = "the plugs to render are not in the network's graph";
    return nullptr;
  }
  for (const host::Plug &renderSource : renderSources) {
    if (renderSource.isNull() || &renderSource.node()->graph() != graph.get()) {
      error = "the plugs to render are not in the network's graph";
      return nullptr;
    }
    if (renderSource.attribute()->isChild() ||
        renderSource.attribute()->kind != host::ValueKind::Float2) {
      error = name(renderSource) + " is not a pair of floats, so it cannot take the sample's uv";
      return nullptr;
    }
  }
  if (shaded.attribute()->isChild() || shaded.attribute()->kind != host::ValueKind::Float3 ||
      !shaded.attribute()->readable) {
    error = name(shaded) + " is not a readable colour";
    return nullptr;
  }
  std::unique_ptr<ShadingNetwork> network(new ShadingNetwork());
  network->graph_ = std::move(graph);
  network->uvCoord_ = renderSources.front();
  network->upstreamSources_.assign(renderSources.begin() + 1, renderSources.end());
  network->outColor_ = shaded;
  network->textureName_ = name(shaded);
  if (!network->warmUp(error))
    return nullptr;
  return network;
}

bool ShadingNetwork::warmUp(std::string &error) {
  Rgb first;
  MStatus status;
  if (shade(0.5f, 0.5f, first, status))
    return true;
  error = "evaluating " + evaluatedName() + " failed: " + status.errorString().asChar();
  return false;
}

bool ShadingNetwork::setUpInverse(host::Node &warp, const NetworkSettings &settings,
                                  std::string &error) {
  // The warp node's settings as it holds them: its defaults, the values set, rounded as it stores
  // them.
  MStatus status;
  const char *failed = nullptr;
  work_ = warp.plug("work").getBool(&status);
  if (!status)
    failed = "work";
  if (failed == nullptr) {
    firstOrder_ = warp.plug("first_order").getFloat(&status);
    if (!status)
      failed = "first_order";
  }
  if (failed == nullptr) {
    secondOrder_ = warp.plug("second_order").getFloat(&status);
    if (!status)
      failed = "second_order";
  }
  if (failed == nullptr && !settings.fillTexture) {
    const MFloatVector fill = warp.plug("fillcolor").getColor(&status);
    fill_ = {fill.x, fill.y, fill.z};
    if (!status)
      failed = "fillcolor";
  }
  if (failed != nullptr) {
    error = std::string("cannot read ") + kWarpType + "." + failed + ": " +
            status.errorString().asChar();
    return false;
  }

  const auto resolve = [&](const TextureSettings &texture, host::Plug &uvCoord,
                           host::Plug &outColor) {
    host::Node *node = createTexture(*graph_, texture, error);
    if (node == nullptr)
      return false;
    uvCoord = node->plug("uvCoord");
    outColor = node->plug("outColor");
    if (uvCoord.isNull() || outColor.isNull()) {
      error = std::string(typeNameOf(texture)) + " has no \"uvCoord\" or no \"outColor\" attribute";
      return false;
    }
    return true;
  };
  if (!resolve(settings.texture, uvCoord_, outColor_))
    return false;
  if (settings.fillTexture && !resolve(*settings.fillTexture, fillUvCoord_, fillOutColor_))
    return false;
  textureName_ = std::string(typeNameOf(settings.texture)) + ".outColor";
  if (settings.fillTexture)
    fillName_ = std::string(typeNameOf(*settings.fillTexture)) + ".outColor";
  inverse_ = true;
  return true;
}

bool ShadingNetwork::shadeInverse(float u, float v, Rgb &out, MStatus &status) {
  const host::Plug *uvCoord = &uvCoord_, *outColor = &outColor_;
  evaluatedName_ = &textureName_;
  float su = u, sv = v;
  if (work_) {
    const InverseRemap p = inverseRemapRadial(u, v, firstOrder_, secondOrder_);
    if (!p.outside) {
      su = p.u;
      sv = p.v;
    } else if (fillUvCoord_.isNull()) {
      out = fill_;
      status = MStatus::kSuccess;
      return true;
    } else {
      uvCoord = &fillUvCoord_;
      outColor = &fillOutColor_;
      evaluatedName_ = &fillName_;
    }
  }
  status = uvCoord->setFloat2(su, sv);
  if (!status)
    return false;
  const MFloatVector c = outColor->getColor(&status);
  out = {c.x, c.y, c.z};
  return static_cast<bool>(status);
}

} // namespace render
