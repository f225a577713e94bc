// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_file_output.h"

namespace imagefile {

ImageFileOutput::~ImageFileOutput() {
  if (open_)
    file_.abandon();
}

bool ImageFileOutput::open(const std::string &path, int width, int height,
                           const OutputSettings &settings, const ImageMetadata *metadata,
                           std::string &error) {
  path_ = path;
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
  return encoder_.writeRows(values, rows, why) || fail(why, error);
}

bool ImageFileOutput::close(std::string &error) {
  std::string why;
  if (!encoder_.close(why))
    return fail(why, error);
  open_ = false;
  return file_.commit(error);
}

} // namespace imagefile
