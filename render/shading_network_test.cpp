// SPDX-License-Identifier: Apache-2.0
#include "AllocationCounter.h"
#include "render/shading_network.h"

#include "radial_remap.h"
#include "testsupport/module_fixture.h"
#include "testsupport/test_images.h"
#include "testsupport/warp_network.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

using image::Rgb;
using render::ShadingNetwork;
using testsupport::TextureNode;
using testsupport::WarpNetwork;
using textures::TextureFilter;

TEST(ShadingNetwork, SamplesAllocateNothingFromTheFirstOn) {
  ASSERT_TRUE(testsupport::moduleLoaded());
  const image::Texture image = testsupport::labelledTexture(8, 8);
  TextureNode file;
  file.kind = TextureNode::Kind::Image;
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
    const long before = allocationCount();
    float checksum = 0.0f;
    int beyond = 0;
    MStatus status;
    Rgb colour;
    for (int k = 0; k < 2000; ++k) {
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
    EXPECT_GT(beyond, 0);
    EXPECT_EQ(allocationCount() - before, 0) << "checksum " << checksum;
  }
}

} // namespace
