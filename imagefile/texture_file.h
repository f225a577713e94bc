// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "image/texture.h"
#include "imagefile/image_metadata.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace render {

/// Upper bounds checked against an image file's header before any pixel memory is allocated.
/// The defaults allow up to 32768 pixels per side and 2^28 (268435456) pixels in all: at most
/// 768 MiB of 8-bit RGB texels, 3 GiB of float ones. Callers with a tighter memory budget (a
/// fuzzing harness, say) pass smaller values.
struct TextureLimits {
  int maxSide = 32768;
  std::uint64_t maxPixels = 268435456u;
};

/// Reads the first subimage of an image file in any format OpenImageIO reads (PNG, OpenEXR,
/// TIFF and JPEG among them) into a compact texture: 8-bit files stay 8-bit, 16-bit stay 16-bit,
/// half stays half, float stays float (other sample types become float). One or two channels
/// (grey, grey+alpha) give a grey texture, three or more give RGB from the first three; alpha and
/// any further channels are ignored, and colour is taken as stored (not premultiplied or divided
/// by alpha). The texture's encoding follows `colorspace`.
/// On failure returns false, leaves `out` unchanged and sets `error` to one line starting with
/// the path: a missing or unreadable file, a directory or other non-regular file, data that
/// OpenImageIO cannot read, an image over `limits` (checked from the header), a truncated or
/// corrupt file (including damage the reader reports only after returning pixels). A PNG whose
/// chunks declare more bytes than the file holds is refused before OpenImageIO reads it: libpng
/// would allocate a metadata chunk's declared length (up to 2 GiB) before finding it missing; so
/// is an OpenEXR file whose header attributes declare more bytes than it holds, for the same
/// reason.
/// With `metadata`, also fills it with the file's pixel aspect ratio and its attributes that do
/// not describe the pixel layout (see describesLayout), in the reader's order.
bool readTextureFile(const std::string &path, TextureColorspace colorspace, Texture &out,
                     std::string &error, const TextureLimits &limits = {},
                     ImageMetadata *metadata = nullptr);

/// The same reader on bytes in memory, through OpenImageIO's memory reader. The format is found
/// from the first bytes: PNG, OpenEXR, TIFF or JPEG. Errors start with `nameForErrors`. Never
/// prints; safe on arbitrary bytes.
bool decodeTexture(const unsigned char *data, std::size_t size, TextureColorspace colorspace,
                   Texture &out, std::string &error, const std::string &nameForErrors,
                   const TextureLimits &limits = {});

} // namespace render
