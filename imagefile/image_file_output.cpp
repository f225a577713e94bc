// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_file_output.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <utility>

namespace imagefile {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

ImageFileOutput::~ImageFileOutput() {
  stopThread();
  if (open_)
    file_.abandon();
}

bool ImageFileOutput::open(const std::string &path, int width, int height,
                           const OutputSettings &settings, const ImageMetadata *metadata,
                           std::string &error) {
  stopThread();
  path_ = path;
  height_ = height;
  rowsIn_ = 0;
  rowValues_ = static_cast<std::size_t>(width > 0 ? width : 0) * (settings.alpha ? 4u : 3u);
  times_ = Times();
  encodingSeconds_ = 0.0;
  failure_.clear();
  if (!file_.open(path, error))
    return false;
  open_ = true;
  if (encoder_.open(width, height, settings, file_, error, metadata))
    return true;
  open_ = false;
  file_.abandon();
  error = path + ": " + error;
  return false;
}

bool ImageFileOutput::fail(const std::string &why, std::string &error) {
  stopThread();
  open_ = false;
  file_.abandon();
  error = file_.failure().empty() ? path_ + ": " + why : file_.failure();
  return false;
}

bool ImageFileOutput::encode(const float *values, int rows, std::string &why) {
  const auto start = std::chrono::steady_clock::now();
  const bool encoded = encoder_.writeRows(values, rows, why);
  const std::lock_guard<std::mutex> lock(mutex_);
  encodingSeconds_ += secondsSince(start);
  return encoded;
}

bool ImageFileOutput::writeRows(const float *values, int rows, std::string &error) {
  if (rows <= 0)
    return true;
  std::string why;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_.empty())
      why = failure_;
  }
  if (!why.empty())
    return fail(why, error);
  const bool last = rows >= height_ - rowsIn_;
  rowsIn_ += rows;
  // The last rows (or the whole image) leave nothing to overlap with: encoded here, after the
  // bands before them.
  if (!last && enqueue(values, rows))
    return true;
  if (!drain(why) || !encode(values, rows, why))
    return fail(why, error);
  return true;
}

bool ImageFileOutput::enqueue(const float *values, int rows) {
  const std::size_t count = rowValues_ * static_cast<std::size_t>(rows);
  const std::size_t bytes = count * sizeof(float);
  if (bytes > kQueuedBytes)
    return false;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) {
    try {
      stop_ = false;
      thread_ = std::thread([this] { encodeQueued(); });
    } catch (const std::system_error &) {
      return false;
    }
  }
  changed_.wait(lock, [&] { return queuedBytes_ + bytes <= kQueuedBytes || !failure_.empty(); });
  if (!failure_.empty())
    return false; // the caller's drain reports it
  Band band;
  try {
    if (!spare_.empty()) {
      band.values = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    band.values.assign(values, values + count);
    lock.lock();
  } catch (const std::bad_alloc &) {
    return false;
  }
  band.rows = rows;
  queuedBytes_ += bytes;
  queue_.push_back(std::move(band));
  changed_.notify_all();
  return true;
}

void ImageFileOutput::encodeQueued() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_)
      return;
    Band &band = queue_.front();
    std::string why;
    bool encoded = true;
    if (failure_.empty()) {
      lock.unlock();
      const auto start = std::chrono::steady_clock::now();
      encoded = encoder_.writeRows(band.values.data(), band.rows, why);
      const double seconds = secondsSince(start);
      lock.lock();
      encodingSeconds_ += seconds;
    }
    if (!encoded && failure_.empty())
      failure_ = why.empty() ? std::string("encoding failed") : why;
    queuedBytes_ -= band.values.size() * sizeof(float);
    try {
      spare_.push_back(std::move(band.values));
    } catch (const std::bad_alloc &) {
      // the storage goes with the band
    }
    queue_.pop_front();
    changed_.notify_all();
  }
}

bool ImageFileOutput::drain(std::string &why) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty(); });
  if (!failure_.empty()) {
    why = failure_;
    return false;
  }
  return true;
}

void ImageFileOutput::stopThread() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable())
    thread_.join();
  queue_.clear();
  queuedBytes_ = 0;
  spare_.clear();
}

bool ImageFileOutput::close(std::string &error) {
  std::string why;
  if (!drain(why))
    return fail(why, error);
  stopThread();
  const auto encodeStart = std::chrono::steady_clock::now();
  if (!encoder_.close(why))
    return fail(why, error);
  encodingSeconds_ += secondsSince(encodeStart);
  open_ = false;
  const bool committed = file_.commit(error);
  times_.writing = file_.writeSeconds();
  times_.encoding = std::max(0.0, encodingSeconds_ - times_.writing);
  return committed;
}

} // namespace imagefile
