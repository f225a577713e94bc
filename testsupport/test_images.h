// SPDX-License-Identifier: Apache-2.0
#pragma once

// Small in-memory images for tests, an exact image comparison that names what differs, and the
// names of texel types for messages.

#include "image/image.h"
#include "image/texture.h"

#include <gtest/gtest.h>

namespace testsupport {

/// A w x h float texture whose texel (x, y) is ((x + 1) / (w + 1), (y + 1) / (h + 1),
/// ((x + y) % 3) / 2), so neighbouring texels differ in every channel.
image::Texture labelledTexture(int w, int h);

/// A w x h image of smooth low-frequency waves, different in each channel, with values in
/// 0.1 .. 0.9: resampling it twice changes it by little, so round trips can be compared.
image::Image smoothImage(int w, int h);

/// The name of a texel type for a test's messages: "uint8", "uint16", "half" or "float".
const char *texelTypeName(image::TexelType type);

/// Compares two images channel by channel (exactly); names the first few differing pixels.
::testing::AssertionResult sameImage(const image::Image &actual, const image::Image &expected);

} // namespace testsupport
