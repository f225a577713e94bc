// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "image/image.h"
#include "imagefile/output_format.h"

#include <string>
#include <vector>

namespace render {

/// The bytes of the file radialwarp-render writes for `image` with `settings`, made by the same
/// encoder, in memory. False, with a one-line `error`, when encoding fails.
bool imageFileBytes(const Image &image, const OutputSettings &settings,
                    std::vector<unsigned char> &bytes, std::string &error);

} // namespace render
