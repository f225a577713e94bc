// SPDX-License-Identifier: Apache-2.0
#include "preview/image_bytes.h"

#include "imagefile/image_encoding.h"

namespace render {

// Hands everything to encodeImage unchanged, so the bytes, the result and the error text are its
// own.
bool imageFileBytes(const Image &image, const OutputSettings &settings,
                    std::vector<unsigned char> &bytes, std::string &error) {
  return encodeImage(image, settings, bytes, error);
}

} // namespace render
