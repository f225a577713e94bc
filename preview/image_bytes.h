// SPDX-License-Identifier: Apache-2.0
#pragma once

// The preview's images as the bytes of the files the command writes.

#include "image/image.h"
#include "imagefile/image_metadata.h"
#include "imagefile/output_format.h"

#include <string>
#include <vector>

namespace preview {

/// The bytes of the file radialwarp-render writes for `image` with `settings`, made by the same
/// encoder, in memory. False, with a one-line `error`, when encoding fails.
bool imageFileBytes(const image::Image &image, const imagefile::OutputSettings &settings,
                    std::vector<unsigned char> &bytes, std::string &error,
                    const imagefile::ImageMetadata *metadata = nullptr);

} // namespace preview
