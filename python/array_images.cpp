// SPDX-License-Identifier: Apache-2.0
#include "python/array_images.h"

#include <cstring>
#include <memory>
#include <utility>

namespace py = pybind11;
using image::TexelEncoding;
using image::TexelType;
using image::Texture;
using image::TextureColorspace;

namespace python {
namespace {

/// The texel type of an array's samples; false for types no image file holds.
bool texelTypeOf(const py::dtype &dtype, TexelType &type) {
  switch (dtype.kind()) {
  // Kind 'u' covers unsigned integers only. Signed integers ('i') and booleans ('b') have their
  // own kinds and reach the default, so an int64 array made from plain Python integers is refused.
  case 'u':
    if (dtype.itemsize() == 1 || dtype.itemsize() == 2) {
      type = dtype.itemsize() == 1 ? TexelType::UInt8 : TexelType::UInt16;
      return true;
    }
    return false;
  case 'f':
    if (dtype.itemsize() == 2) {
      type = TexelType::Half;
      return true;
    }
    // float64 reports Float because textureFromArray converts such samples to float32 before it
    // copies them. The type given here has to match the converted samples, not the input's item
    // size.
    if (dtype.itemsize() == 4 || dtype.itemsize() == 8) {
      type = TexelType::Float;
      return true;
    }
    return false;
  default:
    return false;
  }
}

// Follows Python's tuple notation, so the message shows what array.shape prints: (480, 640) for
// two dimensions, (5,) for one, () for none.
std::string shapeText(const py::array &array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i)
    text += (i == 0 ? "" : ", ") + std::to_string(array.shape(i));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

} // namespace

// Type and shape are checked before any sample is read, and the result is built in locals. The
// caller's texture is assigned only at the end, so a false return leaves it as it was.
bool textureFromArray(const py::array &input, const TextureColorspace &colorspace, Texture &texture,
                      std::string &error, const std::string &name) {
  TexelType type = TexelType::Float;
  if (!texelTypeOf(input.dtype(), type)) {
    error = name +
            ": an image array holds uint8, uint16, float16, float32 or float64 samples, not " +
            std::string(py::str(input.dtype()));
    return false;
  }
  // Any number of dimensions but 2 or 3 gives 0 channels. The channels < 1 test below then ends
  // the condition before shape(0) and shape(1) are asked of an array that may not have them.
  const py::ssize_t channels = input.ndim() == 2 ? 1 : input.ndim() == 3 ? input.shape(2) : 0;
  if (channels < 1 || channels > 4 || input.shape(0) < 1 || input.shape(1) < 1 ||
      input.shape(0) > 32768 || input.shape(1) > 32768) {
    error = name +
            ": an image array is (height, width) or (height, width, 1 to 4 channels), 1 to "
            "32768 pixels a side, not " +
            shapeText(input);
    return false;
  }
  // float64 becomes float32; every array is read as C-ordered samples.
  py::array array =
      input.dtype().kind() == 'f' && input.dtype().itemsize() == 8
          ? py::array(py::array_t<float, py::array::c_style | py::array::forcecast>(input))
          : py::array::ensure(input, py::array::c_style);
  // From here the samples are contiguous in row order, so the copy below can use flat offsets even
  // when the input was a slice or a transposed view. The casts fit because each side is at most
  // 32768.
  const int height = static_cast<int>(array.shape(0));
  const int width = static_cast<int>(array.shape(1));
  // 1 and 2 channels have one colour value, 3 and 4 have three; an even count means the last value
  // is alpha.
  const int colour = channels >= 3 ? 3 : 1;
  const bool hasAlpha = channels == 2 || channels == 4;
  const bool integer = type == TexelType::UInt8 || type == TexelType::UInt16;
  const TexelEncoding encoding =
      colorspace == TextureColorspace::Srgb || (colorspace == TextureColorspace::Auto && integer)
          ? TexelEncoding::Srgb
          : TexelEncoding::Linear;
  Texture made;
  std::shared_ptr<Texture> alpha;
  // Alpha goes to a one-channel texture of the same sample type, and is Linear even when the
  // colour is sRGB, since coverage is not colour-encoded.
  if (!made.allocate(width, height, colour, type, encoding) ||
      (hasAlpha && !(alpha = std::make_shared<Texture>())
                        ->allocate(width, height, 1, type, TexelEncoding::Linear))) {
    error = name + ": not enough memory for a " + std::to_string(width) + "x" +
            std::to_string(height) + " texture";
    return false;
  }
  const std::size_t bytes = Texture::bytesPerValue(type);
  const auto *from = static_cast<const unsigned char *>(array.data());
  auto *colourTo = static_cast<unsigned char *>(made.data());
  auto *alphaTo = alpha ? static_cast<unsigned char *>(alpha->data()) : nullptr;
  // Counted in size_t because byte offsets outgrow an int: 32768 x 32768 pixels of four 4-byte
  // samples take 2^34 bytes.
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t p = 0; p < pixels; ++p) {
    // Splits interleaved pixels into the two textures. For uint16 RGBA (channels 4, colour 3,
    // bytes 2), pixel p starts at byte 8p: its first 6 bytes go to 6p in the colour, and the 2 at
    // offset 6 go to 2p in the alpha.
    const unsigned char *pixel = from + p * static_cast<std::size_t>(channels) * bytes;
    std::memcpy(colourTo + p * static_cast<std::size_t>(colour) * bytes, pixel,
                static_cast<std::size_t>(colour) * bytes);
    if (alphaTo != nullptr)
      std::memcpy(alphaTo + p * bytes, pixel + static_cast<std::size_t>(colour) * bytes, bytes);
  }
  // Floating-point samples carry premultiplied colour, as OpenEXR files do; codes straight, as
  // PNG files do.
  made.setAlpha(std::move(alpha), !integer);
  texture = std::move(made);
  return true;
}

