// SPDX-License-Identifier: Apache-2.0
// The host calls that the renderer inspects, made to fail through the host's fault injection: the
// registration of its texture types, the nodes and connections of the network, and the textures'
// computes. Each failure ends the render with a one-line error naming the call, the nodes' own
// reports reach the host's status log, and the image handed in is left as it was.

#include "render/renderer.h"
#include "testsupport/module_fixture.h"
#include "testsupport/test_images.h"
#include "testsupport/warp_network.h"
#include "textures/checker_texture_node.h"
#include "textures/image_texture_node.h"
#include "textures/uv_texture_node.h"

#include <host/FaultInjection.h>
#include <host/NodeTypeRegistry.h>
#include <host/StatusLog.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using render::Image;
using testsupport::WarpNetwork;
using render::Renderer;
using render::RenderSettings;
using testsupport::TextureNode;
using testsupport::imageTexture;

namespace {

struct Case {
  const char *name;
  host::Fault fault;
  WarpNetwork network;
  const char *error;  ///< contained in the render's error
  const char *logged; ///< contained in the host's status log ("" for nothing logged)
};

/// Renders with the case's fault armed; checks the error, the log and the untouched image.
void expectFailure(const Case &c, const RenderSettings &settings) {
  Image out;
  out.resize(2, 3, 0.75f);
  const Image before = out;
  std::string error;
  host::StatusCapture log;
  bool ok = true;
  {
    host::FaultScope fault(c.fault);
    ok = Renderer(testsupport::networksOf(c.network), settings).render(out, error);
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

  render::Texture texels;
  RenderSettings settings;
};

TEST_F(RendererFaults, NetworkAndTextureFailuresStopTheRenderAndNameTheCall) {
  using host::HostCall;
  // Each worker's graph names its nodes radialWarp1, then the texture (2) and the fill texture (3).
  // The settings that take a call out of line are made before the table: GCC 12 at -O3 takes the
  // clean-up after such a call throws, inside a row, for a read of the row's uninitialised fault
  // name (-Wmaybe-uninitialized).
  const WarpNetwork image = withImage();
  const WarpNetwork fillImage = withFillTexture(imageTexture(texels));
  const WarpNetwork fillChecker = withFillTexture(TextureNode{});
  const WarpNetwork inverseUv = inverse(testsupport::uvTexture());
  const WarpNetwork inverseFillImage = inverse(TextureNode{}, imageTexture(texels));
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
       "connect radialWarp1.uvCoord -> checker2.uvCoord: failed (injected fault)",
       ""},
      {"fill texture's uvCoord",
       {HostCall::Connect, "uvCoord", 1, true},
       fillImage,
       "connect radialWarp1.uvCoord -> file3.uvCoord: failed (injected fault)",
       ""},
      {"fill texture into fillcolor",
       {HostCall::Connect, "fillcolor", 0, true},
       fillChecker,
       "connect checker3.outColor -> radialWarp1.fillcolor: failed (injected fault)",
       ""},
      {"checker's outColor",
       {HostCall::OutputValue, "checker2.outColor", 0, true, MStatus::kInsufficientMemory},
       WarpNetwork{},
       "evaluating radialWarp.outColor failed: Insufficient memory",
       "checker: compute setting outColor: Insufficient memory"},
      {"image texture's uvCoord",
       {HostCall::InputValue, "file2.uvCoord", 0, true},
       image,
       "evaluating radialWarp.outColor failed: Failure",
       "file: compute getting uvCoord: Failure"},
      {"image texture's outColor",
       {HostCall::OutputValue, "file2.outColor", 0, true},
       image,
       "evaluating radialWarp.outColor failed: Failure",
       "file: compute setting outColor: Failure"},
      // The set-up sample (0.5, 0.5) is inside the circle; the fill is first pulled mid-render.
      {"fill texture mid-render",
       {HostCall::InputValue, "checker3.uvCoord", 0, true},
       fillChecker,
       "evaluating radialWarp.outColor failed for pixel (",
       "checker: compute getting uvCoord: Failure\ncompute getting fillcolor attr: Failure"},
      // The inverse network: the warp node (1) only holds the settings; the textures (2, 3) are
      // evaluated directly.
      {"inverse: uv texture node",
       {HostCall::CreateNode, "uv", 0, true},
       inverseUv,
       "createNode \"uv\": failed (injected fault)",
       ""},
      {"inverse: uv texture's outColor",
       {HostCall::OutputValue, "uv2.outColor", 0, true},
       inverseUv,
       "evaluating uv.outColor failed: Failure",
       "uv: compute setting outColor: Failure"},
      {"inverse: fill texture mid-render",
       {HostCall::InputValue, "file3.uvCoord", 0, true},
       inverseFillImage,
       "evaluating file.outColor failed for pixel (",
       "file: compute getting uvCoord: Failure"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expectFailure(c, settings);
  }
}

TEST_F(RendererFaults, TextureTypeRegistrationFailuresAreReportedAndLeaveNoType) {
  using host::HostCall;
  const Case cases[] = {
      {"checker refused",
       {HostCall::RegisterNode, "checker"},
       WarpNetwork{},
       "registerNode \"checker\": failed (injected fault)",
       ""},
      {"file refused",
       {HostCall::RegisterNode, "file"},
       WarpNetwork{},
       "registerNode \"file\": failed (injected fault)",
       ""},
      {"uCoord",
       {HostCall::CreateNumeric, "uCoord"},
       WarpNetwork{},
       "registerNode \"checker\": initialize failed: Failure",
       ""},
      {"vCoord",
       {HostCall::CreateNumeric, "vCoord", 0, false, MStatus::kInsufficientMemory},
       WarpNetwork{},
       "registerNode \"checker\": initialize failed: Insufficient memory",
       ""},
      {"uvCoord",
       {HostCall::CreateNumeric, "uvCoord"},
       WarpNetwork{},
       "registerNode \"checker\": initialize failed: Failure",
       ""},
      {"outColor",
       {HostCall::CreateColor, "outColor"},
       WarpNetwork{},
       "registerNode \"checker\": initialize failed: Failure",
       ""},
      {"adding uvCoord",
       {HostCall::AddAttribute, "uvCoord"},
       WarpNetwork{},
       "registerNode \"checker\": initialize failed: Failure",
       ""},
      {"adding outColor",
       {HostCall::AddAttribute, "outColor"},
       WarpNetwork{},
       "registerNode \"checker\": initialize failed: Failure",
       ""},
      {"uvCoord affects outColor",
       {HostCall::AttributeAffects, "uvCoord"},
       WarpNetwork{},
       "registerNode \"checker\": initialize failed: Failure",
       ""},
      {"file's uCoord",
       {HostCall::CreateNumeric, "uCoord", 1},
       WarpNetwork{},
       "registerNode \"file\": initialize failed: Failure",
       ""},
      {"uv refused",
       {HostCall::RegisterNode, "uv"},
       WarpNetwork{},
       "registerNode \"uv\": failed (injected fault)",
       ""},
      {"uv's outColor",
       {HostCall::CreateColor, "outColor", 2},
       WarpNetwork{},
       "registerNode \"uv\": initialize failed: Failure",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Unregistered, so that the render registers them again.
    for (const MTypeId id :
         {render::CheckerTextureNode::id, render::ImageTextureNode::id, render::UvTextureNode::id})
      if (host::findNodeType(id) != nullptr) {
        ASSERT_TRUE(host::deregisterNodeType(id));
      }
    expectFailure(c, settings);
    const bool checkerFailed = std::string(c.error).find("\"checker\"") != std::string::npos;
    const bool uvFailed = std::string(c.error).find("\"uv\"") != std::string::npos;
    EXPECT_EQ(host::findNodeType("checker") != nullptr, !checkerFailed);
    EXPECT_EQ(host::findNodeType("file") != nullptr, uvFailed);
    EXPECT_EQ(host::findNodeType("uv"), nullptr);
  }
  // Without a fault the render registers both and succeeds.
  Image out;
  std::string error;
  EXPECT_TRUE(Renderer(testsupport::networksOf(WarpNetwork{}), settings).render(out, error)) << error;
  EXPECT_NE(host::findNodeType("checker"), nullptr);
  EXPECT_NE(host::findNodeType("file"), nullptr);
  EXPECT_NE(host::findNodeType("uv"), nullptr);
}

} // namespace
