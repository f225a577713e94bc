// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_reader.h"

namespace imagefile {

// Tries the format factories in the listed order and returns the first reader made; later ones are
// not called.
std::unique_ptr<ImageReader> makeImageReader(const ByteSource &source) {
  for (auto make : {makePngReader, makeExrReader, makeTiffReader, makeJpegReader, makeDpxReader})
    if (std::unique_ptr<ImageReader> reader = make(source))
      return reader;
  return nullptr;
}

} // namespace imagefile
