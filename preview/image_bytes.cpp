// SPDX-License-Identifier: Apache-2.0
#include "preview/image_bytes.h"

#include "imagefile/image_encoding.h"

namespace preview {

// Hands everything to encodeImage and returns its result and error unchanged; metadata is null
// when the caller leaves it out.
bool imageFileBytes(const image::Image &image, const imagefile::OutputSettings &settings,
                    std::vector<unsigned char> &bytes, std::string &error,
                    const imagefile::ImageMetadata *metadata) {
  return imagefile::encodeImage(image, settings, bytes, error, metadata);
}

} // namespace preview
