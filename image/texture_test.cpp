// SPDX-License-Identifier: Apache-2.0
// A texture's allocation: zeroed texels, in fresh storage and in the storage of the texture before.
#include "image/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using image::TexelEncoding;
using image::TexelType;
using image::Texture;

TEST(Texture, AllocateZeroesTheTexelsAlsoInTheStorageOfTheTextureBefore) {
  struct Case {
    TexelType type;
    int width, height, channels;
  };
  // Sizes of more than one block of the clearing, and one of a single texel.
  const Case cases[] = {{TexelType::Half, 700, 400, 3},
                        {TexelType::UInt16, 1, 1, 1},
                        {TexelType::UInt8, 1500, 500, 3},
                        {TexelType::Float, 300, 200, 3}};
  for (const Case &c : cases) {
    Texture t;
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(t.allocate(c.width, c.height, c.channels, c.type, TexelEncoding::Linear));
      const std::vector<unsigned char> zeros(t.byteSize(), 0);
      EXPECT_EQ(std::memcmp(t.data(), zeros.data(), zeros.size()), 0)
          << static_cast<int>(c.type) << ", " << (round == 0 ? "fresh" : "reused") << " storage";
      // The next allocation reuses this storage: it holds other bytes now.
      std::memset(t.data(), 0xa5, t.byteSize());
    }
  }
}
