// SPDX-License-Identifier: Apache-2.0
#include "preview/raw_view_writer.h"

#include <algorithm>
#include <new>

namespace preview {

// Stores 8-bit rows as RGBA in the caller's buffer and passes on each band as it lands. open()
// must come first: it checks the format, sizes the buffer and resets the row count. writeRows()
// then appends at that count, and close() compares it with the height.
bool RawViewWriter::open(const imagefile::ImageFileSpec &spec, imagefile::ByteSink &,
                         std::string &why) {
  if (spec.depth != imagefile::OutputDepth::UInt8 ||
      (spec.channels.size() != 3 && spec.channels.size() != 4)) {
    why = "the view's raw pixels are 8-bit RGB or RGBA";
    return false;
  }
  width_ = static_cast<std::size_t>(spec.width);
  height_ = static_cast<std::size_t>(spec.height);
  channels_ = spec.channels.size();
  rowsWritten_ = 0;
  try {
    // Four bytes a pixel are reserved even for RGB input. A reused vector keeps its capacity, so
    // an equal or smaller image needs no new allocation.
    pixels_.resize(width_ * height_ * 4);
  } catch (const std::bad_alloc &) {
    why = "not enough memory for the view's pixels";
    return false;
  }
  return true;
}

bool RawViewWriter::writeRows(const void *samples, int rows, std::string &why) {
  const auto count = static_cast<std::size_t>(rows);
  // Tested before any pointer is formed, as the copy below would otherwise run past the buffer.
  if (rowsWritten_ + count > height_) {
    why = "more rows than the image has";
    return false;
  }
  const auto *in = static_cast<const unsigned char *>(samples);
  unsigned char *out = pixels_.data() + rowsWritten_ * width_ * 4;
  const std::size_t pixels = count * width_;
  if (channels_ == 4) {
    std::copy(in, in + pixels * 4, out);
  } else {
    // Input advances by three bytes and output by four: 10, 20, 30 becomes 10, 20, 30, 255.
    for (std::size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
    }
  }
  rowsWritten_ += count;
  // The count has already advanced, so it is taken back to find where this band starts.
  return !deliver_ ||
         deliver_(pixels_.data() + (rowsWritten_ - count) * width_ * 4, pixels * 4, why);
}

bool RawViewWriter::close(std::string &why) {
  if (rowsWritten_ != height_) {
    why = "the view has rows missing";
    return false;
  }
  return true;
}

} // namespace preview
