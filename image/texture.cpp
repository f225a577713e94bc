// SPDX-License-Identifier: Apache-2.0
#include "image/texture.h"

#include "image/colour.h"
#include "image/parallel_for.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace image {
namespace {

// Decodes a code already scaled to 0..1; the sRGB curve is evaluated in double and rounded to
// float once, when the table entry is stored.
float decodeCode(double normalised, TexelEncoding encoding) {
  return static_cast<float>(encoding == TexelEncoding::Srgb ? srgbToLinear(normalised)
                                                            : normalised);
}

// Gives the table one entry for each value the storage type can hold, so linearValue() and the
// samplers can index it with a raw code and need no range check.
void buildTable(std::vector<float> &table, TexelType type, TexelEncoding encoding) {
  switch (type) {
  case TexelType::UInt8:
    table.resize(256);
    // Dividing by the largest code maps the ends exactly: code 0 gives 0 and code 255 gives 1.
    for (int code = 0; code < 256; ++code)
      table[static_cast<std::size_t>(code)] = decodeCode(code / 255.0, encoding);
    break;
  case TexelType::UInt16:
    table.resize(65536);
    for (int code = 0; code < 65536; ++code)
      table[static_cast<std::size_t>(code)] = decodeCode(code / 65535.0, encoding);
    break;
  // The index here is the half's bit pattern, not a scaled number: entry 15360 (0x3C00) holds 1.0.
  // Negative, infinite and NaN patterns have entries too.
  case TexelType::Half:
    table.resize(65536);
    for (int bits = 0; bits < 65536; ++bits) {
      const float h = halfToFloat(static_cast<unsigned short>(bits));
      table[static_cast<std::size_t>(bits)] =
          encoding == TexelEncoding::Srgb ? static_cast<float>(srgbToLinear(h)) : h;
    }
    break;
  // An empty table makes table() return null, which is normal for float texels.
  case TexelType::Float:
    table.clear();
    break;
  }
}

/// Sets `count` values from `values` on to 0, a block of them at a time on every core (a fresh
/// texture's pages are first touched there too).
template <class T> void clearAll(T *values, std::size_t count) {
  constexpr std::size_t kBlock = std::size_t{1} << 19;
  // The block count rounds up: 600000 values make two blocks, the second cut short at `count` by
  // the std::min below.
  parallelFor(static_cast<int>((count + kBlock - 1) / kBlock), 0, [&](int b) {
    const std::size_t first = static_cast<std::size_t>(b) * kBlock;
    std::fill(values + first, values + std::min(count, first + kBlock), T{0});
  });
}

} // namespace

Texture Texture::fromImage(Image image) {
  Texture t;
  // Lookups compute offsets from width, height and three channels, so an image whose value count
  // disagrees with its size yields an empty texture.
  if (image.empty() ||
      image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3u)
    return t;
  t.width_ = image.width;
  t.height_ = image.height;
  t.displayWidth_ = image.width;
  t.displayHeight_ = image.height;
  t.channels_ = 3;
  t.type_ = TexelType::Float;
  t.encoding_ = TexelEncoding::Linear;
  t.f32_ = std::move(image.rgb);
  return t;
}

std::size_t Texture::bytesPerValue(TexelType type) {
  switch (type) {
  case TexelType::UInt8:
    return 1;
  case TexelType::UInt16:
  case TexelType::Half:
    return 2;
  case TexelType::Float:
    break;
  }
  return 4;
}

