// SPDX-License-Identifier: Apache-2.0
// The host calls that the renderer inspects, made to fail through the host's fault injection: the
// registration of its node types, the nodes and connections of each worker's network, and the
// computes of the textures and of the inverse node. Each failure ends the render with a one-line
// error naming the call, the nodes' own reports reach the host's status log, and the image handed
// in is left as it was.

#include "render/renderer.h"
#include "testsupport/module_fixture.h"
#include "testsupport/test_images.h"
#include "testsupport/warp_network.h"
#include "textures/checker_texture_node.h"
#include "textures/image_texture_node.h"
#include "textures/radial_warp_inverse_node.h"
#include "textures/uv_texture_node.h"

#include <host/FaultInjection.h>
#include <host/NodeTypeRegistry.h>
#include <host/StatusLog.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using image::Image;
using render::Renderer;
using render::RenderSettings;
using testsupport::imageTexture;
using testsupport::TextureNode;
using testsupport::WarpNetwork;

namespace {

struct Case {
  const char *name;
  host::Fault fault;
  WarpNetwork network;
  const char *error;  ///< contained in the render's error
  const char *logged; ///< contained in the host's status log ("" for nothing logged)
};

/// Renders the networks of `factory` with the case's fault armed; checks the error, the log and
/// the untouched image.
void expectFailure(const Case &c, const RenderSettings &settings,
                   const render::NetworkFactory &factory) {
  Image out;
  out.resize(2, 3, 0.75f);
  const Image before = out;
  std::string error;
  host::StatusCapture log;
  bool ok = true;
  {
    host::FaultScope fault(c.fault);
    ok = Renderer(factory, settings).render(out, error);
  }
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  if (*c.logged != '\0') {
    EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
  } else {
    EXPECT_EQ(log.text(), "");
  }
  EXPECT_TRUE(testsupport::sameImage(out, before));
}

/// The same with the network's scene loaded before the fault is armed.
void expectFailure(const Case &c, const RenderSettings &settings) {
  expectFailure(c, settings, testsupport::networksOf(c.network));
}

class RendererFaults : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::moduleLoaded());
    texels = testsupport::labelledTexture(4, 3);
    settings.width = 24;
    settings.height = 16;
    settings.threads = 1;
  }
  void TearDown() override { host::clearFaults(); }

  WarpNetwork withImage() const {
    WarpNetwork network;
    network.texture = imageTexture(texels);
    return network;
  }
  static WarpNetwork inverse(const TextureNode &texture,
                             std::optional<TextureNode> fill = std::nullopt) {
    WarpNetwork network;
    network.inverse = true;
    network.texture = texture;
    network.fillTexture = fill;
    return network;
  }
  WarpNetwork withFillTexture(const TextureNode &fill) const {
    WarpNetwork network;
    network.fillTexture = fill;
    return network;
  }

  image::Texture texels;
  RenderSettings settings;
};

