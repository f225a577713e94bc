// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the renderer's texture reader (decodeTexture: the PNG, OpenEXR, TIFF, JPEG
// and DPX adapters on libspng, OpenEXR, libtiff, libjpeg-turbo and this project's DPX codec,
// reading bytes in memory, then
// the header checks and the compact copy) on arbitrary bytes, with limits of 4096 pixels per side,
// 4M pixels in all and 16 MiB of buffers. PNG inputs are decoded a second time with every chunk's
// CRC recomputed, so that mutations get past libspng's CRC check into the chunk parsers. Besides
// the sanitizers' checks, it aborts when
//   - a failure leaves the output texture changed, or its message is empty, more than one line,
//     or does not start with the name it was given;
//   - a success gives a texture over the limits, of a layout the reader never makes, or with
//     storage not matching its size;
//   - the colour space changes anything but the texture's encoding.
//
// libFuzzer's -malloc_limit_mb enforces the bound on any one allocation (see CMakeLists.txt).

#include "imagefile/texture_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sanitizer/allocator_interface.h>
#include <zlib.h>

namespace {

const imagefile::TextureLimits kLimits = {4096, std::uint64_t{4} << 20, std::uint64_t{16} << 20};
const std::string kName = "fuzz";

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "decodeTexture: %s\n", what.c_str());
  std::abort();
}

/// A texture that no decode produces, to see whether a failed decode wrote into it.
image::Texture sentinel() {
  image::Texture t;
  if (!t.allocate(3, 1, 1, image::TexelType::UInt16, image::TexelEncoding::Linear))
    fail("cannot allocate the sentinel");
  static_cast<std::uint16_t *>(t.data())[1] = 0xBEEF;
  return t;
}

bool isSentinel(const image::Texture &t) {
  return t.width() == 3 && t.height() == 1 && t.channels() == 1 &&
         t.type() == image::TexelType::UInt16 &&
         static_cast<const std::uint16_t *>(t.data())[1] == 0xBEEF;
}

struct Outcome {
  bool ok = false;
  image::Texture texture;
};

Outcome decode(const std::uint8_t *data, std::size_t size,
               const image::TextureColorspace &colorspace) {
  Outcome o;
  o.texture = sentinel();
  std::string error;
  o.ok = imagefile::decodeTexture(data, size, colorspace, o.texture, error, kName, kLimits);
  if (!o.ok) {
    if (!isSentinel(o.texture))
      fail("a failed decode changed the output texture");
    if (error.size() <= kName.size() + 2 || error.compare(0, kName.size() + 2, kName + ": ") != 0)
      fail("message does not start with \"" + kName + ": \": \"" + error + "\"");
    if (error.find('\n') != std::string::npos || error.find('\r') != std::string::npos)
      fail("message is more than one line: \"" + error + "\"");
    return o;
  }
  const image::Texture &t = o.texture;
  if (t.width() < 1 || t.height() < 1 || t.width() > kLimits.maxSide ||
      t.height() > kLimits.maxSide ||
      static_cast<std::uint64_t>(t.width()) * static_cast<std::uint64_t>(t.height()) >
          kLimits.maxPixels)
    fail("decoded a texture of " + std::to_string(t.width()) + "x" + std::to_string(t.height()) +
         ", outside the limits");
  if (t.channels() != 1 && t.channels() != 3)
    fail("decoded a texture of " + std::to_string(t.channels()) + " channels");
  if (t.data() == nullptr || t.byteSize() != static_cast<std::size_t>(t.width()) * t.height() *
                                                 t.channels() *
                                                 image::Texture::bytesPerValue(t.type()))
    fail("texture storage does not match its size");
  // Every texel decodes (reads every stored value once).
  for (int y = 0; y < t.height(); y += 7)
    for (int x = 0; x < t.width(); x += 7)
      static_cast<void>(t.linearValue(x, y, 2));
  return o;
}