// Resetting the whole object also drops the alpha, data origin and display window, so callers set
// those after this call.
bool Texture::allocate(int w, int h, int channels, TexelType type, TexelEncoding encoding) {
  // The storage the texture had is kept for texels of its type, and its table when it decodes
  // them alike: a frame read into the frame before's texture takes no new memory.
  auto u8 = std::move(u8_);
  auto u16 = std::move(u16_);
  std::vector<float> f32 = std::move(f32_), table = std::move(table_);
  // Must be worked out before the reset below, which overwrites the old type and encoding.
  const bool sameTable = type_ == type && encoding_ == encoding && !table.empty();
  *this = Texture();
  if (w <= 0 || h <= 0 || (channels != 1 && channels != 3))
    return false;
  // Widened before multiplying: 40000 x 40000 x 3 is 4.8 billion, beyond a 32-bit int.
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                            static_cast<std::size_t>(channels);
  try {
    switch (type) {
    case TexelType::UInt8:
      u8.resize(count);
      // Needed for reused storage as well, since resize() leaves the elements already there with
      // the previous texels.
      clearAll(u8.data(), count);
      u8_ = std::move(u8);
      break;
    case TexelType::UInt16:
    case TexelType::Half:
      u16.resize(count);
      clearAll(u16.data(), count);
      u16_ = std::move(u16);
      break;
    case TexelType::Float:
      f32.assign(count, 0.0f);
      f32_ = std::move(f32);
      break;
    }
    // Stays inside the try because building a table allocates too; if that fails, the reset in the
    // handler also releases the texels already moved in.
    if (sameTable)
      table_ = std::move(table);
    else
      buildTable(table_, type, encoding);
  } catch (const std::bad_alloc &) {
    *this = Texture();
    return false;
  } catch (const std::length_error &) {
    *this = Texture();
    return false;
  }
  // Set only once storage and table exist, so a failed call leaves empty() true.
  width_ = w;
  height_ = h;
  displayWidth_ = w;
  displayHeight_ = h;
  channels_ = channels;
  type_ = type;
  encoding_ = encoding;
  return true;
}

bool Texture::coversDisplayWindow() const {
  // The sums are 64-bit because origin plus size can exceed an int. With 100 stored columns, a
  // window 90 wide starting at 10 is covered (100 <= 100), but one starting at 11 is not.
  return displayX_ >= 0 && displayY_ >= 0 &&
         static_cast<std::int64_t>(displayX_) + displayWidth_ <= width_ &&
         static_cast<std::int64_t>(displayY_) + displayHeight_ <= height_;
}

bool Texture::setDisplayWindow(int x, int y, int width, int height) {
  if (width < 1 || height < 1)
    return false;
  displayX_ = x;
  displayY_ = y;
  displayWidth_ = width;
  displayHeight_ = height;
  // The alpha is looked up with the same uv, so its window has to follow the colour's.
  if (alpha_)
    alpha_->setDisplayWindow(x, y, width, height);
  return true;
}

void Texture::setAlpha(std::shared_ptr<Texture> alpha, bool premultiplied) {
  alpha_ = std::move(alpha);
  // Without an alpha the flag is forced to false, whatever the caller passed.
  premultiplied_ = alpha_ != nullptr && premultiplied;
  if (alpha_)
    alpha_->setDisplayWindow(displayX_, displayY_, displayWidth_, displayHeight_);
}

void *Texture::data() {
  switch (type_) {
  case TexelType::UInt8:
    return u8_.data();
  // Half texels share the 16-bit storage as raw bit patterns.
  case TexelType::UInt16:
  case TexelType::Half:
    return u16_.data();
  case TexelType::Float:
    break;
  }
  return f32_.data();
}

// The cast is sound because the non-const overload only picks a pointer and changes nothing.
const void *Texture::data() const { return const_cast<Texture *>(this)->data(); }

std::size_t Texture::byteSize() const {
  return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
         static_cast<std::size_t>(channels_) * bytesPerValue(type_);
}

float Texture::linearValue(int x, int y, int c) const {
  // x and y count stored texels, not display window positions, and must lie inside them. In an RGB
  // texture 4 wide, channel 1 of texel (1, 2) is value (2 * 4 + 1) * 3 + 1 = 28.
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                         static_cast<std::size_t>(x)) *
                            static_cast<std::size_t>(channels_) +
                        static_cast<std::size_t>(channels_ == 1 ? 0 : c);
  switch (type_) {
  case TexelType::UInt8:
    return table_[u8_[i]];
  case TexelType::UInt16:
  case TexelType::Half:
    return table_[u16_[i]];
  case TexelType::Float:
    break;
  }
  return encoding_ == TexelEncoding::Srgb ? static_cast<float>(srgbToLinear(f32_[i])) : f32_[i];
}

} // namespace image
