// SPDX-License-Identifier: Apache-2.0
// The zip chunk's layout and predictor against their definitions, byte for byte, at the lengths
// around the vector loops' steps.
#include "imagefile/exr_zip_chunk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

/// The predictor as OpenEXR defines it, a byte at a time.
std::vector<unsigned char> predictedByDefinition(const std::vector<unsigned char> &raw) {
  // Rounding up gives the extra byte of an odd length to the even half: 5 bytes make half 3, with
  // bytes 0, 2, 4 at places 0 to 2 and bytes 1, 3 at places 3 and 4.
  const std::size_t size = raw.size(), half = (size + 1) / 2;
  std::vector<unsigned char> t(size);
  for (std::size_t i = 0; i < size; ++i)
    t[(i & 1u) != 0 ? half + i / 2 : i / 2] = raw[i];
  // Goes from the last byte down to index 1, so t[i - 1] still holds its own value when it is
  // subtracted; going up would subtract differences instead. With a single byte the loop does not
  // run and the byte stays as it is.
  for (std::size_t i = size; i-- > 1;)
    t[i] = static_cast<unsigned char>(t[i] - t[i - 1] + 128);
  return t;
}

} // namespace

TEST(ExrZipChunk, PredictorGivesTheDefinitionsBytesAtEveryLength) {
  std::mt19937 rng(7u);
  // The SSE2 loop takes 32 raw bytes a step: 31 leaves all of them to the byte loop, 32 is exactly
  // one step, 33 adds a lone even byte and 34 a whole pair.
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{30}, std::size_t{31},
        std::size_t{32}, std::size_t{33}, std::size_t{34}, std::size_t{63}, std::size_t{64},
        std::size_t{65}, std::size_t{96}, std::size_t{1001}, std::size_t{196608}}) {
    std::vector<unsigned char> raw(size);
    for (unsigned char &b : raw)
      b = static_cast<unsigned char>(rng());
    // One byte more than the result needs, a guard that must keep its 0xa5; it is dropped before
    // the vectors are compared.
    std::vector<unsigned char> ours(size + 1, 0xa5);
    imagefile::predictZipBytes(raw.data(), size, ours.data());
    EXPECT_EQ(ours[size], 0xa5) << size << " bytes: a byte written past the end";
    ours.resize(size);
    EXPECT_EQ(ours, predictedByDefinition(raw)) << size << " bytes";
  }
}

TEST(ExrZipChunk, RowsAreLaidOutChannelByChannelLittleEndianInTheFilesOrder) {
  struct Case {
    std::size_t sampleBytes, width, rows;
    std::vector<int> order;
  };
  // Three and four channels reach the copies with a fixed channel count; one, two and five reach
  // the general loop.
  const Case cases[] = {
      {2, 1, 1, {2, 1, 0}},       {2, 7, 3, {2, 1, 0}}, {2, 33, 2, {3, 2, 1, 0}}, {2, 5, 2, {0}},
      {2, 9, 1, {4, 0, 3, 1, 2}}, {4, 1, 1, {2, 1, 0}}, {4, 17, 2, {3, 2, 1, 0}}, {4, 6, 3, {1, 0}},
  };
  std::mt19937 rng(11u);
  for (const Case &c : cases) {
    const std::size_t channels = c.order.size();
    const std::size_t count = c.width * channels * c.rows;
    std::vector<std::uint16_t> halves(count);
    std::vector<std::uint32_t> floats(count);
    for (std::size_t i = 0; i < count; ++i) {
      floats[i] = static_cast<std::uint32_t>(rng());
      halves[i] = static_cast<std::uint16_t>(floats[i]);
    }
    std::vector<unsigned char> expected;
    for (std::size_t r = 0; r < c.rows; ++r)
      for (const int channel : c.order)
        for (std::size_t x = 0; x < c.width; ++x) {
          // Samples are interleaved by pixel: with width 7 and 3 channels, channel 0 of pixel 2 in
          // row 1 is sample (7 + 2) * 3 + 0 = 27.
          const std::size_t i = (r * c.width + x) * channels + static_cast<std::size_t>(channel);
          const std::uint32_t v = c.sampleBytes == 2 ? halves[i] : floats[i];
          for (std::size_t k = 0; k < c.sampleBytes; ++k)
            expected.push_back(static_cast<unsigned char>(v >> (8 * k)));
        }
    std::vector<unsigned char> ours(expected.size() + 1, 0xa5);
    const void *samples = c.sampleBytes == 2 ? static_cast<const void *>(halves.data())
                                             : static_cast<const void *>(floats.data());
    imagefile::packExrRows(samples, c.width, c.order, c.sampleBytes, c.rows, ours.data());
    EXPECT_EQ(ours.back(), 0xa5) << "a byte written past the end";
    ours.pop_back();
    EXPECT_EQ(ours, expected) << c.sampleBytes << "-byte samples, " << channels << " channels, "
                              << c.width << "x" << c.rows;
  }
}
