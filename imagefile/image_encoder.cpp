// SPDX-License-Identifier: Apache-2.0
#include "imagefile/image_encoder.h"

#include "image/colour.h"
#include "image/parallel_for.h"
#include "imagefile/half_conversion.h"
#include "imagefile/image_encoding.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

namespace imagefile {
namespace {

/// Converts `count` values into `codes` with `convert`, which takes a block of them at a time, in
/// blocks split among threads.
template <class T, class Convert>
void convertInBlocks(const float *values, std::size_t count, int threads, T *codes,
                     Convert convert) {
  const std::size_t block = 65536;
  // Rounded up, so a short last block still counts: 65537 values make 2 blocks, the second of 1
  // value, and 0 values make none.
  const int blocks = static_cast<int>((count + block - 1) / block);
  image::parallelFor(blocks, threads, [&](int b) {
    const std::size_t begin = block * static_cast<std::size_t>(b);
    convert(values + begin, std::min(count, begin + block) - begin, codes + begin);
  });
}

/// Converts `count` values with `convert`, one value at a time, into `codes`, in blocks split
/// among threads.
template <class T, class Convert>
void convertAll(const float *values, std::size_t count, int threads, T *codes, Convert convert) {
  convertInBlocks(values, count, threads, codes,
                  [&convert](const float *from, std::size_t n, T *to) {
                    for (std::size_t i = 0; i < n; ++i)
                      to[i] = convert(from[i]);
                  });
}

// 10- and 12-bit codes each take a whole 16-bit word here, so they share the size of the 16-bit
// depths. Float leaves the switch for the 4 below.
std::size_t bytesPerSample(OutputDepth depth) {
  switch (depth) {
  case OutputDepth::UInt8:
    return 1;
  case OutputDepth::UInt16:
  case OutputDepth::UInt10:
  case OutputDepth::UInt12:
  case OutputDepth::Half:
    return 2;
  case OutputDepth::Float:
    break;
  }
  return 4;
}

/// Divides (or multiplies) the colour of `pixels` RGBA pixels by their alpha where alpha is
/// above 0.
void scaleByAlpha(float *rgba, std::size_t pixels, int threads, bool divide) {
  // Counted in pixels, not values, so no pixel is split between two threads' blocks.
  const std::size_t block = 16384;
  image::parallelFor(static_cast<int>((pixels + block - 1) / block), threads, [&](int b) {
    const std::size_t end = std::min(pixels, (static_cast<std::size_t>(b) + 1) * block);
    for (std::size_t i = static_cast<std::size_t>(b) * block; i < end; ++i) {
      float *p = &rgba[i * 4u];
      // An alpha of 0 or below leaves the colour as it is, which keeps the division from making
      // infinities or NaNs out of empty pixels. With alpha 0.5, a colour of 0.25 divides to 0.5
      // and multiplies back to 0.25.
      if (p[3] > 0.0f)
        for (int c = 0; c < 3; ++c)
          p[c] = static_cast<float>(divide ? static_cast<double>(p[c]) / p[3]
                                           : static_cast<double>(p[c]) * p[3]);
    }
  });
}

void unpremultiply(float *rgba, std::size_t pixels, int threads) {
  scaleByAlpha(rgba, pixels, threads, true);
}

void premultiply(float *rgba, std::size_t pixels, int threads) {
  scaleByAlpha(rgba, pixels, threads, false);
}

} // namespace

// Must succeed before rows or blocks are written, since the other methods use the settings,
// conversion and writer kept here. A refused size, depth or encoding returns before any member
// changes.
bool ImageEncoder::open(int width, int height, const OutputSettings &settings, ByteSink &sink,
                        std::string &error, const ImageMetadata *metadata,
                        std::unique_ptr<ImageWriter> writer) {
  if (width <= 0 || height <= 0) {
    error = "cannot write an image of size " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  if (!formatHolds(settings.format, settings.depth)) {
    error = std::string(formatName(settings.format)) + " cannot hold " + depthName(settings.depth) +
            "-bit samples";
    return false;
  }
  colour::OutputEncoding encoding;
  if (!settings.encoding(encoding, error))
    return false;
  settings_ = settings;
  width_ = width;
  // The two parts of the encoding are applied at different stages of convert(): `convert_`, when
  // set, runs on whole pixels, then the sRGB curve runs value by value as the codes are made.
  srgb_ = encoding.kind == colour::OutputEncoding::Kind::SrgbCurve;
  convert_ = encoding.fromSceneLinear;
  ImageFileSpec spec;
  spec.width = width;
  spec.height = height;
  spec.depth = settings.depth;
  using Transfer = colour::ColourTag::Transfer;
  // An unnamed tag gives None whatever its transfer, and so does a named one that is neither sRGB
  // nor linear; the full tag still reaches the writer in `spec.colour`.
  spec.tag = encoding.tag.name.empty()                   ? ImageFileSpec::Tag::None
             : encoding.tag.transfer == Transfer::Srgb   ? ImageFileSpec::Tag::Srgb
             : encoding.tag.transfer == Transfer::Linear ? ImageFileSpec::Tag::Linear
                                                         : ImageFileSpec::Tag::None;
  spec.colour = encoding.tag;
  spec.threads = settings.threads;
  if (settings.alpha) {
    if (!formatHoldsAlpha(settings.format)) {
      error = std::string(formatName(settings.format)) + " cannot hold an alpha";
      return false;
    }
    spec.channels.push_back("A");
  }
  spec.displayWindow = settings.displayWindow;
  spec.displayOriginX = settings.displayOriginX;
  spec.displayOriginY = settings.displayOriginY;
  if (metadata != nullptr)
    spec.metadata = *metadata;
  // Dropped first, so that an encoder opened again does not keep the quantiser of its previous
  // output: convert() takes a non-null one as the sign to apply the sRGB curve. The 10- and 12-bit
  // depths apply the curve without it.
  quantiser_.reset();
  if (srgb_ && (settings.depth == OutputDepth::UInt8 || settings.depth == OutputDepth::UInt16))
    quantiser_ = std::make_unique<SrgbQuantiser>(settings.depth == OutputDepth::UInt8 ? 8 : 16);
  // A writer passed in is taken over and used in place of the format's usual one.
  writer_ = writer != nullptr ? std::move(writer) : makeImageWriter(settings.format);
  return writer_->open(spec, sink, error);
}

bool ImageEncoder::writeRows(const float *rgb, int rows, std::string &error) {
  // Converted a piece at a time, so that a whole frame handed over as one band needs no more
  // memory than a band of the render's.
  constexpr std::size_t kPieceBytes = std::size_t{8} << 20;
  // A width not above 0 counts as 1, so the division below never has a zero divisor.
  const std::size_t rowValues =
      static_cast<std::size_t>(width_ > 0 ? width_ : 1) * (settings_.alpha ? 4u : 3u);
  // At least one row, even when a single row exceeds the bound. A 1920-wide RGB image has 23040
  // bytes of floats a row, so at most 364 rows make a piece.
  const int most =
      static_cast<int>(std::max<std::size_t>(1, kPieceBytes / (rowValues * sizeof(float))));
  // Pieces of equal height: a band a little over the bound is not followed by a sliver of rows,
  // which a writer compressing its blocks on several threads would compress on few.
  const int pieces = (rows + most - 1) / most;
  // With at most 364 rows a piece, 370 rows become two pieces of 185, not 364 and 6. No rows give
  // no pieces; the 1 then avoids dividing by zero, and the loop does not run.
  const int piece = pieces > 0 ? (rows + pieces - 1) / pieces : 1;
  for (int y = 0; y < rows; y += piece)
    if (!writePiece(rgb + static_cast<std::size_t>(y) * rowValues, std::min(piece, rows - y),
                    error))
      return false;
  return true;
}

// Reuses `codes_` and `straight_` from piece to piece, so calls must not overlap. A failed
// conversion hands nothing to the writer.
bool ImageEncoder::writePiece(const float *rgb, int rows, std::string &error) {
  return convert(rgb, rows, settings_.threads, codes_, straight_, error) &&
         writer_->writeRows(codes_.data(), rows, error);
}

int ImageEncoder::blockRows() const { return writer_ ? writer_->blockRows() : 0; }

// Keeps the samples and straight colour in the caller's `block`, not in the encoder's own buffers,
// so calls with different blocks do not overwrite each other's. The conversion asks for one
// thread.
bool ImageEncoder::encodeBlock(int y, int rows, const float *rgb, EncodedBlock &block,
                               std::string &error) const {
  return convert(rgb, rows, 1, block.samples, block.straight, error) &&
         writer_->compressBlock(y, block.samples.data(), rows, block, error);
}

// Takes a block that encodeBlock() has already converted and compressed, so no pixel work is left
// here.
bool ImageEncoder::writeBlock(const EncodedBlock &block, std::string &error) {
  return writer_->writeBlock(block, error);
}

bool ImageEncoder::convert(const float *rgb, int rows, int threads,
                           std::vector<unsigned char> &samples, std::vector<float> &straight,
                           std::string &error) const {
  const bool alpha = settings_.alpha;
  const std::size_t channels = alpha ? 4u : 3u;
  // Counts values, alpha included, not pixels: 10 rows of 100 RGBA pixels are 4000.
  const std::size_t count =
      static_cast<std::size_t>(width_) * channels * static_cast<std::size_t>(rows);
  const bool srgb = srgb_;
  try {
    // Sized in bytes, as the buffer holds any depth. Later pieces of the same size or smaller
    // reuse its memory.
    samples.resize(count * bytesPerSample(settings_.depth));
    if (convert_) {
      // Once per pixel, on the straight colour (divided by alpha where alpha is above 0; OpenEXR's
      // multiplied back after).
      straight.assign(rgb, rgb + count);
      const std::size_t pixels = count / channels;
      if (alpha)
        unpremultiply(straight.data(), pixels, threads);
      convert_->apply(straight.data(), pixels, static_cast<int>(channels), threads);
      if (alpha && settings_.format == FileFormat::Exr)
        premultiply(straight.data(), pixels, threads);
      // Everything below, the alpha loop included, reads through `rgb`, so it must point at the
      // converted copy from here on. The caller's pixels are never modified.
      rgb = straight.data();
    } else if (alpha && settings_.format != FileFormat::Exr) {
      // Straight colour for PNG and TIFF: divided by alpha where alpha is above 0.
      straight.assign(rgb, rgb + count);
      unpremultiply(straight.data(), count / 4u, threads);
      rgb = straight.data();
    }
  } catch (const std::bad_alloc &) {
    error = "not enough memory to encode the image";
    return false;
  } catch (const std::length_error &) {
    // A vector asked for more than its maximum size throws this instead of bad_alloc; both reach
    // the caller as an ordinary error.
    error = "not enough memory to encode the image";
    return false;
  }
  void *codes = samples.data();
  switch (settings_.depth) {
  case OutputDepth::UInt8:
    // open() makes a quantiser for every sRGB output of 8 or 16 bits, so the plain branch only
    // meets values that need no sRGB curve.
    if (quantiser_)
      convertAll(
          rgb, count, threads, static_cast<unsigned char *>(codes),
          [q = quantiser_.get()](float v) { return static_cast<unsigned char>(q->code(v)); });
    else
      convertAll(rgb, count, threads, static_cast<unsigned char *>(codes),
                 [](float v) { return toByte(v); });
    break;
  case OutputDepth::UInt16:
    if (quantiser_)
      convertAll(
          rgb, count, threads, static_cast<std::uint16_t *>(codes),
          [q = quantiser_.get()](float v) { return static_cast<std::uint16_t>(q->code(v)); });
    else
      convertAll(rgb, count, threads, static_cast<std::uint16_t *>(codes),
                 [](float v) { return toWord(v); });
    break;
  case OutputDepth::UInt10:
  case OutputDepth::UInt12: {
    // The largest code of 10 or 12 bits, though each code is stored in 16.
    const unsigned max = settings_.depth == OutputDepth::UInt10 ? 1023u : 4095u;
    convertAll(rgb, count, threads, static_cast<std::uint16_t *>(codes),
               [srgb, max](float v) { return toCode(encodedValue(v, srgb), max); });
    break;
  }
  // Without the curve, whole blocks go to floatsToHalves; with it, each value is encoded first and
  // converted singly. Both give the same rounding.
  case OutputDepth::Half:
    // Round to nearest even.
    if (srgb)
      convertAll(rgb, count, threads, static_cast<std::uint16_t *>(codes),
                 [](float v) { return floatToHalf(static_cast<float>(image::linearToSrgb(v))); });
    else
      convertInBlocks(rgb, count, threads, static_cast<std::uint16_t *>(codes), floatsToHalves);
    break;
  case OutputDepth::Float:
    convertAll(rgb, count, threads, static_cast<float *>(codes),
               [srgb](float v) { return srgb ? static_cast<float>(image::linearToSrgb(v)) : v; });
    break;
  }
  // Must follow the switch above, which converted alpha as if it were colour: this overwrites
  // values 3, 7, 11 and so on with codes made without the curve, which would turn an alpha of 0.5
  // into about 0.735. The depths must match those above, since the casts decide where each code
  // lands.
  if (alpha) // alpha is never sRGB-encoded
    for (std::size_t i = 3; i < count; i += 4) {
      switch (settings_.depth) {
      case OutputDepth::UInt8:
        static_cast<unsigned char *>(codes)[i] = toByte(rgb[i]);
        break;
      case OutputDepth::UInt16:
        static_cast<std::uint16_t *>(codes)[i] = toWord(rgb[i]);
        break;
      case OutputDepth::UInt10:
        static_cast<std::uint16_t *>(codes)[i] = toCode(rgb[i], 1023u);
        break;
      case OutputDepth::UInt12:
        static_cast<std::uint16_t *>(codes)[i] = toCode(rgb[i], 4095u);
        break;
      case OutputDepth::Half:
        static_cast<std::uint16_t *>(codes)[i] = floatToHalf(rgb[i]);
        break;
      case OutputDepth::Float:
        static_cast<float *>(codes)[i] = rgb[i];
        break;
      }
    }
  return true;
}

// Needs an earlier open(), which sets the writer.
bool ImageEncoder::close(std::string &error) { return writer_->close(error); }

} // namespace imagefile
