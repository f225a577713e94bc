// SPDX-License-Identifier: Apache-2.0
#include "AllocationCounter.h"
#include "render/shading_network.h"

#include "radial_remap.h"
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace {

using render::NetworkSettings;
using render::Rgb;
using render::ShadingNetwork;
using render::TextureFilter;
using render::TextureSettings;

TEST(ShadingNetwork, SamplesAllocateNothingFromTheFirstOn) {
  ASSERT_TRUE(render::test::moduleLoaded());
  const render::Texture image = render::test::labelledImage(8, 8);
  TextureSettings file;
  file.kind = TextureSettings::Kind::Image;
  file.image = &image;
  file.filter = TextureFilter::Bilinear;

  struct Case {
    const char *name;
    NetworkSettings network;
  };
  NetworkSettings checkerWithFillTexture;
  checkerWithFillTexture.fillTexture = file;
  NetworkSettings imageWithFill;
  imageWithFill.texture = file;
  imageWithFill.fill = Rgb{0.2f, 0.3f, 0.4f};
  NetworkSettings workOff;
  workOff.work = false;
  const Case cases[] = {{"checker, fill texture", checkerWithFillTexture},
                        {"image, fill colour", imageWithFill},
                        {"work off", workOff}};

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    std::unique_ptr<ShadingNetwork> network = ShadingNetwork::create(c.network, error);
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
      const Rgb want = render::test::expectedSample(c.network, u, v);
      ASSERT_TRUE(colour.r == want.r && colour.g == want.g && colour.b == want.b)
          << "at (" << u << ", " << v << ")";
    }
    EXPECT_GT(beyond, 0);
    EXPECT_EQ(allocationCount() - before, 0) << "checksum " << checksum;
  }
}

} // namespace