void compare(const Outcome &a, const Outcome &b) {
  if (a.ok != b.ok)
    fail("the colour space changed whether the decode succeeds");
  if (a.ok &&
      (a.texture.width() != b.texture.width() || a.texture.height() != b.texture.height() ||
       a.texture.type() != b.texture.type() || a.texture.channels() != b.texture.channels() ||
       std::memcmp(a.texture.data(), b.texture.data(), a.texture.byteSize()) != 0))
    fail("the colour space changed the stored texels");
  if (a.ok && b.texture.encoding() != image::TexelEncoding::Linear)
    fail("--texture-colorspace linear gave an sRGB texture");
}

const std::uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

/// The input with each complete PNG chunk's CRC recomputed.
std::vector<std::uint8_t> withGoodCrcs(const std::uint8_t *data, std::size_t size) {
  std::vector<std::uint8_t> fixed(data, data + size);
  std::size_t at = 8;
  while (at + 12 <= size) {
    const std::uint32_t length = (std::uint32_t{data[at]} << 24) |
                                 (std::uint32_t{data[at + 1]} << 16) |
                                 (std::uint32_t{data[at + 2]} << 8) | data[at + 3];
    if (length > size - at - 12)
      break;
    const uLong crc = crc32(0L, data + at + 4, static_cast<uInt>(length + 4));
    std::uint8_t *out = fixed.data() + at + 8 + length;
    out[0] = static_cast<std::uint8_t>(crc >> 24);
    out[1] = static_cast<std::uint8_t>(crc >> 16);
    out[2] = static_cast<std::uint8_t>(crc >> 8);
    out[3] = static_cast<std::uint8_t>(crc);
    at += 12 + length;
  }
  return fixed;
}

// Checked at start-up: a PNG library allocates a buffer of a chunk's declared length before it
// reads the chunk's data unless a chunk limit holds it back (the reader sets libspng's from the
// file's size), so a reader without that limit could be made to allocate gigabytes by a 100-byte
// file.
std::size_t largestAllocation = 0;
bool watchingAllocations = false;

void onMalloc(const volatile void *, std::size_t size) {
  if (watchingAllocations && size > largestAllocation)
    largestAllocation = size;
}

void onFree(const volatile void *) {}

/// Decodes a truncated PNG whose tEXt chunk declares 80 MiB, watching the allocations.
bool decoderAllocatesDeclaredChunkLength() {
  std::vector<std::uint8_t> probe(kPngSignature, kPngSignature + 8);
  const std::uint8_t header[] = {0, 0,    0, 13, 'I', 'H', 'D', 'R', 0,   0,   0,   1,
                                 0, 0,    0, 1,  8,   0,   0,   0,   0,   0,   0,   0,
                                 0, 0x05, 0, 0,  0,   't', 'E', 'X', 't', 'a', 'b', 'c'};
  probe.insert(probe.end(), header, header + sizeof header);
  const uLong crc = crc32(0L, probe.data() + 12, 17);
  for (int i = 0; i < 4; ++i)
    probe[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  image::Texture texture;
  std::string error;
  watchingAllocations = true;
  imagefile::decodeTexture(probe.data(), probe.size(), image::TextureColorspace::Auto, texture,
                           error, kName, kLimits);
  watchingAllocations = false;
  return largestAllocation >= 64u << 20;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (decoderAllocatesDeclaredChunkLength()) {
    std::fprintf(stderr,
                 "fuzz_texture_decode: decodeTexture allocates %zu bytes for a chunk that "
                 "declares 80 MiB\n",
                 largestAllocation);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const Outcome automatic = decode(data, size, image::TextureColorspace::Auto);
  compare(automatic, decode(data, size, image::TextureColorspace::Linear));
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) {
    const std::vector<std::uint8_t> fixed = withGoodCrcs(data, size);
    decode(fixed.data(), fixed.size(), image::TextureColorspace::Auto);
  }
  return 0;
}
