// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_file_output.h"

#include <algorithm>
#include <chrono>

namespace imagefile {
namespace {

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
  open_ = false;
  file_.abandon();
  error = file_.failure().empty() ? path_ + ": " + why : file_.failure();
  return false;
}

bool ImageFileOutput::writeRows(const float *values, int rows, std::string &error) {
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  const bool written = encoder_.writeRows(values, rows, why);
  encoderSeconds_ += secondsSince(start);
  return written || fail(why, error);
}

bool ImageFileOutput::close(std::string &error) {
  std::string why;
  const auto start = std::chrono::steady_clock::now();
  if (!encoder_.close(why))
    return fail(why, error);
  encoderSeconds_ += secondsSince(start);
  open_ = false;
  const bool committed = file_.commit(error);
  times_.writing = file_.writeSeconds();
  times_.encoding = std::max(0.0, encoderSeconds_ - times_.writing);
  return committed;
}

} // namespace imagefile
