// SPDX-License-Identifier: Apache-2.0
#pragma once

// Textures in memory: compact texels of any stored type, their display window and alpha.

#include "image/image.h"
#include "image/uninitialised_allocator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace image {

/// How texels are stored: 8-bit or 16-bit unsigned codes (0..max meaning 0..1), IEEE half or float.
enum class TexelType { UInt8, UInt16, Half, Float };

/// What stored values mean: linear light as they are, or sRGB-encoded values decoded to linear
/// light at lookup.
enum class TexelEncoding { Linear, Srgb };

/// How a texture file's values are to be understood: a colour space of the OpenColorIO config
/// in use (a name, alias or role; see colour/texture_decoding.h), or "auto" (the file's own
/// metadata where it names a space of the config; else half and float files, and files whose
/// metadata says linear, are scene_linear, others the config's sRGB texture space), "srgb" (the
/// config's sRGB texture space) or "linear" (scene_linear).
struct TextureColorspace {
  std::string name = "auto";

  static const TextureColorspace Auto, Srgb, Linear;
  bool operator==(const TextureColorspace &other) const { return name == other.name; }
  bool operator!=(const TextureColorspace &other) const { return name != other.name; }
  bool operator<(const TextureColorspace &other) const { return name < other.name; }
};
inline const TextureColorspace TextureColorspace::Auto{"auto"};
inline const TextureColorspace TextureColorspace::Srgb{"srgb"};
inline const TextureColorspace TextureColorspace::Linear{"linear"};

/// The colour space's name in options, scene files and the preview.
inline const char *colorspaceName(const TextureColorspace &colorspace) {
  return colorspace.name.c_str();
}

/// A texture's texels, compact in memory: grey (one channel) or RGB (three), with an optional alpha
/// beside them (a grey texture of its own), in the type they were stored in, rows top to bottom,
/// channels interleaved. Lookups decode to linear-light float: 8- and 16-bit codes and halves
/// through a table built once per texture (256 or 65536 floats), floats directly (through
/// srgbToLinear when they are sRGB-encoded). Many threads may read one texture at once.
class Texture {
public:
  Texture() = default;

  /// A float RGB texture holding `image`'s values as linear light (the values are moved, not
  /// converted).
  static Texture fromImage(Image image);

  /// Makes the texture w x h with `channels` (1 or 3) zeroed texels of `type`, and builds its
  /// decode table (reusing the storage and table the texture had, where they serve). False when
  /// memory runs out or an argument is out of range; the texture is then empty.
  bool allocate(int w, int h, int channels, TexelType type, TexelEncoding encoding);

  int width() const { return width_; }
  int height() const { return height_; }

  /// The display window: what uv 0 to 1 spans (as in OpenEXR), in texel coordinates of the
  /// stored texels (the data window): it starts at (displayX, displayY) and is displayWidth x
  /// displayHeight texels. Lookups read the stored texels where there are any, transparent
  /// black in the display window beyond them, and clamp to the rectangle bounding both beyond
  /// it (see texture_sampling.h). allocate() makes it the whole texture.
  int displayX() const { return displayX_; }
  int displayY() const { return displayY_; }
  int displayWidth() const { return displayWidth_; }
  int displayHeight() const { return displayHeight_; }
  /// Sets the display window; false (the window unchanged) unless width and height are at least 1.
  bool setDisplayWindow(int x, int y, int width, int height);
  /// Whether the stored texels cover the whole display window (no transparent part).
  bool coversDisplayWindow() const;
  /// Where the stored texels start in the file's own coordinates (an OpenEXR data window's
  /// origin; 0, 0 for other files): the display window starts at (dataX + displayX, dataY +
  /// displayY) there.
  int dataX() const { return dataX_; }
  int dataY() const { return dataY_; }
  void setDataOrigin(int x, int y) {
    dataX_ = x;
    dataY_ = y;
  }
  int channels() const { return channels_; }
  TexelType type() const { return type_; }
  TexelEncoding encoding() const { return encoding_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }

  /// Bytes per stored channel value: 1, 2, 2 or 4.
  static std::size_t bytesPerValue(TexelType type);
  /// The stored values (width * height * channels of them, of type()); for filling after allocate.
  void *data();
  const void *data() const;
  /// Bytes of texel storage.
  std::size_t byteSize() const;

  /// The linear-light value of channel `c` (0..2; grey answers its one channel for each) of
  /// texel (x, y), decoded as a lookup decodes it.
  float linearValue(int x, int y, int c) const;

  /// The texture's alpha: a grey, linear texture of the same size and display window, or null when
  /// the file had none (or it was not asked for). Shared by copies of the texture; read-only once
  /// set.
  const Texture *alpha() const { return alpha_.get(); }
  /// The same, shared (for a copy of the texture with other colour).
  std::shared_ptr<Texture> sharedAlpha() const { return alpha_; }
  /// Whether the colour is stored multiplied by alpha already (an OpenEXR file's, a TIFF's with
  /// associated alpha); otherwise a lookup multiplies each texel by its alpha before it filters.
  bool premultiplied() const { return premultiplied_; }
  /// Gives the texture its alpha (null for none); its display window becomes the texture's.
  void setAlpha(std::shared_ptr<Texture> alpha, bool premultiplied);

  /// For the lookups: typed texel storage and the decode table (null for float texels).
  const std::uint8_t *bytes8() const { return u8_.data(); }
  const std::uint16_t *bytes16() const { return u16_.data(); }
  const float *floats() const { return f32_.data(); }
  const float *table() const { return table_.empty() ? nullptr : table_.data(); }

private:
  int width_ = 0, height_ = 0, channels_ = 0;
  int displayX_ = 0, displayY_ = 0, displayWidth_ = 0, displayHeight_ = 0;
  int dataX_ = 0, dataY_ = 0;
  TexelType type_ = TexelType::Float;
  TexelEncoding encoding_ = TexelEncoding::Linear;
  // Cleared by allocate() on all cores rather than by the vector on one.
  std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> u8_;
  std::vector<std::uint16_t, UninitialisedAllocator<std::uint16_t>> u16_; ///< UInt16 and Half
  std::vector<float> f32_;
  std::vector<float> table_; ///< code -> linear value for UInt8, UInt16 and Half
  std::shared_ptr<Texture> alpha_;
  bool premultiplied_ = false;
};

} // namespace image
