// SPDX-License-Identifier: Apache-2.0
#pragma once

// The one write path of rendered images: encoded band by band into their output file.

#include "imagefile/image_encoder.h"
#include "imagefile/image_metadata.h"
#include "imagefile/output_file_writer.h"
#include "imagefile/output_format.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace imagefile {

/// An image file written as it is encoded: the one way the tools write a rendered image into a
/// file. Its bands go to the encoder (ImageEncoder) and the encoded bytes to the output's
/// temporary file (OutputFileWriter) as they come, so that a render streams into its file band by
/// band and a whole frame is one band. A band that is not the image's last is copied and encoded
/// on a thread of the output's own while the caller goes on (the encoder's compression runs on
/// its threads beside the caller's), at most kQueuedBytes of copied values waiting at once;
/// the last band, or a whole image in one call, is encoded before writeRows returns. The file's
/// bytes are the same either way. close() puts the file in place; a failure at any step, or
/// destruction before close(), leaves nothing behind and the old file as it was. Errors are one
/// line starting with the path; an encoding failure of a band still waiting is reported by a
/// later writeRows or by close().
class ImageFileOutput {
public:
  /// The rendered values that may wait for the encoder at once (bands are copied while the
  /// caller goes on only while they fit).
  static constexpr std::size_t kQueuedBytes = std::size_t{64} << 20;

  /// Where the time of the file went, in wall-clock seconds, once closed.
  struct Times {
    double encoding = 0.0; ///< converting and compressing the values (writing excluded)
    double writing = 0.0;  ///< writing the bytes and putting the file in place
  };

  ImageFileOutput() = default;
  ImageFileOutput(const ImageFileOutput &) = delete;
  ImageFileOutput &operator=(const ImageFileOutput &) = delete;
  ~ImageFileOutput();

  /// Starts the file at `path` for a `width` x `height` image with `settings`, recording
  /// `metadata` where its format can.
  bool open(const std::string &path, int width, int height, const OutputSettings &settings,
            const ImageMetadata *metadata, std::string &error);
  /// The next `rows` rows: rows * width values of 3 (or 4 with settings.alpha) each, read before
  /// the call returns.
  bool writeRows(const float *values, int rows, std::string &error);
  /// Completes the file and puts it in place.
  bool close(std::string &error);
  /// The bytes written so far: the file's size once every row is written.
  std::uint64_t bytes() const { return file_.size(); }
  /// The time spent encoding and writing (complete once close() returned).
  Times times() const { return times_; }

private:
  /// Drops the file and says why, preferring the file's own first failure.
  bool fail(const std::string &why, std::string &error);
  /// Encodes rows on the calling thread, timing it.
  bool encode(const float *values, int rows, std::string &why);
  /// Queues a copy of the rows for the encoding thread; false when it cannot (no memory, no
  /// thread): the caller then encodes them itself.
  bool enqueue(const float *values, int rows);
  /// The encoding thread: encodes the queued bands in order until told to stop.
  void encodeQueued();
  /// Waits until every queued band is encoded; false, with the first failure's reason, if one
  /// failed.
  bool drain(std::string &why);
  /// Ends the encoding thread (the bands still queued are dropped).
  void stopThread();

  struct Band {
    std::vector<float> values;
    int rows = 0;
  };

  std::string path_;
  OutputFileWriter file_;
  ImageEncoder encoder_;
  bool open_ = false;
  int height_ = 0, rowsIn_ = 0;
  std::size_t rowValues_ = 0;
  Times times_;

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;       ///< a band was queued or encoded, or the thread must stop
  std::deque<Band> queue_;                ///< bands waiting, the one being encoded first
  std::vector<std::vector<float>> spare_; ///< storage of bands encoded, for the next ones
  std::size_t queuedBytes_ = 0;
  bool stop_ = false;
  std::string failure_;          ///< the encoding thread's first failure
  double encodingSeconds_ = 0.0; ///< the time in the encoder, writes included (guarded)
};

} // namespace imagefile
