// SPDX-License-Identifier: Apache-2.0
#include "imagefile/tiff_client.h"

#include <cstdio>
#include <cstring>

namespace imagefile {

// Returns the new absolute position. Offsets are unsigned, so a negative one arrives as a huge
// number and the addition wraps round: size 100 with -20 from the end gives 80.
std::uint64_t tiffSeek(std::uint64_t position, std::uint64_t size, toff_t offset, int whence) {
  if (whence == SEEK_SET)
    return offset;
  if (whence == SEEK_CUR)
    return position + offset;
  return size + offset;
}

int keepFirstTiffError(TIFF *, void *user, const char *module, const char *format, va_list args) {
  auto &error = *static_cast<std::string *>(user);
  // Later errors are often consequences of the first, so that one is kept. Messages are cut to 511
  // characters.
  if (error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    error = (module != nullptr ? std::string(module) + ": " : std::string()) + text;
    for (char &ch : error)
      if (ch == '\n' || ch == '\r')
        ch = ' ';
  }
  // Nonzero tells libtiff the message is dealt with, so its global handler prints nothing.
  return 1;
}

int keepTiffDamageWarning(TIFF *tif, void *user, const char *module, const char *format,
                          va_list args) {
  // Warnings passed on from the JPEG library count as errors; others are dropped.
  if (module != nullptr && std::strcmp(module, "JPEGLib") == 0)
    return keepFirstTiffError(tif, user, module, format, args);
  return 1;
}

int ignoreTiffWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

} // namespace imagefile
