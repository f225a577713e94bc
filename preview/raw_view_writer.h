// SPDX-License-Identifier: Apache-2.0
#pragma once

// The preview's view as the page draws it: an 8-bit image's codes as raw RGBA bytes.

#include "imagefile/image_writer.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace preview {

/// An image writer that keeps the 8-bit codes it is given, four to a pixel (red, green, blue,
/// alpha; 255 for an image without alpha), rows top to bottom, in a buffer of its caller's (kept
/// between renders): what the page puts on its canvas as it is. Given the codes an 8-bit PNG's
/// writer gets, the buffer holds that file's pixels. Writes nothing to the sink: each band's
/// pixels go to `deliver` as soon as they are in the buffer.
class RawViewWriter final : public imagefile::ImageWriter {
public:
  /// Hands on `count` bytes of whole rows; false, with a one-line `why`, stops the writing.
  using Deliver =
      std::function<bool(const unsigned char *bytes, std::size_t count, std::string &why)>;

  /// Writes into `pixels`, which must outlive the writer, and hands each band to `deliver` (if
  /// given).
  explicit RawViewWriter(std::vector<unsigned char> &pixels, Deliver deliver = {})
      : pixels_(pixels), deliver_(std::move(deliver)) {}

  /// False for another depth than 8 bits or channels other than RGB and RGBA.
  bool open(const imagefile::ImageFileSpec &spec, imagefile::ByteSink &sink,
            std::string &why) override;
  bool writeRows(const void *samples, int rows, std::string &why) override;
  /// False unless every row was written.
  bool close(std::string &why) override;

private:
  std::vector<unsigned char> &pixels_;
  Deliver deliver_;
  std::size_t width_ = 0, height_ = 0, channels_ = 3, rowsWritten_ = 0;
};

} // namespace preview
