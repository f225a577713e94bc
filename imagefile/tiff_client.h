// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the TIFF reader and writer share in the client procedures they hand libtiff: moving a
// client's position over its bytes, and libtiff's messages.

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <string>

namespace imagefile {

/// The position after a seek by `offset` from `whence` (SEEK_SET, SEEK_CUR, else the end) over
/// `size` bytes, starting at `position`, as libtiff's seek procedure returns it.
std::uint64_t tiffSeek(std::uint64_t position, std::uint64_t size, toff_t offset, int whence);

/// libtiff's error handler: `user` is a std::string that keeps the first error, as one line
/// ("module: text"). Later errors are dropped.
int keepFirstTiffError(TIFF *, void *user, const char *module, const char *format, va_list args);

/// libtiff's warning handler for reading: the JPEG codec's warnings ("JPEGLib": libjpeg's way of
/// reporting damaged or missing data, such as a premature end) are kept as the first error in
/// `user`, a std::string, as keepFirstTiffError keeps them; other warnings are dropped.
int keepTiffDamageWarning(TIFF *, void *user, const char *module, const char *format, va_list args);

/// libtiff's warning handler: warnings are dropped.
int ignoreTiffWarning(TIFF *, void *user, const char *module, const char *format, va_list args);

} // namespace imagefile
