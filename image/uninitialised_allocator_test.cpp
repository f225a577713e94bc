// SPDX-License-Identifier: Apache-2.0
// The allocator of buffers written whole: what a vector of it is given, it holds.
#include "image/uninitialised_allocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(UninitialisedAllocator, ElementsGivenAValueAreMadeAsStdAllocatorMakesThem) {
  std::vector<float, image::UninitialisedAllocator<float>> values(5, 2.5f);
  values.resize(8, -1.0f);
  values.push_back(3.0f);
  values.insert(values.begin(), {7.0f, 8.0f});
  EXPECT_EQ(
      std::vector<float>(values.begin(), values.end()),
      (std::vector<float>{7.0f, 8.0f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, -1.0f, -1.0f, -1.0f, 3.0f}));
  // Elements of a class type are default-constructed by resize, as ever.
  std::vector<std::string, image::UninitialisedAllocator<std::string>> texts(2, "a");
  texts.resize(4);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.end()),
            (std::vector<std::string>{"a", "a", "", ""}));
}