py::array_t<float> arrayFromRows(std::vector<float> rgb, int width, int height, int channels) {
  // The vector moves to the heap and the capsule becomes the array's base, so NumPy uses these
  // floats without a copy. They are freed when the last array or view that refers to them goes.
  auto *owned = new std::vector<float>(std::move(rgb));
  const py::capsule free(owned, [](void *p) { delete static_cast<std::vector<float> *>(p); });
  return py::array_t<float>({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width),
                             static_cast<py::ssize_t>(channels)},
                            owned->data(), free);
}

namespace {

/// The texture's values as `channels` floats a pixel (its colour channels, or RGB from grey,
/// then its alpha), colour premultiplied.
std::vector<float> texelValues(const Texture &texture, int colour) {
  const Texture *alpha = texture.alpha();
  const int channels = colour + (alpha != nullptr ? 1 : 0);
  const int width = texture.width(), height = texture.height();
  std::vector<float> values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                            static_cast<std::size_t>(channels));
  float *to = values.data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float a = alpha != nullptr ? alpha->linearValue(x, y, 0) : 1.0f;
      // Colour is multiplied only if the texture holds it straight: 0.5 under alpha 0.5 becomes
      // 0.25, while a premultiplied texture already holds 0.25 and must not be multiplied again.
      const bool multiply = alpha != nullptr && !texture.premultiplied();
      for (int c = 0; c < colour; ++c) {
        const float v = texture.linearValue(x, y, c);
        *to++ = multiply ? v * a : v;
      }
      if (alpha != nullptr)
        *to++ = a;
    }
  return values;
}

} // namespace

py::array_t<float> arrayFromTexture(const Texture &texture) {
  const int channels = texture.channels() + (texture.alpha() != nullptr ? 1 : 0);
  std::vector<float> values;
  {
    // The conversion touches no Python object, so other threads may run meanwhile. The block ends
    // before arrayFromRows, which creates a capsule and an array and needs the GIL.
    const py::gil_scoped_release unlocked;
    values = texelValues(texture, texture.channels());
  }
  return arrayFromRows(std::move(values), texture.width(), texture.height(), channels);
}

// Asking for 3 colours makes grey come out as RGB, so a pixel has 3 or 4 floats, never 1 or 2.
// writeImage counts on that.
std::vector<float> rowsFromTexture(const Texture &texture) { return texelValues(texture, 3); }

} // namespace python
