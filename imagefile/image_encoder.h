// SPDX-License-Identifier: Apache-2.0
#pragma once

// The encoder from a rendered image to an image file's bytes, band by band.

#include "imagefile/byte_sink.h"
#include "imagefile/image_writer.h"
#include "imagefile/output_format.h"
#include "imagefile/srgb_quantiser.h"

#include <memory>
#include <string>
#include <vector>

namespace imagefile {

/// Encodes a rendered (float RGB or RGBA, linear light) image into a file's bytes band by band:
/// each band's values are quantised as `settings` asks (see image_encoding.h) on settings.threads
/// threads and handed to the format's writer, which sends its bytes to the sink as they come.
/// It holds at most about 8 MiB of converted samples, whatever the image's or the band's height.
/// Use: open, writeRows for every row top to bottom (bands of any height, a whole image one),
/// close.
class ImageEncoder {
public:
  /// False, with a one-line `error` naming no file, for a size or depth the format cannot hold
  /// or when the writer cannot start.
  /// With `metadata`, the file records it where its format can (see ImageFileSpec::metadata).
  /// With `writer`, the codes go to it instead of the format's own writer (the sink too), as they
  /// would go to the format's: the same values, quantised for that format and depth.
  bool open(int width, int height, const OutputSettings &settings, ByteSink &sink,
            std::string &error, const ImageMetadata *metadata = nullptr,
            std::unique_ptr<ImageWriter> writer = nullptr);
  /// `rgb` holds rows * width * 3 values, or 4 (colour premultiplied, then alpha) with
  /// settings.alpha.
  bool writeRows(const float *rgb, int rows, std::string &error);
  bool close(std::string &error);

  /// The rows of the blocks the format's writer compresses apart (ImageWriter::blockRows), 0
  /// when it has none; once open.
  int blockRows() const;
  /// Converts and compresses the block of `rows` rows from row `y` (as compressBlock wants them)
  /// into `block`, the conversion on the calling thread: several blocks at once, on any threads.
  bool encodeBlock(int y, int rows, const float *rgb, EncodedBlock &block,
                   std::string &error) const;
  /// Writes a block encodeBlock made; blocks in order from the top.
  bool writeBlock(const EncodedBlock &block, std::string &error);
  /// The values of a row as writeRows takes them: width * 3, or 4 with an alpha.
  std::size_t rowValues() const {
    return static_cast<std::size_t>(width_) * (settings_.alpha ? 4u : 3u);
  }

private:
  /// Converts and writes rows that fit the piece's bound.
  bool writePiece(const float *rgb, int rows, std::string &error);
  /// Converts `rows` rows into the writer's samples in `codes` on `threads` threads, `straight`
  /// holding the straight or converted colour where it is needed.
  bool convert(const float *rgb, int rows, int threads, std::vector<unsigned char> &codes,
               std::vector<float> &straight, std::string &error) const;

  OutputSettings settings_;
  int width_ = 0;
  std::unique_ptr<ImageWriter> writer_;
  bool srgb_ = false; ///< values sRGB-encoded through the exact curve and tables
  std::shared_ptr<const colour::ColourProcessor> convert_; ///< else this conversion, or none
  std::unique_ptr<SrgbQuantiser> quantiser_;               ///< for sRGB-encoded 8- and 16-bit codes
  std::vector<unsigned char> codes_;                       ///< one band, converted
  std::vector<float> straight_;                            ///< one band, colour divided by alpha
};

} // namespace imagefile
