#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/image.h"

namespace render {

/// Upper bounds checked against the PNG header before any pixel memory is allocated.
/// The defaults allow up to 32768 pixels per side and 2^28 (268435456) pixels in all, which
/// decodes into at most 3 GiB of floats. Callers with a tighter memory budget (a fuzzing harness,
/// say) pass smaller values.
struct PngLimits {
  int maxSide = 32768;
  std::uint64_t maxPixels = 268435456u;
};

/// Decodes a PNG of any colour type and bit depth (palette, grey, grey+alpha, RGB, RGBA; 1 to 16
/// bits; interlaced or not) into float RGB. Each colour channel is the stored sample divided by
/// the largest value of its bit depth (255 or 65535 after expansion of 1/2/4-bit samples and
/// palettes); grey is copied into all three channels; alpha and tRNS are ignored; no gamma or
/// colour-profile correction is applied.
/// On failure returns false, leaves `out` unchanged and sets `error` to a single line starting
/// with `nameForErrors`. Never prints; safe on arbitrary bytes.
bool decodePng(const unsigned char *data, std::size_t size, Image &out, std::string &error,
               const std::string &nameForErrors, const PngLimits &limits = {});

/// Reads the PNG file at `path` with the same decoder as decodePng. Errors (one line, starting
/// with the path) cover a missing or unreadable file, a directory, data that is not a PNG, a
/// truncated or corrupt file and an image over `limits`.
bool readPng(const std::string &path, Image &out, std::string &error, const PngLimits &limits = {});

/// The 8-bit value written for a channel: NaN and values <= 0 give 0, values >= 1 give 255,
/// anything else is c * 255 rounded to the nearest integer, halves rounded up.
unsigned char toByte(float c);

/// Encodes `img` as an 8-bit RGB, non-interlaced PNG without gAMA, sRGB or other colour chunks.
/// On failure (an empty image, pixel data of the wrong size, no memory) returns false, leaves
/// `bytes` unchanged and sets `error` to one line starting with `nameForErrors`.
bool encodePng(const Image &img, std::vector<unsigned char> &bytes, std::string &error,
               const std::string &nameForErrors);

/// Encodes `img` as encodePng does and writes it to `path` with writeOutputFile
/// (render/output_file.h): a regular file is replaced atomically, a FIFO or device written into.
/// On failure returns false, sets `error` to one line naming the file and leaves any existing file
/// at `path` as it was.
bool writePngAtomic(const std::string &path, const Image &img, std::string &error);

} // namespace render