TEST_F(RendererFaults, NetworkAndTextureFailuresStopTheRenderAndNameTheCall) {
  using host::HostCall;
  // The scene names its nodes warp, texture and fill. The settings that take a call out of line are
  // made before the table: GCC 12 at -O3 takes the clean-up after such a call throws, inside a row,
  // for a read of the row's uninitialised fault name (-Wmaybe-uninitialized).
  const WarpNetwork image = withImage();
  const WarpNetwork fillImage = withFillTexture(imageTexture(texels));
  const WarpNetwork fillChecker = withFillTexture(TextureNode{});
  const WarpNetwork inverseUv = inverse(testsupport::uvTexture());
  const WarpNetwork inverseFillImage = inverse(TextureNode{}, imageTexture(texels));
  const WarpNetwork inverseChecker = inverse(TextureNode{});
  const Case cases[] = {
      {"image texture node",
       {HostCall::CreateNode, "file", 0, true},
       image,
       "createNode \"file\": failed (injected fault)",
       ""},
      {"fill texture node",
       {HostCall::CreateNode, "checker", 1, true},
       fillChecker,
       "createNode \"checker\": failed (injected fault)",
       ""},
      {"texture's uvCoord",
       {HostCall::Connect, "uvCoord", 0, true},
       WarpNetwork{},
       "connect warp.uvCoord -> texture.uvCoord: failed (injected fault)",
       ""},
      {"fill texture's uvCoord",
       {HostCall::Connect, "uvCoord", 1, true},
       fillImage,
       "connect warp.uvCoord -> fill.uvCoord: failed (injected fault)",
       ""},
      {"fill texture into fillcolor",
       {HostCall::Connect, "fillcolor", 0, true},
       fillChecker,
       "connect fill.outColor -> warp.fillcolor: failed (injected fault)",
       ""},
      {"checker's outColor",
       {HostCall::OutputValue, "texture.outColor", 0, true, MStatus::kInsufficientMemory},
       WarpNetwork{},
       "evaluating warp.outColor failed: Insufficient memory",
       "checker: compute setting outColor: Insufficient memory"},
      {"image texture's uvCoord",
       {HostCall::InputValue, "texture.uvCoord", 0, true},
       image,
       "evaluating warp.outColor failed: Failure",
       "file: compute getting uvCoord: Failure"},
      {"image texture's outColor",
       {HostCall::OutputValue, "texture.outColor", 0, true},
       image,
       "evaluating warp.outColor failed: Failure",
       "file: compute setting outColor: Failure"},
      // The set-up sample (0.5, 0.5) is inside the circle; the fill is first pulled mid-render.
      {"fill texture mid-render",
       {HostCall::InputValue, "fill.uvCoord", 0, true},
       fillChecker,
       "evaluating warp.outColor failed for pixel (",
       "checker: compute getting uvCoord: Failure\ncompute getting fillcolor attr: Failure"},
      // The inverse node, and the textures it pulls.
      {"inverse node",
       {HostCall::CreateNode, "radialWarpInverse", 0, true},
       inverseUv,
       "createNode \"radialWarpInverse\": failed (injected fault)",
       ""},
      {"inverse: uv texture node",
       {HostCall::CreateNode, "uv", 0, true},
       inverseUv,
       "createNode \"uv\": failed (injected fault)",
       ""},
      {"inverse: uv texture's outColor",
       {HostCall::OutputValue, "texture.outColor", 0, true},
       inverseUv,
       "evaluating warp.outColor failed: Failure",
       "uv: compute setting outColor: Failure\nradialWarpInverse: compute getting color: Failure"},
      {"inverse: fill texture mid-render",
       {HostCall::InputValue, "fill.uvCoord", 0, true},
       inverseFillImage,
       "evaluating warp.outColor failed for pixel (",
       "file: compute getting uvCoord: Failure\nradialWarpInverse: compute getting fillcolor: "
       "Failure"},
      {"inverse: work",
       {HostCall::InputValue, "warp.work", 0, true},
       inverseChecker,
       "evaluating warp.outColor failed: Failure",
       "radialWarpInverse: compute getting work: Failure"},
      {"inverse: first_order",
       {HostCall::InputValue, "warp.first_order", 0, true},
       inverseChecker,
       "evaluating warp.outColor failed: Failure",
       "radialWarpInverse: compute getting first_order: Failure"},
      {"inverse: second_order",
       {HostCall::InputValue, "warp.second_order", 0, true},
       inverseChecker,
       "evaluating warp.outColor failed: Failure",
       "radialWarpInverse: compute getting second_order: Failure"},
      {"inverse: uvCoord",
       {HostCall::InputValue, "warp.uvCoord", 0, true},
       inverseChecker,
       "evaluating warp.outColor failed: Failure",
       "radialWarpInverse: compute getting uvCoord: Failure"},
      {"inverse: its pair written",
       {HostCall::OutputValue, "warp.uvCoord", 0, true},
       inverseChecker,
       "evaluating warp.outColor failed: Failure",
       "radialWarpInverse: compute getting uvCoord: Failure"},
      {"inverse: outColor",
       {HostCall::OutputValue, "warp.outColor", 0, true},
       inverseChecker,
       "evaluating warp.outColor failed: Failure",
       "radialWarpInverse: compute setting outColor: Failure"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expectFailure(c, settings);
  }
}

TEST_F(RendererFaults, NodeTypeRegistrationFailuresAreReportedAndLeaveNoType) {
  using host::HostCall;
  // The renderer registers checker, file, uv and radialWarpInverse in that order; `refused` is the
  // first that fails, and those before it stay registered.
  struct Row {
    Case fault;
    int refused;
  };
  const Row rows[] = {
      {{"checker refused",
        {HostCall::RegisterNode, "checker"},
        WarpNetwork{},
        "registerNode \"checker\": failed (injected fault)",
        ""},
       0},
      {{"file refused",
        {HostCall::RegisterNode, "file"},
        WarpNetwork{},
        "registerNode \"file\": failed (injected fault)",
        ""},
       1},
      {{"uCoord",
        {HostCall::CreateNumeric, "uCoord"},
        WarpNetwork{},
        "registerNode \"checker\": initialize failed: Failure",
        ""},
       0},
      {{"vCoord",
        {HostCall::CreateNumeric, "vCoord", 0, false, MStatus::kInsufficientMemory},
        WarpNetwork{},
        "registerNode \"checker\": initialize failed: Insufficient memory",
        ""},
       0},
      {{"uvCoord",
        {HostCall::CreateNumeric, "uvCoord"},
        WarpNetwork{},
        "registerNode \"checker\": initialize failed: Failure",
        ""},
       0},
      {{"outColor",
        {HostCall::CreateColor, "outColor"},
        WarpNetwork{},
        "registerNode \"checker\": initialize failed: Failure",
        ""},
       0},
      {{"adding uvCoord",
        {HostCall::AddAttribute, "uvCoord"},
        WarpNetwork{},
        "registerNode \"checker\": initialize failed: Failure",
        ""},
       0},
      {{"adding outColor",
        {HostCall::AddAttribute, "outColor"},
        WarpNetwork{},
        "registerNode \"checker\": initialize failed: Failure",
        ""},
       0},
      {{"uvCoord affects outColor",
        {HostCall::AttributeAffects, "uvCoord"},
        WarpNetwork{},
        "registerNode \"checker\": initialize failed: Failure",
        ""},
       0},
      {{"file's uCoord",
        {HostCall::CreateNumeric, "uCoord", 1},
        WarpNetwork{},
        "registerNode \"file\": initialize failed: Failure",
        ""},
       1},
      {{"uv refused",
        {HostCall::RegisterNode, "uv"},
        WarpNetwork{},
        "registerNode \"uv\": failed (injected fault)",
        ""},
       2},
      {{"uv's outColor",
        {HostCall::CreateColor, "outColor", 2},
        WarpNetwork{},
        "registerNode \"uv\": initialize failed: Failure",
        ""},
       2},
      {{"radialWarpInverse refused",
        {HostCall::RegisterNode, "radialWarpInverse"},
        WarpNetwork{},
        "registerNode \"radialWarpInverse\": failed (injected fault)",
        ""},
       3},
      {{"radialWarpInverse's work",
        {HostCall::CreateNumeric, "work"},
        WarpNetwork{},
        "registerNode \"radialWarpInverse\": initialize failed: Failure",
        ""},
       3},
      {{"radialWarpInverse's fillcolor",
        {HostCall::CreateColor, "fillcolor"},
        WarpNetwork{},
        "registerNode \"radialWarpInverse\": initialize failed: Failure",
        ""},
       3},
      {{"radialWarpInverse's uvCoord affects itself",
        {HostCall::AttributeAffects, "uvCoord", 4},
        WarpNetwork{},
        "registerNode \"radialWarpInverse\": initialize failed: Failure",
        ""},
       3},
  };
  const char *const names[] = {"checker", "file", "uv", "radialWarpInverse"};
  const MTypeId ids[] = {textures::CheckerTextureNode::id, textures::ImageTextureNode::id,
                         textures::UvTextureNode::id, textures::RadialWarpInverseNode::id};
  // Registration comes before any network is built.
  const render::NetworkFactory notReached = [](std::string &error) {
    error = "a network was built";
    return std::unique_ptr<render::ShadingNetwork>();
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.fault.name);
    // Unregistered, so that the render registers them again.
    for (const MTypeId id : ids)
      if (host::findNodeType(id) != nullptr) {
        ASSERT_TRUE(host::deregisterNodeType(id));
      }
    expectFailure(row.fault, settings, notReached);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(host::findNodeType(names[k]) != nullptr, k < row.refused) << names[k];
  }
  // Without a fault the render registers them all and succeeds.
  Image out;
  std::string error;
  EXPECT_TRUE(Renderer(testsupport::networksOf(WarpNetwork{}), settings).render(out, error))
      << error;
  for (const char *name : names)
    EXPECT_NE(host::findNodeType(name), nullptr) << name;
}

} // namespace
