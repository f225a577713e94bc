// SPDX-License-Identifier: Apache-2.0
#pragma once

// Helpers of the engine's tests: the module loaded through the host's loader, small images, and
// the expected pixels of a render computed directly from remapRadial and the sampling functions,
// without the host.

#include "image/image.h"
#include "image/texture_sampling.h"
#include "radial_remap.h"
#include "render/renderer.h"
#include "render/shading_network.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace render::test {

/// Loads the radialWarp module (RADIALWARP_MODULE_PATH) through host::loadPlugin and registers the
/// renderer's texture types, once per process; later calls report the first outcome.
::testing::AssertionResult moduleLoaded();

/// A w x h float texture whose texel (x, y) is ((x + 1) / (w + 1), (y + 1) / (h + 1),
/// ((x + y) % 3) / 2), so neighbouring texels differ in every channel.
Texture labelledImage(int w, int h);

/// A w x h image of smooth low-frequency waves, different in each channel, with values in
/// 0.1 .. 0.9: resampling it twice changes it by little, so round trips can be compared.
Image smoothImage(int w, int h);

/// Texture settings that sample an in-memory texture, which must outlive the network.
TextureSettings imageTexture(const Texture &image, TextureFilter filter = TextureFilter::Bilinear);

/// The colour of one sample of the network, computed without the host: the texture at the warped
/// pair (inverse network: at inverseRemapRadial's preimage), the fill (colour or texture at the
/// sample's own pair) where R > 1 (inverse: where there is no preimage), or with "work" off the
/// texture at the sample's own pair. Unset coefficients are the node's defaults 0.5 and -0.45.
Rgb expectedSample(const NetworkSettings &network, float u, float v);

/// The whole image as the Renderer documents it: its sample positions (with an overscan) and
/// averaging, each sample from expectedSample.
Image expectedImage(const NetworkSettings &network, int width, int height, int samples,
                    double overscan = 0.0);

/// The (u, v) of the centre of pixel (i, j) of a width x height image, as the Renderer documents
/// it.
std::array<float, 2> pixelCentre(int i, int j, int width, int height, double overscan = 0.0);

/// The remap of the centre sample of pixel (i, j) of a width x height image.
RadialRemap remapOfPixel(const NetworkSettings &network, int i, int j, int width, int height);

/// Compares two images channel by channel (exactly); names the first few differing pixels.
::testing::AssertionResult sameImage(const Image &actual, const Image &expected);

} // namespace render::test
