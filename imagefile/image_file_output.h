// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one write path of rendered images: encoded band by band into their output file.

#include "imagefile/image_encoder.h"
#include "imagefile/image_metadata.h"
#include "imagefile/output_file_writer.h"
#include "imagefile/output_format.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace imagefile {

/// An image file written as it is encoded: the one way the tools write a rendered image into a
/// file. Its bands go to the encoder (ImageEncoder) and the encoded bytes to the output's
/// temporary file (OutputFileWriter) as they come, so that a render streams into its file band by
/// band and a whole frame is one band. close() puts the file in place; a failure at any step, or
/// destruction before close(), leaves nothing behind and the old file as it was. Errors are one
/// line starting with the path.
///
/// Where the format compresses blocks of rows apart (blockRows() > 0: OpenEXR, PNG), the bands
/// can be encoded ahead, on other threads and several at once (encodeAhead), before they are
/// written in order by writeRows, which then only writes their bytes; the file is the same.
class ImageFileOutput {
public:
  /// Where the time of the file went, in wall-clock seconds, once closed.
  struct Times {
    /// Converting and compressing the values in writeRows and close (writing excluded).
    double encoding = 0.0;
    /// Converting and compressing the values in encodeAhead, summed over its calls.
    double encodingAhead = 0.0;
    double writing = 0.0; ///< writing the bytes and putting the file in place
  };

  ImageFileOutput() = default;
  ImageFileOutput(const ImageFileOutput &) = delete;
  ImageFileOutput &operator=(const ImageFileOutput &) = delete;
  ~ImageFileOutput();

  /// Starts the file at `path` for a `width` x `height` image with `settings`, recording
  /// `metadata` where its format can.
  bool open(const std::string &path, int width, int height, const OutputSettings &settings,
            const ImageMetadata *metadata, std::string &error);
  /// The next `rows` rows: rows * width values of 3 (or 4 with settings.alpha) each. Rows
  /// encoded ahead are written as they were encoded (`values` is then not read).
  bool writeRows(const float *values, int rows, std::string &error);
  /// The rows of the blocks encodeAhead takes, once open: 0 when the format has none.
  int blockRows() const { return encoder_.blockRows(); }
  /// Encodes the rows from row `y` on ahead of their writeRows, values as writeRows takes them: y
  /// a multiple of blockRows(), and `rows` too unless they reach the last row. Thread-safe beside
  /// other calls of encodeAhead and beside writeRows of other rows. The encoded rows wait here
  /// until written.
  bool encodeAhead(int y, int rows, const float *values, std::string &error);
  /// Completes the file and puts it in place.
  bool close(std::string &error);
  /// The bytes written so far: the file's size once every row is written.
  std::uint64_t bytes() const { return file_.size(); }
  /// The time spent encoding and writing (complete once close() returned).
  Times times() const { return times_; }

private:
  /// Drops the file and says why, preferring the file's own first failure.
  bool fail(const std::string &why, std::string &error);

  std::string path_;
  OutputFileWriter file_;
  ImageEncoder encoder_;
  bool open_ = false;
  double encoderSeconds_ = 0.0; ///< the time in the encoder, its writes included
  Times times_;
  int row_ = 0; ///< the rows written
  /// Blocks encoded ahead, by first row, until written; spare blocks whose buffers the next
  /// encodeAhead reuses; the time encodeAhead took. Guarded by mutex_.
  std::map<int, EncodedBlock> ahead_;
  std::vector<EncodedBlock> spare_;
  double aheadSeconds_ = 0.0;
  std::string aheadFailure_; ///< the first encodeAhead failure
  std::mutex mutex_;
};

} // namespace imagefile
