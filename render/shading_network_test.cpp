// SPDX-License-Identifier: Apache-2.0
#include "AllocationCounter.h"
#include "render/shading_network.h"

#include "radial_remap.h"
#include "testsupport/module_fixture.h"
#include "testsupport/test_images.h"
#include "testsupport/warp_network.h"

#include <host/Attribute.h>
#include <host/Graph.h>
#include <maya/MFnAttribute.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

namespace {

using image::Rgb;
using render::ShadingNetwork;
using testsupport::TextureNode;
using testsupport::WarpNetwork;
using textures::TextureFilter;

// Holds a sampled network to two promises: samples allocate nothing, and changes made to the graph
// between samples are respected. The first test builds each case through a factory and compares
// the allocation count before and after 2000 samples, checking every colour on the way. The second
// hands its own graph to adopt, keeps a reference to it, and alternates changes that must block a
// sample with the ones that undo them.
TEST(ShadingNetwork, SamplesAllocateNothingFromTheFirstOn) {
  ASSERT_TRUE(testsupport::moduleLoaded());
  const image::Texture image = testsupport::labelledTexture(8, 8);
  TextureNode file;
  file.kind = TextureNode::Kind::Image;
  // Stores just the address, so the image has to outlive each network description that copies this
  // node.
  file.image = &image;
  file.filter = TextureFilter::Bilinear;

  struct Case {
    const char *name;
    WarpNetwork network;
  };
  WarpNetwork checkerWithFillTexture;
  checkerWithFillTexture.fillTexture = file;
  WarpNetwork imageWithFill;
  imageWithFill.texture = file;
  imageWithFill.fill = Rgb{0.2f, 0.3f, 0.4f};
  WarpNetwork workOff;
  workOff.work = false;
  const Case cases[] = {{"checker, fill texture", checkerWithFillTexture},
                        {"image, fill colour", imageWithFill},
                        {"work off", workOff}};

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // The factory holds the scene's images and modules: it outlives the network.
    const render::NetworkFactory factory = testsupport::networksOf(c.network);
    std::unique_ptr<ShadingNetwork> network = factory(error);
    ASSERT_NE(network, nullptr) << error;
    // Read once the network is built, so the cost of building is left out while the first sample
    // of the loop is already counted.
    const long before = allocationCount();
    float checksum = 0.0f;
    int beyond = 0;
    MStatus status;
    Rgb colour;
    for (int k = 0; k < 2000; ++k) {
      // Walks a grid of 50 columns by 40 rows with both ends included: k = 0 gives (0, 0), and k =
      // 1999 gives column 49 and row 39, so (1, 1).
      const float u = static_cast<float>(k % 50) / 49.0f;
      const int row = k / 50;
      const float v = static_cast<float>(row) / 39.0f;
      ASSERT_TRUE(network->shade(u, v, colour, status)) << status.errorString().asChar();
      beyond += remapRadial(u, v, 0.5f, -0.45f).outside ? 1 : 0;
      checksum += colour.r + colour.g + colour.b;
      const Rgb want = testsupport::expectedSample(c.network, u, v);
      ASSERT_TRUE(colour.r == want.r && colour.g == want.g && colour.b == want.b)
          << "at (" << u << ", " << v << "): " << colour.r << " " << colour.g << " " << colour.b
          << ", expected " << want.r << " " << want.g << " " << want.b;
    }
    // Proves that the grid also reached points the remap puts outside, so the count below covers
    // more than the inside.
    EXPECT_GT(beyond, 0);
    // The expected colours are computed between the two readings as well, so expectedSample must
    // not allocate either.
    EXPECT_EQ(allocationCount() - before, 0) << "checksum " << checksum;
  }
}

TEST(ShadingNetwork, ChangesToTheRenderSourceBetweenSamplesAreHonoured) {
  // The render source's checks are made once per network: a connection into it, or its
  // attribute made read-only, must still refuse the sample as setting the plug would, and the
  // sample must come back once the change is undone.
  ASSERT_TRUE(testsupport::moduleLoaded());
  auto owned = std::make_unique<host::Graph>();
  // Refers to the graph itself, not to the pointer, so it stays valid after the move for as long
  // as the network lives.
  host::Graph &graph = *owned;
  host::Node *warp = graph.createNode("radialWarp");
  host::Node *texture = graph.createNode("checker");
  host::Node *other = graph.createNode("checker");
  ASSERT_TRUE(warp != nullptr && texture != nullptr && other != nullptr);
  // The warp's pair drives the checker's too, and the checker's colour returns to the warp, so
  // setting one render source is enough.
  ASSERT_TRUE(graph.connect(warp->plug("uvCoord"), texture->plug("uvCoord")));
  ASSERT_TRUE(graph.connect(texture->plug("outColor"), warp->plug("color")));
  const host::Plug source = warp->plug("uvCoord");
  std::string error;
  std::unique_ptr<ShadingNetwork> network =
      ShadingNetwork::adopt(std::move(owned), {source}, warp->plug("outColor"), error);
  ASSERT_NE(network, nullptr) << error;
  const float u = 0.3f, v = 0.6f;
  MStatus status;
  Rgb expected;
  ASSERT_TRUE(network->shade(u, v, expected, status));
  const auto writable = [&](bool state) {
    MFnAttribute(source.attribute()->object()).setWritable(state);
  };
  struct Step {
    const char *change;
    std::function<void()> apply;
    bool shades;
  };
  // The order matters: each refusing step is followed by the one that undoes it. An ASSERT inside
  // a lambda leaves just that lambda, so the step's samples are still taken.
  const Step steps[] = {
      {"connected", [&] { ASSERT_TRUE(graph.connect(other->plug("uvCoord"), source)); }, false},
      {"disconnected", [&] { ASSERT_TRUE(graph.disconnect(other->plug("uvCoord"), source)); },
       true},
      {"read-only", [&] { writable(false); }, false},
      {"writable", [&] { writable(true); }, true},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    // The second sample runs with whatever the first one cached after the change, and must give
    // the same answer.
    for (int k = 0; k < 2; ++k) {
      Rgb colour{};
      status = MStatus::kSuccess;
      EXPECT_EQ(network->shade(u, v, colour, status), step.shades);
      EXPECT_EQ(status, step.shades ? MStatus::kSuccess : MStatus::kInvalidParameter);
      if (step.shades) {
        EXPECT_TRUE(colour.r == expected.r && colour.g == expected.g && colour.b == expected.b);
      }
    }
  }
  // Leaves the attribute writable whichever step the table ends with.
  writable(true);
}

} // namespace
