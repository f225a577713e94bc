// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_file_output.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

namespace imagefile {
namespace {

// Streams an image into its output file through the encoder, with an optional store of blocks
// compressed early. open starts the file and then the encoder; encodeAhead puts finished blocks
// into ahead_ by their first row; writeRows takes them from there in row order and encodes what is
// lacking; close finishes the encoder before it commits the file. The mutex guards the block
// stores and the time spent ahead, while the row counter and the other timings belong to the
// thread that calls writeRows and close.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

ImageFileOutput::~ImageFileOutput() {
  if (open_)
    file_.abandon();
}

bool ImageFileOutput::open(const std::string &path, int width, int height,
                           const OutputSettings &settings, const ImageMetadata *metadata,
                           std::string &error) {
  path_ = path;
  encoderSeconds_ = 0.0;
  times_ = Times();
  row_ = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ahead_.clear();
    aheadSeconds_ = 0.0;
    aheadFailure_.clear();
  }
  if (!file_.open(path, error))
    return false;
  open_ = true;
  if (encoder_.open(width, height, settings, file_, error, metadata))
    return true;
  // Cleared by hand because fail() is not used here, and the destructor would otherwise abandon
  // the file a second time.
  open_ = false;
  file_.abandon();
  error = path + ": " + error;
  return false;
}

bool ImageFileOutput::fail(const std::string &why, std::string &error) {
  open_ = false;
  file_.abandon();
  // An encoder's message names no file and gets the path put before it; the file's own message is
  // passed on as it stands.
  error = file_.failure().empty() ? path_ + ": " + why : file_.failure();
  return false;
}

bool ImageFileOutput::encodeAhead(int y, int rows, const float *values, std::string &error) {
  const auto start = std::chrono::steady_clock::now();
  const int block = encoder_.blockRows();
  const std::size_t rowValues = encoder_.rowValues();
  std::string why;
  // With blocks of 16 rows, y = 32 passes and y = 40 does not. Testing block > 0 first keeps the
  // remainder from dividing by zero.
  bool encoded = block > 0 && y % block == 0;
  if (!encoded)
    why = "rows encoded ahead not on a block's boundary";
  for (int at = y; encoded && at < y + rows; at += block) {
    EncodedBlock piece;
    {
      // The lock covers only the taking of a spare, so several threads can compress at the same
      // time.
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // The last block may be short: at row 144 of 150 with blocks of 16 it has 6 rows.
    encoded =
        encoder_.encodeBlock(at, std::min(block, y + rows - at),
                             values + static_cast<std::size_t>(at - y) * rowValues, piece, why);
    if (encoded) {
      // The bytes wait; the scratch buffers go back for the next block.
      EncodedBlock bytes;
      bytes.y = piece.y;
      bytes.rows = piece.rows;
      bytes.check = piece.check;
      bytes.length = piece.length;
      bytes.bytes = std::move(piece.bytes);
      const std::lock_guard<std::mutex> lock(mutex_);
      try {
        ahead_.emplace(at, std::move(bytes));
        spare_.push_back(std::move(piece));
      } catch (const std::bad_alloc &) {
        why = "not enough memory to encode the image";
        encoded = false;
      }
    }
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  aheadSeconds_ += secondsSince(start);
  if (!encoded) {
    if (aheadFailure_.empty())
      aheadFailure_ = why;
    error = path_ + ": " + why;
  }
  return encoded;
}

bool ImageFileOutput::writeRows(const float *values, int rows, std::string &error) {
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  bool written = true;
  int at = row_;
  // The blocks encoded ahead from here on are written as they are; rows without, encoded now.
  for (;;) {
    EncodedBlock block;
    bool found = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto i = ahead_.find(at);
      if (at < row_ + rows && i != ahead_.end()) {
        block = std::move(i->second);
        ahead_.erase(i);
        found = true;
      }
    }
    if (!found)
      break;
    written = encoder_.writeBlock(block, why);
    at += block.rows;
    if (!written)
      break;
  }
  // The first row without a waiting block ends the loop, and the rest of the band is encoded from
  // `values`, so `values` must be valid for those rows.
  if (written && at < row_ + rows)
    written = encoder_.writeRows(
        values + static_cast<std::size_t>(at - row_) * encoder_.rowValues(), row_ + rows - at, why);
  row_ += rows;
  encoderSeconds_ += secondsSince(start);
  return written || fail(why, error);
}

bool ImageFileOutput::close(std::string &error) {
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  if (!encoder_.close(why))
    return fail(why, error);
  encoderSeconds_ += secondsSince(start);
  // Cleared before the commit, so the destructor does not abandon the file afterwards.
  open_ = false;
  const bool committed = file_.commit(error);
  times_.writing = file_.writeSeconds();
  // The encoder's time includes its writes into the file: 3.0 s with 1.0 s of writing leaves 2.0
  // s.
  times_.encoding = std::max(0.0, encoderSeconds_ - times_.writing);
  const std::lock_guard<std::mutex> lock(mutex_);
  times_.encodingAhead = aheadSeconds_;
  ahead_.clear();
  spare_.clear();
  return committed;
}

} // namespace imagefile
