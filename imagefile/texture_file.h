// SPDX-License-Identifier: Apache-2.0
#pragma once

// Texture files: an image file read into a texture, within limits checked before pixel memory is
// allocated.

#include "image/texture.h"
#include "imagefile/image_metadata.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace imagefile {

/// Upper bounds checked against an image file's header before any pixel memory is allocated.
/// The defaults allow up to 32768 pixels per side and 2^28 (268435456) pixels in all: at most
/// 768 MiB of 8-bit RGB texels, 3 GiB of float ones. Callers with a tighter memory budget (a
/// fuzzing harness, say) pass smaller values.
/// The buffers a reader needs besides the texture (a row of tiles, a strip, a deinterlacing
/// image, a progressive JPEG's coefficients), computed from the header, may take twice the
/// texture's bytes or minBufferBytes, whichever is more.
struct TextureLimits {
  int maxSide = 32768;
  std::uint64_t maxPixels = 268435456u;
  std::uint64_t minBufferBytes = std::uint64_t{64} << 20;
};

/// Reads an image file into a compact texture, each format on its own library: PNG (libspng),
/// OpenEXR (the OpenEXR library, the first part of a multi-part file), TIFF (libtiff) and JPEG
/// (libjpeg-turbo). 8-bit files stay 8-bit, 16-bit stay 16-bit, half stays half, float stays
/// float (other sample types become float; a TIFF palette becomes 16-bit RGB). The colour and
/// alpha are the channels of `layer` ("" for those without a layer name) that chooseChannels
/// (channel_choice.h) finds by name: R, G, B (and A) give RGB, Y or one channel grey, an OpenEXR
/// file's Y, RY, BY colour as OpenEXR's RGBA interface converts them; any further channels are
/// ignored, and colour is taken as stored (not premultiplied or divided by alpha). With
/// `withAlpha`, a file's alpha (OpenEXR's "A" of the layer, PNG's, a TIFF extra sample marked as
/// alpha) becomes the texture's alpha, of the same
/// sample type, marked premultiplied for OpenEXR and TIFF associated alpha; otherwise it is
/// ignored. The texture's encoding follows
/// `colorspace`; Auto takes floating-point files and PNGs tagged gAMA 1.0 as linear, other
/// integer files as sRGB.
/// On failure returns false, leaves `out` unchanged and sets `error` to one line starting with
/// the path: a missing or unreadable file, a directory or other non-regular file, data in none of
/// the four formats, channels chooseChannels refuses (a layer the file has not, say), an image over
/// `limits` or whose decoding would need more buffer memory than they allow (checked from the
/// header before pixel memory is allocated), a truncated or corrupt file (including damage a
/// library reports only as a warning). Header fields that would make a library allocate more than
/// the file can hold are refused first: a PNG chunk or an OpenEXR header attribute that declares
/// more bytes than follow it, PNG image data too short to hold the image it declares. With
/// `metadata`, also fills it with the file's pixel aspect ratio and its attributes (see
/// ImageFileInfo::metadata). With `recycle`, a texture no longer needed (a sequence's frame
/// before), the texels are read into its storage where it serves, and it may be left empty
/// (`recycle` may be `&out`, which a failure may then leave empty).
bool readTextureFile(const std::string &path, const image::TextureColorspace &colorspace,
                     image::Texture &out, std::string &error, const TextureLimits &limits = {},
                     ImageMetadata *metadata = nullptr, bool withAlpha = false,
                     const std::string &layer = {}, image::Texture *recycle = nullptr);

/// An image file's size as its header gives it: the image's, and its frame's (an OpenEXR display
/// window; the image's own size when the file has none).
struct ImageFileSize {
  int width = 0, height = 0;
  int displayWidth = 0, displayHeight = 0;
};

/// Reads only the header of an image file, with the checks readTextureFile makes before it
/// decodes a pixel (a regular, non-empty file in one of the four formats, a header the format's
/// library reads, the channels of `layer` in it, within `limits`); true with its size, false with
/// `error` as readTextureFile sets it. Reads the header only, and allocates nothing that the
/// header's sizes control.
bool readImageFileSize(const std::string &path, ImageFileSize &size, std::string &error,
                       const TextureLimits &limits = {}, const std::string &layer = {});

/// The same reader on bytes in memory. The format is found from the first bytes: PNG, OpenEXR,
/// TIFF or JPEG. Errors start with `nameForErrors`. Never
/// prints; safe on arbitrary bytes.
bool decodeTexture(const unsigned char *data, std::size_t size,
                   const image::TextureColorspace &colorspace, image::Texture &out,
                   std::string &error, const std::string &nameForErrors,
                   const TextureLimits &limits = {}, const std::string &layer = {});

} // namespace imagefile
