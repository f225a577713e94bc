// SPDX-License-Identifier: Apache-2.0
#include "colour/colour_processor.h"

#include "image/parallel_for.h"

#include <algorithm>
#include <utility>

namespace colour {

void ColourProcessor::apply(float *values, std::size_t pixels, int channels, int threads) const {
  if (noOp_ || pixels == 0)
    return;
  // Blocks of 16384 pixels, taken in turn by the threads: each one OpenColorIO call on a packed
  // row of pixels.
  const std::size_t block = 16384;
  const int blocks = static_cast<int>((pixels + block - 1) / block);
  image::parallelFor(blocks, threads, [&](int b) {
    const std::size_t begin = block * static_cast<std::size_t>(b);
    const std::size_t count = std::min(block, pixels - begin);
    applyPacked(values + begin * static_cast<std::size_t>(channels), count, channels);
  });
}

} // namespace colour
