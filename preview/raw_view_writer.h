// SPDX-License-Identifier: Apache-2.0
#pragma once

// The preview's view as the page draws it: an 8-bit image's codes as raw RGBA bytes.

#include "imagefile/image_writer.h"

#include <vector>

namespace preview {

/// An image writer that keeps the 8-bit codes it is given, four to a pixel (red, green, blue,
/// alpha; 255 for an image without alpha), rows top to bottom, in a buffer of its caller's (kept
/// between renders): what the page puts on its canvas as it is. Given the codes an 8-bit PNG's
/// writer gets, the buffer holds that file's pixels. Writes nothing to the sink.
class RawViewWriter final : public imagefile::ImageWriter {
public:
  /// Writes into `pixels`, which must outlive the writer.
  explicit RawViewWriter(std::vector<unsigned char> &pixels) : pixels_(pixels) {}

  /// False for another depth than 8 bits or channels other than RGB and RGBA.
  bool open(const imagefile::ImageFileSpec &spec, imagefile::ByteSink &sink,
            std::string &why) override;
  bool writeRows(const void *samples, int rows, std::string &why) override;
  /// False unless every row was written.
  bool close(std::string &why) override;

private:
  std::vector<unsigned char> &pixels_;
  std::size_t width_ = 0, height_ = 0, channels_ = 3, rowsWritten_ = 0;
};

} // namespace preview
